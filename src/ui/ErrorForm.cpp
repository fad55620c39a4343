/*
 * Builds the fixed-width modal error box and supplies helpers for window placing, file dialogs and
 * file-name notices. The constructor creates all labels and the button, then measures the finished
 * layout once to fix the size; showEvent relies on that size to centre the box. ConvertFileFilter
 * and WithDefaultExtension are pure text work, apart from one look at the disk in the latter. The
 * two notice functions set the same sink at different stages of the program: the first gathers
 * into a list, the second shows a TErrorForm per notice on the GUI thread.
 */
#include "ui/ErrorForm.h"
#include "ui/FormParts.h"
#include "platform/FileCase.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace kx::ui {

namespace {
// Wide enough for a sentence on one line, narrow enough to look like a box.
constexpr int kWidth = 420;
// Floor for the measured height, so that two short lines still give a box of ordinary proportions.
constexpr int kMinHeight = 170;
const QColor kDarkRed(0x80, 0x00, 0x00);
}  // namespace

TErrorForm::TErrorForm(QWidget* parent, const QString& first, const QString& second,
                       const QString& instruction)
    : QDialog(parent) {
    setObjectName("ErrorForm");
    setWindowTitle("ERROR");
    setModal(true);
    // setWindowFlags replaces the whole set of flags, so staying on top has to go in through this
    // call rather than be set beforehand.
    FixedDialogFlags(this, true, Qt::WindowStaysOnTopHint);

    auto* icon = new QLabel(this);
    icon->setObjectName("ErrorIcon");
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    first_ = new QLabel(first, this);
    first_->setObjectName("FirstLine");
    // Messages can carry paths or file content; plain text keeps a "<" in them from being read as
    // markup.
    first_->setTextFormat(Qt::PlainText);
    first_->setWordWrap(true);
    QFont bold = first_->font();
    bold.setBold(true);
    first_->setFont(bold);
    QPalette red = first_->palette();
    red.setColor(QPalette::WindowText, kDarkRed);
    first_->setPalette(red);

    second_ = new QLabel(second, this);
    second_->setObjectName("SecondLine");
    second_->setTextFormat(Qt::PlainText);
    second_->setWordWrap(true);
    second_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    instruction_ = new QLabel(instruction.isEmpty() ? QString(kDefaultInstruction) : instruction,
                              this);
    instruction_->setObjectName("InstructionLabel");
    instruction_->setTextFormat(Qt::PlainText);
    instruction_->setWordWrap(true);
    instruction_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    ok_ = new QPushButton("&Ok", this);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    ok_->setMinimumWidth(80);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(first_);
    texts->addWidget(second_);
    texts->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    bottom->addWidget(instruction_, 1);
    bottom->addWidget(ok_, 0, Qt::AlignVCenter);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(16, 16, 16, 12);
    main->setSpacing(14);
    main->addLayout(top, 1);
    main->addLayout(bottom);

    // A fixed width and the height the wrapped texts need, so a long second
    // line makes the box taller instead of being cut off.
    ensurePolished();
    // The measuring below needs the style's fonts and an up-to-date layout, hence the polish and
    // the activation first.
    main->activate();
    // Wrapped labels get taller as they get narrower, so the height is asked for at the final
    // width of 420. A result of 140 is raised to 170, one of 260 is taken as it is.
    const int needed = main->hasHeightForWidth() ? main->totalHeightForWidth(kWidth)
                                                 : main->totalSizeHint().height();
    setFixedSize(kWidth, std::max(kMinHeight, needed));
}

void TErrorForm::showEvent(QShowEvent* event) {
    // A show event can come more than once for the same box; the flag keeps it from beeping again
    // or jumping back after the user has moved it.
    if (!beeped_) {
        beeped_ = true;
        CenterOnScreen(this);
        QApplication::beep();
    }
    QDialog::showEvent(event);
}

void CenterOnScreen(QWidget* window) {
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // Half the window's size is taken off the centre, so the size must be final by now. With a
    // free area of 1920x1040 at the origin the centre is (959, 519), and a box of 420x170 goes to
    // (749, 434).
    window->move(free.center() - QPoint(window->width() / 2, window->height() / 2));
}

QString ConvertFileFilter(const QString& windowsFilter) {
    if (windowsFilter.isEmpty()) return {};
    const QStringList parts = windowsFilter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // Parts come in pairs of description and patterns; a last description without its partner
        // matches everything.
        const QString patternText = i + 1 < parts.size() ? parts[i + 1] : QString("*");
        QStringList patterns;
        for (const QString& raw : patternText.split(';', Qt::SkipEmptyParts)) {
            const QString p = raw.trimmed();
            if (!p.isEmpty() && !patterns.contains(p)) patterns << p;
        }
        if (patterns.isEmpty()) patterns << "*";
        // The twins are appended to `patterns`, so the loop walks a copy. "*.Zip;*.EXE" ends as
        // *.Zip *.EXE *.zip *.ZIP *.exe: the given patterns first, no duplicates.
        const QStringList given = patterns;
        for (const QString& p : given) {
            for (const QString& twin : {p.toLower(), p.toUpper()})
                if (!patterns.contains(twin)) patterns << twin;
        }
        // Qt reads the patterns from the last bracket of the entry; one the
        // description already carries would show twice.
        if (description.endsWith(')')) {
            const qsizetype open = description.lastIndexOf('(');
            if (open > 0) description = description.left(open).trimmed();
        }
        // Without a description the patterns as given serve as the label, free of the added twins.
        if (description.isEmpty()) description = given.join(' ');
        filters << description + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

QString WithDefaultExtension(const QString& path, const QString& defaultExt) {
    QString ext = defaultExt.trimmed();
    while (ext.startsWith('.')) ext.remove(0, 1);
    // A name ending in a dot asks for no extension, as on Windows.
    if (path.isEmpty() || ext.isEmpty() || path.endsWith('.')) return path;
    const QFileInfo info(path);
    // With "xml" as the default, "pad" becomes "pad.xml", while "pad.v2" stays because "v2"
    // already counts as a suffix.
    if (!info.suffix().isEmpty() || info.exists()) return path;
    return path + "." + ext;
}

void CollectFileCaseNotices(std::vector<std::string>& startupNotes) {
    // Start-up runs on this one thread, before any worker.
    SetFileCaseNoticeSink([&startupNotes](const std::string& note) { startupNotes.push_back(note); });
}

void ShowFileCaseNoticesOver(QWidget* window) {
    // The window may be gone by the time the queued call runs; the QPointer is then null and the
    // box simply has no parent.
    SetFileCaseNoticeSink([w = QPointer<QWidget>(window)](const std::string& note) {
        const QString text = QString::fromStdString(note);
        QMetaObject::invokeMethod(
            qApp,
            [w, text] {
                auto* box = new TErrorForm(w, "Kestrix chose between files whose names differ only "
                                              "in letter case:", text, kDefaultInstruction);
                // Shown without waiting, so no caller is left to delete the box; it deletes itself
                // when closed.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->show();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace kx::ui
