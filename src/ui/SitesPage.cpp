#include "ui/SitesPage.h"
#include "ui/FormParts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <tuple>

#include "platform/TextHelpers.h"
#include "ui/Help.h"
#include "ui/Prompter.h"

namespace kx::ui {

namespace {

// Describes one grid column. The member pointer `field` names the SiteRow string the column shows,
// so ShowRow can fill every column with the same loop. Unused `samples` are null and are skipped
// when BuildGrid measures the widths.
struct GridColumn {
    const char* caption;
    int width;
    bool centred;
    std::string SiteRow::*field;
    // The widest of the column's own values, which must never be cut.
    std::array<const char*, 2> samples;
    // What a one-letter caption stands for (its header's tool tip).
    const char* meaning = nullptr;
};

// The order here is the order on screen, and index 0 is also the column that BuildGrid stretches.
// The widths are minimums in pixels, 557 in all. A width of 70 or more also makes ShowRow give the
// cells a tool tip, so Category1 (70) has one and Submit (48) has none.
const std::array<GridColumn, 11> kColumns = {{
    {"Site", 120, false, &SiteRow::site, {}},
    {"Type", 70, false, &SiteRow::type, {"Free 16-32", "All 16-32"}},
    {"Submit", 48, false, &SiteRow::submit, {"Update", "New"}},
    {"Category1", 70, false, &SiteRow::category1, {kCategoryNotSet, kCategoryNotApplicable}},
    {"Category2", 70, true, &SiteRow::category2, {kCategoryNotSet, kCategoryNotApplicable}},
    {"H", 20, true, &SiteRow::h, {"Y", "N"}, "H: the site takes an HTTP post or get"},
    {"F", 20, true, &SiteRow::f, {"Y", "N"}, "F: the site takes an FTP upload"},
    {"Z", 20, true, &SiteRow::z, {"Y", "N"}, "Z: the upload is a zip file"},
    {"E", 20, true, &SiteRow::e, {"Y", "N"}, "E: the site takes an e-mail"},
    {"Last Post", 80, false, &SiteRow::lastPost, {kLastPostUnknown, nullptr}},
    {"P", 19, true, &SiteRow::p, {"Y", "N"}, "P: post to this site at the next run"},
}};

const QColor kSilver(0xC0, 0xC0, 0xC0);

constexpr const char* kNoSitesYet =
    "No site definitions yet. Use Update Data Files in the File menu, or New Site in the Site "
    "Builder.";

// A selector in use is white, one out of use silver.
void PaintSelector(QComboBox* box, bool enabled) {
    // The colour is set for all three palette groups, since a disabled selector is drawn from the
    // Disabled group and would otherwise keep the style's own colour. Base and Button are both set
    // because styles differ in which of them fills a combo box.
    QPalette pal = box->palette();
    const QColor color = enabled ? QColor(Qt::white) : kSilver;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, color);
        pal.setColor(group, QPalette::Button, color);
    }
    box->setPalette(pal);
}

// A key that would type a character; the category selectors take none.
bool TypesCharacter(const QKeyEvent* key) {
    // Shift is left out of this test on purpose of the result: Shift+A still types a character,
    // while Ctrl, Alt and Meta combinations pass as shortcuts.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    if (text.isEmpty()) return false;
    // Control characters do not count as typing: Tab (0x09) and Return (0x0d) give false and keep
    // working in the selectors. Space is 0x20, so it counts as a character and is held back.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

QPushButton* Button(const char* name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLabel* Named(const char* name, const QString& text = QString()) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

}  // namespace

TSitesPage::TSitesPage(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), sites_(state.sites) {
    // The widgets must all be built before ShowGridLines and ShowSelectedSite, which write to
    // them. The grid has no rows yet, so ShowSelectedSite finds no selection and leaves the panel
    // disabled until RefreshGrid fills the page.
    setObjectName("SitesSheet");

    useGridLines_ = new QCheckBox("Use Grid Lines");
    useGridLines_->setObjectName("UseGridLinesChk");
    connect(useGridLines_, &QCheckBox::clicked, this, &TSitesPage::UseGridLinesChkClick);

    countLbl_ = Named("SiteGridCountLbl", "0");
    totalLbl_ = Named("TotalToPostLbl", "0");
    // Room for five digits keeps the top line from shifting while the counts change, up to 99999.
    const int digits = fontMetrics().horizontalAdvance("00000");
    for (QLabel* l : {countLbl_, totalLbl_}) {
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        l->setMinimumWidth(digits);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(useGridLines_);
    top->addStretch(1);
    top->addWidget(new QLabel("Current Available Sites:"));
    top->addWidget(countLbl_);
    top->addSpacing(16);
    top->addWidget(new QLabel("Total To Post::"));
    top->addWidget(totalLbl_);

    auto* middle = new QHBoxLayout;
    middle->addWidget(BuildGrid(), 1);
    middle->addWidget(BuildAllButtons(), 0);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(middle, 1);
    outer->addWidget(BuildPanel());

    BuildPopupMenu();
    ShowGridLines();
    ShowSelectedSite();
}

QWidget* TSitesPage::BuildGrid() {
    // The grid has no parent yet; it gets one when the constructor's layout takes it in.
    grid_ = new QTableWidget(0, static_cast<int>(kColumns.size()));
    grid_->setObjectName("SiteGrid");
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setTabKeyNavigation(false);
    grid_->setWordWrap(false);
    grid_->setCornerButtonEnabled(false);
    grid_->setSortingEnabled(false);  // the rows come in site name order
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar is always shown because its extent is part of the minimum width set below; a bar
    // that came and went would change the room left for the columns.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QHeaderView* header = grid_->horizontalHeader();
    header->setMinimumSectionSize(12);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The column widths are those of the classic list; a larger font only
    // widens a column as far as its caption and its own values need.
    const QFontMetrics cellFont(grid_->font());
    const QFontMetrics headFont(header->font());
    // The item's text margins, a grid line and room for rounding.
    const int cellPad =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1) + 4;
    const int headPad = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 1;
    const QString today = Q(TodayShortDate());
    int total = 0;
    // Each column gets the largest of its table width, its caption plus header padding and its
    // samples plus cell padding. If "Update" measured 44 pixels and cellPad were 10, for example,
    // Submit would grow from 48 to 54.
    for (int c = 0; c < static_cast<int>(kColumns.size()); ++c) {
        const GridColumn& col = kColumns[static_cast<std::size_t>(c)];
        auto* item = new QTableWidgetItem(col.caption);
        item->setTextAlignment((col.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        if (col.meaning) item->setToolTip(col.meaning);
        grid_->setHorizontalHeaderItem(c, item);
        int width = qMax(col.width, headFont.horizontalAdvance(col.caption) + headPad);
        for (const char* sample : col.samples)
            if (sample) width = qMax(width, cellFont.horizontalAdvance(sample) + cellPad);
        // The date column is measured with today's date as well, since the length of a short date
        // depends on its format and cannot stand in the table.
        if (col.field == &SiteRow::lastPost)
            width = qMax(width, cellFont.horizontalAdvance(today) + cellPad);
        grid_->setColumnWidth(c, width);
        total += width;
    }
    // At least as wide as its columns; the room a larger window gives goes
    // to the site names, so no blank strip follows the last column.
    const int frame = 2 * grid_->frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
    grid_->setMinimumWidth(total + frame + bar);
    // Stretching starts only after the loop, when every width has been set and added to `total`.
    header->setSectionResizeMode(0, QHeaderView::Stretch);

    // Over the empty grid of a workspace without sites: how to get them.
    emptyNote_ = new QLabel(kNoSitesYet, grid_->viewport());
    emptyNote_->setObjectName("NoSitesNote");
    emptyNote_->setWordWrap(true);
    emptyNote_->setAlignment(Qt::AlignCenter);
    emptyNote_->setTextFormat(Qt::PlainText);
    emptyNote_->hide();
    grid_->viewport()->installEventFilter(this);

    grid_->installEventFilter(this);
    connect(grid_, &QTableWidget::itemSelectionChanged, this, &TSitesPage::SiteGridChange);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { AppSiteGoUrlBtnClick(); });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // popup_ is created later, by BuildPopupMenu; the lambda reads it through `this` when the menu
    // is asked for. For a scroll area such as this grid, Qt gives the position in viewport
    // coordinates, hence the mapping from the viewport.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        popup_->popup(grid_->viewport()->mapToGlobal(pos));
    });
    return grid_;
}

QWidget* TSitesPage::BuildAllButtons() {
    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);

    auto arrow = [this](const char* name, Qt::ArrowType type, const QString& tip) {
        auto* b = new QToolButton;
        b->setObjectName(name);
        b->setArrowType(type);
        b->setToolTip(tip);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(26);
        b->setIconSize(QSize(14, 14));
        return b;
    };
    auto* up = arrow("SiteGridUpBtn", Qt::UpArrow, "Previous site");
    auto* down = arrow("SiteGridDownBtn", Qt::DownArrow, "Next site");
    connect(up, &QToolButton::clicked, this, &TSitesPage::SiteGridUpBtnClick);
    connect(down, &QToolButton::clicked, this, &TSitesPage::SiteGridDownBtnClick);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(up);
    arrows->addWidget(down);
    auto* move = new QGroupBox("Move");
    move->setLayout(arrows);
    column->addWidget(move);

    auto* all = new QGroupBox("All Sites");
    auto* buttons = new QVBoxLayout(all);
    const std::tuple<const char*, const char*, AllChange> kinds[] = {
        {"AllToNewBtn", "All \"New\"", AllChange::New},
        {"AllToUpdateBtn", "All \"Update\"", AllChange::Update},
        {"AllToPostBtn", "All \"Post\"", AllChange::Post},
        {"AllToNoPostBtn", "All \"No Post\"", AllChange::NoPost},
    };
    for (const auto& [name, caption, change] : kinds) {
        auto* b = Button(name, caption);
        // The value is copied into `c` because the lambda outlives the local array `kinds`; a
        // reference to the binding would dangle once this function returns.
        connect(b, &QPushButton::clicked, this, [this, c = change] { GridAllBtnsClick(c); });
        buttons->addWidget(b);
    }
    column->addWidget(all);
    column->addStretch(1);
    return side;
}

QWidget* TSitesPage::BuildPanel() {
    auto* panel = new QGroupBox("Selected Site");
    auto* grid = new QGridLayout(panel);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    doPost_ = new QCheckBox("Submit to this software site as");
    doPost_->setObjectName("DoPostCheckBox");
    connect(doPost_, &QCheckBox::clicked, this, &TSitesPage::DoPostCheckBoxClick);
    submitNew_ = new QRadioButton("a NEW first time submission");
    submitNew_->setObjectName("SubmitNewRadio");
    submitUpdate_ = new QRadioButton("an UPDATE to an Existing Listing");
    submitUpdate_->setObjectName("SubmitUpdateRadio");
    // Both buttons share one handler, which reads the choice from submitNew_ alone.
    for (auto* radio : {submitNew_, submitUpdate_})
        connect(radio, &QRadioButton::clicked, this, &TSitesPage::SubmitNewRadioClick);

    auto selector = [this](const char* name, int which) {
        auto* box = new QComboBox;
        box->setObjectName(name);
        box->setEditable(false);
        // The width follows a fixed 24 characters instead of the longest entry, so a site with
        // long category names does not widen the page.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(24);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->installEventFilter(this);
        // `activated` fires only when the user picks an entry. ShowCategories can therefore clear
        // and refill the box without CatComboChange writing a category back into the row.
        connect(box, &QComboBox::activated, this, [this, which] { CatComboChange(which); });
        return box;
    };
    cat1_ = selector("CatCombo1", 1);
    cat2_ = selector("CatCombo2", 2);
    cat1Label_ = Named("Cat1Label", "Primary Category:");
    cat2Label_ = Named("Cat2Label", "Secondary Category:");
    cat1Label_->setBuddy(cat1_);
    cat2Label_->setBuddy(cat2_);

    auto* save = Button("AppSiteChangeBtn", "Save Changes");
    connect(save, &QPushButton::clicked, this, &TSitesPage::AppSiteChangeBtnClick);
    auto* go = Button("AppSiteGoUrlBtn", "Go to URL");
    connect(go, &QPushButton::clicked, this, &TSitesPage::AppSiteGoUrlBtnClick);

    grid->addWidget(doPost_, 0, 0);
    grid->addWidget(submitNew_, 0, 1);
    grid->addWidget(submitUpdate_, 1, 1);
    grid->addWidget(cat1Label_, 2, 0);
    grid->addWidget(cat1_, 2, 1, 1, 3);
    grid->addWidget(cat2Label_, 3, 0);
    grid->addWidget(cat2_, 3, 1, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->addWidget(save, 0, 3);
    grid->addWidget(go, 1, 3);
    // Column 3 holds the two buttons and the right end of the selectors; the minimum keeps room
    // for the wider button caption.
    grid->setColumnMinimumWidth(3, qMax(save->sizeHint().width(), go->sizeHint().width()));
    return panel;
}

void TSitesPage::BuildPopupMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName("SiteGridPopupMenu");
    auto add = [this](const char* name, const QString& caption, void (TSitesPage::*slot)()) {
        QAction* a = popup_->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // These three captions are only starting texts. UpdatePopupCaptions replaces them from the
    // selected row each time the menu is about to open.
    toPost_ = add("SG_PopUp_ToPost", "Set Post To YES", &TSitesPage::TogglePostClick);
    asPost_ = add("SG_PopUp_AsPost", "Set as Post NEW", &TSitesPage::ToggleSubmitClick);
    postDate_ = add("SG_PopUp_ChangePostDate", "Set Last Post Date To NOW",
                    &TSitesPage::TogglePostDateClick);
    popup_->addSeparator()->setObjectName("N4");
    add("SG_PopUp_GoToSiteBuilder", "View in Site Builder", &TSitesPage::ViewInSiteBuilderClick);
    add("SG_PopUp_GoToURL", "Go To Sites URL", &TSitesPage::AppSiteGoUrlBtnClick);
    connect(popup_, &QMenu::aboutToShow, this, &TSitesPage::UpdatePopupCaptions);
}

// --- the grid

int TSitesPage::SelectedRow() const {
    const auto selected = grid_->selectionModel()->selectedRows();
    // -1 stands for no selection, and callers test for it before they index Rows().
    if (selected.isEmpty()) return -1;
    const int row = selected.first().row();
    // The rows may have been built again since the grid was filled.
    return row < static_cast<int>(sites_.Rows().size()) ? row : -1;
}

void TSitesPage::ShowRow(int row) {
    // The index is checked against both the grid and the list, because their lengths can differ
    // until RefreshGrid runs. A row outside either one is left as it is.
    if (row < 0 || row >= grid_->rowCount() || row >= static_cast<int>(sites_.Rows().size()))
        return;
    const SiteRow& r = sites_.Rows()[static_cast<std::size_t>(row)];
    for (int c = 0; c < static_cast<int>(kColumns.size()); ++c) {
        const GridColumn& col = kColumns[static_cast<std::size_t>(c)];
        const QString text = Q(r.*col.field);
        QTableWidgetItem* item = grid_->item(row, c);
        // Items are created the first time a row is drawn and reused afterwards, so flags and
        // alignment are set once and later calls change only the text.
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            item->setTextAlignment((col.centred ? Qt::AlignHCenter : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
            grid_->setItem(row, c, item);
        }
        // Writing only a changed text avoids needless change signals and repaints when ShowAllRows
        // goes over the whole list.
        if (item->text() != text) item->setText(text);
        // Narrow columns cut long names; the tip shows them whole.
        if (col.width >= 70) item->setToolTip(text);
    }
}

void TSitesPage::ShowAllRows() {
    for (int r = 0; r < grid_->rowCount(); ++r) ShowRow(r);
}

void TSitesPage::RefreshGrid() {
    // While filling_ is set, SiteGridChange ignores the selection changes caused by clearing and
    // by SelectRow(0). The panel is then filled once, by the call at the end, when grid and list
    // agree again.
    filling_ = true;
    grid_->clearSelection();
    // Going through zero rows drops the old items, so ShowRow starts every cell afresh. The
    // previous selection is not kept: the first row is selected if there is one.
    grid_->setRowCount(0);
    grid_->setRowCount(static_cast<int>(sites_.Rows().size()));
    ShowAllRows();
    ShowGridLines();
    UpdateCounts();
    if (grid_->rowCount() > 0) SelectRow(0);
    filling_ = false;
    ShowSelectedSite();
}

void TSitesPage::UpdateCounts() {
    // The first count is the number of listed rows; the second is the total kept in
    // sites_.postCounts, which is not recounted here.
    countLbl_->setText(QString::number(sites_.Rows().size()));
    totalLbl_->setText(QString::number(sites_.postCounts.total));
    // No row for the application in view, or no site listed at all: either
    // way no site is defined.
    const bool noSites = sites_.Rows().empty() && (state_.gw.Engines().AllSites().empty() ||
                                                   !state_.profiles().app.name.empty());
    emptyNote_->setVisible(noSites);
    PlaceEmptyNote();
}

void TSitesPage::PlaceEmptyNote() {
    // The note keeps 12 pixels clear on each side: in a viewport of 600 by 300 it measures 576 by
    // 276.
    emptyNote_->setGeometry(grid_->viewport()->rect().adjusted(12, 12, -12, -12));
}

void TSitesPage::FocusGrid() {
    // A hidden page must not take the focus from the page in view.
    if (grid_->isVisible()) grid_->setFocus(Qt::OtherFocusReason);
}

void TSitesPage::SelectRow(int row) {
    // An index outside the grid is ignored, so with an empty grid nothing is selected and the item
    // lookup below is not reached.
    if (row < 0 || row >= grid_->rowCount()) return;
    // Since the grid selects whole rows, making cell 0 current selects the row and, through
    // SiteGridChange, updates the panel.
    grid_->setCurrentCell(row, 0);
    grid_->scrollToItem(grid_->item(row, 0));
    FocusGrid();
}

void TSitesPage::SiteGridChange() {
    if (!filling_) ShowSelectedSite();
}

void TSitesPage::ShowGridLines() {
    // setChecked does not emit `clicked`, so showing the stored setting does not run
    // UseGridLinesChkClick and save it again.
    useGridLines_->setChecked(state_.settings.useGridLines);
    grid_->setShowGrid(state_.settings.useGridLines);
}

// --- the panel

void TSitesPage::ShowCategories(QLabel* label, QComboBox* box, int which, const SiteRow* row) {
    // Without a row the selector is filled from default choices, and its label and colour follow
    // the same `enabled` flag.
    const CategoryChoices choices =
        row ? CategoryChoicesOf(state_.gw.Engines(), *row, which) : CategoryChoices{};
    // The old entries go first and the index is set last, because choices.selected refers to the
    // new list.
    box->clear();
    for (const auto& entry : choices.entries) box->addItem(Q(entry));
    box->setCurrentIndex(choices.selected);
    box->setEnabled(choices.enabled);
    label->setEnabled(choices.enabled);
    PaintSelector(box, choices.enabled);
}

void TSitesPage::ShowSelectedSite() {
    // `row` points into the list itself and is null without a selection; every use below tests it
    // first.
    const int index = SelectedRow();
    const SiteRow* row = index >= 0 ? &sites_.Rows()[static_cast<std::size_t>(index)] : nullptr;
    for (QWidget* w : {static_cast<QWidget*>(doPost_), static_cast<QWidget*>(submitNew_),
                       static_cast<QWidget*>(submitUpdate_)})
        w->setEnabled(row != nullptr);
    const bool asNew = row && row->submit == kSubmitNew;
    // Without a row neither button is checked, which exclusive buttons refuse.
    for (QRadioButton* radio : {submitNew_, submitUpdate_}) radio->setAutoExclusive(row != nullptr);
    // With a row, the order works in both directions. Going from New to Update, the exclusive
    // group refuses to uncheck submitNew_ here, but checking submitUpdate_ on the next line then
    // clears it. Going to New, this line clears submitUpdate_ by itself.
    submitNew_->setChecked(asNew);
    submitUpdate_->setChecked(row && !asNew);
    ShowCategories(cat1Label_, cat1_, 1, row);
    ShowCategories(cat2Label_, cat2_, 2, row);
    doPost_->setChecked(row && row->p == "Y");
}

void TSitesPage::DoPostCheckBoxClick(bool checked) {
    const int row = SelectedRow();
    if (row < 0) {
        doPost_->setChecked(false);
        return;
    }
    const bool refused = SetPostMark(sites_, row, checked);
    if (refused) {
        Prompt().ErrorMessage(this, kCannotPostIncompatible, true);
        doPost_->setChecked(false);
    }
    ShowRow(row);
    UpdateCounts();
    if (!refused) FocusGrid();
}

void TSitesPage::SubmitNewRadioClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    // By the time `clicked` arrives the radio buttons already show the new state, so a click on
    // the UPDATE button passes false here.
    SetSubmitType(sites_, row, submitNew_->isChecked());
    ShowRow(row);
    FocusGrid();
}

void TSitesPage::CatComboChange(int which) {
    const int row = SelectedRow();
    if (row < 0) return;
    QComboBox* box = which == 1 ? cat1_ : cat2_;
    // A selector without entries passes an empty string.
    ChooseCategory(sites_, row, which, box->count() > 0 ? box->currentText().toStdString() : "");
    ShowRow(row);
    FocusGrid();
}

// --- the buttons

void TSitesPage::GridAllBtnsClick(AllChange change) {
    if (sites_.Rows().empty()) return;
    // Any answer but Yes leaves the list untouched and only returns the focus to the grid.
    if (Prompt().AskYesNo(this, Q(AllChangeQuestion(change))) != Prompter::Answer::Yes) {
        FocusGrid();
        return;
    }
    {
        // The busy cursor object lives to the end of this block, which covers the change and the
        // redrawing of all rows.
        BusyCursor busy;
        ApplyAllChange(sites_, change);
        ShowAllRows();
        UpdateCounts();
    }
    // The panel shows the selected row as it is now, not as it was.
    ShowSelectedSite();
    FocusGrid();
}

void TSitesPage::SiteGridUpBtnClick() {
    // SelectedRow may be -1 here; StepRow works out the target row, and SelectRow ignores a result
    // outside the grid.
    SelectRow(StepRow(SelectedRow(), grid_->rowCount(), RowStep::Up));
}

void TSitesPage::SiteGridDownBtnClick() {
    SelectRow(StepRow(SelectedRow(), grid_->rowCount(), RowStep::Down));
}

void TSitesPage::AppSiteChangeBtnClick() {
    if (sites_.Rows().empty()) return;
    Status st;
    {
        // The inner block ends the busy cursor object before Check deals with the result.
        BusyCursor busy;
        st = sites_.SaveAppSiteList(state_.profiles().app.name);
    }
    Check(this, st.ok, st.message);
}

void TSitesPage::AppSiteGoUrlBtnClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    const std::string url =
        SiteWebUrl(state_.gw.Engines(), sites_.Rows()[static_cast<std::size_t>(row)].site);
    if (url.empty()) {
        Prompt().ErrorMessage(this, kNoUrlDefined, false);
        return;
    }
    // Only a web address goes to the browser; OpenWebAddress says why not.
    OpenWebAddress(this, TrimBlanks(url), "the site's web page");
}

void TSitesPage::UseGridLinesChkClick(bool on) {
    // The setting and the grid change before the save, so a failed save is reported while the new
    // choice stays in use.
    state_.settings.useGridLines = on;
    grid_->setShowGrid(on);
    const Status st = state_.gw.SettingsStore().SaveUseGridLines(on);
    Check(this, st.ok, st.message);
}

// --- the context menu

void TSitesPage::UpdatePopupCaptions() {
    const int row = SelectedRow();
    // Without a selected row the captions stay as they were; the menu's handlers also return early
    // then.
    if (row < 0) return;
    const PopupCaptions captions =
        ContextMenuCaptions(sites_.Rows()[static_cast<std::size_t>(row)]);
    toPost_->setText(Q(captions.toPost));
    asPost_->setText(Q(captions.asPost));
    postDate_->setText(Q(captions.changePostDate));
}

void TSitesPage::TogglePostClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    bool refused;
    {
        BusyCursor busy;
        refused = TogglePostMark(sites_, row);
    }
    if (refused) Prompt().ErrorMessage(this, kCannotPostIncompatible, true);
    doPost_->setChecked(sites_.Rows()[static_cast<std::size_t>(row)].p == "Y");
    ShowRow(row);
    UpdateCounts();
    FocusGrid();
}

void TSitesPage::ToggleSubmitClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    ToggleSubmitType(sites_, row);
    // The new type is read back from the row after the toggle. Checking one button is enough,
    // since the two are exclusive while a row is selected.
    const bool asNew = sites_.Rows()[static_cast<std::size_t>(row)].submit == kSubmitNew;
    (asNew ? submitNew_ : submitUpdate_)->setChecked(true);
    ShowRow(row);
    FocusGrid();
}

void TSitesPage::TogglePostDateClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    // The panel has no control for the date, so redrawing the grid row is all that is needed.
    ToggleLastPostDate(sites_, row);
    ShowRow(row);
    FocusGrid();
}

void TSitesPage::ViewInSiteBuilderClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    // The signal carries the site's name, not its row number, so a receiver does not depend on the
    // order of this grid.
    emit viewInSiteBuilder(Q(sites_.Rows()[static_cast<std::size_t>(row)].site));
}

// --- events

bool TSitesPage::eventFilter(QObject* watched, QEvent* event) {
    // There is no return here: the viewport must still handle its own resize event.
    if (watched == grid_->viewport() && event->type() == QEvent::Resize) PlaceEmptyNote();
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == grid_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Return opens the Site Builder, while a double click goes to the site's address. The
            // key is consumed so that the grid does not act on it too.
            ViewInSiteBuilderClick();
            return true;
        }
        // The selectors change only by choosing an entry, never by typing.
        if ((watched == cat1_ || watched == cat2_) && TypesCharacter(key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSitesPage::showEvent(QShowEvent* event) {
    // Runs and other pages change the rows and counts while this page hides.
    ShowAllRows();
    // The grid line setting is read again too, and the panel comes after the rows so that both
    // show the same state of the list.
    ShowGridLines();
    UpdateCounts();
    ShowSelectedSite();
    QWidget::showEvent(event);
    // Entering the page puts the user into the grid.
    if (grid_->rowCount() > 0) FocusGrid();
}

}  // namespace kx::ui
