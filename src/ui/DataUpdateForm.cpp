#include "ui/DataUpdateForm.h"
#include "ui/FormParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/Prompter.h"

namespace kx::ui {

namespace {

constexpr const char* kFailedCaption = "The site data could not be updated";
// The data is in place, but something after it failed (the message says what).
constexpr const char* kNotCleanCaption = "The site data is updated, but not cleanly";

// The widest status lines the dialog shows, so none of them is cut.
const char* const kWideStatuses[] = {
    "Connecting to Talvoro Server",
    "Received 2097151K of 2097151K",
    "Cleaning UpDate Directory...",
};

}  // namespace

Tgeteng::Tgeteng(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName("geteng");
    setWindowTitle("Update Data Files");
    setModal(true);
    FixedDialogFlags(this);

    status_ = new QLabel("Status:", this);
    status_->setObjectName("Label4");
    status_->setTextFormat(Qt::PlainText);
    status_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // A long file name must not widen the dialog; the usual lines fit.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    int wide = 0;
    for (const char* text : kWideStatuses) wide = std::max(wide, status_->fontMetrics().horizontalAdvance(text));
    status_->setMinimumWidth(wide + 2 * status_->frameWidth() + 12);

    // Where the data comes from, selectable so the address can be copied.
    from_ = new QLabel(this);
    from_->setObjectName("FromLbl");
    from_->setTextFormat(Qt::PlainText);
    from_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ShowSource();

    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);

    percentCaption_ = new QLabel("% Complete", this);
    percentCaption_->setObjectName("Label3");

    percent_ = new QLCDNumber(3, this);
    percent_->setObjectName("percent");
    percent_->setSegmentStyle(QLCDNumber::Flat);
    percent_->setFixedSize(72, 34);
    percent_->setToolTip("How much of the site data archive has been received");
    percent_->display(0);
    percentCaption_->setBuddy(percent_);

    start_ = new QPushButton("Start Update", this);
    start_->setObjectName("Button1");
    start_->setToolTip("Download the newest site data and install it");
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &Tgeteng::Button1Click);

    file_ = new QPushButton("Install from &File...", this);
    file_->setObjectName("FileBtn");
    file_->setToolTip("Install a site data archive (a .zip file) you have on this computer");
    file_->setAutoDefault(false);
    connect(file_, &QPushButton::clicked, this, &Tgeteng::FileBtnClick);

    close_ = new QPushButton("&Close", this);
    close_->setObjectName("CloseBtn");
    close_->setToolTip("The update is installed: close, and start Kestrix again");
    close_->hide();
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    passedLbl_ = new QLabel("Archive entries passed over (they name no file inside the update directory):", this);
    passedLbl_->setObjectName("PassedOverLbl");
    passedLbl_->setWordWrap(true);
    passedList_ = new QListWidget(this);
    passedList_->setObjectName("PassedOverList");
    passedList_->setToolTip("These entries of the archive were not installed");
    passedList_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    passedList_->setFixedHeight(6 * passedList_->fontMetrics().height() + 8);
    passedLbl_->setBuddy(passedList_);
    passedLbl_->hide();
    passedList_->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(percentCaption_);
    bottom->addWidget(percent_);
    bottom->addStretch(1);
    bottom->addWidget(file_);
    bottom->addWidget(start_);
    bottom->addWidget(close_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);
    main->addWidget(from_);
    main->addWidget(status_);
    main->addWidget(bar_);
    main->addWidget(passedLbl_);
    main->addWidget(passedList_);
    main->addLayout(bottom);
    // Wide enough for the caption in a title bar (often a larger bold font)
    // beside the window icon and its boxes.
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const QFontMetrics title(titleFont);
    titleRoom_ = title.horizontalAdvance(windowTitle()) + 4 * title.height() + 48;
    FitSize();

    // What an earlier update left there is never installed with this one.
    if (Status st = CleanUpdateDir(state_.gw); !st)
        Prompt().ShowError(parentWidget(), "The update directory could not be emptied", Q(st.message), "");
    std::string proxy;
    if (Status st = UpdateProxy(state_.settings, proxy); !st)
        Prompt().ShowError(parentWidget(), "The proxy port setting is not valid", Q(st.message), "");
}

Tgeteng::~Tgeteng() = default;

bool Tgeteng::Run(AppState& state, QWidget* parent, bool pickFile) {
    bool done = false;
    {
        Tgeteng dialog(state, parent);
        // The file dialog comes up over the shown dialog; Cancel there
        // leaves it open, for a download instead.
        if (pickFile) QTimer::singleShot(0, &dialog, &Tgeteng::FileBtnClick);
        dialog.exec();
        done = dialog.UpdateDone();
    }
    if (!done) return false;
    Prompt().Beep();
    Prompt().Message(parent, kRestartMessage, false);
    return true;
}

QString Tgeteng::Url() const { return Q(state_.settings.updateUrl); }

void Tgeteng::FitSize() {
    layout()->activate();
    setFixedSize(std::max(sizeHint().width(), titleRoom_), sizeHint().height());
}

void Tgeteng::ShowSource(const QString& file) {
    from_->setText("From: " + (file.isEmpty() ? Url() : file));
    from_->setToolTip(file.isEmpty() ? "The address the site data is downloaded from"
                                     : "The file the site data is installed from");
}

void Tgeteng::ShowPassedOver(const std::vector<std::string>& entries) {
    passedList_->clear();
    for (const auto& entry : entries) {
        // Control characters as the command line shows them.
        QString shown;
        for (const char32_t c : Q(entry).toUcs4()) {
            if (c < 0x20 || c == 0x7F) shown += "\\x" + QString("%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
            else shown += QString::fromUcs4(&c, 1);
        }
        passedList_->addItem(shown);
    }
    const bool any = !entries.empty();
    if (passedList_->isHidden() == !any) return;
    passedLbl_->setVisible(any);
    passedList_->setVisible(any);
    FitSize();
}

void Tgeteng::FileBtnClick() {
    if (busy_ || updateDone_) return;
    const std::optional<QString> picked = Prompt().OpenFile(
        this, "Install Site Data Archive", "Site data archives (*.zip);;All files (*)", "zip");
    if (!picked || picked->isEmpty()) return;
    StartUpdate(picked->toStdString());
}

QString Tgeteng::DiskFile() const { return Q(UpdateArchivePath(state_.gw)); }

void Tgeteng::Button1Click() {
    if (busy_ || updateDone_) return;
    StartUpdate({});
}

void Tgeteng::StartUpdate(const std::string& file) {
    busy_ = true;
    closeRequested_ = false;
    start_->setEnabled(false);
    file_->setEnabled(false);
    ShowSource(Q(file));
    ShowPassedOver({});
    cursor_ = std::make_unique<BusyCursor>();
    percent_->display(0);
    bar_->setRange(0, 100);
    bar_->setValue(0);

    // The worker gets copies: the settings may change while it runs, and its
    // updates reach the dialog only through the task, which drops them with
    // the dialog.
    UpdateProgress progress;
    progress.onStatus = [this](const std::string& text) { task_.Post([this, t = Q(text)] { SetStatus(t); }); };
    progress.onReceived = [this](std::uint64_t received, std::int64_t expected) {
        task_.Post([this, received, expected] { ShowReceived(received, expected); });
    };
    progress.onUnpack = [this](int step, int total) { task_.Post([this, step, total] { ShowUnpacked(step, total); }); };
    progress.abort = task_.AbortCheck();
    // The new Simtel definitions get the password the window holds.
    UpdateKeep keep;
    if (Status st = KeepForUpdate(state_.gw, state_.simtelPassword, keep); !st) {
        UpdateResult failed;
        failed.message = st.message;
        Finished(failed);
        return;
    }
    // The end comes behind every progress update of the run.
    (void)task_.Start(
        [progress, keep, file, settings = state_.settings, &gw = state_.gw] {
            return file.empty() ? RunDataUpdate(gw, settings, progress, keep)
                                : InstallArchiveFile(gw, file, progress, keep);
        },
        [this](const UpdateResult& result) { Finished(result); });  // refused only while busy, ruled out above
}

void Tgeteng::reject() {
    // Installed: the dialog only shows what was passed over.
    if (updateDone_) {
        accept();
        return;
    }
    if (!busy_) {
        QDialog::reject();
        return;
    }
    closeRequested_ = true;
    task_.Abort();
}

void Tgeteng::SetStatus(const QString& text) {
    status_->setText(text);
    status_->setToolTip(text);
}

void Tgeteng::ShowReceived(std::uint64_t received, std::int64_t expected) {
    // The bar counts in int, so larger sizes are capped, and a zero or negative size becomes 1.
    // With 250 of 1000 bytes the bar stands at 250 in a range of 0 to 1000; with an expected size
    // of -1 the range is 0 to 1, and the first byte fills it.
    const int maximum = static_cast<int>(std::clamp<std::int64_t>(expected, 1, INT_MAX));
    bar_->setRange(0, maximum);
    bar_->setValue(static_cast<int>(std::min<std::uint64_t>(received, static_cast<std::uint64_t>(maximum))));
    // The percentage is worked out from the uncapped figures, not from the bar's.
    percent_->display(ReceivedPercent(received, expected));
}

void Tgeteng::ShowUnpacked(int step, int total) {
    // Qt shows a range of 0 to 0 as an endless busy bar, so the maximum is kept at 1 or more.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(step);
}

void Tgeteng::Finished(const UpdateResult& result) {
    busy_ = false;
    cursor_.reset();
    start_->setEnabled(true);
    file_->setEnabled(true);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    ShowPassedOver(result.passedOver);
    if (result.installed) {
        updateDone_ = true;
        // Installed but not ended cleanly: the message says what the next
        // start does about it.
        if (result.ok) Prompt().Message(this, Q(result.message), false);
        else Prompt().ShowError(this, kNotCleanCaption, Q(result.message), "");
        if (result.passedOver.empty() || closeRequested_) {
            accept();
            return;
        }
        // The list stays to be read; nothing more can be started before
        // the restart.
        start_->hide();
        file_->hide();
        close_->show();
        close_->setDefault(true);
        close_->setFocus();
        return;
    }
    SetStatus("Update failed");
    if (closeRequested_) {
        QDialog::reject();
        return;
    }
    Prompt().ShowError(this, kFailedCaption, Q(result.message), "");
}

}  // namespace kx::ui
