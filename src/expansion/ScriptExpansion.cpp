#include "expansion/ScriptExpansion.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>

#include "platform/TextCodec.h"
#include "platform/TextHelpers.h"

namespace kx {

namespace {

// Every variable, in the order of kVariables.
enum class Var : std::uint8_t {
    // Index turns a row number of kVariables straight into a Var, so the two orders must match
    // entry by entry. A swapped pair would compile and silently put one value in place of another.
    CompName, CompUrl, CompMail, ContName, ContTitle, ContEmail, ContPhone, ContFax,
    ContAddr, ContCity, ContState, ContZip, ContCountry, BhsId,
    AppName, EightPlus3, AppFileName, AppLocalPath, AppVersion, AppMonth, AppDay, AppYear,
    AppPrice, AppEval, AppExpDate, AppExpAfter, AppReq, AppUrl, AppScreen, AppIconGif,
    AppIconIco, AppShortDesc, AppLongDesc, AppNotes,
    AppPlat, AppSubmitBy, AppStatus, AppInstall,
    AppSize32, AppInstSize32, AppSize16, AppInstSize16,
    // Each group of four must stay together and in order, because AppendVariable gets the array
    // index by subtracting the group's first entry.
    App32Dl1, App32Dl2, App32Dl3, App32Dl4, App16Dl1, App16Dl2, App16Dl3, App16Dl4,
    SiteName, SiteCat1, SiteCat2,
    CurDate, CurDateDay, CurDateMonth, CurDateYear, CurTime, CurTimeHrs, CurTimeMin,
    FbbsDesc,
    Count
};
// Catches a missing or extra entry, but not one in the wrong place.
static_assert(static_cast<std::size_t>(Var::Count) == kVariableCount);

// Name to variable, sorted by name once, searched by halving.
struct NameEntry {
    std::string_view name;
    Var var;
};
using NameIndex = std::array<NameEntry, kVariableCount>;

// Built on the first call and shared afterwards; the language makes the initialisation of a local
// static thread-safe.
const NameIndex& Index() {
    static const NameIndex index = [] {
        // Each entry records its Var while the row number still equals it. Sorting afterwards
        // moves the name and its Var together.
        NameIndex idx{};
        for (std::size_t i = 0; i < kVariableCount; ++i)
            idx[i] = {kVariables[i].name, static_cast<Var>(i)};
        std::sort(idx.begin(), idx.end(),
                  [](const NameEntry& a, const NameEntry& b) { return a.name < b.name; });
        return idx;
    }();
    return index;
}

// Takes the name without percent signs and matches it exactly, so "compname" is not found. The
// comparison must order names as the sort in Index does, or the halving would miss entries.
const NameEntry* Find(std::string_view name) {
    const auto& idx = Index();
    auto it = std::lower_bound(idx.begin(), idx.end(), name,
                               [](const NameEntry& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first name not below the one sought, which for an unknown name is a
    // neighbour or the end; hence both tests.
    return it != idx.end() && it->name == name ? &*it : nullptr;
}

// The slice of the field translations that belongs to one field: a value of
// one field never takes the translation of another field's value.
struct TranslationRange {
    std::size_t first;
    std::size_t count;
};
// Each start is the sum of the counts before it: 4, then 4 + 4 = 8, then 8 + 6 = 14. They index
// kFieldTranslationKeys, so a row added there changes its field's count and every later start.
constexpr TranslationRange kPlatformRange{0, 4};
constexpr TranslationRange kSubmittedByRange{4, 4};
constexpr TranslationRange kStatusRange{8, 6};
constexpr TranslationRange kInstallerRange{14, 4};
// Proves only that the last slice ends at the table's end; a gap or overlap between earlier slices
// would pass.
static_assert(kInstallerRange.first + kInstallerRange.count == kFieldTranslationCount);

// Returns a reference to one of its arguments, so both must outlive its use. An empty translation
// counts as none: the status "Freeware" becomes t[11], or stays "Freeware" when t[11] is empty.
const std::string& Translated(const FieldTranslations& t, TranslationRange r,
                              const std::string& text) {
    for (std::size_t i = r.first; i < r.first + r.count; ++i)
        if (text == kFieldTranslationKeys[i].value) return t[i].empty() ? text : t[i];
    return text;
}

void AppendNumber(std::string& out, long long n) {
    // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
    // room and its error code needs no test. to_chars writes no terminator, which is why the end
    // pointer is used below.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

// Byte sizes are appended exactly as the profile holds them; the other two formats go through a
// converter.
void AppendSize(std::string& out, ByteFormat format, const std::string& text) {
    switch (format) {
        case ByteFormat::Kilobytes: out += BytesToKilobytes(text); return;
        case ByteFormat::Megabytes: out += BytesToMegabytes(text); return;
        case ByteFormat::Bytes: break;
    }
    out += text;
}

const std::string& Either(const std::string& first, const std::string& fallback) {
    return first.empty() ? fallback : first;
}

// Serves both as the error name of a failed category and as the text put out when a site takes no
// category.
constexpr std::string_view kUnknown = "%UNKNOWN%";
constexpr std::size_t kFbbsNameWidth = 16;

}  // namespace

// The fallbacks named in these descriptions, such as a 16-bit size for an empty 32-bit one, are
// carried out by the Either calls in AppendVariable and should be kept in step with them.
const std::array<VariableInfo, kVariableCount> kVariables = {{
    {"COMPNAME", "Company name"},
    {"COMPURL", "Company web site"},
    {"COMPMAIL", "Company e-mail address"},
    {"CONTNAME", "Contact name"},
    {"CONTTITLE", "Contact title"},
    {"CONTEMAIL", "Contact e-mail address"},
    {"CONTPHONE", "Contact phone number"},
    {"CONTFAX", "Contact fax number"},
    {"CONTADDR", "Contact street address"},
    {"CONTCITY", "Contact city"},
    {"CONTSTATE", "Contact state or province"},
    {"CONTZIP", "Contact ZIP or postal code"},
    {"CONTCOUNTRY", "Contact country"},
    {"BHSID", "Company ID at the BHS download site"},
    {"APPNAME", "Application name"},
    {"8PLUS3", "8-character file name (without extension)"},
    {"APPFILENAME", "File name of the application's archive"},
    {"APPLOCALPATH", "Full local path of the application's archive"},
    {"APPVERSION", "Application version"},
    {"APPMONTH", "Release month"},
    {"APPDAY", "Release day"},
    {"APPYEAR", "Release year"},
    {"APPPRICE", "Price"},
    {"APPEVAL", "Evaluation period"},
    {"APPEXPDATE", "Expiry date"},
    {"APPEXPAFTER", "Expires after (days)"},
    {"APPREQ", "Special requirements"},
    {"APPURL", "Application web page"},
    {"APPSCREEN", "Screenshot web address"},
    {"APPICONGIF", "Icon (GIF) web address"},
    {"APPICONICO", "Icon (ICO) web address"},
    {"APPSHORTDESC", "Short description"},
    {"APPLONGDESC", "Long description"},
    {"APPNOTES", "Notes to the reviewer"},
    {"APPPLAT", "Platform, as this site names it"},
    {"APPSUBMITBY", "Submitted by, as this site names it"},
    {"APPSTATUS", "Release status, as this site names it"},
    {"APPINSTALL", "Install support, as this site names it"},
    {"APPSIZE32", "32-bit archive size in the site's unit (16-bit size if empty)"},
    {"APPINSTSIZE32", "32-bit installed size in the site's unit (16-bit size if empty)"},
    {"APPSIZE16", "16-bit archive size in the site's unit"},
    {"APPINSTSIZE16", "16-bit installed size in the site's unit"},
    {"APP32DL1", "32-bit download address 1 (16-bit one if empty)"},
    {"APP32DL2", "32-bit download address 2 (16-bit one if empty)"},
    {"APP32DL3", "32-bit download address 3 (16-bit one if empty)"},
    {"APP32DL4", "32-bit download address 4 (16-bit one if empty)"},
    {"APP16DL1", "16-bit download address 1"},
    {"APP16DL2", "16-bit download address 2"},
    {"APP16DL3", "16-bit download address 3"},
    {"APP16DL4", "16-bit download address 4"},
    {"SITENAME", "Site name"},
    {"SITECAT1", "Site category from the site's first category list"},
    {"SITECAT2", "Site category from the site's second category list"},
    {"CURDATE", "Today's date (short date format)"},
    {"CURDATE_DAY", "Today's day of the month (1-31)"},
    {"CURDATE_MONTH", "Current month (1-12)"},
    {"CURDATE_YEAR", "Current year (four digits)"},
    {"CURTIME", "Current time (long time format)"},
    {"CURTIME_HRS", "Current hour (0-23)"},
    {"CURTIME_MIN", "Current minute (0-59)"},
    {"FBBSDESC", "BBS file line: archive name padded to 16 characters, then short description"},
}};

std::string ScriptExpander::ExpandScript(std::string_view text, bool forRun) {
    ScriptError = false;
    ScriptErrorText.clear();
    if (text.find('%') == std::string_view::npos) return std::string(text);

    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::string_view rest = text;
    for (;;) {
        const std::size_t p = rest.find('%');
        if (p > 0) {
            out.append(rest.substr(0, p));
            rest.remove_prefix(p);
            // A lone "%" closing the text stands for itself.
            if (rest.size() <= 1) {
                out.append(rest);
                return out;
            }
        }
        rest.remove_prefix(1);
        const std::size_t q = rest.find('%');
        if (q == std::string_view::npos) {
            ScriptError = true;
            return std::string(text);
        }
        const std::size_t start = out.size();
        if (!AppendVariable(rest.substr(0, q), forRun, out)) return std::string(text);
        if (Encoding == ValueEncoding::FormField) {
            const std::string_view value = std::string_view(out).substr(start);
            std::string encoded =
                FormEncodeText(value, src_.site.settings.httpCharset == HttpCharset::Utf8
                                          ? FormCharset::Utf8
                                          : FormCharset::Windows1252);
            out.replace(start, std::string::npos, encoded);
        }
        rest.remove_prefix(q + 1);
        if (rest.find('%') == std::string_view::npos) {
            out.append(rest);
            return out;
        }
    }
}

std::string ScriptErrorWords(const std::string& errorText) {
    if (errorText.empty())
        return "a \"%\" starts no variable (an empty name, or no closing \"%\")";
    if (errorText == kUnknown)
        return "no category is chosen for the site, or the one chosen is not in its category list (%UNKNOWN%)";
    return "unknown variable %" + errorText + "%";
}

// Gives the bare value, without form field encoding. An unknown name yields an empty string, but a
// failed category yields "%UNKNOWN%", so ScriptError is what tells failure from a value.
std::string ScriptExpander::ExpandVariable(std::string_view name, bool forRun) {
    std::string value;
    AppendVariable(name, forRun, value);
    return value;
}

// Adds to out without touching what is already there. A failed category leaves its placeholder
// appended even though false is returned; ExpandScript then discards the whole output.
bool ScriptExpander::AppendVariable(std::string_view name, bool forRun, std::string& out) {
    ScriptError = false;
    ScriptErrorText.clear();
    const NameEntry* entry = Find(name);
    if (!entry) {
        ScriptError = true;
        ScriptErrorText = name;
        return false;
    }

    const CompanyProfile& c = src_.company;
    const ApplicationProfile& a = src_.app;
    const SiteDefinition& site = src_.site;
    const ByteFormat bytes = site.settings.byteFormat;

    // The member pointer selects one field of the local time. The numbers get no leading zeros: at
    // 9:05 CURTIME_MIN gives 5.
    const auto localPart = [this](int std::tm::*part) {
        return static_cast<long long>(src_.clock.LocalTime(src_.clock.Now()).*part);
    };

    switch (entry->var) {
        case Var::CompName: out += c.name; break;
        case Var::CompUrl: out += c.homePage; break;
        case Var::CompMail: out += c.companyEmail; break;
        case Var::ContName: out += c.contact; break;
        case Var::ContTitle: out += c.title; break;
        case Var::ContEmail: out += c.email; break;
        case Var::ContPhone: out += c.phone; break;
        case Var::ContFax: out += c.fax; break;
        case Var::ContAddr: out += c.address; break;
        case Var::ContCity: out += c.city; break;
        case Var::ContState: out += c.state; break;
        case Var::ContZip: out += c.zip; break;
        case Var::ContCountry: out += c.country; break;
        case Var::BhsId: out += c.bhsId; break;

        case Var::AppName: out += a.name; break;
        case Var::EightPlus3: out += a.char8Name; break;
        case Var::AppFileName: out += a.fileName; break;
        case Var::AppLocalPath: out += a.localPath; break;
        case Var::AppVersion: out += a.version; break;
        case Var::AppMonth: out += a.month; break;
        case Var::AppDay: out += a.day; break;
        case Var::AppYear: out += a.year; break;
        case Var::AppPrice: out += a.price; break;
        case Var::AppEval: out += a.eval; break;
        case Var::AppExpDate: out += a.expireDate; break;
        case Var::AppExpAfter: out += a.expireAfter; break;
        case Var::AppReq: out += a.specReq; break;
        case Var::AppUrl: out += a.appUrl; break;
        case Var::AppScreen: out += a.screenshotUrl; break;
        case Var::AppIconGif: out += a.gifUrl; break;
        case Var::AppIconIco: out += a.icoUrl; break;
        case Var::AppShortDesc: out += a.shortDesc; break;
        case Var::AppLongDesc: out += a.longDesc; break;
        case Var::AppNotes: out += a.notes; break;

        case Var::AppPlat:
            out += Translated(site.settings.translations, kPlatformRange, a.platform);
            break;
        case Var::AppSubmitBy:
            // The submitter is held in distStatus, not in status, which belongs to the case below;
            // each is matched against its own slice only.
            out += Translated(site.settings.translations, kSubmittedByRange, a.distStatus);
            break;
        case Var::AppStatus:
            out += Translated(site.settings.translations, kStatusRange, a.status);
            break;
        case Var::AppInstall:
            out += Translated(site.settings.translations, kInstallerRange, a.installer);
            break;

        // The fallback goes one way: an empty 32-bit size takes the 16-bit one, but an empty
        // 16-bit size stays empty. Choosing comes before converting, so both get the site's unit.
        case Var::AppSize32: AppendSize(out, bytes, Either(a.size32, a.size16)); break;
        case Var::AppInstSize32: AppendSize(out, bytes, Either(a.instSize32, a.instSize16)); break;
        case Var::AppSize16: AppendSize(out, bytes, a.size16); break;
        case Var::AppInstSize16: AppendSize(out, bytes, a.instSize16); break;

        case Var::App32Dl1:
        case Var::App32Dl2:
        case Var::App32Dl3:
        case Var::App32Dl4: {
            // App32Dl3 lies two after App32Dl1 and gives index 2. The same index serves both
            // arrays, so the fallback is the 16-bit address with the same number.
            const auto i = static_cast<std::size_t>(entry->var) - static_cast<std::size_t>(Var::App32Dl1);
            out += Either(a.dl32[i], a.dl16[i]);
            break;
        }
        case Var::App16Dl1:
        case Var::App16Dl2:
        case Var::App16Dl3:
        case Var::App16Dl4:
            out += a.dl16[static_cast<std::size_t>(entry->var) - static_cast<std::size_t>(Var::App16Dl1)];
            break;

        case Var::SiteName: out += site.name; break;
        case Var::SiteCat1: out += Category(1, forRun); break;
        case Var::SiteCat2: out += Category(2, forRun); break;

        case Var::CurDate: out += src_.clock.FormatShortDate(src_.clock.Now()); break;
        case Var::CurDateDay: AppendNumber(out, localPart(&std::tm::tm_mday)); break;
        // tm_mon counts from 0 and tm_year from 1900, so January is stored as 0 and the year 2000
        // as 100.
        case Var::CurDateMonth: AppendNumber(out, localPart(&std::tm::tm_mon) + 1); break;
        case Var::CurDateYear: AppendNumber(out, localPart(&std::tm::tm_year) + 1900); break;
        case Var::CurTime: out += src_.clock.FormatLongTime(src_.clock.Now()); break;
        case Var::CurTimeHrs: AppendNumber(out, localPart(&std::tm::tm_hour)); break;
        case Var::CurTimeMin: AppendNumber(out, localPart(&std::tm::tm_min)); break;

        case Var::FbbsDesc: {
            // The output may already hold script text, so the width is measured from here.
            const std::size_t start = out.size();
            out += a.char8Name;
            out += ".zip";
            // Width is counted in characters, not bytes, so accented names line up too.
            // "myapp.zip" has 9 and gets 7 spaces; a name of 16 or more gets none.
            const std::size_t chars = Utf8Length(std::string_view(out).substr(start));
            if (chars < kFbbsNameWidth) out.append(kFbbsNameWidth - chars, ' ');
            out += a.shortDesc;
            break;
        }

        // Index holds no such entry. The case is listed so that the switch names every enumerator
        // and, without a default, the compiler can warn about a forgotten one.
        case Var::Count: break;
    }
    // An unknown name has already returned, so only Category can have set the flag by now.
    return !ScriptError;
}

// A list number of 1 means the first category list, any other the second. The error fields are set
// here but not cleared; AppendVariable does that before the call.
std::string ScriptExpander::Category(int list, bool forRun) {
    const SiteDefinition& site = src_.site;
    const std::vector<std::string>& lines = list == 1 ? site.categories1 : site.categories2;

    if (!forRun) {
        // A check has no chosen category to go by, so the first line stands in for it. An empty
        // list fails even if the site's settings do not use it.
        if (!lines.empty()) return CategoryValue(lines.front());
        ScriptError = true;
        ScriptErrorText = kUnknown;
        return std::string(kUnknown);
    }

    // A site that does not use the list takes no category, and that is fine.
    const bool used = list == 1 ? site.settings.useCat1 : site.settings.useCat2;
    // Returned without setting ScriptError, so the run goes on with the literal "%UNKNOWN%" in the
    // script. A list that is in use but has no lines is treated the same way.
    if (!used || lines.empty()) return std::string(kUnknown);

    std::string chosen;
    // Without a row nothing is chosen, which ends in the error below.
    if (src_.row) chosen = list == 1 ? src_.row->category1 : src_.row->category2;
    std::string value = chosen;
    // An empty text is found in every line and would pick the first one, hence this guard.
    if (!chosen.empty()) {
        for (const std::string& line : lines) {
            // The choice may match any part of a line, value or display text: "Games" finds
            // `12">Games` and gives "12". The first matching line wins, so list order counts. If
            // none matches, the chosen text itself is used.
            if (line.find(chosen) != std::string::npos) {
                value = CategoryValue(line);
                break;
            }
        }
    }
    // Reached only when no category was chosen, since a line that contains the chosen text always
    // yields a non-empty value.
    if (value.empty()) {
        ScriptError = true;
        ScriptErrorText = kUnknown;
        return std::string(kUnknown);
    }
    return value;
}

}  // namespace kx
