// The Site Builder page: the editor of site definitions. Its four sub-pages
// Details, HTTP Post, FTP Upload and E-mail show the engine builder's
// current site; every control edits that record directly. Below them the
// byte format and the New, Save and Delete Site buttons.
#pragma once

#include <QString>
#include <QWidget>

#include "engines/SiteDefinition.h"
#include "ui/AppState.h"

class QTabWidget;

namespace kx::ui {

class TSiteBuilderPage : public QWidget {
    Q_OBJECT
public:
    explicit TSiteBuilderPage(AppState& state, QWidget* parent = nullptr);
    ~TSiteBuilderPage() override;

    // PageControl3 with TabSheet2 "Details", TabSheet10 "HTTP Post",
    // TabSheet11 "FTP Upload" and TabSheet12 "E-mail".
    QTabWidget* PageControl3() const { return pages_; }

    // Fills the site selector from the All-sites list and shows the engine
    // builder's current site in every control, without loading or marking
    // anything (for instance after the current site was loaded elsewhere).
    void RefreshSiteList();
    // The site selection, as when the user picks the site: loads it with the
    // busy cursor and shows it as stored. False when it is not in the list.
    bool SelectSite(const QString& name);
    // Another site chosen by the user (the selector, View in Site Builder):
    // unsaved edits of the site shown are asked about first. False when
    // the user stays with the site shown, or the site is not in the list.
    bool ChooseSite(const QString& name);
    // "Would you like to save Added/Changed Engine Info?" while the site
    // shown has unsaved edits; Yes runs Save Site. False for Cancel or a
    // failed save.
    [[nodiscard]] bool AskToSaveSite();
    // Save Site for a save question: an error when the site is not stored.
    Status SaveSiteAsked();
    // The site the selector shows; empty when it shows none (the page not
    // visited yet, or no sites).
    QString ShownSite() const;
    // A run loads every site it posts into the same site store: the site
    // shown before it is read again, so what the page shows is what it
    // edits and saves.
    void AfterRun();

    // The buttons' handlers.
    void EB_AddNewSiteBtnClick();
    void EB_UpdateSiteBtnClick();
    void EB_DeleteSiteBtnClick();

signals:
    // Save Site stored a site and rebuilt the application site list.
    void siteSaved();
    // Delete Site removed a site and the site's rows left the site list.
    void siteDeleted();
    // A short confirmation for the window's status bar.
    void statusMessage(const QString& text);
    // "Contribute!" or the Byte Format group's " Contribute Site To Talvoro".
    void contributeRequested(const QString& site);
    // "Variable List" on one of the script or variable fields.
    void variableListRequested(QWidget* field);
    // One of the "Default Script" buttons.
    void defaultScriptRequested(kx::ScriptKind kind);

private:
    struct Impl;
    Impl* d_;
    QTabWidget* pages_ = nullptr;
};

}  // namespace kx::ui
