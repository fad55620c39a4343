#include "sitelist/AppSiteList.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

#include <algorithm>
#include <unordered_map>

namespace kx {

namespace {

constexpr const char* kFieldSeparator = "\xC2\xB1";  // "±", byte 0xB1 on disk

const char* YesNo(bool b) { return b ? "Y" : "N"; }

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    const std::string sep = kFieldSeparator;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = line.find(sep, start);
        if (pos == std::string::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, pos - start));
        start = pos + sep.size();
    }
    fields.resize(std::max<std::size_t>(fields.size(), 6));
    return fields;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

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

int CompareSiteNames(const std::string& a, const std::string& b) {
    if (int c = CompareNoCase(a, b); c != 0) return c;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return IsLower(a[i]) ? -1 : IsLower(b[i]) ? 1 : (a[i] < b[i] ? -1 : 1);
    return 0;
}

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
    return -1;
}

std::string TAppSiteList::FilePath(const std::string& appName) const {
    return gw_.Profiles().AppSiteListPath(appName);
}

Status TAppSiteList::LoadAppSiteList() {
    rows_.clear();
    const auto& engines = gw_.Engines();
    for (const auto& name : engines.AllSites()) {
        if (!FileExists(engines.SettingsPath(name))) continue;
        const SiteSettings s = engines.ReadSettingsOf(name);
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
    if (!appName.empty() && FileExists(path)) {
        std::vector<std::string> lines;
        if (Status st = ReadListFile(path, lines); !st) return st;
        // A site listed twice has two rows, and a stored line sets both.
        std::unordered_map<std::string_view, std::vector<SiteRow*>> bySite;
        for (auto& row : rows_) bySite[row.site].push_back(&row);
        for (const auto& line : lines) {
            const auto f = SplitFields(line);
            auto it = bySite.find(f[0]);
            if (it == bySite.end()) continue;
            for (SiteRow* rp : it->second) {
                SiteRow& row = *rp;
                row.submit = f[1];
                if (row.category1 != kCategoryNotApplicable && f[2] != kCategoryNotApplicable)
                    row.category1 = f[2];
                if (row.category2 != kCategoryNotApplicable && f[3] != kCategoryNotApplicable)
                    row.category2 = f[3];
                row.lastPost = f[4];
                // A damaged post mark reads as "N", so what the check before
                // a run counts is exactly what the run posts.
                row.p = f[5] == "Y" ? "Y" : "N";
            }
        }
    }
    for (auto& row : rows_)
        if (!IsSiteCompatible(row)) row.p = "N";

    if (!appName.empty())
        if (Status st = SaveAppSiteList(appName); !st) return st;
    // Without the check the outcome is always Proceed; only the counts matter.
    (void)CountSitesToPost(false);
    return Status::Ok();
}

Status TAppSiteList::SaveAppSiteList(const std::string& appName) {
    if (rows_.empty() || !WritesFile) return Status::Ok();
    if (auto problem = NameProblem(appName)) return Status::Error(*problem);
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
    if (Status st = WriteListFile(FilePath(appName), lines); !st) return st;
    SiteListChanged = false;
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

CountResult TAppSiteList::CountSitesToPost(bool verify) {
    CountResult result;
    PostCounts& c = result.counts;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const SiteRow& r = rows_[i];
        if (r.p != "Y" || !IsSiteCompatible(r)) continue;
        ++c.total;
        if (verify && (r.category1 == kCategoryNotSet || r.category2 == kCategoryNotSet)) {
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
