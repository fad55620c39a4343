// Names typed by the user (companies, applications, sites) are the stems of
// file names, so a name must not be able to reach outside its directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

// Why a name cannot serve as a file name stem, or nothing when it can.
// Refused: "/", NUL or another control character anywhere, and the names
// "." and "..".
std::optional<std::string> NameProblem(std::string_view name);
inline bool IsUsableName(std::string_view name) { return !NameProblem(name); }

// What a name names. Each kind keeps its files in a directory of its own,
// beside the program's own files there.
enum class NameKind { Site, Company, Application };

// The program's own files beside the profiles: the company list
// "companies.dat" (company directory), the application list
// "Applications.dat" and each application's site list, the application's
// name followed by "_SITES.dat" (data directory).
inline constexpr const char* kCompanyListStem = "companies";
inline constexpr const char* kApplicationListStem = "Applications";
inline constexpr const char* kSiteListSuffix = "_SITES";

// The separator of the two-column list files (an application's site list,
// the report list): a name holding it would break its line there.
inline constexpr const char* kListSeparator = "\xC2\xB1";  // "±", byte 0xB1 on disk

// NameProblem, and also a name holding the list separator "±", and a name
// whose file would be one of the program's own files above, without regard
// to letter case: a company "companies", an application "Applications", an
// application ending in "_SITES" (it would share the site list file of
// another application).
std::optional<std::string> NameProblem(std::string_view name, NameKind kind);
inline bool IsUsableName(std::string_view name, NameKind kind) { return !NameProblem(name, kind); }
// The other side of the "_SITES" rule, for a new application: the problem
// when its site list file is the profile of an application in `listed`.
std::optional<std::string> SiteListClash(std::string_view name,
                                         const std::vector<std::string>& listed);

// The outcome of creating something under a name the user typed.
enum class NameOutcome {
    Done,       // created
    Empty,      // nothing left of the name: nothing created, nothing to say
    Duplicate,  // the list holds the name already: error box, ask again
    Invalid,    // the name cannot be a file name stem: error box, ask again
    Failed,     // a file could not be written: `text` names it
};

struct [[nodiscard]] NameResult {
    NameOutcome outcome = NameOutcome::Done;
    // The error box: first line, second line (empty for Done and Empty).
    std::string title;
    std::string text;

    bool Done() const { return outcome == NameOutcome::Done; }
    // Duplicate and invalid names send the user back to the name dialog.
    bool AskAgain() const {
        return outcome == NameOutcome::Duplicate || outcome == NameOutcome::Invalid;
    }
};

inline constexpr const char* kInvalidNameTitle = "INVALID NAME";
// The result for a name NameProblem refuses, or nothing.
std::optional<NameResult> RefuseUnusableName(std::string_view name);
std::optional<NameResult> RefuseUnusableName(std::string_view name, NameKind kind);

// The lines of a list file that hold no usable name. The program passes
// them over but keeps them, so that saving the list writes them back where
// they stood instead of dropping them.
class ListFileLines {
public:
    // The names of `kind` usable among the lines read from a list file, in
    // file order; the other lines are kept (and appended to `passedOver`).
    std::vector<std::string> Read(std::vector<std::string> lines, NameKind kind,
                                  std::vector<std::string>* passedOver);
    // The lines to write for `names`: each kept line at its old line number,
    // or after the last name when the list has become shorter.
    std::vector<std::string> Write(const std::vector<std::string>& names) const;
    void Clear() { kept_.clear(); }
    // The kept lines, in file order.
    std::vector<std::string> Kept() const;

private:
    std::vector<std::pair<std::size_t, std::string>> kept_;  // line number, text
};

// What to tell the user about a line of a list file passed over because it
// holds no usable name (its control characters shown as \xNN).
std::string PassedOverNotice(std::string_view line);

// Sorting and inserting without regard to letter case, in the order of
// CompareFoldCase (platform/TextHelpers.h); names alike keep their order,
// and a new name goes after the names alike.
void SortNoCase(std::vector<std::string>& names);
std::size_t InsertSortedNoCase(std::vector<std::string>& names, const std::string& name);

// Index of the first entry exactly equal to `name`, or -1.
int IndexOfExact(const std::vector<std::string>& names, std::string_view name);
// Index of the first entry alike `name` without regard to letter case (the
// folding of file names), or -1.
int IndexOfFoldCase(const std::vector<std::string>& names, std::string_view name);
// The entry a name stands for: the first exactly equal to it, else the
// first alike it; -1 for none. A list may hold "Acme" and "acme" side by
// side, and each finds itself.
int IndexOfName(const std::vector<std::string>& names, std::string_view name);
// Index of the first entry equal to `name` without regard to ASCII letter
// case, or -1 (the one-time conversion of application lists keeps this rule).
int IndexOfNoCase(const std::vector<std::string>& names, std::string_view name);
// Removes the first exact match; true when there was one.
bool RemoveFirstExact(std::vector<std::string>& names, std::string_view name);

}  // namespace kx
