/*
 * Decides whether a name can serve as a file name stem, and sorts and searches lists of names. The
 * checks return a message for a refused name and nothing for a usable one; the check by kind runs
 * the general one first, and RefuseUnusableName wraps the message as an error box. ListFileLines
 * splits a list file with the same check: Read remembers the refused lines, and Write merges them
 * back among the names it is given. The index functions at the end return -1 when nothing matches.
 */
#include "platform/Names.h"

#include <algorithm>

#include "platform/TextHelpers.h"

namespace kx {

// An empty name has no problem here; callers that mind must test for it themselves.
std::optional<std::string> NameProblem(std::string_view name) {
    if (name == "." || name == "..")
        return "The name \"" + std::string(name) + "\" cannot be used: it names a directory.";
    // The bytes are taken as unsigned: with a signed char, the bytes of a UTF-8 character such as
    // "é" would be negative and pass for control characters.
    for (unsigned char c : name) {
        if (c == '/')
            return "The name \"" + std::string(name) +
                   "\" cannot be used: a name may not contain \"/\".";
        if (c < 0x20 || c == 0x7F)
            return "The name cannot be used: a name may not contain control characters.";
    }
    return std::nullopt;
}

namespace {
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The stems are ASCII, so a byte-wise cut is a character-wise one.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    // The size test must come first, since the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && EqualsFoldCase(text.substr(text.size() - end.size()), end);
}
}  // namespace

std::optional<std::string> NameProblem(std::string_view name, NameKind kind) {
    if (auto problem = NameProblem(name)) return problem;
    if (name.find(kListSeparator) != std::string_view::npos)
        return "The name " + Quoted(name) + " cannot be used: a name may not contain \"" +
               kListSeparator + "\", the separator of the site list and report list files.";
    switch (kind) {
        case NameKind::Site: break;
        case NameKind::Company:
            if (EqualsFoldCase(name, kCompanyListStem))
                return "The name " + Quoted(name) +
                       " cannot be used: the company list is kept in the file of that name.";
            break;
        case NameKind::Application:
            if (EqualsFoldCase(name, kApplicationListStem))
                return "The name " + Quoted(name) +
                       " cannot be used: the application list is kept in the file of that name.";
            if (EndsWithNoCase(name, kSiteListSuffix))
                return "The name " + Quoted(name) + " cannot be used: an application name may not end in " +
                       Quoted(kSiteListSuffix) + ", the ending of the site list files.";
            break;
    }
    return std::nullopt;
}

std::optional<std::string> SiteListClash(std::string_view name,
                                         const std::vector<std::string>& listed) {
    // For a new application "Acme" this looks for "Acme_SITES"; a listed "acme_sites" clashes too,
    // because the search ignores letter case.
    const std::string siteList = std::string(name) + kSiteListSuffix;
    int i = IndexOfFoldCase(listed, siteList);
    if (i < 0) return std::nullopt;
    return "The name " + Quoted(name) +
           " cannot be used: its site list would share the file of the application " +
           Quoted(listed[static_cast<std::size_t>(i)]) + ".";
}

std::optional<NameResult> RefuseUnusableName(std::string_view name) {
    return RefuseUnusableName(name, NameKind::Site);
}

std::optional<NameResult> RefuseUnusableName(std::string_view name, NameKind kind) {
    auto problem = NameProblem(name, kind);
    if (!problem) return std::nullopt;
    return NameResult{NameOutcome::Invalid, kInvalidNameTitle, *problem};
}

std::vector<std::string> ListFileLines::Read(std::vector<std::string> lines, NameKind kind,
                                             std::vector<std::string>* passedOver) {
    kept_.clear();
    std::vector<std::string> names;
    names.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsUsableName(lines[i], kind)) {
            names.push_back(std::move(lines[i]));
            continue;
        }
        // The copy for the caller has to be taken before the next statement moves the line away.
        if (passedOver) passedOver->push_back(lines[i]);
        // The number counts from 0 over all lines of the file, usable or not, so kept_ is in
        // ascending order, which Write relies on.
        kept_.emplace_back(i, std::move(lines[i]));
    }
    return names;
}

std::vector<std::string> ListFileLines::Kept() const {
    std::vector<std::string> lines;
    lines.reserve(kept_.size());
    for (const auto& k : kept_) lines.push_back(k.second);
    return lines;
}

std::vector<std::string> ListFileLines::Write(const std::vector<std::string>& names) const {
    std::vector<std::string> lines;
    lines.reserve(names.size() + kept_.size());
    // A kept line goes out as soon as the output has reached its old number. With "A", a refused
    // line and "B" read, the refused line has number 1: it waits while the output is empty,
    // follows "A" once one line is out, and "B" comes after it.
    auto kept = kept_.begin();
    for (const auto& name : names) {
        while (kept != kept_.end() && kept->first <= lines.size()) lines.push_back((kept++)->second);
        lines.push_back(name);
    }
    // Kept lines numbered beyond the end of a shortened list still go out here, so none is lost.
    for (; kept != kept_.end(); ++kept) lines.push_back(kept->second);
    return lines;
}

std::string PassedOverNotice(std::string_view line) {
    std::string shown;
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "\\x";
            // The two hexadecimal digits are the high and low four bits: a tab, byte 9, shows as
            // \x09.
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::optional<std::string> problem;
    // The kind of list is not known here, so the kinds are tried in turn and the first problem
    // found gives the reason: "companies" passes as a site and is refused as a company.
    for (NameKind kind : {NameKind::Site, NameKind::Company, NameKind::Application})
        if (!problem) problem = NameProblem(line, kind);
    // Only the reason, after the last ": " (no reason holds one), since
    // the problem quotes the name raw.
    const std::string why =
        problem ? problem->substr(problem->rfind(": ") + 2) : "it cannot be used as a name.";
    return "passed over the listed name \"" + shown + "\": " + why + " (the line stays in the list file)";
}

namespace {
bool LessNoCase(const std::string& a, const std::string& b) { return CompareFoldCase(a, b) < 0; }
}  // namespace

void SortNoCase(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), LessNoCase);
}

// The list must already be in the order of SortNoCase, as the place is found by binary search.
// Inserting "acme" into "Acme", "Beta" returns 1, the index of the new entry.
std::size_t InsertSortedNoCase(std::vector<std::string>& names, const std::string& name) {
    // The place is counted before the insert, which may move the entries.
    const auto at = static_cast<std::size_t>(std::upper_bound(names.begin(), names.end(), name, LessNoCase) -
                                             names.begin());
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), name);
    return at;
}

int IndexOfExact(const std::vector<std::string>& names, std::string_view name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

int IndexOfFoldCase(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (EqualsFoldCase(names[i], name)) return static_cast<int>(i);
    return -1;
}

// The exact search has to run first: in "Acme", "acme" the name "acme" gives 1, where the search
// without letter case would stop at 0.
int IndexOfName(const std::vector<std::string>& names, std::string_view name) {
    const int exact = IndexOfExact(names, name);
    return exact >= 0 ? exact : IndexOfFoldCase(names, name);
}

int IndexOfNoCase(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (EqualsNoCase(names[i], name)) return static_cast<int>(i);
    return -1;
}

// Later duplicates and entries differing in letter case stay, and the rest keep their order.
bool RemoveFirstExact(std::vector<std::string>& names, std::string_view name) {
    int i = IndexOfExact(names, name);
    if (i < 0) return false;
    names.erase(names.begin() + i);
    return true;
}

}  // namespace kx
