#include "ui/SubmissionVerifyForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/ElidedText.h"
#include "ui/ErrorForm.h"
#include "ui/FormParts.h"
#include "workspace/Product.h"

namespace kx::ui {

namespace {

// About as many characters of a name as the dialog shows before it cuts.
constexpr int kNameChars = 48;

// Plain text keeps names and warnings that hold characters such as < or & from being taken for
// rich text, which QLabel otherwise tries to detect. The label has no parent yet; the layout it is
// put into passes it on to the dialog.
QLabel* NewLabel(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A value beside its caption, set off like a read-only field.
QLabel* Value(const char* name, const QString& text, Qt::Alignment align) {
    auto* label = NewLabel(name, text);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    label->setAlignment(align | Qt::AlignVCenter);
    // A lower bound only: a long name still widens the field.
    label->setMinimumWidth(54);
    return label;
}

}  // namespace

TSubmissionVerifyFrm::TSubmissionVerifyFrm(const QString& appName, const QString& companyName,
                                           const PostCounts& counts,
                                           const std::vector<std::string>& warnings,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName("SubmissionVerifyFrm");
    setWindowTitle("Submission Verification:");
    setModal(true);
    FixedDialogFlags(this);

    auto* heading = NewLabel("HeadingLbl", "Submission Verification");
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    heading->setFont(big);
    auto* info = NewLabel("InfoLbl", QString("  ") + kProductName +
                                         " will submit using the settings you have chosen on the "
                                         "\"Sites\" tab page.");

    auto* who = new QGroupBox("Submitting");
    who->setObjectName("WhoGroup");
    auto* whoGrid = new QGridLayout(who);
    whoGrid->setHorizontalSpacing(8);
    // The dialog takes the width of its contents: a long name is cut to a
    // sensible width and shown whole in its tool tip.
    auto* appLabel = Value("AppNameLbl", QString(), Qt::AlignLeft);
    auto* companyLabel = Value("CompanyNameLbl", QString(), Qt::AlignLeft);
    const int nameWidth = appLabel->fontMetrics().averageCharWidth() * kNameChars;
    ShowElided(appLabel, appName, nameWidth);
    ShowElided(companyLabel, companyName, nameWidth);
    whoGrid->addWidget(NewLabel("AppCaption", "Application:"), 0, 0);
    whoGrid->addWidget(appLabel, 0, 1);
    whoGrid->addWidget(NewLabel("CompanyCaption", "Company:"), 1, 0);
    whoGrid->addWidget(companyLabel, 1, 1);
    whoGrid->setColumnStretch(1, 1);

    auto* sites = new QGroupBox("Sites");
    sites->setObjectName("CountsGroup");
    auto* grid = new QGridLayout(sites);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    struct Count {
        const char* caption;
        const char* name;
        int value;
    };
    // Two columns: the totals on the left, the kinds of transfer on the right.
    const Count left[] = {{"Total Sites:", "TotalSitesLbl", counts.total},
                          {"New:", "NewLbl", counts.newCount},
                          {"Update:", "UpdateLbl", counts.update}};
    const Count right[] = {{"HTTP:", "HttpLbl", counts.http},
                           {"FTP:", "FtpLbl", counts.ftp},
                           {"FTP w/Zips:", "FtpZipLbl", counts.ftpZip},
                           {"EMAIL:", "EmailLbl", counts.email}};
    auto place = [grid](const Count& c, int row, int column) {
        grid->addWidget(NewLabel((std::string(c.name) + "Caption").c_str(), c.caption), row, column);
        grid->addWidget(Value(c.name, QString::number(c.value), Qt::AlignRight), row, column + 1);
    };
    for (int i = 0; i < 3; ++i) place(left[i], i, 0);
    for (int i = 0; i < 4; ++i) place(right[i], i, 3);
    grid->setColumnMinimumWidth(2, 24);
    grid->setColumnStretch(2, 1);

    start_ = new QPushButton("Start Submission");
    start_->setObjectName("StartBtn");
    start_->setDefault(true);
    cancel_ = new QPushButton("Cancel ");
    cancel_->setObjectName("CancelBtn");
    connect(start_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(16, 14, 16, 12);
    main->setSpacing(10);
    main->addWidget(heading, 0, Qt::AlignHCenter);
    main->addWidget(info);
    main->addWidget(who);
    main->addWidget(sites);
    if (!warnings.empty()) {
        auto* box = new QGroupBox("Warnings");
        box->setObjectName("WarningsGroup");
        auto* list = new QVBoxLayout(box);
        list->setSpacing(4);
        for (const std::string& w : warnings) {
            auto* line = NewLabel("WarningLbl", Q(w));
            // Long site names wrap rather than widen the dialog past the screen.
            line->setWordWrap(true);
            list->addWidget(line);
        }
        main->addWidget(box);
    }
    main->addLayout(buttons);
    ensurePolished();
    main->activate();
    setFixedSize(main->totalSizeHint());
}

// Qt places a dialog that has a parent over that parent, so the centring is for the other case.
// The flag limits it to the first showing: a dialog shown again stays where the user moved it.
void TSubmissionVerifyFrm::showEvent(QShowEvent* event) {
    if (!centred_ && !parentWidget()) {
        centred_ = true;
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

}  // namespace kx::ui
