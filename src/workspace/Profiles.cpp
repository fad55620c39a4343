#include "workspace/Profiles.h"
#include "platform/FileTransaction.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <algorithm>

namespace kx {

using C = CompanyProfile;
using A = ApplicationProfile;

#define KX_FIELD(R, member) [](R& r) -> std::string& { return r.member; }

// A row added here is loaded and saved with no other code, but CompanyFieldRule needs its own row
// in kCompanyRules. CONAME is a row too, so LoadCompany takes the name from the file as well.
const std::array<ProfileKey<CompanyProfile>, 14> kCompanyKeys = {{
    {"CONAME", KX_FIELD(C, name)},
    {"BHSID", KX_FIELD(C, bhsId)},
    {"CONTACT", KX_FIELD(C, contact)},
    {"CTITLE", KX_FIELD(C, title)},
    {"CEMAIL", KX_FIELD(C, email)},
    {"CPHONE", KX_FIELD(C, phone)},
    {"CFAX", KX_FIELD(C, fax)},
    {"CADDR", KX_FIELD(C, address)},
    {"CCITY", KX_FIELD(C, city)},
    {"CSTATE", KX_FIELD(C, state)},
    {"CZIP", KX_FIELD(C, zip)},
    {"CCOUNTRY", KX_FIELD(C, country)},
    {"CURL", KX_FIELD(C, homePage)},
    {"CCMAIL", KX_FIELD(C, companyEmail)},
}};

const std::array<ProfileKey<ApplicationProfile>, 38> kApplicationKeys = {{
    {"FILENAME", KX_FIELD(A, fileName)},
    {"NAME", KX_FIELD(A, name)},
    {"8CHAR", KX_FIELD(A, char8Name)},
    {"VERSION", KX_FIELD(A, version)},
    {"DAY", KX_FIELD(A, day)},
    {"MONTH", KX_FIELD(A, month)},
    {"YEAR", KX_FIELD(A, year)},
    {"PLATFORM", KX_FIELD(A, platform)},
    {"DSTATUS", KX_FIELD(A, distStatus)},
    {"SIZE32", KX_FIELD(A, size32)},
    {"INSTSIZE32", KX_FIELD(A, instSize32)},
    {"SIZE16", KX_FIELD(A, size16)},
    {"INSTSIZE16", KX_FIELD(A, instSize16)},
    {"PRICE", KX_FIELD(A, price)},
    {"STATUS", KX_FIELD(A, status)},
    {"EVAL", KX_FIELD(A, eval)},
    {"XDATE", KX_FIELD(A, expireDate)},
    {"XDAYS", KX_FIELD(A, expireAfter)},
    {"installer", KX_FIELD(A, installer)},
    {"APPURL", KX_FIELD(A, appUrl)},
    {"DL1_32", KX_FIELD(A, dl32[0])},
    {"DL2_32", KX_FIELD(A, dl32[1])},
    {"DL3_32", KX_FIELD(A, dl32[2])},
    {"DL4_32", KX_FIELD(A, dl32[3])},
    {"DL1_16", KX_FIELD(A, dl16[0])},
    {"DL2_16", KX_FIELD(A, dl16[1])},
    {"DL3_16", KX_FIELD(A, dl16[2])},
    {"DL4_16", KX_FIELD(A, dl16[3])},
    {"SHOT", KX_FIELD(A, screenshotUrl)},
    {"GIF", KX_FIELD(A, gifUrl)},
    {"ICO", KX_FIELD(A, icoUrl)},
    {"PATH", KX_FIELD(A, localPath)},
    {"ICOPATH", KX_FIELD(A, icoPath)},
    {"GIFPATH", KX_FIELD(A, gifPath)},
    {"SCREENPATH", KX_FIELD(A, screenPath)},
    {"OTHERPATH", KX_FIELD(A, otherPath)},
    {"SHORTDESC", KX_FIELD(A, shortDesc)},
    // Last: a file written before the key existed gets it added at its end.
    {"SPECREQ", KX_FIELD(A, specReq), "None"},
}};

#undef KX_FIELD

namespace {
// Used in both kinds of profile: a company's file holds its keys here, an application's file the
// CONAME that links it to its company.
constexpr const char* kCompanySection = "COMPANY";
constexpr const char* kAppSection = "APPINFO";
}  // namespace

const std::array<const char*, 4> kPlatformValues = {"Windows 3.1", "Windows 95", "Windows NT",
                                                    "Windows 95 and NT"};
const std::array<const char*, 6> kStatusValues = {"Feature Limit Demo", "Time Limit Demo",
                                                  "Public Domain",      "Freeware",
                                                  "Shareware",          "Beta"};
const std::array<const char*, 4> kInstallerValues = {"No Install Feature", "Install Feature Only",
                                                     "Uninstall Feature Only", "Install/Uninstall"};
const std::array<const char*, 4> kSubmittedByValues = {"Author", "Distributor", "Dealer", "User"};

// Joins the parts that are present, day and month each with its own dash: "07", "03", "24" gives
// "07-Mar-2024", and an empty day gives "Mar-2024". The day is copied unchecked. Without a usable
// year a date such as "07-Mar-" ends in the dash.
std::string LongReleaseDate(const std::string& day, const std::string& month,
                            const std::string& year) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    if (!day.empty()) out += day + "-";
    if (!month.empty()) {
        // A month that is not a number gives no month part.
        auto m = ParseProfileInteger(month);
        if (m && *m >= 1 && *m <= 12) out += std::string(kMonths[*m - 1]) + "-";
    }
    if (!year.empty()) {
        // The year's text is put after the century as it stands, so it is expected with two
        // digits: "79" gives 2079 and "80" gives 1980. A number outside 0 to 99 adds nothing.
        auto y = ParseProfileInteger(year);
        if (y && *y >= 0 && *y < 80)
            out += "20" + year;
        else if (y && *y >= 80 && *y <= 99)
            out += "19" + year;
    }
    return out;
}

// Length is not tested here; the limit of 8 is in the field's rule. An empty text passes, and a
// refused one comes back with an empty value.
Char8Check CheckChar8Name(const std::string& text) {
    if (text.find_first_of(" ./()") != std::string::npos) return {false, ""};
    return {true, AsciiLower(text)};
}

KeyDecision FilterKey(KeyFilter filter, char32_t key) {
    switch (filter) {
        case KeyFilter::Digits:
            // Backspace reaches the filter as a character too, so it has to pass or a mistyped
            // digit could not be removed.
            if ((key >= U'0' && key <= U'9') || key == kBackspace) return {true, false};
            return {false, true};
        case KeyFilter::NoDollar: return {key != U'$', false};
        case KeyFilter::NoBlank: return {key != U' ', false};
        case KeyFilter::NoChars: return {false, false};
        case KeyFilter::None: break;
    }
    return {true, false};
}

Status SaveLinesText(const std::string& path, const std::string& text) {
    return WriteListFile(path, SplitLines(text));
}

Status LoadLinesText(const std::string& path, std::string& text) {
    std::string raw;
    // text is not touched when the read fails, so a caller that needs it empty clears it first, as
    // LoadApplication does.
    if (Status st = ReadTextFile(path, raw); !st) return st;
    text = NormalizeLineBreaks(raw);
    return Status::Ok();
}

ProfileEditor::ProfileEditor(std::string dataDir, std::string companiesDir)
    : dataDir_(std::move(dataDir)), companiesDir_(std::move(companiesDir)) {}

ProfileEditor::~ProfileEditor() = default;

// ---------------------------------------------------------------------------
// Save groups

struct ProfileEditor::State {
    std::vector<std::string> companies, apps, unreadDescriptions;
    ListFileLines companyLines, appLines;
    int companyIndex = -1, appIndex = -1;
    CompanyProfile company;
    ApplicationProfile app;
    std::string currentAppName, longDate;
    bool companySaved = true, appSaved = true;
};

struct ProfileEditor::Pending {
    int depth = 0;
    bool failed = false;  // an inner group ended without its commit
    std::vector<std::pair<std::string, std::string>> files;  // path, text; in the order first written
    State before;
};

ProfileEditor::SaveGroup::SaveGroup(ProfileEditor& editor) : editor_(editor), outer_(!editor.pending_) {
    if (outer_) {
        editor_.pending_ = std::make_unique<Pending>();
        editor_.pending_->before = State{editor_.companies_,    editor_.apps_,       editor_.unreadDescriptions_,
                                         editor_.companyLines_, editor_.appLines_,   editor_.companyIndex_,
                                         editor_.appIndex_,     editor_.company,     editor_.app,
                                         editor_.currentAppName, editor_.longDate,  editor_.companySaved,
                                         editor_.appSaved};
    }
    ++editor_.pending_->depth;
}

ProfileEditor::SaveGroup::~SaveGroup() {
    if (!editor_.pending_) return;  // the outer group has committed
    if (!done_ && !outer_) editor_.pending_->failed = true;
    if (!outer_) {
        --editor_.pending_->depth;
        return;
    }
    // Ended without its commit: what the editor shows goes back to what the
    // files still hold.
    State& b = editor_.pending_->before;
    editor_.companies_ = std::move(b.companies);
    editor_.apps_ = std::move(b.apps);
    editor_.unreadDescriptions_ = std::move(b.unreadDescriptions);
    editor_.companyLines_ = std::move(b.companyLines);
    editor_.appLines_ = std::move(b.appLines);
    editor_.companyIndex_ = b.companyIndex;
    editor_.appIndex_ = b.appIndex;
    editor_.company = std::move(b.company);
    editor_.app = std::move(b.app);
    editor_.currentAppName = std::move(b.currentAppName);
    editor_.longDate = std::move(b.longDate);
    editor_.companySaved = b.companySaved;
    editor_.appSaved = b.appSaved;
    editor_.pending_.reset();
}

Status ProfileEditor::SaveGroup::Commit() {
    if (done_) return Status::Ok();
    done_ = true;
    Pending& p = *editor_.pending_;
    if (p.failed) {
        done_ = false;  // the destructor gives the editor back its state
        return Status::Error("A save that was part of this one failed, so nothing was saved.");
    }
    if (!outer_) return Status::Ok();
    std::vector<FileToSave> files;
    for (const auto& [path, text] : p.files) files.push_back({path, EncodeText(text)});
    // The folder that holds both the data and the companies directories:
    // every path of the journal is below it.
    const std::string& a = editor_.dataDir_;
    const std::string& b = editor_.companiesDir_;
    std::size_t common = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i] == '/') common = i + 1;
    bool inPlace = false;
    const Status st = SaveFilesTogether(a.substr(0, common), a, kProfileSaveStagePrefix, files, &inPlace);
    // Files in place are saved, even when what followed failed: the editor
    // keeps showing them.
    if (!st && !inPlace) {
        done_ = false;
        return st;
    }
    editor_.pending_.reset();
    return st;
}

Status ProfileEditor::Store(const std::string& path, const std::string& utf8) {
    if (!pending_) return WriteTextFile(path, utf8);
    for (auto& [p, text] : pending_->files)
        if (p == path) {
            text = utf8;
            return Status::Ok();
        }
    pending_->files.emplace_back(path, utf8);
    return Status::Ok();
}

const std::string* ProfileEditor::PendingText(const std::string& path) const {
    if (pending_)
        for (const auto& [p, text] : pending_->files)
            if (p == path) return &text;
    return nullptr;
}

Status ProfileEditor::LoadIni(IniFile& ini) const {
    if (const std::string* text = PendingText(ini.Path())) {
        ini.LoadText(*text);
        return Status::Ok();
    }
    return ini.Load();
}

Status ProfileEditor::StoreIni(const IniFile& ini) { return Store(ini.Path(), ini.Text()); }

Status ProfileEditor::StoreLines(const std::string& path, const std::string& text) {
    return Store(path, JoinLinesCrLf(SplitLines(text)));
}

// ---------------------------------------------------------------------------
// Lists

Status ProfileEditor::LoadCompanyList(bool& existed) {
    // A missing list is no error: the names in memory stay as they are, and existed tells the
    // caller.
    existed = FileExists(CompanyListPath());
    if (!existed) return Status::Ok();
    std::vector<std::string> names;
    if (Status st = ReadListFile(CompanyListPath(), names); !st) return st;
    companies_ = companyLines_.Read(std::move(names), NameKind::Company, &passedOver_);
    // NewCompany inserts with InsertSortedNoCase, which relies on this order. The application list
    // is not sorted here, and NewApplication adds at its end.
    SortNoCase(companies_);
    companyIndex_ = -1;
    return Status::Ok();
}

Status ProfileEditor::SaveCompanyList() {
    return Store(CompanyListPath(), JoinLinesCrLf(companyLines_.Write(companies_)));
}

Status ProfileEditor::LoadApplicationList(bool& existed) {
    existed = FileExists(ApplicationListPath());
    if (!existed) return Status::Ok();
    std::vector<std::string> names;
    if (Status st = ReadListFile(ApplicationListPath(), names); !st) return st;
    apps_ = appLines_.Read(std::move(names), NameKind::Application, &passedOver_);
    appIndex_ = -1;
    return Status::Ok();
}

Status ProfileEditor::SaveApplicationList() {
    return Store(ApplicationListPath(), JoinLinesCrLf(appLines_.Write(apps_)));
}

// ---------------------------------------------------------------------------
// Company

Status ProfileEditor::LoadCompany(const std::string& name) {
    if (suppressCompanyLoad || name.empty() || !IsUsableName(name, NameKind::Company))
        return Status::Ok();
    std::string path = CompanyPath(name);
    if (!FileExists(path) && !PendingText(path)) return Status::Ok();
    IniFile ini(path);
    if (Status st = LoadIni(ini); !st) return st;
    for (const auto& k : kCompanyKeys) k.field(company) = ini.ReadString(kCompanySection, k.key, "");
    return Status::Ok();
}

Status ProfileEditor::SaveCompany() {
    if (company.name.empty()) return Status::Ok();
    if (auto problem = NameProblem(company.name, NameKind::Company))
        return Status::Error(*problem);
    IniFile ini(CompanyPath(company.name));
    if (Status st = LoadIni(ini); !st) return st;
    for (const auto& k : kCompanyKeys) ini.WriteString(kCompanySection, k.key, k.Get(company));
    if (Status st = StoreIni(ini); !st) return st;
    companySaved = true;
    return Status::Ok();
}

Status ProfileEditor::SaveCompanyKeys(const std::vector<std::string>& keys) {
    if (company.name.empty()) return Status::Error("No company is selected, so nothing was saved.");
    if (auto problem = NameProblem(company.name, NameKind::Company)) return Status::Error(*problem);
    IniFile ini(CompanyPath(company.name));
    if (Status st = LoadIni(ini); !st) return st;
    for (const std::string& key : keys) {
        const auto k = std::find_if(kCompanyKeys.begin(), kCompanyKeys.end(),
                                    [&](const auto& candidate) { return key == candidate.key; });
        if (k == kCompanyKeys.end())
            return Status::Error("The company profile has no field \"" + key + "\"; nothing was saved.");
        ini.WriteString(kCompanySection, k->key, k->Get(company));
    }
    return StoreIni(ini);
}

void ProfileEditor::ClearCompanyFields() {
    std::string name = std::move(company.name);
    company = CompanyProfile{};
    company.name = std::move(name);
}

Status ProfileEditor::SelectCompanyIndex(int index) {
    // An index outside the list, such as the negative one for an unknown name, drops the selection
    // without an error. The empty name then makes SaveCompany write nothing; the other fields are
    // not cleared here.
    if (index < 0 || index >= static_cast<int>(companies_.size())) {
        companyIndex_ = -1;
        company.name.clear();
        return Status::Ok();
    }
    companyIndex_ = index;
    company.name = companies_[index];
    return LoadCompany(company.name);
}

Status ProfileEditor::SelectCompany(const std::string& name) {
    if (name.empty()) return Status::Ok();
    ClearCompanyFields();
    // The company of exactly that name, else the first alike it: "acme"
    // finds "acme" in a list that holds "Acme" as well.
    return SelectCompanyIndex(IndexOfName(companies_, name));
}

NameResult ProfileEditor::CheckNewCompany(const std::string& typed) const {
    // Trim before the duplicate test, so " Acme" cannot become a second Acme.
    const std::string name = TrimLeadingBlanks(typed);
    if (name.empty()) return {NameOutcome::Empty, "", ""};
    if (IndexOfExact(companies_, name) >= 0)
        return {NameOutcome::Duplicate, "COMPANY NAME DUPLICATE",
                "The company name you entered is already on the list!"};
    if (auto refused = RefuseUnusableName(name, NameKind::Company)) return *refused;
    return {NameOutcome::Done, "", ""};
}

NameResult ProfileEditor::NewCompany(const std::string& typed) {
    if (NameResult check = CheckNewCompany(typed); !check.Done()) return check;
    const std::string name = TrimLeadingBlanks(typed);

    suppressCompanyLoad = true;
    InsertSortedNoCase(companies_, name);
    Status st = SaveCompanyList();
    companySaved = false;
    companyIndex_ = IndexOfExact(companies_, name);
    company.name = name;
    ClearCompanyFields();
    suppressCompanyLoad = false;
    if (st) st = SaveCompany();
    if (!st) return {NameOutcome::Failed, "", st.message};
    return {NameOutcome::Done, "", ""};
}

Status ProfileEditor::DeleteCompany() {
    if (companyIndex_ < 0 || company.name.empty()) return Status::Ok();
    RemoveFirstExact(companies_, company.name);
    Status st = SaveCompanyList();
    // Deleting the selected entry leaves the selector without a selection
    // until another is chosen.
    companyIndex_ = -1;
    company.name.clear();
    if (!st) return st;
    if (!companies_.empty()) return SelectCompanyIndex(0);
    return Status::Ok();
}

// ---------------------------------------------------------------------------
// Application

Status ProfileEditor::SelectApplicationIndex(int index) {
    if (index < 0 || index >= static_cast<int>(apps_.size())) {
        appIndex_ = -1;
        app.name.clear();
        return Status::Ok();
    }
    appIndex_ = index;
    app.name = apps_[index];
    return LoadApplication(app.name);
}

Status ProfileEditor::LoadApplication(const std::string& name) {
    currentAppName = name;
    app.name = name;
    if (auto problem = NameProblem(name, NameKind::Application)) return Status::Error(*problem);

    IniFile ini(ApplicationPath(name));
    if (Status st = LoadIni(ini); !st) return st;
    app.companyName = ini.ReadString(kCompanySection, "CONAME", "");
    // The name comes from the selector, never from the file.
    for (const auto& k : kApplicationKeys)
        if (&k.field(app) != &app.name) k.field(app) = ini.ReadString(kAppSection, k.key, k.missing);

    // A description that cannot be read shows empty, without a message here;
    // its file is kept from the next save, which names it.
    unreadDescriptions_.clear();
    for (auto [path, text] : Descriptions()) {
        text->clear();
        if (FileExists(path) && !LoadLinesText(path, *text)) unreadDescriptions_.push_back(path);
    }

    longdatep();

    if (app.companyName.empty()) {
        ClearCompanyFields();
        companyIndex_ = -1;
        company.name.clear();
    } else if (Status st = SelectCompany(app.companyName); !st) {
        return st;
    }
    if (hooks_.loadAppSiteList) return hooks_.loadAppSiteList();
    return Status::Ok();
}

Status ProfileEditor::WriteApplicationFiles(std::string& unread) {
    if (auto problem = NameProblem(app.name, NameKind::Application))
        return Status::Error(*problem);
    IniFile ini(ApplicationPath(app.name));
    if (Status st = LoadIni(ini); !st) return st;
    ini.WriteString(kCompanySection, "CONAME", company.name);
    for (const auto& k : kApplicationKeys) ini.WriteString(kAppSection, k.key, k.Get(app));
    if (Status st = StoreIni(ini); !st) return st;
    for (auto [path, text] : Descriptions()) {
        if (IndexOfExact(unreadDescriptions_, path) >= 0)
            unread = path;
        else if (Status st = StoreLines(path, *text); !st)
            return st;
    }
    return Status::Ok();
}

Status ProfileEditor::ApplicationWritten(const std::string& unread) {
    app.companyName = company.name;
    if (!unread.empty())
        return Status::Error(UnableToRead(unread) + ", so it was left as it is and not saved.");
    appSaved = true;
    return Status::Ok();
}

Status ProfileEditor::SaveApplication() {
    if (app.name.empty()) return Status::Ok();
    // The profile and its descriptions are one record: saved together.
    SaveGroup group(*this);
    std::string unread;
    if (Status st = WriteApplicationFiles(unread); !st) return st;
    if (Status st = group.Commit(); !st) return st;
    return ApplicationWritten(unread);
}

Status ProfileEditor::SaveApplicationKeys(const std::vector<std::string>& keys) {
    if (app.name.empty()) return Status::Error("No application is loaded, so nothing was saved.");
    if (auto problem = NameProblem(app.name, NameKind::Application)) return Status::Error(*problem);
    IniFile ini(ApplicationPath(app.name));
    if (Status st = LoadIni(ini); !st) return st;
    bool longDescNamed = false;
    for (const std::string& key : keys) {
        if (key == kLongDescriptionKey) {
            longDescNamed = true;
            continue;
        }
        if (key == "CONAME") {
            ini.WriteString(kCompanySection, "CONAME", company.name);
            continue;
        }
        const auto k = std::find_if(kApplicationKeys.begin(), kApplicationKeys.end(),
                                    [&](const auto& candidate) { return key == candidate.key; });
        if (k == kApplicationKeys.end() || &k->field(app) == &app.name)
            return Status::Error("The application profile has no field \"" + key + "\"; nothing was saved.");
        ini.WriteString(kAppSection, k->key, k->Get(app));
    }
    const std::string ldsPath = ApplicationPath(app.name, ".lds");
    if (longDescNamed && IndexOfExact(unreadDescriptions_, ldsPath) >= 0)
        return Status::Error(UnableToRead(ldsPath) + ", so it was left as it is and nothing was saved.");
    // appSaved stays as it is: edits of other fields are not stored here.
    // The profile and its description change together or not at all.
    SaveGroup group(*this);
    if (Status st = StoreIni(ini); !st) return st;
    if (longDescNamed) {
        // The same lines are not written again: the file keeps its bytes.
        std::vector<std::string> stored;
        bool same = false;
        if (const std::string* text = PendingText(ldsPath))
            same = SplitLines(*text) == SplitLines(app.longDesc);
        else
            same = FileExists(ldsPath) && ReadListFile(ldsPath, stored) && stored == SplitLines(app.longDesc);
        if (!same)
            if (Status st = StoreLines(ldsPath, app.longDesc); !st) return st;
    }
    if (Status st = group.Commit(); !st) return st;
    if (std::find(keys.begin(), keys.end(), "CONAME") != keys.end()) app.companyName = company.name;
    return Status::Ok();
}

Status ProfileEditor::SaveAppBtnClick() {
    std::string unread;
    {
        SaveGroup group(*this);
        if (!app.name.empty())
            if (Status st = WriteApplicationFiles(unread); !st) return st;
        // A description that cannot be read stops the save before the
        // company, as a failed application save always has.
        if (unread.empty())
            if (Status st = SaveCompany(); !st) return st;
        if (Status st = group.Commit(); !st) return st;
    }
    if (!app.name.empty())
        if (Status st = ApplicationWritten(unread); !st) return st;
    if (hooks_.loadAppSiteList && !(hooks_.hasRows && hooks_.hasRows()))
        return hooks_.loadAppSiteList();
    return Status::Ok();
}

// The names and the four selectors survive, so a new application starts with the choices of the
// one before: Shareware stays Shareware. A field not moved across here is emptied.
void ProfileEditor::ClearApplicationFields() {
    ApplicationProfile cleared;
    cleared.name = std::move(app.name);
    cleared.companyName = std::move(app.companyName);
    cleared.platform = std::move(app.platform);
    cleared.status = std::move(app.status);
    cleared.installer = std::move(app.installer);
    cleared.distStatus = std::move(app.distStatus);
    cleared.specReq.clear();
    app = std::move(cleared);
}

NameResult ProfileEditor::CheckNewApplication(const std::string& typed) const {
    const std::string name = TrimLeadingBlanks(typed);
    if (name.empty()) return {NameOutcome::Empty, "", ""};
    if (IndexOfExact(apps_, name) >= 0)
        return {NameOutcome::Duplicate, "APP NAME DUPLICATE",
                "The App name you entered is already on the list!"};
    if (auto refused = RefuseUnusableName(name, NameKind::Application)) return *refused;
    // A listed "<name>_SITES" (passed over or not) has its profile where the
    // new application's site list would go.
    for (const auto& listed : {apps_, appLines_.Kept()})
        if (auto clash = SiteListClash(name, listed))
            return {NameOutcome::Invalid, kInvalidNameTitle, *clash};
    return {NameOutcome::Done, "", ""};
}

NameResult ProfileEditor::NewApplication(const std::string& typed) {
    if (NameResult check = CheckNewApplication(typed); !check.Done()) return check;
    const std::string name = TrimLeadingBlanks(typed);

    suppressCompanyLoad = true;
    unreadDescriptions_.clear();
    apps_.push_back(name);
    currentAppName = name;
    Status st = SaveApplicationList();
    appSaved = false;
    appIndex_ = IndexOfExact(apps_, name);
    app.name = name;
    suppressCompanyLoad = false;
    ClearApplicationFields();
    longdatep();
    if (st) st = SaveAppBtnClick();
    if (!st) return {NameOutcome::Failed, "", st.message};
    return {NameOutcome::Done, "", ""};
}

Status ProfileEditor::DeleteApplication() {
    if (appIndex_ < 0 || app.name.empty()) return Status::Ok();
    const std::string name = app.name;
    // The journal a run that did not end left goes with its list, or a new
    // application of the same name would take its outcomes.
    if (IsUsableName(name, NameKind::Application))
        for (const std::string& path : {AppSiteListPath(name), AppSiteJournalPath(name)})
            if (!RemoveFile(path)) return Status::Error("Unable to delete " + path);
    // The list changes after the files are gone, so a file that cannot be deleted leaves the
    // application listed and selected.
    RemoveFirstExact(apps_, name);
    appIndex_ = -1;
    app.name.clear();
    if (Status st = SaveApplicationList(); !st) return st;
    if (apps_.empty()) {
        ClearApplicationFields();
        longdatep();
        return Status::Ok();
    }
    return SelectApplicationIndex(0);
}

// The pointers lead into app itself, so loading and saving share this one table. The paths are
// those of the name app has at the time of the call.
std::array<std::pair<std::string, std::string*>, 2> ProfileEditor::Descriptions() {
    return {{{ApplicationPath(app.name, ".lds"), &app.longDesc},
             {ApplicationPath(app.name, ".nts"), &app.notes}}};
}

// Code that changes day, month or year has to call this afterwards, or longDate keeps the old
// date. The reference is to the editor's own text, so a later call changes what it shows.
const std::string& ProfileEditor::longdatep() {
    longDate = LongReleaseDate(app.day, app.month, app.year);
    return longDate;
}

}  // namespace kx
