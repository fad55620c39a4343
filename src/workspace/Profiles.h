// Company and application profiles: the two records, their files, the lists
// that enumerate them, and the editor state the App Info page shows. The
// windows edit these objects field by field, so expansion and the run always
// see what the screen shows, unsaved edits included.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileCase.h"
#include "platform/Names.h"
#include "platform/Status.h"

namespace kx {

class IniFile;

// The folders (in the data directory) that a save of several profile files
// at once keeps its journal and the files it replaces in; the next start
// finishes or undoes a save that such a folder shows half done.
inline constexpr const char* kProfileSaveStagePrefix = ".kx-save.";
inline constexpr const char* kProfileSaveJournalName = "journal";

struct CompanyProfile {
    std::string name;  // CONAME, the company selector's text
    std::string bhsId;  // BHSID (CurrentBhsId)
    std::string contact, title, email, phone, fax, address, city, state, zip, country;
    std::string homePage;      // CURL
    std::string companyEmail;  // CCMAIL

    bool operator==(const CompanyProfile&) const = default;
};

struct ApplicationProfile {
    std::string name;         // NAME, the application selector's text
    std::string companyName;  // CONAME of section COMPANY
    std::string fileName, char8Name, version, day, month, year;
    std::string platform = "Windows 95 and NT";
    std::string distStatus = "Author";  // DSTATUS, "Submitted By"
    std::string size32, instSize32, size16, instSize16, price;
    std::string status = "Shareware";
    std::string eval, expireDate, expireAfter;
    std::string installer = "Install/Uninstall";
    std::string appUrl;
    std::array<std::string, 4> dl32, dl16;
    std::string screenshotUrl, gifUrl, icoUrl;
    std::string localPath, icoPath, gifPath, screenPath, otherPath;
    std::string shortDesc;
    std::string longDesc;  // the ".lds" file
    std::string notes;     // the ".nts" file, notes to the reviewer
    // SPECREQ, the special requirements; "None" until one is typed, and in
    // a profile file without the key.
    std::string specReq = "None";

    bool operator==(const ApplicationProfile&) const = default;
};

// A stored key and the field that holds it, in writing order.
template <typename R>
struct ProfileKey {
    const char* key;
    std::string& (*field)(R&);
    // What a profile file without the key gives the field.
    const char* missing = "";

    const std::string& Get(const R& r) const { return field(const_cast<R&>(r)); }
};
// CONAME first, then the thirteen contact keys.
extern const std::array<ProfileKey<CompanyProfile>, 14> kCompanyKeys;
// The APPINFO keys in writing order (NAME included).
extern const std::array<ProfileKey<ApplicationProfile>, 38> kApplicationKeys;

// The long description by the name a change gives it: the one field of an
// application that is a file of its own rather than a key.
inline constexpr const char* kLongDescriptionKey = "LONGDESC";

// Fixed lists of the four selectors, in list order.
extern const std::array<const char*, 4> kPlatformValues;
extern const std::array<const char*, 6> kStatusValues;
extern const std::array<const char*, 4> kInstallerValues;
extern const std::array<const char*, 4> kSubmittedByValues;

// The long release date: "05-Jan-1999" from day 05, month 1, year 99.
std::string LongReleaseDate(const std::string& day, const std::string& month,
                            const std::string& year);

// The 8-character name rule: a blank, ".", "/", "(" or ")" is refused with
// kChar8Message and the field is emptied; otherwise it is taken in lower case.
inline constexpr const char* kChar8Message = "You can only have alpha-numeric values in this field.";
struct Char8Check {
    bool ok;
    std::string value;  // what the field holds afterwards
};
Char8Check CheckChar8Name(const std::string& text);

// The key filters of the editor fields: a refused key is dropped before it
// reaches the field, some with a beep.
enum class KeyFilter {
    None,
    Digits,    // day, month, year and the four sizes: digits and backspace, else beep
    NoDollar,  // price and the descriptions: "$" dropped silently
    NoBlank,   // URLs and mail addresses: a blank dropped silently
    NoChars,   // the selectors: every character key dropped
};
struct KeyDecision {
    bool accept;
    bool beep;
};
KeyDecision FilterKey(KeyFilter filter, char32_t key);
inline constexpr char32_t kBackspace = 8;

// The editor state of the App Info page and the operations on it.
class ProfileEditor {
public:
    // What the application site list offers to the profiles: rebuild the
    // site list of the application just loaded, and whether it has rows.
    struct SiteListHooks {
        std::function<Status()> loadAppSiteList;
        std::function<bool()> hasRows;
    };

    ProfileEditor(std::string dataDir, std::string companiesDir);
    ~ProfileEditor();

    // Gathers the saves made while it lives into one: they are held in
    // memory (later reads of those files see them) and Commit writes them
    // all or none, so a kill or a failure never leaves some of the files new
    // and the others old. A group that ends without Commit writes nothing
    // and gives the editor back its state from before the group. Groups
    // nest: only the outermost writes, and an inner one that fails makes the
    // outer one fail too.
    class SaveGroup {
    public:
        explicit SaveGroup(ProfileEditor& editor);
        ~SaveGroup();
        SaveGroup(const SaveGroup&) = delete;
        SaveGroup& operator=(const SaveGroup&) = delete;
        [[nodiscard]] Status Commit();

    private:
        ProfileEditor& editor_;
        bool outer_;
        bool done_ = false;
    };

    void SetSiteListHooks(SiteListHooks hooks) { hooks_ = std::move(hooks); }

    // --- lists
    const std::vector<std::string>& Companies() const { return companies_; }
    const std::vector<std::string>& Applications() const { return apps_; }
    int CompanyIndex() const { return companyIndex_; }
    int ApplicationIndex() const { return appIndex_; }
    // Names passed over while reading the lists (they cannot be file names,
    // or would name the program's own files).
    const std::vector<std::string>& PassedOverNames() const { return passedOver_; }

    const std::string& DataDir() const { return dataDir_; }
    const std::string& CompaniesDir() const { return companiesDir_; }
    // The files by the names the program builds, each found without regard
    // to letter case (a workspace copied from Windows), so reads and saves
    // use the file that is there; a file not there yet takes the built name,
    // and so does one whose found file is exactly another listed name's.
    std::string CompanyListPath() const {
        return ResolveCase(companiesDir_, std::string(kCompanyListStem) + ".dat");
    }
    std::string ApplicationListPath() const {
        return ResolveCase(dataDir_, std::string(kApplicationListStem) + ".dat");
    }
    std::string CompanyPath(const std::string& name) const {
        return ResolveCase(companiesDir_, name + ".dat", TakenByOtherListed(companies_, name, ".dat"));
    }
    std::string ApplicationPath(const std::string& name, const char* ext = ".dat") const {
        return ResolveCase(dataDir_, name + ext, TakenByOtherListed(apps_, name, ext));
    }
    std::string AppSiteListPath(const std::string& name) const {
        const std::string suffix = std::string(kSiteListSuffix) + ".dat";
        return ResolveCase(dataDir_, name + suffix, TakenByOtherListed(apps_, name, suffix));
    }
    // The journal of a run's outcomes beside the site list. Not a ".dat"
    // name, so nothing takes it for a list, and not the form of a save's
    // temporary file, so the start-up clean-up leaves it.
    std::string AppSiteJournalPath(const std::string& name) const {
        const std::string suffix = std::string(kSiteListSuffix) + ".journal";
        return ResolveCase(dataDir_, name + suffix, TakenByOtherListed(apps_, name, suffix));
    }

    // Reads "companies.dat" (sorted without regard to case). False when the
    // file does not exist.
    Status LoadCompanyList(bool& existed);
    Status SaveCompanyList();
    // Reads "Applications.dat" in file order. False when it does not exist.
    Status LoadApplicationList(bool& existed);
    Status SaveApplicationList();
    // Replaces the application list (the one-time conversion).
    void SetApplications(std::vector<std::string> names) { apps_ = std::move(names); }

    // --- the records in the editor
    CompanyProfile company;
    ApplicationProfile app;
    std::string currentAppName;  // CurrentAppName
    std::string longDate;        // LongDate, shown in ldatel
    bool companySaved = true;    // CompanySaved
    bool appSaved = true;        // AppSaved
    bool suppressCompanyLoad = false;  // SuppressCompanyLoad

    // --- operations
    Status LoadCompany(const std::string& name);
    Status SaveCompany();
    // Writes only the named "COMPANY" keys (as kCompanyKeys spells them) of
    // the company in the editor; every other line of its file keeps its
    // bytes. Error: a key the company profile lacks, or the file's.
    [[nodiscard]] Status SaveCompanyKeys(const std::vector<std::string>& keys);
    void ClearCompanyFields();
    Status SelectCompany(const std::string& name);
    // Selects a company by list position (the selector's change), -1 none.
    Status SelectCompanyIndex(int index);
    NameResult NewCompany(const std::string& typed);
    // Why NewCompany / NewApplication would refuse the typed name (empty,
    // duplicate, unusable as a file name), without changing anything; a
    // result that is Done when they would take it.
    NameResult CheckNewCompany(const std::string& typed) const;
    NameResult CheckNewApplication(const std::string& typed) const;
    Status DeleteCompany();

    Status LoadApplication(const std::string& name);
    // Selects an application by list position and loads it.
    Status SelectApplicationIndex(int index);
    Status SaveApplication();
    // Writes only the named keys of the application in the editor: "APPINFO"
    // keys as kApplicationKeys spells them, "CONAME" (the company selector's
    // text) and kLongDescriptionKey (the ".lds" file, written only when its
    // lines differ from the file's). Every other line of the profile file,
    // NAME among them, keeps its bytes, and so do the description files not
    // named. For changes made from outside the window, which store what they
    // name and nothing else. Error: a key the application has no field for
    // (NAME is the selector's, not a field), or the file's.
    [[nodiscard]] Status SaveApplicationKeys(const std::vector<std::string>& keys);
    // The Save Application buttons: application, company, and the site list
    // when it has no rows yet.
    Status SaveAppBtnClick();
    void ClearApplicationFields();
    NameResult NewApplication(const std::string& typed);
    Status DeleteApplication();

    // Rebuilds LongDate from the date fields and returns it.
    const std::string& longdatep();

private:
    struct Pending;
    struct State;
    // Every write and read of a profile file goes through these, so a save
    // group sees and holds its own writes. `utf8` is the text of the file.
    Status Store(const std::string& path, const std::string& utf8);
    const std::string* PendingText(const std::string& path) const;
    Status LoadIni(IniFile& ini) const;
    Status StoreIni(const IniFile& ini);
    Status StoreLines(const std::string& path, const std::string& text);
    // The application's profile and description files; `unread` gets a
    // description that could not be read and was left as it is.
    Status WriteApplicationFiles(std::string& unread);
    Status ApplicationWritten(const std::string& unread);

    std::unique_ptr<Pending> pending_;
    std::string dataDir_;
    std::string companiesDir_;
    std::vector<std::string> companies_;
    std::vector<std::string> apps_;
    std::vector<std::string> passedOver_;
    // The description files of the loaded application, and those of them
    // that could not be read (a save must not replace them with nothing).
    std::array<std::pair<std::string, std::string*>, 2> Descriptions();
    std::vector<std::string> unreadDescriptions_;
    ListFileLines companyLines_, appLines_;
    int companyIndex_ = -1;
    int appIndex_ = -1;
    SiteListHooks hooks_;
};

// A multi-line text kept as lines in a file: every line is written with
// CR LF; reading turns lone CR or LF into CR LF.
Status SaveLinesText(const std::string& path, const std::string& text);
Status LoadLinesText(const std::string& path, std::string& text);

}  // namespace kx
