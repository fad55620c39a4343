// The edits of the Sites page on the application site list: the post mark
// with its compatibility refusal, the submit type, the categories, the
// changes of all rows at once, the context menu's toggles and captions, the
// moves of the selection and what the page shows for a row.
#pragma once

#include <string>
#include <vector>

#include "engines/EngineBuilder.h"
#include "sitelist/AppSiteList.h"
#include "sitelist/SiteRow.h"

namespace kx {

inline constexpr const char* kCannotPostIncompatible =
    "Cannot change post to yes. Applications \"Platform\" or \"Status\" is not compatable with "
    "engines settings!";
inline constexpr const char* kNoUrlDefined = "No URL defined for this site!";

inline constexpr const char* kSubmitNew = "New";
inline constexpr const char* kSubmitUpdate = "Update";

// Every function below that takes a row index does nothing (and refuses
// nothing) for an index that names no row.

// The post mark: "Y" when `post`, else "N", then the count. An incompatible
// site never gets "Y": then nothing changes and the result is true (the
// refusal, kCannotPostIncompatible). Marks the list changed unless refused.
bool SetPostMark(TAppSiteList& list, int row, bool post);

// The submit radio buttons: "New" or "Update". Does not mark the list
// changed, so a look at a row never asks to be saved.
void SetSubmitType(TAppSiteList& list, int row, bool asNew);

// An entry chosen in the category selector `which` (1 or 2): marks the list
// changed and, when the text is not empty, stores it as the row's category.
void ChooseCategory(TAppSiteList& list, int row, int which, const std::string& displayText);

// The four buttons that change every row.
enum class AllChange { New, Update, Post, NoPost };
// "Sure you want to change all to "New"?" and the like.
std::string AllChangeQuestion(AllChange change);
// Applies a change to every row (Post passes incompatible sites over),
// counts again and marks the list changed.
void ApplyAllChange(TAppSiteList& list, AllChange change);

// After a site definition was saved or deleted: the rows are built again
// from the installed sites, so a deleted site is neither shown nor posted
// to and a changed one shows its new settings. Row edits not yet stored
// are kept on the rows of the sites that remain (the list stays marked
// changed); a build that fails leaves the rows as they were.
[[nodiscard]] Status RebuildSiteRows(TAppSiteList& list);

// The three changing captions of the grid's context menu.
struct PopupCaptions {
    std::string toPost;          // SG_PopUp_ToPost
    std::string asPost;          // SG_PopUp_AsPost
    std::string changePostDate;  // SG_PopUp_ChangePostDate

    bool operator==(const PopupCaptions&) const = default;
};
PopupCaptions ContextMenuCaptions(const SiteRow& row);

// The context menu's toggles; each marks the list changed. The post mark
// goes through SetPostMark and returns its refusal.
bool TogglePostMark(TAppSiteList& list, int row);
void ToggleSubmitType(TAppSiteList& list, int row);
// "Unknown" becomes today's short date, any other date "Unknown".
void ToggleLastPostDate(TAppSiteList& list, int row);
// Today in the user's short date format, from the program's clock.
std::string TodayShortDate();

// The arrow buttons: the row to select after `current` among `count` rows,
// wrapping at both ends; -1 without rows, `current` while none is selected.
enum class RowStep { Up, Down };
int StepRow(int current, int count, RowStep step);

// What a category selector shows for a row: the display texts of the
// site's category file in file order and the entry to select (the first
// equal to the row's category, else the first). Disabled, without entries,
// when the row says "N/A" or the file is missing or unreadable.
struct CategoryChoices {
    std::vector<std::string> entries;
    int selected = -1;
    bool enabled = false;

    bool operator==(const CategoryChoices&) const = default;
};
CategoryChoices CategoryChoicesOf(const TEngBuild& engines, const SiteRow& row, int which);

// SITES_WEB_URL of the site's settings file; empty when there is no file.
std::string SiteWebUrl(const TEngBuild& engines, const std::string& site);

// The warnings about the sites the next run posts to (marked and compatible),
// in the site list's order: an added text file that cannot go out. Each site
// is read by a reader of its own, so the site builder's current site stays
// as it is; a site that cannot be read is left to the run to report.
std::vector<std::string> MarkedSiteWarnings(const TAppSiteList& list, const TEngBuild& engines);

}  // namespace kx
