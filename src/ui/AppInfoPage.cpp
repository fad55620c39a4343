#include "ui/AppInfoPage.h"
#include "ui/FormParts.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "platform/TextFiles.h"
#include "run/SubmissionRun.h"
#include "session/MainWindowRules.h"
#include "ui/ElidedText.h"
#include "ui/Prompter.h"
#include "ui/SaveQuestions.h"
#include "workspace/Profiles.h"

namespace kx::ui {

namespace {

using FieldRef = std::function<std::string&()>;

// Counts whole code points, not UTF-16 units, so a character outside the basic plane is judged
// once and not as two halves.
int RefusedCount(KeyFilter filter, const QString& text) {
    int n = 0;
    for (char32_t c : text.toUcs4())
        if (!FilterKey(filter, c).accept) ++n;
    return n;
}

// Keeps the accepted characters in their order, again by code point, so a surrogate pair is kept
// or dropped as a whole.
QString WithoutRefused(KeyFilter filter, const QString& text) {
    QString out;
    for (char32_t c : text.toUcs4())
        if (FilterKey(filter, c).accept) out += QString::fromUcs4(&c, 1);
    return out;
}

// A key press that types a character (or backspace); navigation keys,
// Tab, Enter and shortcuts are no business of the key filters.
bool TypesCharacter(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Backspace lies below 0x20 but has to reach the filter, so it is passed over before the
        // test for control characters. Tab (0x09), Enter (0x0d) and Delete (0x7f) fail that test
        // and are left to the control.
        if (u == kBackspace) continue;
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// A paste or a drop into a one-line field may not bring in a character the
// keys could not type. The field's previous text (the record's value, which
// may come from a file) is the measure, so such a value stays editable.
class PasteGuard : public QValidator {
public:
    PasteGuard(KeyFilter filter, FieldRef before, QObject* parent)
        : QValidator(parent), filter_(filter), before_(std::move(before)) {}

    // If the record's value has one refused character, a new text with one or none is accepted and
    // one with two is Invalid, which makes the line edit drop the change. This works because Qt
    // validates before it emits textChanged: the record still holds the previous text when
    // before_() reads it.
    State validate(QString& input, int&) const override {
        return RefusedCount(filter_, input) > RefusedCount(filter_, Q(before_())) ? Invalid
                                                                                 : Acceptable;
    }

private:
    KeyFilter filter_;
    // A function and not a copy of the text, so that each check measures against the record as it
    // is at that moment, also after another record was loaded.
    FieldRef before_;
};

// The multi-line fields drop the refused characters of a paste or a drop.
class FilteredTextEdit : public QPlainTextEdit {
public:
    explicit FilteredTextEdit(KeyFilter filter) : filter_(filter) {}

protected:
    // Only the text is passed on, in a new QMimeData, because the source belongs to the clipboard
    // or the drag and is not to be changed. Data without text is ignored.
    void insertFromMimeData(const QMimeData* source) override {
        if (!source || !source->hasText()) return;
        QMimeData clean;
        clean.setText(WithoutRefused(filter_, source->text()));
        QPlainTextEdit::insertFromMimeData(&clean);
    }

private:
    KeyFilter filter_;
};

// A length-limited field that tells a typed key from a paste or a drop: a key
// typed into a full field is simply not taken, while pasted text that is cut
// to fit is reported.
class LimitedLineEdit : public QLineEdit {
public:
    // True only while a key press other than Paste is being handled. Line() reads it in its
    // inputRejected handler to decide whether to show the cut note.
    bool typing = false;

protected:
    void keyPressEvent(QKeyEvent* key) override {
        // The flag must be set before the base class handles the key, as inputRejected is emitted
        // from inside that call. A paste from the menu or a drop does not come through here and
        // finds it false.
        typing = !key->matches(QKeySequence::Paste);
        QLineEdit::keyPressEvent(key);
        typing = false;
    }
};

QString CutText(int maxLength) {
    return QString("The text was cut to %1 characters.").arg(maxLength);
}

// A path or address longer than its field shows whole in the tool tip.
void TipFollowsText(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit](const QString& text) { edit->setToolTip(text); });
}

// Returns the string inside the given record, so writing to the result changes that record. The
// key must be in the table exactly as spelled there; an unknown one ends the program through
// qFatal, which shows a mistyped key as soon as its control is first filled.
std::string& AppKey(ApplicationProfile& app, std::string_view key) {
    for (const auto& k : kApplicationKeys)
        if (key == k.key) return k.field(app);
    qFatal("unknown application key %s", std::string(key).c_str());
}

// The counterpart of AppKey for the company table, with the same rule for unknown keys.
std::string& CompanyKey(CompanyProfile& company, std::string_view key) {
    for (const auto& k : kCompanyKeys)
        if (key == k.key) return k.field(company);
    qFatal("unknown company key %s", std::string(key).c_str());
}

template <std::size_t N>
QStringList ToList(const std::array<const char*, N>& values) {
    QStringList out;
    for (const char* v : values) out << QString::fromUtf8(v);
    return out;
}

QStringList ToList(const std::vector<std::string>& values) {
    QStringList out;
    for (const auto& v : values) out << Q(v);
    return out;
}

QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The first-start checklist's steps, in order. The sites step has two more
// ways beside it: an archive file the user has, and New Site in the Site
// Builder.
struct ChecklistStep {
    const char* name;
    const char* text;
    const char* tip;
    ChecklistPlace place;
};
// RefreshChecklist matches its `done` values to these entries by position, and kStepSubmit is the
// index of the last one. Moving or adding a step means changing all three together.
const std::array<ChecklistStep, 5> kChecklistSteps = {{
    {"ChecklistCompany", "1 Create your company", "Opens New Company.", ChecklistPlace::Company},
    {"ChecklistApplication", "2 Create your application", "Opens New Application.",
     ChecklistPlace::Application},
    {"ChecklistSites", "3 Get site definitions: Update Data Files",
     "Downloads the site definitions (File menu, Update Data Files).",
     ChecklistPlace::UpdateDataFiles},
    {"ChecklistMail", "4 Set your mail settings",
     "Opens the settings: mail server, e-mail address and name.", ChecklistPlace::MailSettings},
    {"ChecklistSubmit", "5 Save/Submit", "Opens the Submit page.", ChecklistPlace::Submit},
}};
constexpr std::size_t kStepSubmit = 4;

QString StepText(const ChecklistStep& step, bool done) {
    // A ballot box, ticked when the step is done.
    return QString::fromUtf8(done ? "\u2611 " : "\u2610 ") + QString::fromUtf8(step.text);
}

// A line edit wide enough for `chars` digits and no wider.
void NarrowTo(QLineEdit* edit, int chars) {
    const int text = edit->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0')));
    edit->setFixedWidth(text + 16);
}

}  // namespace

struct TAppInfoPage::Impl : QObject {
    // Ties a control to the string it edits. The string is looked up at each use and its address
    // is not kept, and `company` chooses which of the two saved marks an edit drops.
    struct Bound {
        QWidget* widget;
        FieldRef field;
        bool company;
    };

    Impl(TAppInfoPage* owner, AppState& appState) : QObject(owner), page(owner), state(appState) {}

    TAppInfoPage* page;
    AppState& state;
    ProfileEditor& pe() { return state.profiles(); }

    // The save questions before the editor shows another profile. False,
    // with the selectors back on what stays in the editor, for Cancel.
    bool AskToLeave(Leaving leaving) {
        const auto items = LeaveQuestions(leaving, pe(), state.sites, state.engineSaved);
        // These leavings never drop the site builder's site.
        if (AskToSaveEdits(page, state, items, [] { return Status::Ok(); })) return true;
        const bool was = refreshing;
        refreshing = true;
        appName->setCurrentIndex(pe().ApplicationIndex());
        compName->setCurrentIndex(pe().CompanyIndex());
        refreshing = was;
        return false;
    }

    // Set while code and not the user changes the controls. Functions that set it restore the
    // earlier value instead of writing false, so RefreshFields can run inside Refresh without
    // ending the protection early.
    bool refreshing = false;
    std::vector<Bound> bound;
    std::map<QObject*, KeyFilter> filters;
    // The regular entries of each choice box, by which ShowChoice tells them from an extra entry
    // added for an unusual value.
    std::map<QComboBox*, QStringList> fixedLists;
    // The line under each length-limited field that says its text was cut.
    std::map<QLineEdit*, QLabel*> cutNotes;

    QComboBox* appName = nullptr;
    QComboBox* compName = nullptr;
    QLineEdit* char8name = nullptr;
    std::array<QLineEdit*, 3> dateFields{};
    QLabel* ldatel = nullptr;
    std::array<QHBoxLayout*, 3> appBars{};

    QFrame* checklist = nullptr;
    std::array<QPushButton*, kChecklistSteps.size()> steps{};
    // Hide on the checklist: gone for this session.
    bool checklistHidden = false;

    // --- controls bound to the records

    void Filter(QWidget* w, KeyFilter filter) {
        // A control without a filter is not watched at all, so one that needs its focus events
        // must install the event filter itself, as char8name does.
        if (filter == KeyFilter::None) return;
        filters[w] = filter;
        w->installEventFilter(this);
    }

    void Edited(const FieldRef& field, bool company, const std::string& value) {
        if (refreshing) return;
        std::string& f = field();
        // An equal value leaves the saved mark alone; a signal that brings nothing new must not
        // make the record look unsaved.
        if (f == value) return;
        f = value;
        // The marks say whether the editor still equals what is stored.
        (company ? pe().companySaved : pe().appSaved) = false;
    }

    QLineEdit* Line(const char* name, FieldRef field, bool company,
                    KeyFilter filter = KeyFilter::None, int maxLength = 0) {
        // Just the fields with a limit are LimitedLineEdits. The static_cast in the inputRejected
        // handler relies on that, so the handler may be connected only under the same condition.
        QLineEdit* edit = maxLength > 0 ? new LimitedLineEdit : new QLineEdit;
        edit->setObjectName(name);
        if (maxLength > 0) {
            edit->setMaxLength(maxLength);
            // setMaxLength cuts a paste or a drop without a word: say so.
            connect(edit, &QLineEdit::inputRejected, this, [this, edit] {
                if (!static_cast<LimitedLineEdit*>(edit)->typing &&
                    edit->text().size() >= edit->maxLength())
                    ShowCut(edit, true);
            });
            // The note goes away once there is room again: with a limit of 16, a text of 15
            // characters hides it and one of 16 leaves it as it is.
            connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString& t) {
                if (t.size() < edit->maxLength()) ShowCut(edit, false);
            });
        }
        if (filter != KeyFilter::None) {
            Filter(edit, filter);
            edit->setValidator(new PasteGuard(filter, field, edit));
        }
        connect(edit, &QLineEdit::textChanged, this, [this, field, company](const QString& t) {
            Edited(field, company, t.toStdString());
        });
        // The field function is moved only here, after the validator and the lambda have taken
        // their copies; moved any earlier, they would hold an empty function.
        bound.push_back({edit, std::move(field), company});
        return edit;
    }

    void ShowCut(QLineEdit* edit, bool cut) {
        auto it = cutNotes.find(edit);
        // RefreshFields calls this for each bound line edit, and those without a limit have no
        // note, so a missing entry is normal.
        if (it == cutNotes.end()) return;
        if (cut) it->second->setText(CutText(edit->maxLength()));
        it->second->setVisible(cut);
    }

    // The hidden line that tells a limited field's text was cut.
    QLabel* CutNote(const QString& name, std::initializer_list<QLineEdit*> edits) {
        auto* note = new QLabel;
        note->setObjectName(name);
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        note->hide();
        // Fields named together share one label, as the three parts of the release date do.
        for (QLineEdit* edit : edits) cutNotes[edit] = note;
        return note;
    }

    // A limited field with "N left" beside it and its cut note under it.
    QWidget* WithRoom(QLineEdit* edit) {
        auto* box = new QWidget;
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(edit, 1);
        auto* left = new QLabel;
        left->setObjectName(edit->objectName() + "Left");
        // Room for two digits is reserved so the field beside it does not change width while
        // typing. With a limit of 46 and 10 characters typed the label reads "36 left".
        left->setMinimumWidth(left->fontMetrics().horizontalAdvance("00 left"));
        auto showRoom = [edit, left] {
            left->setText(QString("%1 left").arg(edit->maxLength() - edit->text().size()));
        };
        connect(edit, &QLineEdit::textChanged, left, showRoom);
        // The connection reports changes only, so the empty field's count has to be set once by
        // hand.
        showRoom();
        row->addWidget(left);
        lines->addLayout(row);
        lines->addWidget(CutNote(edit->objectName() + "Cut", {edit}));
        return box;
    }

    // The lambda keeps the `key` pointer and not its text, so the key must outlive the control, as
    // a string literal does. For a key put together at run time use Line with a captured
    // std::string.
    QLineEdit* AppLine(const char* name, const char* key, KeyFilter filter = KeyFilter::None,
                       int maxLength = 0) {
        return Line(name, [this, key]() -> std::string& { return AppKey(pe().app, key); }, false,
                    filter, maxLength);
    }

    QLineEdit* CompanyLine(const char* name, const char* key, KeyFilter filter = KeyFilter::None) {
        return Line(name, [this, key]() -> std::string& { return CompanyKey(pe().company, key); },
                    true, filter);
    }

    // Refused characters are stopped in two places: typed ones by the event filter, pasted and
    // dropped ones by FilteredTextEdit.
    QPlainTextEdit* Text(const char* name, FieldRef field) {
        auto* edit = new FilteredTextEdit(KeyFilter::NoDollar);
        edit->setObjectName(name);
        edit->setTabChangesFocus(true);
        Filter(edit, KeyFilter::NoDollar);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, field] {
            // The record keeps the line ends of the files it is read from.
            Edited(field, false, NormalizeLineBreaks(edit->toPlainText().toStdString()));
        });
        bound.push_back({edit, std::move(field), false});
        return edit;
    }

    QComboBox* Choice(const char* name, const char* key, QStringList values) {
        auto* box = new QComboBox;
        box->setObjectName(name);
        // The entries go in before the connection is made. Filling an empty combo box selects its
        // first entry, and with the connection in place that would be written into the record.
        box->addItems(values);
        fixedLists[box] = std::move(values);
        Filter(box, KeyFilter::NoChars);
        FieldRef field = [this, key]() -> std::string& { return AppKey(pe().app, key); };
        connect(box, &QComboBox::currentTextChanged, this,
                [this, field](const QString& t) { Edited(field, false, t.toStdString()); });
        bound.push_back({box, std::move(field), false});
        return box;
    }

    // A value that is not one of the list's entries is shown as an extra entry.
    void ShowChoice(QComboBox* box, const QString& value) {
        // First removes the extra entry of the value shown before, so unusual values do not pile
        // up. With 3 regular entries and a count of 4, the entry at index 3 goes.
        const QStringList& fixed = fixedLists[box];
        while (box->count() > fixed.size()) box->removeItem(box->count() - 1);
        // An empty value selects nothing, where index 0 would show a choice the record does not
        // contain.
        if (value.isEmpty()) {
            box->setCurrentIndex(-1);
            return;
        }
        // The search is exact, letter case included, so a stored value that differs only in case
        // becomes an extra entry and is kept as it was written.
        int index = static_cast<int>(fixed.indexOf(value));  // a combo box counts in int
        if (index < 0) {
            box->addItem(value);
            index = box->count() - 1;
        }
        box->setCurrentIndex(index);
    }

    static void ShowList(QComboBox* box, const QStringList& names, int index) {
        // The list is rebuilt only when the names differ. Callers set `refreshing`, because
        // clearing and filling the box changes its index and would otherwise look like a selection
        // by the user.
        if (Items(box) != names) {
            box->clear();
            box->addItems(names);
        }
        box->setCurrentIndex(index);
    }

    // --- filling the controls

    void RefreshFields() {
        const bool was = refreshing;
        refreshing = true;
        // The selectors are set from the editor's own index, so after a selection that failed they
        // show what is really loaded.
        appName->setCurrentIndex(pe().ApplicationIndex());
        compName->setCurrentIndex(pe().CompanyIndex());
        for (const auto& b : bound) {
            // A copy, taken before the control is touched, so the length test below still sees the
            // full stored value after the field has shortened it.
            const QString value = Q(b.field());
            if (auto* line = qobject_cast<QLineEdit*>(b.widget)) {
                // Setting an equal text would still move the cursor and clear the undo history.
                if (line->text() != value) line->setText(value);
                // A stored value longer than the field takes is cut like a
                // paste: the editor holds what the field shows, unsaved, and
                // the field says so.
                const bool cut = value.size() > line->maxLength();
                if (cut) {
                    // Written directly because Edited returns at once while `refreshing` is set;
                    // for the same reason the saved mark is dropped by hand.
                    b.field() = line->text().toStdString();
                    (b.company ? pe().companySaved : pe().appSaved) = false;
                }
                ShowCut(line, cut);
            } else if (auto* text = qobject_cast<QPlainTextEdit*>(b.widget)) {
                // Shown as its lines, without the line end a file's last line
                // has; an unchanged text is left alone to keep cursor and undo.
                const auto lines = SplitLines(b.field());
                // Both sides are compared as lines, so a difference in line ends alone does not
                // replace the text.
                if (SplitLines(text->toPlainText().toStdString()) != lines)
                    text->setPlainText(ToList(lines).join(QLatin1Char('\n')));
            } else if (auto* box = qobject_cast<QComboBox*>(b.widget)) {
                ShowChoice(box, value);
            }
        }
        ldatel->setText(Q(pe().longDate));
        refreshing = was;
    }

    // The name lists are filled before the fields, since RefreshFields sets the selectors by index
    // and an index needs its entry to exist.
    void Refresh() {
        const bool was = refreshing;
        refreshing = true;
        ShowList(appName, ToList(pe().Applications()), pe().ApplicationIndex());
        ShowList(compName, ToList(pe().Companies()), pe().CompanyIndex());
        RefreshFields();
        refreshing = was;
    }

    // --- the first-start checklist

    QPushButton* StepButton(const char* name, const QString& text, const char* tip,
                            ChecklistPlace place) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet("text-align: left; padding: 1px 4px;");
        // The page opens nothing itself; it only names the place, and whoever is connected to
        // placeRequested goes there.
        connect(b, &QPushButton::clicked, page, [this, place] { emit page->placeRequested(place); });
        return b;
    }

    QFrame* BuildChecklist() {
        auto* frame = new QFrame;
        frame->setObjectName("StartChecklist");
        frame->setFrameShape(QFrame::StyledPanel);
        auto* title = new QLabel("Getting started:");
        title->setObjectName("ChecklistTitle");
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        for (std::size_t i = 0; i < kChecklistSteps.size(); ++i) {
            const ChecklistStep& step = kChecklistSteps[i];
            steps[i] = StepButton(step.name, StepText(step, false), step.tip, step.place);
        }
        auto* fromFile = StepButton("ChecklistSitesFile", "or from a file",
                                    "Installs a site data archive you have (File menu, Update Data Files, "
                                    "Install from File).",
                                    ChecklistPlace::InstallDataFile);
        auto* newSite = StepButton("ChecklistNewSite", "or New Site in the Site Builder",
                                   "Opens the Site Builder page.", ChecklistPlace::SiteBuilder);
        auto* hide = new QPushButton("Hide");
        hide->setObjectName("ChecklistHideBtn");
        hide->setFlat(true);
        hide->setAutoDefault(false);
        hide->setToolTip("Hides these steps until the program starts again.");
        connect(hide, &QPushButton::clicked, this, [this] {
            checklistHidden = true;
            checklist->hide();
        });
        // Three short lines under the title: 1 and 2, then 3 with its other
        // ways, then 4 and 5.
        auto* lines = new QVBoxLayout(frame);
        lines->setContentsMargins(6, 3, 6, 3);
        lines->setSpacing(0);
        const int indent = title->sizeHint().width() + 6;
        auto line = [&](std::initializer_list<QWidget*> widgets, QWidget* last = nullptr) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            if (widgets.size() && *widgets.begin() == title)
                row->addWidget(title);
            else
                row->addSpacing(indent);
            for (QWidget* w : widgets)
                if (w != title) row->addWidget(w);
            row->addStretch(1);
            if (last) row->addWidget(last);
            lines->addLayout(row);
        };
        line({title, steps[0], steps[1]}, hide);
        line({steps[2], fromFile, newSite});
        line({steps[3], steps[4]});
        return frame;
    }

    // Works the steps out afresh from the records, the loaded sites and the settings. It keeps no
    // progress of its own, so deleting the last company opens the first step again.
    void RefreshChecklist() {
        // In the order of kChecklistSteps, to which the loop below matches it by index.
        const std::array<bool, kChecklistSteps.size()> done = {
            !pe().Companies().empty(),
            !pe().Applications().empty(),
            !state.gw.Engines().AllSites().empty(),
            !TSubmissionRun::MailSettingsMissing(state.settings),
            // A run is the user's own next step; it is never ticked, since
            // the list is gone once everything before it is done.
            false,
        };
        bool open = false;
        for (std::size_t i = 0; i < done.size(); ++i) {
            steps[i]->setText(StepText(kChecklistSteps[i], done[i]));
            steps[i]->setAccessibleDescription(done[i] ? "Done" : "To do");
            // Submit is left out of the test. With a company, an application, sites and mail
            // settings present nothing is open and the list disappears, although its fifth box was
            // never ticked.
            if (i != kStepSubmit && !done[i]) open = true;
        }
        checklist->setVisible(open && !checklistHidden);
    }

    // --- exit events

    void Char8Exit() {
        const Char8Check check = CheckChar8Name(char8name->text().toStdString());
        if (!check.ok) {
            Prompt().ErrorMessage(page, QString::fromUtf8(kChar8Message), false);
            char8name->clear();
            char8name->setFocus(Qt::OtherFocusReason);
            return;
        }
        const QString lower = Q(check.value);
        if (char8name->text() != lower) char8name->setText(lower);
    }

    // Needs no values from the controls: Edited has already stored each part of the date in the
    // record as it was typed.
    void DateExit() { ldatel->setText(Q(pe().longdatep())); }

    // Serves two purposes: it stops key presses that a control's filter refuses, and it turns a
    // loss of focus into the exit checks of the 8-character name and the date. Returning true
    // keeps the key from the control; everything else goes on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto it = filters.find(watched);
            auto* key = static_cast<QKeyEvent*>(event);
            if (it != filters.end() && TypesCharacter(key)) {
                // One key event can carry several characters, from an input method for instance.
                // The first refused one discards the whole event, so no part of it reaches the
                // field.
                for (char32_t c : key->text().toUcs4()) {
                    const KeyDecision decision = FilterKey(it->second, c);
                    if (decision.accept) continue;
                    if (decision.beep) Prompt().Beep();
                    return true;
                }
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the field, not the window or into a menu, is its exit.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching to another window or opening the context menu also takes the focus away.
            // Without this test the name check could bring up its message while the user is still
            // in the middle of typing.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                if (watched == char8name)
                    Char8Exit();
                else if (std::find(dateFields.begin(), dateFields.end(), watched) !=
                         dateFields.end())
                    DateExit();
            }
        }
        return QObject::eventFilter(watched, event);
    }

    // --- building the sub-pages

    QPushButton* Button(const char* name, const QString& text, void (TAppInfoPage::*slot)()) {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, page, slot);
        return button;
    }

    // The row above every application sub-page: the application selector
    // (which moves to the sub-page in view) and the New, Delete and Save
    // Application buttons of that sub-page.
    QHBoxLayout* AppBar(int sheet, const char* newName, const char* deleteName,
                        const char* saveName) {
        auto* bar = new QHBoxLayout;
        // The caption is item 0 of the bar, and MoveAppSelector inserts the selector at index 1,
        // right after it. Anything placed before the caption would shift that position.
        bar->addWidget(Caption("Application Name:", appName));
        bar->addStretch(0);
        bar->addSpacing(12);
        bar->addWidget(Button(newName, "New Application", &TAppInfoPage::NewAppBtnClick));
        bar->addWidget(Button(deleteName, "Delete Application", &TAppInfoPage::DeleteAppBtnClick));
        bar->addWidget(Button(saveName, "Save Application", &TAppInfoPage::SaveAppBtnClick));
        // `sheet` must be the index of the tab this bar stands on, because MoveAppSelector is
        // called with the tab widget's index.
        appBars[sheet] = bar;
        return bar;
    }

    // The selector is one widget shared by the application tabs, so they cannot disagree about the
    // current application; it is carried to the bar of the tab that comes into view.
    void MoveAppSelector(int sheet) {
        // There are three bars, for tabs 0 to 2. Index 3, the company tab, and -1 leave the
        // selector where it was last.
        if (sheet < 0 || sheet >= static_cast<int>(appBars.size())) return;
        QHBoxLayout* target = appBars[sheet];
        if (target->indexOf(appName) >= 0) return;
        // Which bar holds the selector is not remembered. Removing it from each one works, because
        // a layout ignores a widget it does not contain.
        for (auto* bar : appBars) bar->removeWidget(appName);
        target->insertWidget(1, appName, 1);
        // Qt hides a widget that gets a new parent, and the insertion above gives it the other tab
        // as its parent.
        appName->show();
    }

    QWidget* General() {
        auto* sheet = new QWidget;
        sheet->setObjectName("TabSheet5");
        auto* outer = new QVBoxLayout(sheet);
        outer->addLayout(AppBar(0, "NewAppBtn", "DeleteAppBtn", "SaveAppBtn"));

        auto* filename = AppLine("filename", "FILENAME", KeyFilter::None, 16);
        char8name = AppLine("char8name", "8CHAR", KeyFilter::None, 8);
        char8name->setToolTip("With .zip, the archive name for sites that need an 8.3 file name");
        // Its key filter is None, so Filter installed nothing. Without this line the focus event
        // would not arrive and Char8Exit would not run.
        char8name->installEventFilter(this);
        auto* version = AppLine("version", "VERSION");
        auto* month = AppLine("month", "MONTH", KeyFilter::Digits, 2);
        auto* day = AppLine("day", "DAY", KeyFilter::Digits, 2);
        auto* year = AppLine("year", "YEAR", KeyFilter::Digits, 2);
        // The order does not matter, as the array is only searched and looped over. These fields
        // are already watched because of their Digits filter, so DateExit needs no installation of
        // its own.
        dateFields = {day, month, year};
        for (auto* f : dateFields) NarrowTo(f, 2);
        ldatel = new QLabel;
        ldatel->setObjectName("ldatel");
        ldatel->setMinimumWidth(ldatel->fontMetrics().horizontalAdvance("00-Mmm-0000") + 4);
        // Bound straight to the member through Line and not by a key of the application table, as
        // are the two long texts on the Description tab.
        auto* specreq = Line("specreq", [this]() -> std::string& { return pe().app.specReq; },
                             false);

        auto* appBox = new QGroupBox("Application");
        auto* g = Grid(appBox);
        g->addWidget(Caption("Application Archive Filename:", filename), 0, 0);
        g->addWidget(WithRoom(filename), 0, 1);
        g->addWidget(Caption("8 Character Name:", char8name), 1, 0);
        g->addWidget(WithRoom(char8name), 1, 1);
        g->addWidget(Caption("Version", version), 2, 0);
        g->addWidget(version, 2, 1);
        auto* date = new QHBoxLayout;
        date->setSpacing(4);
        date->addWidget(month);
        date->addWidget(Caption("Day", day));
        date->addWidget(day);
        date->addWidget(Caption("Year", year));
        date->addWidget(year);
        date->addStretch(1);
        g->addWidget(Caption("Release Month:", month), 3, 0);
        g->addLayout(date, 3, 1);
        auto* dateLines = new QVBoxLayout;
        dateLines->setSpacing(0);
        dateLines->addWidget(ldatel);
        dateLines->addWidget(CutNote("dateCut", {month, day, year}));
        g->addLayout(dateLines, 4, 1);
        g->addWidget(Caption("Special Requirements:", specreq), 5, 0);
        g->addWidget(specreq, 5, 1);

        auto* sizeBox = new QGroupBox("File Sizes (bytes)");
        g = Grid(sizeBox);
        // One row per bit size: object name and key of the file size, then object name and key of
        // the installed size. The loop also uses the row number for the grid line and for the 32
        // or 16 bit caption.
        const std::array<std::array<const char*, 4>, 2> sizes = {{
            {"bytesize32", "SIZE32", "instsize32", "INSTSIZE32"},
            {"bytesize16", "SIZE16", "instsize16", "INSTSIZE16"},
        }};
        for (int row = 0; row < 2; ++row) {
            auto* size = AppLine(sizes[row][0], sizes[row][1], KeyFilter::Digits);
            auto* inst = AppLine(sizes[row][2], sizes[row][3], KeyFilter::Digits);
            g->addWidget(Caption(row == 0 ? "32 Bit File Size" : "16 Bit File Size", size), row, 0);
            g->addWidget(size, row, 1);
            g->addWidget(Caption("Installed Size", inst), row, 2);
            g->addWidget(inst, row, 3);
        }

        auto* platforms = Choice("platforms", "PLATFORM", ToList(kPlatformValues));
        auto* status = Choice("status", "STATUS", ToList(kStatusValues));
        auto* installer = Choice("installer", "installer", ToList(kInstallerValues));
        auto* diststatus = Choice("diststatus", "DSTATUS", ToList(kSubmittedByValues));
        auto* kindBox = new QGroupBox("Classification");
        g = Grid(kindBox);
        g->addWidget(Caption("Platform(s)", platforms), 0, 0);
        g->addWidget(platforms, 0, 1);
        g->addWidget(Caption("Status", status), 1, 0);
        g->addWidget(status, 1, 1);
        g->addWidget(Caption("Install/Uninstall", installer), 2, 0);
        g->addWidget(installer, 2, 1);
        g->addWidget(Caption("Submitted By:", diststatus), 3, 0);
        g->addWidget(diststatus, 3, 1);
        g->setColumnStretch(1, 1);

        auto* price = AppLine("price", "PRICE", KeyFilter::NoDollar);
        price->setToolTip("US dollars; 0.00 for freeware");
        auto* eval = AppLine("eval", "EVAL");
        auto* expiredate = AppLine("expiredate", "XDATE");
        auto* expireafter = AppLine("expireafter", "XDAYS");
        auto* priceBox = new QGroupBox("Price and Evaluation");
        g = Grid(priceBox);
        g->addWidget(Caption("Price: $", price), 0, 0);
        g->addWidget(price, 0, 1, 1, 2);
        g->addWidget(Caption("Evaluation Period", eval), 1, 0);
        g->addWidget(eval, 1, 1, 1, 2);
        g->addWidget(Caption("Expiration Date (day-month-year):", expiredate), 2, 0);
        g->addWidget(expiredate, 2, 1, 1, 2);
        g->addWidget(Caption("Expires After:", expireafter), 3, 0);
        g->addWidget(expireafter, 3, 1);
        g->addWidget(new QLabel("Days"), 3, 2);
        g->setColumnStretch(1, 1);

        auto* columns = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(appBox);
        left->addWidget(sizeBox);
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        right->addWidget(kindBox);
        right->addWidget(priceBox);
        right->addStretch(1);
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        outer->addLayout(columns, 1);
        return sheet;
    }

    QWidget* Locations() {
        auto* sheet = new QWidget;
        sheet->setObjectName("TabSheet6");
        auto* outer = new QVBoxLayout(sheet);
        outer->addLayout(AppBar(1, "TransparentButton1", "TransparentButton2", "TransparentButton3"));

        auto* webBox = new QGroupBox("Internet Locations");
        auto* g = Grid(webBox);
        const std::array<std::array<const char*, 3>, 4> web = {{
            {"appurl", "APPURL", "Application Info URL"},
            {"screenshot", "SHOT", "URL Location of ScreenShot"},
            {"URLGifEdit", "GIF", "URL Location of .GIF Icon"},
            {"URLIcoEdit", "ICO", "URL Location of .ICO Icon"},
        }};
        for (int row = 0; row < 4; ++row) {
            auto* edit = AppLine(web[row][0], web[row][1], KeyFilter::NoBlank);
            // Connected before the page is first filled, so loaded values get their tool tip as
            // well as typed ones.
            TipFollowsText(edit);
            g->addWidget(Caption(web[row][2], edit), row, 0);
            g->addWidget(edit, row, 1);
        }

        struct LocalFile {
            const char* name;
            const char* key;
            const char* caption;
            const char* button;
            const char* title;
            const char* filter;
            const char* ext;
        };
        const std::array<LocalFile, 5> local = {{
            {"localpath", "PATH", "Full Local Path to File Archive", "LocalPathbrowsebtn",
             "Select your program", "Programs|*.ZIP;*.EXE", "EXE"},
            {"IcoFileEdit", "ICOPATH", ".Ico Icon:", "IciFileBrowse", "Select Icon File",
             "Icons|*.ICO", "ICO"},
            {"GifFileEdit", "GIFPATH", "Gif Icon:", "GifFileBrowse", "Select Gif File",
             "Gifs|*.GIF", "GIF"},
            {"ScreenShotEdit", "SCREENPATH", "Screen Shot:", "ScreenShotBrowse", "Select File",
             "ScreenShots|*.*", ""},
            {"OtherFileEdit", "OTHERPATH", "Other File:", "OtherFileBrowse", "Select File",
             "Files|*.*", ""},
        }};
        auto* fileBox = new QGroupBox("Local Files");
        auto* f = Grid(fileBox);
        for (int row = 0; row < 5; ++row) {
            const LocalFile& lf = local[row];
            auto* edit = AppLine(lf.name, lf.key);
            TipFollowsText(edit);
            auto* browse = new QPushButton("Browse...");
            browse->setObjectName(lf.button);
            browse->setAutoDefault(false);
            // `lf` is captured by value, because the table is a local variable that is gone by the
            // time the button is clicked. Its members point to string literals and remain valid.
            connect(browse, &QPushButton::clicked, this, [this, edit, lf] {
                const auto file = Prompt().OpenFile(page, lf.title, lf.filter, lf.ext);
                // A cancelled dialog gives no file and leaves the field alone. A chosen one is set
                // like typed text, so textChanged stores it in the record and marks that unsaved.
                if (file) edit->setText(*file);
            });
            f->addWidget(Caption(lf.caption, edit), row, 0);
            f->addWidget(edit, row, 1);
            f->addWidget(browse, row, 2);
        }
        f->setColumnStretch(1, 1);

        auto* left = new QVBoxLayout;
        left->addWidget(webBox);
        left->addWidget(fileBox);
        left->addStretch(1);

        auto* right = new QVBoxLayout;
        for (const char* bits : {"32", "16"}) {
            auto* box = new QGroupBox(QString("%1 Bit Download Locations").arg(bits));
            auto* d = Grid(box);
            for (int i = 0; i < 4; ++i) {
                // With i = 0 and "32" the object name is "dl1_32", the key "DL1_32" and the
                // caption "URL#1". The key has to match the application table exactly.
                const QString name = QString("dl%1_%2").arg(i + 1).arg(bits);
                const std::string key = QString("DL%1_%2").arg(i + 1).arg(bits).toStdString();
                // The key is built in this loop, so the lambda keeps its own std::string where
                // AppLine would keep a pointer. The object name is also built at run time and is
                // set right after, in place of the empty one.
                auto* edit = Line(
                    "", [this, key]() -> std::string& { return AppKey(pe().app, key); }, false,
                    KeyFilter::NoBlank);
                edit->setObjectName(name);
                TipFollowsText(edit);
                d->addWidget(Caption(QString("URL#%1").arg(i + 1), edit), i, 0);
                d->addWidget(edit, i, 1);
            }
            right->addWidget(box);
        }
        right->addStretch(1);

        auto* columns = new QHBoxLayout;
        columns->addLayout(left, 3);
        columns->addLayout(right, 2);
        outer->addLayout(columns, 1);
        return sheet;
    }

    QWidget* Description() {
        auto* sheet = new QWidget;
        sheet->setObjectName("notes");
        auto* outer = new QVBoxLayout(sheet);
        outer->addLayout(AppBar(2, "TransparentButton4", "TransparentButton5", "TransparentButton6"));

        // This one-line field has a limit of 46 and a key in the application table; the two longer
        // texts below have no limit and are bound to their members.
        auto* shortdesc = AppLine("shortdesc", "SHORTDESC", KeyFilter::NoDollar, 46);
        auto* longdesc = Text("longdesc", [this]() -> std::string& { return pe().app.longDesc; });
        auto* notes =
            Text("NotesToReviewer", [this]() -> std::string& { return pe().app.notes; });

        auto* row = new QHBoxLayout;
        row->addWidget(Caption("Short Description:", shortdesc));
        row->addWidget(WithRoom(shortdesc), 1);
        outer->addLayout(row);
        outer->addWidget(Caption("Long Description:", longdesc));
        outer->addWidget(longdesc, 3);
        outer->addWidget(Caption("Notes to the Reviewer:", notes));
        outer->addWidget(notes, 2);
        return sheet;
    }

    // Has no application bar, as its own selector chooses the company. The object name given to
    // the sheet is what ShowCompanyInfo looks for.
    QWidget* CompanyInfo() {
        auto* sheet = new QWidget;
        sheet->setObjectName("CompanyInfoSheet");
        auto* outer = new QVBoxLayout(sheet);

        auto* bar = new QHBoxLayout;
        bar->addWidget(Caption("Company Name:", compName));
        bar->addWidget(compName, 1);
        bar->addSpacing(12);
        bar->addWidget(Button("NewCompanyBtn", "New Company", &TAppInfoPage::NewCompanyBtnClick));
        bar->addWidget(
            Button("DeleteCompanyBtn", "Delete Company", &TAppInfoPage::DeleteCompanyBtnClick));
        bar->addWidget(Button("SaveCompanyBtn", "Save Company", &TAppInfoPage::SaveCompanyBtnClick));
        outer->addLayout(bar);

        struct Contact {
            const char* name;
            const char* key;
            const char* caption;
        };
        auto fill = [this](QGroupBox* box, std::initializer_list<Contact> rows) {
            auto* g = Grid(box);
            int row = 0;
            for (const Contact& c : rows) {
                // Compared as string_view so that the texts are compared; comparing the two char
                // pointers would compare addresses.
                const bool web = std::string_view(c.key) == "CURL" ||
                                 std::string_view(c.key) == "CCMAIL";
                auto* edit =
                    CompanyLine(c.name, c.key, web ? KeyFilter::NoBlank : KeyFilter::None);
                g->addWidget(Caption(c.caption, edit), row, 0);
                g->addWidget(edit, row, 1);
                ++row;
            }
            return g;
        };
        auto* contactBox = new QGroupBox("Contact");
        fill(contactBox, {{"conname", "CONTACT", "Contact Name:"},
                          {"contitle", "CTITLE", "Contact Title:"},
                          {"conmail", "CEMAIL", "Contact E-Mail:"},
                          {"conphone", "CPHONE", "Contact Phone:"},
                          {"confax", "CFAX", "Contact Fax:"}});
        auto* addressBox = new QGroupBox("Address");
        fill(addressBox, {{"conaddr", "CADDR", "Contact Address:"},
                          {"concity", "CCITY", "Contact City:"},
                          {"constate", "CSTATE", "Contact State/Province:"},
                          {"conzip", "CZIP", "Postal (Zip):"},
                          {"concountry", "CCOUNTRY", "Contact Country:"}});
        auto* webBox = new QGroupBox("Company on the Internet");
        fill(webBox, {{"pubpage", "CURL", "Company Home Page:"},
                      {"pubmail", "CCMAIL", "Company E-Mail:"}});
        auto* columns = new QHBoxLayout;
        columns->addWidget(contactBox, 1);
        columns->addWidget(addressBox, 1);
        outer->addLayout(columns);
        outer->addWidget(webBox);
        outer->addStretch(1);
        // The search works only after the boxes have been laid out above: adding them to the
        // sheet's layout makes them its children, and findChild looks among children. The names
        // must match those in the tables, as the result is used without a test for null.
        sheet->findChild<QLineEdit*>("concountry")->setToolTip("Two-letter country code, e.g. US");
        sheet->findChild<QLineEdit*>("pubmail")->setToolTip(
            "A sales address other than the contact's");

        auto* bottom = new QHBoxLayout;
        auto* bhs = Button("BHSIDBtn", "BHS ID#", &TAppInfoPage::BHSIDBtnClick);
        bhs->setToolTip("Look up or request the company's account at Beverly Hills Software");
        bottom->addWidget(bhs);
        bottom->addStretch(1);
        auto* save = Button("TransparentButton7", "Save Application", &TAppInfoPage::SaveAppBtnClick);
        save->setToolTip("Saves the application and its company");
        bottom->addWidget(save);
        outer->addLayout(bottom);
        return sheet;
    }
};

TAppInfoPage::TAppInfoPage(AppState& state, QWidget* parent)
    : QWidget(parent), d_(new Impl(this, state)) {
    Impl& d = *d_;
    d.appName = new ElidingComboBox;
    d.appName->setObjectName("AppName");
    d.Filter(d.appName, KeyFilter::NoChars);
    d.compName = new ElidingComboBox;
    d.compName->setObjectName("compname");
    d.Filter(d.compName, KeyFilter::NoChars);

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl2");
    pages_->addTab(d.General(), "General");
    pages_->addTab(d.Locations(), "Locations");
    pages_->addTab(d.Description(), "Description");
    pages_->addTab(d.CompanyInfo(), "Company Information");
    d.MoveAppSelector(0);

    d.checklist = d.BuildChecklist();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(d.checklist);
    layout->addWidget(pages_, 1);

    connect(pages_, &QTabWidget::currentChanged, d_, [this](int i) { d_->MoveAppSelector(i); });
    connect(d.appName, &QComboBox::currentIndexChanged, d_, [this](int i) {
        if (d_->refreshing || !d_->AskToLeave(Leaving::Application)) return;
        // Saved or dropped: what loads now is what is stored.
        d_->pe().companySaved = true;
        d_->pe().appSaved = true;
        d_->state.sites.SiteListChanged = false;
        SelectApplication(i);
    });
    connect(d.compName, &QComboBox::currentIndexChanged, d_, [this](int i) {
        if (d_->refreshing || !d_->AskToLeave(Leaving::Company)) return;
        d_->pe().companySaved = true;
        Status st;
        {
            BusyCursor busy;
            st = d_->pe().SelectCompanyIndex(i);
            d_->RefreshFields();
        }
        Check(this, st.ok, st.message);
    });

    RefreshFromCore();
}

// Found by object name and not by tab number, so the order of the tabs may change without touching
// this.
void TAppInfoPage::ShowCompanyInfo() {
    pages_->setCurrentWidget(pages_->findChild<QWidget*>("CompanyInfoSheet"));
}

void TAppInfoPage::RefreshFromCore() {
    d_->Refresh();
    d_->RefreshChecklist();
}

void TAppInfoPage::RefreshChecklist() { d_->RefreshChecklist(); }

void TAppInfoPage::showEvent(QShowEvent* event) {
    // Other pages and dialogs load sites and change the settings meanwhile.
    d_->RefreshChecklist();
    QWidget::showEvent(event);
}

void TAppInfoPage::NewCompanyBtnClick() {
    ProfileEditor& pe = d_->pe();
    // Asks again for as long as the editor turns the name down in a way the user can correct.
    // Cancelling or entering nothing leaves the records untouched.
    for (;;) {
        const auto typed = Prompt().AskName(this, "New Company Name");
        if (!typed || typed->isEmpty()) return;
        NameResult result;
        {
            BusyCursor busy;
            result = pe.NewCompany(typed->toStdString());
        }
        if (result.AskAgain()) {
            Prompt().ShowError(this, Q(result.title), Q(result.text), "");
            continue;
        }
        // Comes before the failure message, so the page behind the message already shows what the
        // editor holds.
        RefreshFromCore();
        if (result.outcome == NameOutcome::Failed) Check(this, false, result.text);
        return;
    }
}

void TAppInfoPage::DeleteCompanyBtnClick() {
    ProfileEditor& pe = d_->pe();
    // With no company selected or loaded the button does nothing, and the question is not asked.
    if (pe.CompanyIndex() < 0 || pe.company.name.empty()) return;
    if (Prompt().AskYesNo(this, "Delete This Company ?") != Prompter::Answer::Yes) return;
    Status st;
    {
        BusyCursor busy;
        st = pe.DeleteCompany();
        RefreshFromCore();
    }
    Check(this, st.ok, st.message);
}

void TAppInfoPage::BHSIDBtnClick() { emit bhsIdRequested(); }

// Nothing is refreshed after saving. The status line reports success only if Check passes and a
// company is loaded.
void TAppInfoPage::SaveCompanyBtnClick() {
    Status st;
    {
        BusyCursor busy;
        st = d_->pe().SaveCompany();
    }
    // Without a company there was nothing to save.
    if (Check(this, st.ok, st.message) && !d_->pe().company.name.empty())
        emit statusMessage("Company saved.");
}

void TAppInfoPage::NewAppBtnClick() {
    ProfileEditor& pe = d_->pe();
    // The editor empties for the new application.
    if (!d_->AskToLeave(Leaving::NewApplication)) return;
    for (;;) {
        const auto typed = Prompt().AskName(this, "New Application Name");
        if (!typed || typed->isEmpty()) return;
        NameResult result;
        {
            BusyCursor busy;
            result = pe.NewApplication(typed->toStdString());
        }
        if (result.AskAgain()) {
            Prompt().ShowError(this, Q(result.title), Q(result.text), "");
            continue;
        }
        if (result.outcome == NameOutcome::Empty) return;
        RefreshFromCore();
        if (result.outcome == NameOutcome::Failed) Check(this, false, result.text);
        emit applicationChanged();
        return;
    }
}

void TAppInfoPage::DeleteAppBtnClick() {
    ProfileEditor& pe = d_->pe();
    if (pe.ApplicationIndex() < 0 || pe.app.name.empty()) return;
    if (Prompt().AskYesNo(this, "Delete This Application ?") != Prompter::Answer::Yes) return;
    Status st;
    {
        BusyCursor busy;
        st = pe.DeleteApplication();
        // Refreshed before the result is reported, so the selector and the fields no longer show
        // the old state while a message is open.
        RefreshFromCore();
    }
    Check(this, st.ok, st.message);
    // Sent whether or not the deletion succeeded, after the user has seen a message about it.
    emit applicationChanged();
}

void TAppInfoPage::SaveAppBtnClick() {
    Status st;
    {
        BusyCursor busy;
        st = d_->pe().SaveAppBtnClick();
    }
    if (Check(this, st.ok, st.message) && !d_->pe().app.name.empty())
        emit statusMessage("Application saved.");
}

void TAppInfoPage::SelectApplication(int index) {
    Status st;
    {
        BusyCursor busy;
        st = d_->pe().SelectApplicationIndex(index);
        RefreshFromCore();
    }
    Check(this, st.ok, st.message);
    if (const auto notices = d_->state.sites.TakeNotices(); !notices.empty()) {
        QStringList lines;
        for (const auto& n : notices) lines << Q(n);
        Prompt().ShowError(this, "The site list was not read whole", lines.join("\n"), "");
    }
    emit applicationChanged();
}

}  // namespace kx::ui
