#include "workspace/Profiles.h"
#include "platform/IniFile.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <algorithm>

namespace kx {

using C = CompanyProfile;
using A = ApplicationProfile;

#define KX_FIELD(R, member) [](R& r) -> std::string& { return r.member; }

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

const std::array<ProfileKey<ApplicationProfile>, 37> kApplicationKeys = {{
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
}};

#undef KX_FIELD

namespace {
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
        auto y = ParseProfileInteger(year);
        if (y && *y >= 0 && *y < 80)
            out += "20" + year;
        else if (y && *y >= 80 && *y <= 99)
            out += "19" + year;
    }
    return out;
}

Char8Check CheckChar8Name(const std::string& text) {
    if (text.find_first_of(" ./()") != std::string::npos) return {false, ""};
    return {true, AsciiLower(text)};
}

KeyDecision FilterKey(KeyFilter filter, char32_t key) {
    switch (filter) {
        case KeyFilter::Digits:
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
    if (Status st = ReadTextFile(path, raw); !st) return st;
    text = NormalizeLineBreaks(raw);
    return Status::Ok();
}

ProfileEditor::ProfileEditor(std::string dataDir, std::string companiesDir)
    : dataDir_(std::move(dataDir)), companiesDir_(std::move(companiesDir)) {}

// ---------------------------------------------------------------------------
// Lists

Status ProfileEditor::LoadCompanyList(bool& existed) {
    existed = FileExists(CompanyListPath());
    if (!existed) return Status::Ok();
    std::vector<std::string> names;
    if (Status st = ReadListFile(CompanyListPath(), names); !st) return st;
    companies_ = companyLines_.Read(std::move(names), NameKind::Company, &passedOver_);
    SortNoCase(companies_);
    companyIndex_ = -1;
    return Status::Ok();
}

Status ProfileEditor::SaveCompanyList() {
    return WriteListFile(CompanyListPath(), companyLines_.Write(companies_));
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
    return WriteListFile(ApplicationListPath(), appLines_.Write(apps_));
}

// ---------------------------------------------------------------------------
// Company

Status ProfileEditor::LoadCompany(const std::string& name) {
    if (suppressCompanyLoad || name.empty() || !IsUsableName(name, NameKind::Company))
        return Status::Ok();
    std::string path = CompanyPath(name);
    if (!FileExists(path)) return Status::Ok();
    IniFile ini(path);
    if (Status st = ini.Load(); !st) return st;
    for (const auto& k : kCompanyKeys) k.field(company) = ini.ReadString(kCompanySection, k.key, "");
    return Status::Ok();
}

Status ProfileEditor::SaveCompany() {
    if (company.name.empty()) return Status::Ok();
    if (auto problem = NameProblem(company.name, NameKind::Company))
        return Status::Error(*problem);
    IniFile ini(CompanyPath(company.name));
    if (Status st = ini.Load(); !st) return st;
    for (const auto& k : kCompanyKeys) ini.WriteString(kCompanySection, k.key, k.Get(company));
    if (Status st = ini.Save(); !st) return st;
    companySaved = true;
    return Status::Ok();
}

Status ProfileEditor::SaveCompanyKeys(const std::vector<std::string>& keys) {
    if (company.name.empty()) return Status::Error("No company is selected, so nothing was saved.");
    if (auto problem = NameProblem(company.name, NameKind::Company)) return Status::Error(*problem);
    IniFile ini(CompanyPath(company.name));
    if (Status st = ini.Load(); !st) return st;
    for (const std::string& key : keys) {
        const auto k = std::find_if(kCompanyKeys.begin(), kCompanyKeys.end(),
                                    [&](const auto& candidate) { return key == candidate.key; });
        if (k == kCompanyKeys.end())
            return Status::Error("The company profile has no field \"" + key + "\"; nothing was saved.");
        ini.WriteString(kCompanySection, k->key, k->Get(company));
    }
    return ini.Save();
}

void ProfileEditor::ClearCompanyFields() {
    std::string name = std::move(company.name);
    company = CompanyProfile{};
    company.name = std::move(name);
}

Status ProfileEditor::SelectCompanyIndex(int index) {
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
    if (Status st = ini.Load(); !st) return st;
    app.companyName = ini.ReadString(kCompanySection, "CONAME", "");
    // The name comes from the selector, never from the file.
    for (const auto& k : kApplicationKeys)
        if (&k.field(app) != &app.name) k.field(app) = ini.ReadString(kAppSection, k.key, "");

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

Status ProfileEditor::SaveApplication() {
    if (app.name.empty()) return Status::Ok();
    if (auto problem = NameProblem(app.name, NameKind::Application))
        return Status::Error(*problem);
    IniFile ini(ApplicationPath(app.name));
    if (Status st = ini.Load(); !st) return st;
    ini.WriteString(kCompanySection, "CONAME", company.name);
    for (const auto& k : kApplicationKeys) ini.WriteString(kAppSection, k.key, k.Get(app));
    if (Status st = ini.Save(); !st) return st;
    std::string unread;
    for (auto [path, text] : Descriptions()) {
        if (IndexOfExact(unreadDescriptions_, path) >= 0)
            unread = path;
        else if (Status st = SaveLinesText(path, *text); !st)
            return st;
    }
    app.companyName = company.name;
    if (!unread.empty())
        return Status::Error(UnableToRead(unread) + ", so it was left as it is and not saved.");
    appSaved = true;
    return Status::Ok();
}

Status ProfileEditor::SaveApplicationKeys(const std::vector<std::string>& keys) {
    if (app.name.empty()) return Status::Error("No application is loaded, so nothing was saved.");
    if (auto problem = NameProblem(app.name, NameKind::Application)) return Status::Error(*problem);
    IniFile ini(ApplicationPath(app.name));
    if (Status st = ini.Load(); !st) return st;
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
    if (Status st = ini.Save(); !st) return st;
    if (std::find(keys.begin(), keys.end(), "CONAME") != keys.end()) app.companyName = company.name;
    if (longDescNamed) {
        // The same lines are not written again: the file keeps its bytes.
        std::vector<std::string> stored;
        const bool same = FileExists(ldsPath) && ReadListFile(ldsPath, stored) && stored == SplitLines(app.longDesc);
        if (!same) return SaveLinesText(ldsPath, app.longDesc);
    }
    return Status::Ok();
}

Status ProfileEditor::SaveAppBtnClick() {
    if (Status st = SaveApplication(); !st) return st;
    if (Status st = SaveCompany(); !st) return st;
    if (hooks_.loadAppSiteList && !(hooks_.hasRows && hooks_.hasRows()))
        return hooks_.loadAppSiteList();
    return Status::Ok();
}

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

std::array<std::pair<std::string, std::string*>, 2> ProfileEditor::Descriptions() {
    return {{{ApplicationPath(app.name, ".lds"), &app.longDesc},
             {ApplicationPath(app.name, ".nts"), &app.notes}}};
}

const std::string& ProfileEditor::longdatep() {
    longDate = LongReleaseDate(app.day, app.month, app.year);
    return longDate;
}

}  // namespace kx
