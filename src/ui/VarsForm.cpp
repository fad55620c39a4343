#include "ui/VarsForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "expansion/EngineCheck.h"
#include "session/WindowRules.h"

namespace kx::ui {

TVarsForm::TVarsForm(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint), main_(mainWindow) {
    setObjectName("VarsForm");
    setWindowTitle("SiteBuilder Variables");

    list_ = new QTreeWidget(this);
    list_->setObjectName("VarListBox");
    list_->setColumnCount(2);
    list_->setHeaderLabels({"Variable", "Description"});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setColumnWidth(0, 125);
    list_->setColumnWidth(1, 200);
    list_->setToolTip("Double-click a variable or press Enter to put it into your field");
    for (const auto& entry : kVariableList)
        list_->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromUtf8(entry.variable), QString::fromUtf8(entry.description)}));
    list_->installEventFilter(this);
    // The press that begins a double-click has already made the row current, so UseBtnClick can
    // read it from the list.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { UseBtnClick(); });

    use_ = new QPushButton("Use Selected", this);
    use_->setObjectName("UseBtn");
    use_->setToolTip("Put the selected variable at the cursor of the field you were in");
    close_ = new QPushButton("Close", this);
    close_->setObjectName("CloseBtn");
    close_->setToolTip("Hide this list");
    connect(use_, &QPushButton::clicked, this, &TVarsForm::UseBtnClick);
    connect(close_, &QPushButton::clicked, this, &TVarsForm::CloseBtnClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(use_);
    buttons->addWidget(close_);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    main->setSpacing(8);
    main->addWidget(list_, 1);
    main->addLayout(buttons);
    resize(400, 440);

    // The field the variable goes into is the one the user left for this
    // window; the picker's own controls never count.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null now means that no control has the focus, for example when another program comes
        // to the front; the earlier target stays.
        if (now && main_ && now->window() == main_) target_ = now;
    });
}

void TVarsForm::UseBtnClick() {
    const QTreeWidgetItem* item = list_->currentItem();
    // A row can be current without being selected, for example after Ctrl+click takes the
    // selection off it.
    if (!item || !item->isSelected()) return;
    const QString variable = item->text(0);
    QWidget* target = target_;
    if (variable.isEmpty() || !target) return;

    // Read-only stops typing but not insert calls from code, so each kind of control is asked
    // first.
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        if (!line->isReadOnly()) line->insert(variable);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        if (!plain->isReadOnly()) plain->insertPlainText(variable);
    } else if (auto* rich = qobject_cast<QTextEdit*>(target)) {
        if (!rich->isReadOnly()) rich->insertPlainText(variable);
    }
    // The window is activated before setFocus, since a control gets the keyboard only while its
    // window is active.
    if (main_) main_->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

void TVarsForm::Open() {
    if (!isVisible()) {
        PlaceBesideMain();
        show();
    }
    raise();
    activateWindow();
    list_->setFocus(Qt::ActiveWindowFocusReason);
}

void TVarsForm::PlaceBesideMain() {
    if (!main_) return;
    const QScreen* on = main_->screen() ? main_->screen() : QGuiApplication::primaryScreen();
    if (!on) return;
    const QRect area = on->availableGeometry();
    const QRect beside = main_->frameGeometry();
    // Its own frame is not known before it is shown: the main window's
    // stands in for it.
    const QRect inner = main_->geometry();
    const int frameWidth = beside.width() - inner.width();
    const int frameHeight = beside.height() - inner.height();
    const ScreenPoint at = PlaceBeside({beside.x(), beside.y(), beside.width(), beside.height()},
                                       width() + frameWidth, height() + frameHeight,
                                       {area.x(), area.y(), area.width(), area.height()});
    move(at.x, at.y);  // a window's position is its frame's
}

void TVarsForm::CloseBtnClick() { hide(); }

void TVarsForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    list_->setFocus(Qt::OtherFocusReason);
}

bool TVarsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true keeps the tree from handling the same key press as well.
            use_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kx::ui
