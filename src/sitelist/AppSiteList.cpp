#include "sitelist/AppSiteList.h"
#include "platform/FileCase.h"
#include "platform/Names.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kx {

namespace {

constexpr const char* kFieldSeparator = kListSeparator;

const char* YesNo(bool b) { return b ? "Y" : "N"; }

// The pieces of a line between separators (one piece for a line without).
std::vector<std::string> SplitOn(const std::string& line, std::string_view sep) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = line.find(sep, start);
        if (pos == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, pos - start));
        start = pos + sep.size();
    }
}

// A stored line: site, submit, category 1, category 2, last post and post
// mark. A short line reads as having the missing fields empty. A name never
// holds the separator, but a category's display text may: then the site and
// Submit come first and Last Post and P last, whatever stands between.
struct StoredLine {
    std::vector<std::string> f;
    bool split = false;    // more than six pieces: the categories were told apart
    bool unclear = false;  // ... and could not be: the row keeps its own
};

StoredLine ReadStoredLine(const std::string& line) {
    std::vector<std::string> pieces = SplitOn(line, kFieldSeparator);
    if (pieces.size() <= 6) {
        pieces.resize(6);
        return {std::move(pieces), false, false};
    }
    const std::size_t n = pieces.size();
    StoredLine out{{pieces[0], pieces[1], "", "", pieces[n - 2], pieces[n - 1]}, true, false};
    const auto join = [&](std::size_t from, std::size_t to) {
        std::string text = pieces[from];
        for (std::size_t i = from + 1; i < to; ++i) text += kFieldSeparator + pieces[i];
        return text;
    };
    // A category not used or not chosen is one of the two marks, so a mark
    // at either end tells where the other category's text lies.
    const auto isMark = [](const std::string& v) { return v == kCategoryNotApplicable || v == kCategoryNotSet; };
    if (isMark(pieces[2])) {
        out.f[2] = pieces[2];
        out.f[3] = join(3, n - 2);
    } else if (isMark(pieces[n - 3])) {
        out.f[2] = join(2, n - 3);
        out.f[3] = pieces[n - 3];
    } else {
        out.unclear = true;
    }
    return out;
}

// A journal line: site, submit, last post and post mark, separated by tabs
// (no name or value holds a control character), UTF-8, ended by "\n".
constexpr std::string_view kJournalSeparator = "\t";
constexpr std::size_t kJournalFields = 4;

std::vector<std::string> SplitJournalLine(const std::string& line) {
    return SplitOn(line, kJournalSeparator);
}

// A journal line whose values the list file can hold: four fields, a site,
// well-formed UTF-8 (as written), and neither a line break nor the list
// file's separator in any of them.
bool IsWholeJournalLine(const std::string& line) {
    return SplitJournalLine(line).size() == kJournalFields && !line.starts_with(kJournalSeparator) &&
           IsWellFormedUtf8(line) && line.find_first_of("\r\n") == std::string::npos &&
           line.find(kFieldSeparator) == std::string::npos;
}

// What a user needs to go on past a damaged journal: the sites whose
// outcomes it holds, and what each way out costs.
std::string DamagedJournalAdvice(const std::vector<std::vector<std::string>>& entries, std::size_t line,
                                 std::size_t damaged) {
    constexpr std::size_t kNamed = 10;
    std::vector<std::string> sites;
    for (const auto& f : entries)
        if (std::find(sites.begin(), sites.end(), f[0]) == sites.end()) sites.push_back(f[0]);
    std::string recorded;
    for (std::size_t i = 0; i < sites.size() && i < kNamed; ++i) recorded += (i ? ", " : "") + sites[i];
    if (sites.size() > kNamed) recorded += " and " + std::to_string(sites.size() - kNamed) + " more";
    const std::string what = sites.empty()
                                 ? "Its readable lines record no site's outcome."
                                 : "It records the outcomes of an interrupted run for " + recorded + ".";
    const std::string others =
        damaged > 2 ? " and the " + std::to_string(damaged - 1) + " damaged lines after it"
                    : damaged == 2 ? std::string(" and the damaged line after it") : std::string();
    const std::string cost = sites.empty() ? "." : "; moving it away loses those outcomes (the sites "
                                                   "keep their state from before that run, and may be posted again).";
    return what + " To go on, mend or delete line " + std::to_string(line) + others +
           " in a text editor, or move the file away" + cost;
}

}  // namespace

std::string SiteTypeText(const SiteSettings& s) {
    std::string type = s.siteType == SiteType::FreewareOnly ? "Free" : "All";
    switch (s.siteSystem) {
        case SiteSystem::Only32Bit: return type + " 32";
        case SiteSystem::Only16Bit: return type + " 16";
        default: return type + " 16-32";
    }
}

bool IsCompatible(const std::string& type, const std::string& platform, const std::string& status) {
    auto blank = type.find(' ');
    std::string siteType = type.substr(0, blank);
    std::string system = blank == std::string::npos ? "" : type.substr(blank + 1);
    if (system != "16-32") {
        if (platform == "Windows 3.1" && system == "32") return false;
        if (platform != "Windows 3.1" && system == "16") return false;
    }
    if (siteType == "Free" && status != "Freeware" && status != "Public Domain") return false;
    return true;
}

int CompareSiteNames(const std::string& a, const std::string& b) { return CompareNames(a, b); }

TAppSiteList::TAppSiteList(TGWide& gw) : gw_(gw) {
    gw_.Profiles().SetSiteListHooks({[this, token = hookToken_] { return LoadAppSiteList(); },
                                     [this, token = hookToken_] { return !rows_.empty(); }});
}

TAppSiteList::~TAppSiteList() {
    // The profiles outlive this list; hooks left there would call into it.
    if (hookToken_.use_count() > 1) gw_.Profiles().SetSiteListHooks({});
}

int TAppSiteList::FindRow(const std::string& site) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].site == site) return static_cast<int>(i);
    const std::string fold = FoldCase(site);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (FoldCase(rows_[i].site) == fold) return static_cast<int>(i);
    return -1;
}

void TAppSiteList::RowsBySite::Add(SiteRow& row) {
    exact[row.site].push_back(&row);
    folded[FoldCase(row.site)].push_back(&row);
}

const std::vector<SiteRow*>* TAppSiteList::RowsBySite::Exact(const std::string& site) const {
    auto it = exact.find(site);
    return it == exact.end() ? nullptr : &it->second;
}

const std::vector<SiteRow*>* TAppSiteList::RowsBySite::Folded(const std::string& site) const {
    auto it = folded.find(FoldCase(site));
    return it == folded.end() ? nullptr : &it->second;
}

std::string TAppSiteList::FilePath(const std::string& appName) const {
    return gw_.Profiles().AppSiteListPath(appName);
}

std::string TAppSiteList::JournalPath(const std::string& appName) const {
    return gw_.Profiles().AppSiteJournalPath(appName);
}

Status TAppSiteList::ReplayJournal(const std::string& path, RowsBySite& bySite, bool& found) {
    // Anything standing at the path counts: a journal that is not a plain
    // readable file is reported, never passed over.
    std::error_code ec;
    found = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
    if (!found) return Status::Ok();
    std::string bytes;
    if (Status st = ReadFileBytes(path, bytes); !st)
        return Status::Error("The run journal " + path + " cannot be read; it is kept (" + st.message + ").");
    // Only lines with their line end were written whole; a last line
    // without one was cut short by the crash, and its site was not recorded.
    std::vector<std::vector<std::string>> entries;  // site, submit, last post, mark
    std::size_t start = 0, lineNo = 0, firstDamaged = 0, damaged = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        ++lineNo;
        const std::string line = bytes.substr(start, end - start);
        if (!IsWholeJournalLine(line)) {
            if (damaged++ == 0) firstDamaged = lineNo;
            continue;
        }
        entries.push_back(SplitJournalLine(line));
    }
    if (firstDamaged != 0)
        return Status::Error("The run journal " + path + " is damaged at line " + std::to_string(firstDamaged) +
                             "; it is kept. " + DamagedJournalAdvice(entries, firstDamaged, damaged));
    // The values are set, not counted, so replaying twice changes nothing.
    // Lines of exactly a row's name first; a line only alike a row's name
    // then sets it only when no line of the file or the journal was its own.
    const auto set = [](SiteRow& row, const std::vector<std::string>& f) {
        row.submit = f[1];
        row.lastPost = f[2];
        // As in the list file: a damaged mark is "N", never a row the run
        // would post but the check before it would not count.
        row.p = f[3] == "Y" ? "Y" : "N";
    };
    for (const auto& f : entries)
        if (const auto* rows = bySite.Exact(f[0]))
            for (SiteRow* row : *rows) {
                set(*row, f);
                bySite.setExactly.insert(row);
            }
    for (const auto& f : entries) {
        const auto* rows = bySite.Exact(f[0]) ? nullptr : bySite.Folded(f[0]);
        if (!rows) continue;
        for (SiteRow* row : *rows)
            if (!bySite.setExactly.count(row)) set(*row, f);
    }
    return Status::Ok();
}

Status TAppSiteList::LoadAppSiteList() {
    rows_.clear();
    const auto& engines = gw_.Engines();
    for (const auto& name : engines.AllSites()) {
        const std::optional<SiteSettings> read = engines.ReadListSettingsOf(name);
        if (!read) continue;  // no settings file
        const SiteSettings& s = *read;
        rows_.push_back(SiteRow{
            name, SiteTypeText(s), "New", s.useCat1 ? kCategoryNotSet : kCategoryNotApplicable,
            s.useCat2 ? kCategoryNotSet : kCategoryNotApplicable, YesNo(s.useHttpPost),
            YesNo(s.useFtpUpload), YesNo(s.useZipFile), YesNo(s.useEmail), kLastPostUnknown, "Y"});
    }
    std::stable_sort(rows_.begin(), rows_.end(), [](const SiteRow& a, const SiteRow& b) {
        return CompareSiteNames(a.site, b.site) < 0;
    });

    const std::string appName = gw_.Profiles().app.name;
    const std::string path = FilePath(appName);
    const bool fileThere = !appName.empty() && FileExists(path);
    // A site listed twice has two rows, and a stored line sets both.
    RowsBySite bySite;
    for (auto& row : rows_) bySite.Add(row);
    std::string onDisk;  // the file's bytes, to tell whether it needs writing
    if (fileThere) {
        if (Status st = ReadFileBytes(path, onDisk); !st) return st;
        std::vector<StoredLine> stored;
        for (const auto& line : SplitLines(DecodeText(onDisk))) stored.push_back(ReadStoredLine(line));
        const auto set = [&](SiteRow& row, const StoredLine& line) {
            const auto& f = line.f;
            row.submit = f[1];
            if (line.unclear) {
                notices_.push_back("The categories stored for " + row.site + " in " + path +
                                  " cannot be told apart (one holds \"" + kFieldSeparator +
                                  "\"): choose them again on the Sites page.");
            } else {
                if (row.category1 != kCategoryNotApplicable && f[2] != kCategoryNotApplicable)
                    row.category1 = f[2];
                if (row.category2 != kCategoryNotApplicable && f[3] != kCategoryNotApplicable)
                    row.category2 = f[3];
            }
            row.lastPost = f[4];
            // A damaged post mark reads as "N", so what the check before
            // a run counts is exactly what the run posts.
            row.p = f[5] == "Y" ? "Y" : "N";
        };
        // Each row takes the lines of the best kind there is for it, the
        // last of them: its own name with six fields, its own name with
        // more (a category holding the separator, or a line of an older
        // name that held it), then the same for a name only alike its own.
        std::unordered_set<const SiteRow*> taken;
        for (int kind = 0; kind < 4; ++kind) {
            const bool alike = kind >= 2, split = kind % 2 == 1;
            std::vector<const SiteRow*> setNow;
            for (const auto& line : stored) {
                if (line.split != split) continue;
                const auto* exact = bySite.Exact(line.f[0]);
                const auto* rows = alike ? (exact ? nullptr : bySite.Folded(line.f[0])) : exact;
                if (!rows) continue;
                for (SiteRow* row : *rows) {
                    if (taken.count(row)) continue;
                    set(*row, line);
                    setNow.push_back(row);
                    if (!alike) bySite.setExactly.insert(row);
                }
            }
            taken.insert(setNow.begin(), setNow.end());
        }
    }
    // A run that did not end left the outcomes it recorded in its journal.
    bool journalThere = false;
    const std::string journal = appName.empty() ? std::string() : JournalPath(appName);
    if (!appName.empty())
        if (Status st = ReplayJournal(journal, bySite, journalThere); !st) return st;
    for (auto& row : rows_)
        if (!IsSiteCompatible(row)) row.p = "N";

    // Written only when the build changed it: a new or gone site, a damaged
    // mark, a replayed journal... An unchanged list is left alone.
    if (!appName.empty() && (!fileThere || EncodeText(JoinLinesCrLf(FileLines())) != onDisk)) {
        if (Status st = SaveAppSiteList(appName); !st) return st;
    } else if (!rows_.empty() && WritesFile) {
        SiteListChanged = false;  // what a save would have said
    }
    // The journal is folded in once the list holds it (never for a dry run's
    // list, which keeps every file as it is, nor while no site is installed
    // to take its lines).
    if (journalThere && WritesFile && !rows_.empty() && !RemoveFile(journal))
        return Status::Error("Unable to delete " + journal);
    // Without the check the outcome is always Proceed; only the counts matter.
    (void)CountSitesToPost(false);
    return Status::Ok();
}

std::vector<std::string> TAppSiteList::FileLines() const {
    std::vector<std::string> lines;
    lines.reserve(rows_.size());
    for (const auto& r : rows_) {
        std::string line = r.site;
        for (const std::string* field : {&r.submit, &r.category1, &r.category2, &r.lastPost, &r.p}) {
            line += kFieldSeparator;
            line += *field;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

Status TAppSiteList::SaveAppSiteList(const std::string& appName) {
    if (rows_.empty() || !WritesFile) return Status::Ok();
    if (auto problem = NameProblem(appName)) return Status::Error(*problem);
    if (Status st = WriteListFile(FilePath(appName), FileLines()); !st) return st;
    SiteListChanged = false;
    return Status::Ok();
}

Status TAppSiteList::JournalOutcome(const std::string& appName, const SiteRow& row) {
    if (!WritesFile) return Status::Ok();
    if (auto problem = NameProblem(appName)) return Status::Error(*problem);
    std::string line = row.site;
    for (const std::string* field : {&row.submit, &row.lastPost, &row.p}) {
        line += kJournalSeparator;
        line += *field;
    }
    const std::string journal = JournalPath(appName);
    // A value that would break the line's form is refused, not written (a
    // line end is refused by the append itself).
    if (!IsWholeJournalLine(line)) return Status::Error(UnableToWrite(journal));
    return AppendLineDurably(journal, line);
}

Status TAppSiteList::ReserveJournal(const std::string& appName, const std::vector<std::string>& sites) {
    if (!WritesFile || sites.empty()) return Status::Ok();
    if (auto problem = NameProblem(appName)) return Status::Error(*problem);
    // A line is the name, "Update", a date and a mark with their separators;
    // the margin is wide enough for any locale's short date.
    constexpr std::size_t kLineBeyondName = 48;
    std::size_t bytes = 0;
    for (const auto& site : sites) bytes += site.size() + kLineBeyondName;
    return ReserveAppendSpace(JournalPath(appName), bytes);
}

Status TAppSiteList::FoldJournal(const std::string& appName) {
    if (Status st = SaveAppSiteList(appName); !st) return st;
    if (!WritesFile || NameProblem(appName)) return Status::Ok();
    const std::string journal = JournalPath(appName);
    if (!RemoveFile(journal)) return Status::Error("Unable to delete " + journal);
    return Status::Ok();
}

bool TAppSiteList::IsSiteCompatible(const SiteRow& row) const {
    const auto& app = gw_.Profiles().app;
    return IsCompatible(row.type, app.platform, app.status);
}

bool TAppSiteList::IsSiteCompatible(const SiteSettings& site) const {
    const auto& app = gw_.Profiles().app;
    return IsCompatible(SiteTypeText(site), app.platform, app.status);
}

bool CategoryNotSet(const SiteRow& row) {
    return row.category1 == kCategoryNotSet || row.category2 == kCategoryNotSet;
}

CountResult TAppSiteList::CountSitesToPost(bool verify) {
    CountResult result;
    PostCounts& c = result.counts;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const SiteRow& r = rows_[i];
        if (r.p != "Y" || !IsSiteCompatible(r)) continue;
        ++c.total;
        if (verify && CategoryNotSet(r)) {
            postCounts = c;
            return {CountResult::Outcome::CategoryNotSet, c, static_cast<int>(i), kCategoryNeeded};
        }
        ++(r.submit == "New" ? c.newCount : c.update);
        if (r.h == "Y") ++c.http;
        if (r.f == "Y") {
            ++c.ftp;
            if (r.z == "Y") ++c.ftpZip;
        }
        if (r.e == "Y") ++c.email;
    }
    postCounts = c;
    if (verify && c.total == 0)
        return {CountResult::Outcome::NoSites, c, rows_.empty() ? -1 : 0, kNoSitesToPost};
    return result;
}

}  // namespace kx
