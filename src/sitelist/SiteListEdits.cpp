#include "sitelist/SiteListEdits.h"
#include "engines/SiteBuilderRules.h"
#include "platform/Clock.h"
#include "platform/TextFiles.h"

#include <unordered_map>

namespace kx {

namespace {

// The pointer goes into the list's own vector, so it holds only until rows are added, removed or
// rebuilt. With 3 rows the indexes 0 to 2 give a row, while -1 and 3 give null.
SiteRow* RowAt(TAppSiteList& list, int row) {
    auto& rows = list.Rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(row)];
}

}  // namespace

bool SetPostMark(TAppSiteList& list, int row, bool post) {
    SiteRow* r = RowAt(list, row);
    if (!r) return false;
    // Recounts only: without the check the outcome is always Proceed.
    if (post && !list.IsSiteCompatible(*r)) {
        (void)list.CountSitesToPost(false);
        return true;
    }
    // The mark has to be stored before the recount below, or the counts would still describe the
    // old one.
    r->p = post ? "Y" : "N";
    (void)list.CountSitesToPost(false);
    list.SiteListChanged = true;
    return false;
}

void SetSubmitType(TAppSiteList& list, int row, bool asNew) {
    if (SiteRow* r = RowAt(list, row)) r->submit = asNew ? kSubmitNew : kSubmitUpdate;
}

void ChooseCategory(TAppSiteList& list, int row, int which, const std::string& displayText) {
    SiteRow* r = RowAt(list, row);
    if (!r) return;
    list.SiteListChanged = true;
    if (displayText.empty()) return;
    (which == 1 ? r->category1 : r->category2) = displayText;
}

Status RebuildSiteRows(TAppSiteList& list) {
    if (!list.SiteListChanged) return list.LoadAppSiteList();
    const std::vector<SiteRow> pending = list.Rows();
    if (Status st = list.LoadAppSiteList(); !st) {
        list.Rows() = pending;
        (void)list.CountSitesToPost(false);  // refreshes postCounts only
        return st;
    }
    // A site listed twice has two rows: the n-th takes the n-th edit.
    std::unordered_map<std::string, std::vector<const SiteRow*>> edits;
    for (const auto& row : pending) edits[row.site].push_back(&row);
    std::unordered_map<std::string, std::size_t> used;
    for (auto& row : list.Rows()) {
        const auto found = edits.find(row.site);
        if (found == edits.end()) continue;
        std::size_t& n = used[row.site];
        if (n >= found->second.size()) continue;
        const SiteRow& edited = *found->second[n++];
        row.submit = edited.submit;
        row.lastPost = edited.lastPost;
        // A category the site no longer uses stays "N/A"; a new one "NOT SET!".
        if (row.category1 != kCategoryNotApplicable && edited.category1 != kCategoryNotApplicable)
            row.category1 = edited.category1;
        if (row.category2 != kCategoryNotApplicable && edited.category2 != kCategoryNotApplicable)
            row.category2 = edited.category2;
        row.p = list.IsSiteCompatible(row) ? edited.p : "N";
    }
    list.SiteListChanged = true;
    (void)list.CountSitesToPost(false);  // refreshes postCounts only
    return Status::Ok();
}

std::string AllChangeQuestion(AllChange change) {
    const char* what = "";
    switch (change) {
        case AllChange::New: what = "New"; break;
        case AllChange::Update: what = "Update"; break;
        case AllChange::Post: what = "Post"; break;
        case AllChange::NoPost: what = "No Post"; break;
    }
    return std::string("Sure you want to change all to \"") + what + "\"?";
}

void ApplyAllChange(TAppSiteList& list, AllChange change) {
    for (auto& r : list.Rows()) {
        switch (change) {
            case AllChange::New: r.submit = kSubmitNew; break;
            case AllChange::Update: r.submit = kSubmitUpdate; break;
            case AllChange::Post:
                // An incompatible row keeps whatever mark it had; it is not turned to "N" here.
                if (list.IsSiteCompatible(r)) r.p = "Y";
                break;
            case AllChange::NoPost: r.p = "N"; break;
        }
    }
    // A recount only: without the check the outcome is always Proceed.
    if (change == AllChange::Post || change == AllChange::NoPost) (void)list.CountSitesToPost(false);
    list.SiteListChanged = true;
}

// Each caption names the state its toggle would bring, so the tests must stay the same as those in
// TogglePostMark, ToggleSubmitType and ToggleLastPostDate. A mark other than "Y", a blank one
// included, offers YES.
PopupCaptions ContextMenuCaptions(const SiteRow& row) {
    return {
        row.p != "Y" ? "Set Post To YES" : "Set Post To NO",
        row.submit != kSubmitNew ? "Set as Post NEW" : "Set as Post UPDATE",
        row.lastPost != kLastPostUnknown ? "Set Last Post Date To Unknown"
                                         : "Set Last Post Date To NOW",
    };
}

bool TogglePostMark(TAppSiteList& list, int row) {
    SiteRow* r = RowAt(list, row);
    if (!r) return false;
    const bool refused = SetPostMark(list, row, r->p != "Y");
    // The menu item is an edit even when the mark was refused.
    list.SiteListChanged = true;
    return refused;
}

void ToggleSubmitType(TAppSiteList& list, int row) {
    SiteRow* r = RowAt(list, row);
    if (!r) return;
    SetSubmitType(list, row, r->submit != kSubmitNew);
    list.SiteListChanged = true;
}

void ToggleLastPostDate(TAppSiteList& list, int row) {
    SiteRow* r = RowAt(list, row);
    if (!r) return;
    r->lastPost =
        r->lastPost != kLastPostUnknown ? std::string(kLastPostUnknown) : TodayShortDate();
    list.SiteListChanged = true;
}

std::string TodayShortDate() {
    const Clock& clock = TheClock();
    return clock.FormatShortDate(clock.Now());
}

// With 3 rows, Down from 2 gives 0 and Up from 0 gives 2. An index past the end is returned as it
// came, just like a negative one.
int StepRow(int current, int count, RowStep step) {
    if (count <= 0) return -1;
    if (current < 0 || current >= count) return current;
    if (step == RowStep::Up) return current == 0 ? count - 1 : current - 1;
    return current == count - 1 ? 0 : current + 1;
}

// Each early return hands back the default choices, which are disabled, without entries and with
// selection -1.
CategoryChoices CategoryChoicesOf(const TEngBuild& engines, const SiteRow& row, int which) {
    CategoryChoices choices;
    const std::string& current = which == 1 ? row.category1 : row.category2;
    if (current == kCategoryNotApplicable) return choices;
    const std::string path = engines.CategoryPath(row.site, which);
    if (!FileExists(path)) return choices;
    std::vector<std::string> lines;
    if (!ReadListFile(path, lines)) return choices;
    for (const auto& line : lines) choices.entries.push_back(CategoryDisplayText(line));
    for (std::size_t i = 0; i < choices.entries.size(); ++i)
        if (choices.entries[i] == current) {
            choices.selected = static_cast<int>(i);
            break;
        }
    // "NOT SET!" or a stored text the file no longer has shows the first.
    if (choices.selected < 0 && !choices.entries.empty()) choices.selected = 0;
    // A file that could be read but has no lines still enables the selector, with no entries and
    // selection -1.
    choices.enabled = true;
    return choices;
}

std::string SiteWebUrl(const TEngBuild& engines, const std::string& site) {
    if (!FileExists(engines.SettingsPath(site))) return {};
    return engines.ReadSettingsOf(site).sitesWebUrl;
}

std::vector<std::string> MarkedSiteWarnings(const TAppSiteList& list, const TEngBuild& engines) {
    // Stored passwords are not needed here, so none is revealed.
    TEngBuild reader(engines.SitesDir(), engines.CategoriesDir());
    std::vector<std::string> out;
    for (const SiteRow& row : list.Rows()) {
        if (row.p != "Y" || !list.IsSiteCompatible(row)) continue;
        // LoadSite replaces the reader's current site, so the warning below must be taken before
        // the next row is loaded.
        if (!reader.LoadSite(row.site)) continue;
        if (auto warning = AddedTextFileWarning(reader.Current())) out.push_back(std::move(*warning));
    }
    return out;
}

}  // namespace kx
