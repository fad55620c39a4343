#include "ui/SimtelPassForm.h"
#include "ui/FormParts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ErrorForm.h"

namespace kx::ui {

namespace {

// Word wrap makes a label's height depend on its width, which is what FitWidth relies on when it
// widens the dialog to make these texts shorter.
QLabel* Text(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& tip) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    // Room for a whole address or server name.
    edit->setMinimumWidth(edit->sizeHint().width());
    return edit;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

// Nested layouts keep their own height-for-width; a size changed before the
// window is shown reaches none of them by itself.
void InvalidateAll(QLayout* layout) {
    // Widget and spacer items return null from layout(), so the recursion follows nested layouts
    // alone. The inner ones are invalidated before the layout that holds them.
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) InvalidateAll(inner);
    layout->invalidate();
}

// The widest the dialog grows to keep its texts within the fixed heights.
constexpr int kStartWidth = 560;
// FitWidth widens in steps of 20, so from 560 it takes 27 steps to reach 1100, where it stops
// trying.
constexpr int kMaxWidth = 1100;

}  // namespace

// BuildControls has to run before FitWidth, which measures layout_, memo1_ and passwordPart_ and
// would otherwise meet null pointers.
Tsimtellpassfrm::Tsimtellpassfrm(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setObjectName("simtellpassfrm");
    setWindowTitle("Simtel Password - PLEASE READ!");
    setModal(true);
    FixedDialogFlags(this);
    BuildControls();
    FitWidth();
}

Tsimtellpassfrm::~Tsimtellpassfrm() = default;

// The dialog lives on the stack and exec() blocks until it closes. Its result code is not used:
// the outcome is left in `state`.
void Tsimtellpassfrm::ShowForRun(AppState& state, QWidget* parent) {
    Tsimtellpassfrm form(state, parent);
    form.exec();
}

void Tsimtellpassfrm::BuildControls() {
    auto* label1 = Text(this, "Label1",
                        "You have chosen to post your application to Simtel.  For legal reasons, Simtel "
                        "requires that you first send them an e-mail and read their submission rules in "
                        "order to gain the upload password for their site.");
    auto* label2 = Text(this, "Label2",
                        "In cooperation with Simtel, we have taken measures to simplify the process.  "
                        "Please enter your e-mail information below and click on the Send button.  A "
                        "response by Simtel will arrive in your e-mail.  Please read it in full and note "
                        "the FTP Password. ");
    auto* label3 = Text(this, "Label3",
                        "Once you have the FTP password, you can enter it below and Kestrix will "
                        "automatically post and upload to Simtel from that point forward.");

    edit1_ = Edit(this, "Edit1", "Your first and last name, as Simtel is to address you");
    // Only the name field is filtered; eventFilter compares `watched` with edit1_ before it looks
    // at a key.
    edit1_->installEventFilter(this);
    edit2_ = Edit(this, "Edit2", "Simtel's answer with the password comes to this address");
    edit3_ = Edit(this, "Edit3", "The outgoing mail (SMTP) server the request is sent through");
    edit5_ = Edit(this, "Edit5", "The application you are going to upload to Simtel");
    memo1_ = new QPlainTextEdit(this);
    memo1_->setObjectName("Memo1");
    memo1_->setToolTip("A few words on what the file you will upload is");
    memo1_->setTabChangesFocus(true);

    auto* fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    fields->addRow(Caption(this, "Label4", "Your Full name:", edit1_), edit1_);
    fields->addRow(Caption(this, "Label5", "E-Mail Reply-To Address:", edit2_), edit2_);
    fields->addRow(Caption(this, "Label6", "SMTP Server:", edit3_), edit3_);
    fields->addRow(Caption(this, "Label10", "Name of Application you will be uploading:", edit5_),
                   edit5_);
    auto* description = new QVBoxLayout;
    description->setSpacing(2);
    description->addWidget(
        Caption(this, "Label7", "Brief Description of file you will be uploading:", memo1_));
    // At least two lines; FitWidth gives it the height left over.
    memo1_->setFixedHeight(2 * memo1_->fontMetrics().lineSpacing() + 2 * memo1_->frameWidth() + 8);
    description->addWidget(memo1_);
    description->addStretch(1);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(12);
    entry->addLayout(fields, 3);
    entry->addLayout(description, 2);

    authorcheck_ = new QCheckBox("I am the author of this software or the author's authorized agent", this);
    authorcheck_->setObjectName("authorcheck");
    authorcheck_->setToolTip("Simtel takes uploads only from authors and their agents");
    button1_ = new QPushButton("Send Request to Simtel", this);
    button1_->setObjectName("Button1");
    button1_->setToolTip("Mail the request for the upload instructions to Simtel");
    connect(button1_, &QPushButton::clicked, this, &Tsimtellpassfrm::Button1Click);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(authorcheck_, 1);
    sendRow->addWidget(button1_);

    okbox_ = new QCheckBox("Click here if you have received the Simtel password and agree to all terms.", this);
    okbox_->setObjectName("okbox");
    okbox_->setToolTip("Shows the field for the password from Simtel's answer");
    // clicked is raised by the user's click and not by setChecked(), so code that changes the box
    // must call okboxClick itself to bring the height in line.
    connect(okbox_, &QCheckBox::clicked, this, &Tsimtellpassfrm::okboxClick);

    // The password controls share one parent widget, so a single call shows, hides or disables
    // them together.
    passwordPart_ = new QWidget(this);
    passwordPart_->setObjectName("PasswordPart");
    auto* label8 = Text(passwordPart_, "Label8",
                        "Enter the password below ONLY after you have received the agreement in your "
                        "e-mail with the current Simtel password:");
    auto* label9 = Text(passwordPart_, "Label9",
                        "If you enter an incorrect password in this section, all uploads to Simtel will fail.");
    edit4_ = Edit(passwordPart_, "Edit4", "The FTP password from Simtel's answer");
    edit4_->setEchoMode(QLineEdit::Password);
    button2_ = new QPushButton("Accept Password", passwordPart_);
    button2_->setObjectName("Button2");
    button2_->setToolTip("Keep the password for every upload to Simtel");
    connect(button2_, &QPushButton::clicked, this, &Tsimtellpassfrm::Button2Click);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(edit4_, 1);
    passwordRow->addWidget(button2_);
    auto* passwordLayout = new QVBoxLayout(passwordPart_);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(4);
    passwordLayout->addWidget(label8);
    passwordLayout->addWidget(label9);
    passwordLayout->addLayout(passwordRow);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 8, 10, 8);
    layout_->setSpacing(5);
    layout_->addWidget(label1);
    layout_->addWidget(label2);
    layout_->addLayout(entry);
    layout_->addLayout(sendRow);
    layout_->addWidget(label3);
    layout_->addWidget(okbox_);
    layout_->addWidget(passwordPart_);
    layout_->addStretch(1);
}

// The heights are fixed, so the width gives the texts room: as narrow as
// lets everything fit in both heights. The description then takes the
// height the short window leaves, and the password part opens below it.
void Tsimtellpassfrm::FitWidth() {
    // The style and its fonts must be applied before anything is measured, or the sizes would
    // belong to another font.
    ensurePolished();
    // Measures the height the layout needs at a given width with the password part shown or
    // hidden. Hidden widgets take no room in a layout, so the part really is switched, and cached
    // sizes are dropped each time. Without height-for-width the result is not positive and the
    // size hint is used instead.
    auto needed = [&](int width, bool open) {
        passwordPart_->setVisible(open);
        InvalidateAll(layout_);
        const int h = layout_->totalHeightForWidth(width);
        return h > 0 ? h : layout_->totalSizeHint().height();
    };
    // 443 - 327 = 116 pixels are what the password part may add when it opens.
    const int room = kHeightWithPassword - kHeightWithoutPassword;
    int width = std::max(kStartWidth, layout_->totalMinimumSize().width());
    while (width < kMaxWidth) {
        const int closed = needed(width, false);
        // Both states must fit. With 320 needed closed and 430 open, the part adds 110 and the
        // width is taken; with 440 open it adds 120, more than 116, and the next width is tried.
        if (closed <= kHeightWithoutPassword && needed(width, true) - closed <= room) break;
        width += 20;
    }
    // The memo grows pixel by pixel until the closed window needs its full 327. The first pixels
    // may cost nothing, because the fields beside the memo can be the taller column. If the last
    // step went past 327, one pixel is taken back.
    int memoHeight = memo1_->minimumHeight();
    while (memoHeight < kHeightWithoutPassword && needed(width, false) < kHeightWithoutPassword)
        memo1_->setFixedHeight(++memoHeight);
    if (needed(width, false) > kHeightWithoutPassword) memo1_->setFixedHeight(--memoHeight);
    passwordPart_->setVisible(false);
    setFixedSize(width, kHeightWithoutPassword);
}

// A spontaneous show event comes from the window system, for example after the window was
// minimised. Skipping FormShow then keeps what the user has typed. FormShow runs before the
// centring because it sets the height.
void Tsimtellpassfrm::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    if (!centred_) {
        centred_ = true;
        CenterOnScreen(this);
    }
    QDialog::showEvent(event);
}

// Sets the height to match the check box, then offers the stored mail settings as a start. The
// application name, description and password fields are left as they are.
void Tsimtellpassfrm::FormShow() {
    okboxClick();
    edit3_->setText(Q(state_.settings.smtp));
    edit2_->setText(Q(state_.settings.email));
    edit1_->setText(Q(state_.settings.name));
}

void Tsimtellpassfrm::okboxClick() {
    const bool open = okbox_->isChecked();
    passwordPart_->setVisible(open);
    setFixedHeight(HeightFor(open));
}

bool Tsimtellpassfrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit1_ && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        const bool warns = std::any_of(typed.begin(), typed.end(), [](QChar c) {
            return SimtelNameWarns(static_cast<char32_t>(c.unicode()));
        });
        // The warning comes first; the key still goes to the field.
        if (warns) Prompt().ErrorMessage(this, kSimtelNameWarning, false);
    }
    return QDialog::eventFilter(watched, event);
}

// Takes the texts as UTF-8 copies, so the worker can use them without touching a widget, which Qt
// allows only on the GUI thread.
SimtelRequestInput Tsimtellpassfrm::Input() const {
    SimtelRequestInput in;
    in.fullName = edit1_->text().toStdString();
    in.replyTo = edit2_->text().toStdString();
    in.smtpServer = edit3_->text().toStdString();
    in.appName = edit5_->text().toStdString();
    in.description = memo1_->toPlainText().toStdString();
    in.author = authorcheck_->isChecked();
    return in;
}

// Disabling passwordPart_ also disables the password field and its button inside it. The busy
// cursor lasts as long as the object held in busy_, so on and off are its creation and
// destruction.
void Tsimtellpassfrm::SetSending(bool on) {
    sending_ = on;
    for (QWidget* w : std::initializer_list<QWidget*>{edit1_, edit2_, edit3_, edit5_, memo1_, authorcheck_,
                                                      button1_, okbox_, passwordPart_})
        w->setEnabled(!on);
    if (on)
        busy_.emplace();
    else
        busy_.reset();
}

void Tsimtellpassfrm::Button1Click() {
    if (sending_) return;
    const SimtelRequestInput in = Input();
    if (auto refusal = SimtelRequestRefusal(in)) {
        Prompt().ErrorMessage(this, Q(*refusal), false);
        return;
    }
    SetSending(true);
    // The mail goes on a worker so the window keeps painting; the result
    // comes back through the event loop.
    (void)task_.Start(
        [in, settings = state_.settings, abort = task_.AbortCheck()] { return SendSimtelRequest(in, settings, abort); },
        [this, in](const Status& sent) { SendFinished(sent, in); });  // refused only while sending, ruled out above
}

void Tsimtellpassfrm::SendFinished(const Status& sent, const SimtelRequestInput& in) {
    // Must come first: the accept() below ends in done(), which returns without closing while
    // sending_ is set. It also gives the controls back for another try after a failure.
    SetSending(false);
    if (!sent) {
        // Nothing is unmarked or stored; the user may try again.
        Check(this, false, sent.message);
        return;
    }
    Prompt().Message(this, kSimtelRequestSent, false);
    // done() unmarks the rows only when the password field is empty, so they are unmarked here
    // whatever that field holds.
    UnmarkSimtelRows(state_.sites);
    // The mail is already out by now, so a failure to store the settings is shown but does not
    // keep the dialog open.
    const Status stored = StoreSimtelMailSettings(state_.gw.SettingsStore(), state_.settings, in);
    Check(this, stored.ok, stored.message);
    accept();
}

// The text goes over as typed, and any failure is shown before the dialog closes. With an empty
// field, done() then unmarks the Simtel rows.
void Tsimtellpassfrm::Button2Click() {
    if (sending_) return;
    const Status st = AcceptSimtelPassword(state_.gw, state_.sites, state_.simtelPassword,
                                           edit4_->text().toStdString());
    Check(this, st.ok, st.message);
    accept();
}

// QDialog routes accept(), reject(), Escape and the window's close button through here. Returning
// early leaves the dialog open while a request is running.
void Tsimtellpassfrm::done(int result) {
    if (sending_) return;
    if (edit4_->text().isEmpty()) UnmarkSimtelRows(state_.sites);
    QDialog::done(result);
}

}  // namespace kx::ui
