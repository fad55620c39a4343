// The application site list: for the current application one row per
// installed site, saying whether the next run posts there, as a new listing
// or an update, in which categories, and when it was last posted.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engines/SiteDefinition.h"
#include "sitelist/SiteRow.h"
#include "workspace/Workspace.h"

namespace kx {

// The counts of the check before a run.
struct PostCounts {
    int total = 0;   // sites to post
    int newCount = 0;
    int update = 0;
    int http = 0;
    int ftp = 0;
    int ftpZip = 0;  // FTP with a zip file
    int email = 0;

    bool operator==(const PostCounts&) const = default;
};

inline constexpr const char* kNoSitesToPost = "You do not have any sites set to post!";
inline constexpr const char* kCategoryNeeded =
    "You have a site set to post against that needs a category set. Please set before posting!";

struct [[nodiscard]] CountResult {
    enum class Outcome {
        Proceed,         // go on (with verification: after the user confirms)
        NoSites,         // nothing to post: kNoSitesToPost, show the Sites page
        CategoryNotSet,  // kCategoryNeeded, select `row` on the Sites page
    };
    Outcome outcome = Outcome::Proceed;
    PostCounts counts;
    int row = -1;         // the offending row, or the row to select
    std::string message;  // the message to show, empty for Proceed
    bool Proceed() const { return outcome == Outcome::Proceed; }
};

// "Free"/"All", a blank, "32"/"16"/"16-32".
std::string SiteTypeText(const SiteSettings& s);
// Whether an application of this platform and status may go to a site of
// this Type text.
bool IsCompatible(const std::string& type, const std::string& platform, const std::string& status);
// The order of the rows, the file and the run: names without regard to
// letter case first (accented letters with their base letters, "Éclair"
// between "Apple" and "Zulu"); case decides only between names that are
// otherwise equal, lower case first.
int CompareSiteNames(const std::string& a, const std::string& b);

// A row the run refuses to post until its category is chosen: a category
// list the site uses still stands at "NOT SET!".
bool CategoryNotSet(const SiteRow& row);

class TAppSiteList {
public:
    // Hooks itself into the profiles, so loading an application builds its
    // rows.
    explicit TAppSiteList(TGWide& gw);
    // Takes its hooks out of the profiles, unless another site list's
    // replaced them.
    ~TAppSiteList();
    TAppSiteList(const TAppSiteList&) = delete;
    TAppSiteList& operator=(const TAppSiteList&) = delete;

    std::vector<SiteRow>& Rows() { return rows_; }
    const std::vector<SiteRow>& Rows() const { return rows_; }
    // Index of the first row of a site, or -1; a name in another letter
    // case finds it when no row has exactly that name.
    int FindRow(const std::string& site) const;

    // What the loads since the last call could not read as it stands (a
    // line whose categories cannot be told apart), for the user to be told.
    std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }
    // True while the rows hold edits that are not in the file yet.
    bool SiteListChanged = false;
    // The counts of the last CountSitesToPost.
    PostCounts postCounts;
    // False keeps every file as it is (a dry run): the rows are built and
    // changed in memory only.
    bool WritesFile = true;

    std::string FilePath(const std::string& appName) const;
    // The run's outcome journal beside the list file: one line per site
    // posted since the list was last written whole.
    std::string JournalPath(const std::string& appName) const;

    // Builds the rows of the current application from the installed sites,
    // merges its file, replays the journal of a run that did not end,
    // marks incompatible sites "N", and writes the file when that changed
    // it (or it was not there yet).
    Status LoadAppSiteList();
    // Writes the rows to the application's file; no rows, no write.
    Status SaveAppSiteList(const std::string& appName);
    // Records a row's outcome (submit, last post, post mark) durably in the
    // journal, so it outlives a crash before the list is written whole.
    [[nodiscard]] Status JournalOutcome(const std::string& appName, const SiteRow& row);
    // Reserves the journal's room for one outcome of each of these sites
    // before a run sends anything, so a disk too full to keep them is found
    // first. Error: "Unable to write to" the journal.
    [[nodiscard]] Status ReserveJournal(const std::string& appName, const std::vector<std::string>& sites);
    // Writes the list whole and then drops the journal it now holds. A
    // list that cannot be written keeps the journal for the next load.
    [[nodiscard]] Status FoldJournal(const std::string& appName);
    // The current application may be posted to the row's site.
    bool IsSiteCompatible(const SiteRow& row) const;
    // The same rule on a loaded site definition.
    bool IsSiteCompatible(const SiteSettings& site) const;
    // Counts the rows to post; with `verify` also checks them. With verify
    // and Proceed, the caller still asks the user to confirm.
    CountResult CountSitesToPost(bool verify);

private:
    // The file's lines for the rows.
    std::vector<std::string> FileLines() const;
    // The rows of each site name (a site listed twice has two). A stored
    // name finds the rows of its site without regard to letter case, as it
    // did on Windows, but only rows that have no line of exactly their name:
    // "ALPHA" (a site deleted since) never sets "Alpha", whatever the order
    // of the lines.
    struct RowsBySite {
        std::unordered_map<std::string_view, std::vector<SiteRow*>> exact;
        std::unordered_map<std::string, std::vector<SiteRow*>> folded;
        // Rows a line of exactly their name has set (file or journal).
        std::unordered_set<const SiteRow*> setExactly;
        void Add(SiteRow& row);
        const std::vector<SiteRow*>* Exact(const std::string& site) const;
        const std::vector<SiteRow*>* Folded(const std::string& site) const;
    };
    // Applies the journal's complete lines to the rows; `found` tells
    // whether there was one.
    Status ReplayJournal(const std::string& path, RowsBySite& bySite, bool& found);

    TGWide& gw_;
    std::vector<SiteRow> rows_;
    std::vector<std::string> notices_;
    // Held by the hooks this list gave the profiles: while they hold it,
    // those hooks are still the registered ones.
    std::shared_ptr<const bool> hookToken_ = std::make_shared<const bool>(true);
};

}  // namespace kx
