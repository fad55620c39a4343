// The Sites page: the application site list of the current application as a
// grid, the panel that edits the selected row, the buttons that change all
// rows, and the way to a site's web page and to the site builder.
#pragma once

#include <QWidget>

#include "sitelist/SiteListEdits.h"
#include "ui/AppState.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace kx::ui {

class TSitesPage : public QWidget {
    Q_OBJECT
public:
    explicit TSitesPage(AppState& state, QWidget* parent = nullptr);

    // Fills the grid from the rows, shows the counts, selects the first row
    // and shows it in the panel. After an application was loaded and after
    // a site was saved.
    void RefreshGrid();
    // Shows the selected row in the panel under the grid.
    void ShowSelectedSite();
    void FocusGrid();
    // Selects, scrolls to and focuses a row.
    void SelectRow(int row);
    QTableWidget* SiteGrid() const { return grid_; }
    // SiteGridCountLbl and TotalToPostLbl from the site list's counts; over
    // an empty grid, without site definitions, how to get some.
    void UpdateCounts();
    // The context menu's three changing captions for the selected row; also
    // done each time the menu opens.
    void UpdatePopupCaptions();

signals:
    // View in Site Builder, from the context menu or Enter in the grid.
    void viewInSiteBuilder(const QString& site);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildGrid();
    QWidget* BuildAllButtons();
    QWidget* BuildPanel();
    void BuildPopupMenu();

    int SelectedRow() const;
    void ShowRow(int row);
    void ShowAllRows();
    void ShowCategories(QLabel* label, QComboBox* box, int which, const SiteRow* row);
    void ShowGridLines();
    void PlaceEmptyNote();

    void SiteGridChange();
    void DoPostCheckBoxClick(bool checked);
    void SubmitNewRadioClick();
    void CatComboChange(int which);
    void GridAllBtnsClick(AllChange change);
    void SiteGridUpBtnClick();
    void SiteGridDownBtnClick();
    void AppSiteChangeBtnClick();
    void AppSiteGoUrlBtnClick();
    void UseGridLinesChkClick(bool on);
    void TogglePostClick();
    void ToggleSubmitClick();
    void TogglePostDateClick();
    void ViewInSiteBuilderClick();

    AppState& state_;
    TAppSiteList& sites_;
    // While the grid is filled a selection change does not reach the panel.
    bool filling_ = false;

    QTableWidget* grid_ = nullptr;
    QCheckBox* useGridLines_ = nullptr;
    QLabel* countLbl_ = nullptr;
    QLabel* totalLbl_ = nullptr;
    QLabel* emptyNote_ = nullptr;
    QCheckBox* doPost_ = nullptr;
    QRadioButton* submitNew_ = nullptr;
    QRadioButton* submitUpdate_ = nullptr;
    QLabel* cat1Label_ = nullptr;
    QLabel* cat2Label_ = nullptr;
    QComboBox* cat1_ = nullptr;
    QComboBox* cat2_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* toPost_ = nullptr;
    QAction* asPost_ = nullptr;
    QAction* postDate_ = nullptr;
};

}  // namespace kx::ui
