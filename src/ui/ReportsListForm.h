// The report browser: picks a report set below the reports directory (an
// application, then one of its runs) and opens its main page in the web
// browser, or deletes report sets.
#pragma once

#include <QDialog>
#include <QString>

#include "reports/ReportSets.h"
#include "ui/AppState.h"

class QListWidget;
class QPushButton;

namespace kx::ui {

// Caption "Submission Reports": RepListBox, GoBtn "GO", UpBtn "UP",
// DeleteBtn "Delete", CancelBtn "Cancel". Level 1 lists the application
// directories, level 2 the runs of one of them; a run without its main page
// (killed or crashed part-way) shows as "<run> (incomplete)".
class TReportsListFrm : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kIncompleteMark = " (incomplete)";

    TReportsListFrm(AppState& state, QWidget* parent = nullptr);

    // The View Reports command: "No Reports Found" when there is no
    // application directory, otherwise the dialog, modally.
    static void Open(AppState& state, QWidget* parent);

    // Level 1 was empty when the dialog was made.
    bool NoReports() const { return noReports_; }
    // True while the runs of AppDirName() are listed.
    bool InRunLevel() const { return inRunLevel_; }
    const QString& AppDirName() const { return appDirName_; }

    // Level 1: opens the selected application's runs. Level 2: opens the
    // selected run's main page in the browser and closes (a set listed
    // "(incomplete)" has none: its first site page, else its log page). When
    // the desktop cannot open it the error box shows the page's path and the
    // dialog stays. Also a double-click on the list.
    void GoBtnClick();
    // Back to level 1.
    void UpBtnClick();
    // Deletes the selected run (level 2) or every run of the selected
    // application (level 1), after a question.
    void DeleteBtnClick();

    QListWidget* RepListBox() const { return list_; }
    QPushButton* GoBtn() const { return go_; }
    QPushButton* UpBtn() const { return up_; }
    QPushButton* DeleteBtn() const { return delete_; }
    QPushButton* CancelBtn() const { return cancel_; }

private:
    void ListNames(const std::vector<std::string>& names);
    void ListRuns();
    void ListApplications();
    void SelectFirst();
    // The selected application or run (without the "(incomplete)" mark).
    QString Selected() const;

    ReportSets sets_;
    bool noReports_ = false;
    bool inRunLevel_ = false;
    QString appDirName_;

    QListWidget* list_ = nullptr;
    QPushButton* go_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kx::ui
