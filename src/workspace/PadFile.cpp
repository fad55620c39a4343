/*
 * Turns a PAD XML file into profile values, applies them to the stored profiles, and writes a
 * profile back out as PAD. ReadPadFile parses the bytes and fills a PadImport, where field values
 * pass through Put and changed or refused ones leave a note in the summary. PlanPadImport compares
 * that with the stored profiles without saving; ApplyPadImport checks the names again and saves
 * through the ProfileEditor as one group. WritePadFile goes the other way: it returns a full
 * document whatever the profile holds and lists what does not fit PAD in problems.
 */
#include "workspace/PadFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>

#include "platform/IniFile.h"
#include "platform/Names.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "platform/XmlReader.h"
#include "workspace/ProfileFields.h"

namespace kx {

namespace {

// This key has no entry in the field rules used here, so Put, SetField, GetField and Compared each
// treat it apart from the other application keys.
constexpr const char* kLongDescKey = kLongDescriptionKey;
// Counted in characters, not bytes, so that Shown does not cut a UTF-8 letter in half.
constexpr std::size_t kShownLength = 40;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// A value as a summary line shows it: one line, the first characters only.
std::string Shown(std::string_view value) {
    // Each line end or tab becomes one blank, so a CR LF shows as two. The quotation marks are
    // added last and do not count towards the length.
    std::string one;
    for (char c : value) one += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    if (Utf8Length(one) > kShownLength) return "\"" + Utf8Left(one, kShownLength) + "...\"";
    return "\"" + one + "\"";
}

// Takes off all line ends at the end of the text, not just one, and leaves those between lines
// alone.
std::string WithoutLastLineEnds(std::string v) {
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
    return v;
}

// Empty text is not a number here. ReadSize relies on that to move on to the K and MB fields when
// no byte count is given.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TwoDigits(long n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A token of an operating system list in one spelling: lower case, no
// blanks, "windows" as "win".
std::string OsToken(std::string_view token) {
    // Blanks go first, so that the prefix tests below see one run of letters: "Microsoft Windows
    // XP" becomes "microsoftwindowsxp", then "windowsxp", then "winxp".
    std::string t;
    for (char c : AsciiLower(token))
        if (c != ' ') t += c;
    for (const char* noise : {"microsoft", "ms-"})
        if (t.rfind(noise, 0) == 0) t.erase(0, std::string_view(noise).size());
    if (t.rfind("windows", 0) == 0) t.replace(0, 7, "win");
    return t;
}

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// ---------------------------------------------------------------- reading

class PadReader {
public:
    // Both arguments are kept by reference and must outlive the reader. The tree must also stay
    // unchanged meanwhile, because used_ remembers elements by their address.
    PadReader(const XmlElement& root, PadImport& out) : root_(root), out_(out) {}

    // The element at a path of names below the root ("A/B/C"), or nullptr.
    const XmlElement* Find(std::string_view path) const {
        // Walks down one name at a time and stops at the first one missing. A path that ends in
        // "/" finds the element before the slash, which ReadSize uses with its "File_Info/"
        // prefix; an empty path gives the root.
        const XmlElement* e = &root_;
        while (e && !path.empty()) {
            const auto slash = path.find('/');
            e = e->Child(path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        }
        return e;
    }
    // The trimmed text at a path, which counts as read from now on.
    std::string Take(std::string_view path) {
        // A missing element and an empty one both give empty text, so callers need only one test
        // for "not given".
        const XmlElement* e = Find(path);
        if (!e) return {};
        Consume(*e);
        return Trimmed(e->text);
    }
    // Leaves the element unmarked: a value that is looked at here but not taken afterwards still
    // turns up in NoteUnread.
    std::string Peek(std::string_view path) const {
        const XmlElement* e = Find(path);
        return e ? Trimmed(e->text) : std::string{};
    }
    void Consume(const XmlElement& e) {
        // The mark covers the whole subtree, so consuming a group silences the unread notes of all
        // fields below it.
        used_.insert(&e);
        for (const auto& c : e.children) Consume(c);
    }
    void Note(std::string line) { out_.summary.push_back(std::move(line)); }

    // Every field with a value that nothing took.
    void NoteUnread() { NoteUnread(root_, ""); }

private:
    // A marked element is passed over with everything under it. An unmarked group is entered, and
    // an unmarked leaf is reported with its path from the root, unless it is empty.
    void NoteUnread(const XmlElement& e, const std::string& path) {
        for (const auto& c : e.children) {
            const std::string p = path.empty() ? c.name : path + "/" + c.name;
            if (used_.count(&c)) continue;
            if (!c.children.empty()) {
                NoteUnread(c, p);
                continue;
            }
            const std::string v = Trimmed(c.text);
            if (!v.empty()) Note("Not imported (no place in the profile): " + p + " " + Shown(v));
        }
    }

    const XmlElement& root_;
    PadImport& out_;
    std::set<const XmlElement*> used_;
};

// Puts a value into a field by the field's rules: line ends joined, the
// characters its key filter drops dropped, cut to its length; a value the
// field still refuses is left out. Each change is noted.
void Put(PadReader& r, std::vector<PadValue>& into, const FieldRule* rule, const char* key,
         const std::string& padField, std::string value) {
    // An empty PAD field adds no value, so the import does not blank what an existing profile
    // already holds.
    if (value.empty()) return;
    if (!rule) {
        // The long description: no length limit, line ends as the editor
        // keeps them, and no "$", which its field drops as the short one does.
        std::string text = NormalizeLineBreaks(value);
        if (text.find('$') != std::string::npos) {
            text.erase(std::remove(text.begin(), text.end(), '$'), text.end());
            r.Note(padField + ": \"$\" left out (the description does not take it)");
        }
        into.push_back({key, text});
        return;
    }
    // Kept as it came, because the notes below show the user the file's own text beside the
    // changed one.
    const std::string given = value;
    // Joins lines with a single blank. A break at the start or right after a blank adds nothing:
    // in "a", CR, LF, "b" the CR becomes a blank, the LF is skipped, and the result is "a b".
    if (value.find_first_of("\r\n") != std::string::npos) {
        std::string one;
        for (char c : value) {
            const bool brk = c == '\r' || c == '\n';
            if (brk && (one.empty() || one.back() == ' ')) continue;
            one += brk ? ' ' : c;
        }
        value = Trimmed(one);
    }
    // These two filters only take characters away, so they are applied here by deleting. With any
    // other filter the value goes on unchanged to the cut and the refusal test.
    if (rule->filter == KeyFilter::NoBlank || rule->filter == KeyFilter::NoDollar) {
        const char drop = rule->filter == KeyFilter::NoBlank ? ' ' : '$';
        value.erase(std::remove(value.begin(), value.end(), drop), value.end());
    }
    // Compared before the cut, which has its own note; a value that is both filtered and too long
    // gets two notes.
    if (value != given)
        r.Note(padField + " " + Shown(given) + " -> " + Shown(value) + " (as the field " + key + " takes it)");
    bool cut = false;
    value = CutToField(*rule, value, &cut);
    // A cut that ends on a blank would not read back from a file as it is.
    if (cut) value = Trimmed(value);
    if (cut)
        r.Note(padField + " cut to " + std::to_string(rule->maxLength) + " characters for " + key + ": " +
               Shown(value));
    // A field with a list of choices skips the refusal, so that a text PutSelector found no near
    // entry for can still be stored as it is.
    if (!rule->choices)
        if (std::string why = RefusedBecause(*rule, value); !why.empty()) {
            r.Note("Not imported: " + padField + " " + Shown(given) + ": " + why);
            return;
        }
    // A profile file drops a pair of enclosing quotation marks: such a value
    // would be stored and read back as another.
    if (const std::string read = ValueAsRead(value); read != value) {
        r.Note("Not imported: " + padField + " " + Shown(given) + ": a profile file would give it back as " +
               Shown(read));
        return;
    }
    // The filter may have left nothing, as with a lone "$" in a NoDollar field; such a value is
    // noted above but not stored.
    if (!value.empty()) into.push_back({key, value});
}

void PutCompany(PadReader& r, PadImport& out, const char* key, const std::string& padField,
                std::string value) {
    // Put takes a null rule for the long description, so key has to be one that CompanyFieldRule
    // knows.
    Put(r, out.companyValues, CompanyFieldRule(key), key, padField, std::move(value));
}

void PutApp(PadReader& r, PadImport& out, const char* key, const std::string& padField,
            std::string value) {
    // Only the long description is sent on without a rule; the other keys are held to the rule of
    // their profile field.
    Put(r, out.appValues, std::string_view(key) == kLongDescKey ? nullptr : ApplicationFieldRule(key), key,
        padField, std::move(value));
}

// A whole number of bytes from a size given in K or MB ("1,200.5").
std::optional<long long> SizeInBytes(std::string text, double unit) {
    // Commas are taken as thousands separators, so "1,200.5" with the K unit is 1200.5 * 1024 =
    // 1229312 bytes.
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    // Lets through nothing but digits and at most one point, so a sign, an exponent or a unit such
    // as "3 MB" is refused before strtod could read just the front of it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".")
        return std::nullopt;
    const double v = std::strtod(text.c_str(), nullptr) * unit;
    // Written as a negated test so that a NaN would fail it too. The limit is checked before
    // rounding: 2047 MB gives 2146435072 and passes, 2048 MB gives 2147483648 and is refused.
    if (!(v >= 0) || v > 2147483647.0) return std::nullopt;
    return static_cast<long long>(std::llround(v));
}

void ReadCompany(PadReader& r, PadImport& out) {
    const std::string ci = "Company_Info/";
    // The name skips Put and its rules; CheckPadNames tests it before a new company is made of it.
    out.companyName = r.Take(ci + "Company_Name");

    // The contact: Contact_* when given, else Author_*.
    const std::string cc = ci + "Contact_Info/";
    // Peeks first, because the pair is chosen as a whole: one Contact name is enough to use the
    // Contact pair, and a first name is never joined to a last name from the other pair. An Author
    // pair that loses stays unread and is noted.
    std::string first = r.Peek(cc + "Contact_First_Name"), last = r.Peek(cc + "Contact_Last_Name");
    std::string who = "Contact";
    if (first.empty() && last.empty()) who = "Author";
    first = r.Take(cc + who + "_First_Name");
    last = r.Take(cc + who + "_Last_Name");
    // The outer trim removes the blank left over when one of the two names is missing.
    PutCompany(r, out, "CONTACT", who + "_First_Name/_Last_Name", Trimmed(first + " " + last));
    // The address is chosen apart from the name, so an Author_Email can go with a Contact name. If
    // both addresses are given, the author's stays unread and is listed at the end.
    std::string email = r.Take(cc + "Contact_Email");
    if (email.empty()) email = r.Take(cc + "Author_Email");
    PutCompany(r, out, "CEMAIL", "Contact_Email", email);

    const std::string si = ci + "Support_Info/";
    // The first number found in this order wins. Peeking before taking leaves the other numbers
    // unmarked, so NoteUnread tells the user which ones had no place.
    for (const char* phone : {"Sales_Phone", "General_Phone", "Support_Phone"})
        if (std::string v = r.Peek(si + phone); !v.empty()) {
            PutCompany(r, out, "CPHONE", phone, r.Take(si + phone));
            break;
        }
    PutCompany(r, out, "CFAX", "Fax_Phone", r.Take(si + "Fax_Phone"));
    PutCompany(r, out, "CCMAIL", "Sales_Email", r.Take(si + "Sales_Email"));

    std::string address = r.Take(ci + "Address_1");
    // The profile has one address field: "1 Main St" and "Suite 4" become "1 Main St, Suite 4". A
    // second line without a first is used alone, with no comma before it.
    if (std::string a2 = r.Take(ci + "Address_2"); !a2.empty())
        address = address.empty() ? a2 : address + ", " + a2;
    PutCompany(r, out, "CADDR", "Address_1/Address_2", address);
    PutCompany(r, out, "CCITY", "City_Town", r.Take(ci + "City_Town"));
    PutCompany(r, out, "CSTATE", "State_Province", r.Take(ci + "State_Province"));
    PutCompany(r, out, "CZIP", "Zip_Postal_Code", r.Take(ci + "Zip_Postal_Code"));
    PutCompany(r, out, "CCOUNTRY", "Country", r.Take(ci + "Country"));
    PutCompany(r, out, "CURL", "Company_WebSite_URL", r.Take(ci + "Company_WebSite_URL"));
}

// A selector's value: the nearest entry of its list, else the text as given.
void PutSelector(PadReader& r, PadImport& out, const char* key, const std::string& padField,
                 const std::string& value, std::optional<std::string> (*nearest)(std::string_view)) {
    // The lookup comes in as a function, one of the Nearest functions below, so that the three
    // selectors share the same notes and the same fallback.
    if (value.empty()) return;
    if (auto entry = nearest(value)) {
        // Silent when the file already spells the entry exactly; a mere difference in case is
        // noted, since the stored text differs from the given one.
        if (*entry != value) r.Note(padField + " " + Shown(value) + " -> " + *entry);
        PutApp(r, out, key, padField, *entry);
    } else {
        r.Note(padField + " " + Shown(value) + " kept as text (no entry of the list is near it)");
        PutApp(r, out, key, padField, value);
    }
}

void ReadDate(PadReader& r, PadImport& out) {
    const std::string pi = "Program_Info/";
    struct Part {
        const char* pad;
        const char* key;
        long low, high;
    };
    // Day and month are judged one by one, so a bad day does not cost a good month.
    for (const Part& p : {Part{"Program_Release_Day", "DAY", 1, 31}, Part{"Program_Release_Month", "MONTH", 1, 12}}) {
        const std::string v = r.Take(pi + p.pad);
        if (v.empty()) continue;
        // Text longer than two characters, or not a number, becomes -1 and so falls below the low
        // bound. "7" passes and is stored as "07"; "007" and "13" for the month are refused.
        const long n = v.size() <= 2 ? ParseDigits(v).value_or(-1) : -1;
        if (n < p.low || n > p.high)
            r.Note(std::string("Not imported: ") + p.pad + " " + Shown(v) + ": not a number from " +
                   std::to_string(p.low) + " to " + std::to_string(p.high));
        else
            PutApp(r, out, p.key, p.pad, TwoDigits(n));
    }
    const std::string y = r.Take(pi + "Program_Release_Year");
    if (y.empty()) return;
    // The profile holds two digits, so "2004" is stored as "04" and "98" stays as it is. Three
    // digits, or anything but digits, is refused with a note.
    if (AllDigits(y) && (y.size() == 4 || y.size() == 2))
        PutApp(r, out, "YEAR", "Program_Release_Year", y.substr(y.size() - 2));
    else
        r.Note("Not imported: Program_Release_Year " + Shown(y) + ": not a year of four digits");
}

void ReadSize(PadReader& r, PadImport& out) {
    const std::string fi = "Program_Info/File_Info/";
    // Three fields may give the size. The exact byte count is tried first, then K, then MB, and
    // the first usable one ends the search.
    std::string bytes = r.Take(fi + "File_Size_Bytes");
    bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
    if (AllDigits(bytes)) {
        PutApp(r, out, "SIZE32", "File_Size_Bytes", bytes);
        // Find cannot give null here, since the byte count was just read from a child of this
        // element. Marking the whole group keeps the other sizes out of the unread notes.
        r.Consume(*r.Find(fi));  // K and MB say the same again
        return;
    }
    // Reads the field again for the note, because the commas are already gone from bytes.
    if (!bytes.empty())
        r.Note("Not imported: File_Size_Bytes " + Shown(r.Peek(fi + "File_Size_Bytes")) +
               ": not a number of bytes");
    // A rounded size is turned back into bytes, so "1.5" in File_Size_MB becomes 1572864. The note
    // shows both figures.
    for (auto [field, unit] : {std::pair{"File_Size_K", 1024.0}, std::pair{"File_Size_MB", 1048576.0}}) {
        const std::string v = r.Take(fi + field);
        if (v.empty()) continue;
        if (auto n = SizeInBytes(v, unit)) {
            r.Note(std::string(field) + " " + Shown(v) + " -> SIZE32 " + std::to_string(*n) + " bytes");
            PutApp(r, out, "SIZE32", field, std::to_string(*n));
        } else {
            r.Note(std::string("Not imported: ") + field + " " + Shown(v) + ": not a number");
            // A K value that cannot be used does not end the search; MB still gets its turn.
            continue;
        }
        r.Consume(*r.Find(fi));
        return;
    }
}

void ReadExpiry(PadReader& r, PadImport& out) {
    const std::string ei = "Program_Info/Expire_Info/";
    // Peeks at all three fields before deciding, so that leaving early keeps them unmarked and
    // NoteUnread can list those with a value.
    const std::string has = AsciiLower(r.Peek(ei + "Has_Expire_Info"));
    const std::string basedOn = AsciiLower(r.Peek(ei + "Expire_Based_On"));
    const std::string count = r.Peek(ei + "Expire_Count");
    // Only the flag itself is taken; a count left in the file beside a "no" is still listed as not
    // imported.
    if (has == "n" || has == "no") {
        (void)r.Take(ei + "Has_Expire_Info");  // nothing expires: nothing to take
        return;
    }
    // XDAYS holds days, so a count based on anything else is left alone. The flag is not required:
    // a count in days is taken even when Has_Expire_Info is empty.
    if (count.empty() || basedOn.find("day") == std::string::npos) return;  // noted as not imported
    (void)r.Take(ei + "Has_Expire_Info");  // read with the count
    (void)r.Take(ei + "Expire_Based_On");  // read with the count
    PutApp(r, out, "XDAYS", "Expire_Count", r.Take(ei + "Expire_Count"));
}

void ReadDescriptions(PadReader& r, PadImport& out) {
    const XmlElement* all = r.Find("Program_Descriptions");
    // Past this test there is at least one child, which the front() below depends on.
    if (!all || all->children.empty()) return;
    const XmlElement* lang = all->Child("English");
    if (!lang) {
        lang = &all->children.front();
        r.Note("No English descriptions: those in " + lang->name + " were taken");
    }
    // Compares addresses, so the chosen element alone is spared. Marking a whole language gives
    // one note for it instead of one for each of its fields.
    for (const auto& other : all->children)
        if (&other != lang) {
            r.Consume(other);
            r.Note("Not imported: the descriptions in " + other.name + " (English ones are taken)");
        }
    const std::string base = "Program_Descriptions/" + lang->name + "/";
    PutApp(r, out, "SHORTDESC", "Char_Desc_45", r.Take(base + "Char_Desc_45"));
    // The long description: the longest of the longer ones.
    std::string longest, from;
    // Goes from the roomiest field down and replaces only on a strictly greater length, so of two
    // equally long texts the one from the larger field is kept. Lengths are in characters.
    for (const char* d : {"Char_Desc_2000", "Char_Desc_450", "Char_Desc_250", "Char_Desc_80"}) {
        const std::string v = r.Peek(base + d);
        if (Utf8Length(v) > Utf8Length(longest)) longest = v, from = d;
    }
    if (longest.empty()) return;
    (void)r.Take(base + from);  // the one taken; the shorter ones are noted
    // from carries the name of the field that won, so that a note made by Put names the right one.
    PutApp(r, out, kLongDescKey, from, longest);
}

// The icon goes where its kind of file goes.
void ReadIcon(PadReader& r, PadImport& out, const std::string& url) {
    if (url.empty()) return;
    // The ending is looked for before any query or fragment, so "icon.gif?v=2" counts as a .gif.
    // The value that gets stored is still the whole url.
    std::string path = url.substr(0, url.find_first_of("?#"));
    const std::string lower = AsciiLower(path);
    // The length test guards the subtraction, which would wrap round for a text under four
    // characters. ext must be four characters long, point included.
    const auto ends = [&](const char* ext) {
        return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ext) == 0;
    };
    if (ends(".gif"))
        PutApp(r, out, "GIF", "Application_Icon_URL", url);
    else if (ends(".ico"))
        PutApp(r, out, "ICO", "Application_Icon_URL", url);
    else
        r.Note("Not imported: Application_Icon_URL " + Shown(url) +
               ": the profile holds a .gif or an .ico icon only");
}

void ReadApplication(PadReader& r, PadImport& out) {
    const std::string pi = "Program_Info/";
    // Like the company name, this one skips Put and is tested by CheckPadNames before a profile is
    // made of it.
    out.appName = r.Take(pi + "Program_Name");
    PutApp(r, out, "VERSION", "Program_Version", r.Take(pi + "Program_Version"));
    ReadDate(r, out);
    PutApp(r, out, "PRICE", "Program_Cost_Dollars", r.Take(pi + "Program_Cost_Dollars"));
    PutSelector(r, out, "STATUS", "Program_Type", r.Take(pi + "Program_Type"), NearestStatus);
    PutSelector(r, out, "PLATFORM", "Program_OS_Support", r.Take(pi + "Program_OS_Support"),
                NearestPlatform);
    PutSelector(r, out, "installer", "Program_Install_Support", r.Take(pi + "Program_Install_Support"),
                NearestInstaller);
    PutApp(r, out, "SPECREQ", "Program_System_Requirements", r.Take(pi + "Program_System_Requirements"));
    ReadSize(r, out);
    ReadExpiry(r, out);
    ReadDescriptions(r, out);

    const std::string au = "Web_Info/Application_URLs/";
    PutApp(r, out, "APPURL", "Application_Info_URL", r.Take(au + "Application_Info_URL"));
    PutApp(r, out, "SHOT", "Application_Screenshot_URL", r.Take(au + "Application_Screenshot_URL"));
    ReadIcon(r, out, r.Take(au + "Application_Icon_URL"));
    const std::string du = "Web_Info/Download_URLs/";
    const char* downloads[] = {"Primary_Download_URL", "Secondary_Download_URL", "Additional_Download_URL_1",
                               "Additional_Download_URL_2"};
    // Matched with downloads by position: the primary address goes to DL1_32, the last additional
    // one to DL4_32. Both arrays must keep the same order.
    const char* keys[] = {"DL1_32", "DL2_32", "DL3_32", "DL4_32"};
    for (int i = 0; i < 4; ++i) PutApp(r, out, keys[i], downloads[i], r.Take(du + downloads[i]));
}

}  // namespace

// ---------------------------------------------------------------- nearest entries

std::optional<std::string> NearestPlatform(std::string_view padOsSupport) {
    // An entry of the list itself, in any case, is returned at once. Anything else is read as a
    // list of systems, and the flags below gather what it names.
    for (const char* v : kPlatformValues)
        if (EqualsNoCase(Trimmed(padOsSupport), v)) return std::string(v);
    bool w31 = false, w95 = false, nt = false, both = false;
    std::string_view rest = padOsSupport;
    while (!rest.empty()) {
        // Splits at commas and semicolons. When none is left, comma is npos, so substr gives the
        // remaining text and rest becomes empty, which ends the loop.
        const auto comma = rest.find_first_of(",;");
        const std::string t = OsToken(Trimmed(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // The order of these tests matters. "win2000" must be caught before the "win20" prefix,
        // which stands for later servers such as "win2003", and "win32" before the "win3" prefix,
        // which means 3.1. Tokens that match nothing, such as "Linux", are ignored.
        if (t == "win2000" || t == "win2k" || StartsWith(t, "winnt"))
            nt = true;
        else if (t == "win95" || t == "win98" || t == "win98se" || t == "winme")
            w95 = true;
        else if (t == "win" || StartsWith(t, "win32") || StartsWith(t, "win64") || StartsWith(t, "winxp") ||
                 StartsWith(t, "winvista") || StartsWith(t, "win7") || StartsWith(t, "win8") ||
                 StartsWith(t, "win10") || StartsWith(t, "win11") || StartsWith(t, "winserver") ||
                 StartsWith(t, "win20"))
            both = true;  // the line from XP on runs what was written for either
        else if (StartsWith(t, "win3"))
            w31 = true;
    }
    // The widest entry comes first: "Win98,Windows2000" sets w95 and nt and gives "Windows 95 and
    // NT", and a single "WinXP" gives the same. Windows 3.1 is chosen only when no later system
    // was named.
    if (both || (w95 && nt)) return std::string("Windows 95 and NT");
    if (w95) return std::string("Windows 95");
    if (nt) return std::string("Windows NT");
    if (w31) return std::string("Windows 3.1");
    return std::nullopt;
}

std::optional<std::string> NearestStatus(std::string_view padProgramType) {
    const std::string t = AsciiLower(Trimmed(padProgramType));
    for (const char* v : kStatusValues)
        if (t == AsciiLower(v)) return std::string(v);
    // Must come before the plain demo test, which would also match: "Time limited demo" is a Time
    // Limit Demo, while "Demo" or "Crippled demo" falls through to the feature limit.
    if (t == "trial" || (t.find("time") != std::string::npos && t.find("demo") != std::string::npos))
        return std::string("Time Limit Demo");
    if (t == "demo" || t.find("demo") != std::string::npos) return std::string("Feature Limit Demo");
    // The whole word only, so that a longer phrase with "free" in it is not taken for Freeware.
    if (t == "free") return std::string("Freeware");
    if (t.find("beta") != std::string::npos) return std::string("Beta");
    return std::nullopt;
}

std::optional<std::string> NearestInstaller(std::string_view padInstallSupport) {
    std::string t = AsciiLower(Trimmed(padInstallSupport));
    for (const char* v : kInstallerValues)
        if (t == AsciiLower(v)) return std::string(v);
    // Has to come before the word search below, where "No Install Support" would count as having
    // an installer.
    if (t == "none" || StartsWith(t, "no ")) return std::string("No Install Feature");
    const bool uninstall = t.find("uninstall") != std::string::npos;
    // "uninstall" contains "install", so it is remembered and cut out, nine letters at a time,
    // before "install" is looked for. "Uninstall Only" leaves " only" and gives the uninstall
    // entry; "Install and Uninstall" leaves "install and " and gives both.
    for (auto at = t.find("uninstall"); at != std::string::npos; at = t.find("uninstall")) t.erase(at, 9);
    const bool install = t.find("install") != std::string::npos;
    if (install && uninstall) return std::string("Install/Uninstall");
    if (install) return std::string("Install Feature Only");
    if (uninstall) return std::string("Uninstall Feature Only");
    return std::nullopt;
}

Status ReadPadFile(std::string_view bytes, PadImport& out) {
    // Cleared first, so after an error the caller holds an empty import and not the rest of an
    // earlier one.
    out = PadImport{};
    XmlElement root;
    if (Status st = ParseXml(bytes, root); !st) return st;
    if (root.name != "XML_DIZ_INFO")
        return Status::Error("Not a PAD file: its outer element is <" + root.name + ">, not <XML_DIZ_INFO>.");
    // Made only once the tree is complete, since the reader keeps references and addresses into
    // it.
    PadReader r(root, out);
    out.padVersion = r.Take("MASTER_PAD_VERSION_INFO/MASTER_PAD_VERSION");
    if (const XmlElement* info = r.Find("MASTER_PAD_VERSION_INFO")) r.Consume(*info);  // about the file
    // The version only decides which note is made; the same fields are read whatever it says.
    if (out.padVersion.empty())
        r.Note("The file names no PAD version; it was read as PAD 3.11");
    else if (out.padVersion.rfind("3.", 0) != 0 && out.padVersion.rfind("4.", 0) != 0)
        r.Note("PAD version " + Shown(out.padVersion) + " is not 3.11 or 4.0; the fields those share were read");
    ReadCompany(r, out);
    ReadApplication(r, out);
    // Has to be the last step: until the two readers above have marked what they took, used fields
    // would be listed as not imported.
    r.NoteUnread();
    return Status::Ok();
}

// ---------------------------------------------------------------- applying

namespace {

// Writes through the key table straight into the profile, past the editor, so whoever calls this
// sets the editor's saved flag. A key that is not in the table changes nothing.
void SetField(CompanyProfile& c, const std::string& key, const std::string& value) {
    for (const auto& k : kCompanyKeys)
        if (key == k.key) k.field(c) = value;
}

void SetField(ApplicationProfile& a, const std::string& key, const std::string& value) {
    if (key == kLongDescKey) {
        a.longDesc = value;
        return;
    }
    for (const auto& k : kApplicationKeys)
        if (key == k.key) k.field(a) = value;
}

std::string GetField(const CompanyProfile& c, const std::string& key) {
    for (const auto& k : kCompanyKeys)
        if (key == k.key) return k.Get(c);
    return {};
}

// The counterpart of SetField, used to compare stored and imported values. An unknown key reads as
// empty.
std::string GetField(const ApplicationProfile& a, const std::string& key) {
    if (key == kLongDescKey) return a.longDesc;
    for (const auto& k : kApplicationKeys)
        if (key == k.key) return k.Get(a);
    return {};
}

// The long description as stored ends with a line end the file does not
// carry: the two are the same text.
std::string Compared(const std::string& key, const std::string& value) {
    // Without this a second import of the same file would report and save a long description that
    // has not changed.
    return key == kLongDescKey ? WithoutLastLineEnds(value) : value;
}

Status Refused(const NameResult& r) {
    return Status::Error(r.title.empty() ? r.text : r.title + ": " + r.text);
}

// Every name the import would make a profile of, checked before anything is
// made or saved: a refused application name must not leave a new company.
Status CheckPadNames(const ProfileEditor& editor, const PadImport& pad, bool companyOnly) {
    // Turns a refused name into a message that quotes it and says nothing was imported; this holds
    // because both callers run the check before they change anything.
    const auto check = [](const NameResult& r, const char* padField, const std::string& name) {
        if (r.Done()) return Status::Ok();
        const std::string what = std::string("The PAD file's ") + padField + " " + Shown(name);
        if (r.outcome == NameOutcome::Empty) return Status::Error(what + " is blank; nothing was imported.");
        return Status::Error(what + ": " + r.text + " Nothing was imported.");
    };
    // A name already in the list needs no check, as its profile is loaded and not made. The match
    // is exact, so a name that differs from a listed one in any way goes through the check for new
    // names.
    if (!pad.companyName.empty() && IndexOfExact(editor.Companies(), pad.companyName) < 0)
        if (Status st = check(editor.CheckNewCompany(pad.companyName), "Company_Name", pad.companyName); !st)
            return st;
    if (!companyOnly && !pad.appName.empty() && IndexOfExact(editor.Applications(), pad.appName) < 0)
        if (Status st = check(editor.CheckNewApplication(pad.appName), "Program_Name", pad.appName); !st)
            return st;
    return Status::Ok();
}

}  // namespace

Status PlanPadImport(const ProfileEditor& editor, const PadImport& pad, bool companyOnly, PadImportPlan& plan) {
    // Starts from an empty plan, so one that comes back with an error carries no changes from an
    // earlier call.
    plan = PadImportPlan{};
    if (Status st = CheckPadNames(editor, pad, companyOnly); !st) return st;
    // A second editor on the same folders reads the stored profiles, so the
    // one the window shows keeps its unsaved edits.
    ProfileEditor stored(editor.DataDir(), editor.CompaniesDir());
    plan.companyExists = !pad.companyName.empty() && IndexOfExact(editor.Companies(), pad.companyName) >= 0;
    if (plan.companyExists) {
        stored.company.name = pad.companyName;
        if (Status st = stored.LoadCompany(pad.companyName); !st) return st;
        // Lists only fields that differ, by the same comparison the saving uses. For a company
        // that does not exist yet there is nothing to compare, and companyExists stays false.
        for (const auto& v : pad.companyValues)
            if (const std::string old = GetField(stored.company, v.key); old != v.value)
                plan.changes.push_back("Company \"" + pad.companyName + "\": " + v.key + " " + Shown(old) +
                                       " -> " + Shown(v.value));
    }
    // With companyOnly the application counts as absent, so none of its differences are listed.
    plan.appExists = !companyOnly && !pad.appName.empty() && IndexOfExact(editor.Applications(), pad.appName) >= 0;
    if (plan.appExists) {
        if (Status st = stored.LoadApplication(pad.appName); !st) return st;
        const std::string prefix = "Application \"" + pad.appName + "\": ";
        // A file that names no company leaves an existing application where it is, and so no move
        // is reported.
        if (!pad.companyName.empty() && stored.app.companyName != pad.companyName)
            plan.changes.push_back(prefix + "company " + Shown(stored.app.companyName) + " -> " +
                                   Shown(pad.companyName));
        for (const auto& v : pad.appValues)
            if (const std::string old = GetField(stored.app, v.key); Compared(v.key, old) != Compared(v.key, v.value))
                plan.changes.push_back(prefix + v.key + " " + Shown(old) + " -> " + Shown(v.value));
    }
    return Status::Ok();
}

namespace {

// Works on the editor itself and stops at the first failure without undoing earlier steps. It
// therefore has to run inside the SaveGroup that ApplyPadImport opens, and done is only meaningful
// once that group is committed.
Status ApplyPadImportSaves(ProfileEditor& editor, const PadImport& pad, bool companyOnly,
                           std::vector<std::string>& done) {
    const bool withApp = !companyOnly && !pad.appName.empty();

    // The application first: loading it selects the company it belongs to,
    // which the file's company then replaces.
    const int appIndex = withApp ? IndexOfExact(editor.Applications(), pad.appName) : -1;
    // appIndex is -1 both when no application is wanted and when it is new; neither case has
    // anything to load.
    if (appIndex >= 0)
        if (Status st = editor.SelectApplicationIndex(appIndex); !st) return st;

    if (!pad.companyName.empty()) {
        const int companyIndex = IndexOfExact(editor.Companies(), pad.companyName);
        if (companyIndex >= 0) {
            editor.ClearCompanyFields();
            if (Status st = editor.SelectCompanyIndex(companyIndex); !st) return st;
            // A company that exists is written only in the fields that change.
            std::vector<std::string> keys;
            for (const auto& v : pad.companyValues)
                if (GetField(editor.company, v.key) != v.value) {
                    // The field is set and its key noted together, so the keys handed to
                    // SaveCompanyKeys are exactly those whose values changed.
                    SetField(editor.company, v.key, v.value);
                    keys.push_back(v.key);
                }
            // When nothing differs the company is not saved and no line is added to done.
            if (!keys.empty()) {
                if (Status st = editor.SaveCompanyKeys(keys); !st) return st;
                done.push_back("Saved the company \"" + pad.companyName + "\".");
            }
            editor.companySaved = true;  // loaded from its file, changed fields stored
        } else {
            if (NameResult r = editor.NewCompany(pad.companyName); !r.Done()) return Refused(r);
            done.push_back("Made the company \"" + pad.companyName + "\".");
            for (const auto& v : pad.companyValues) SetField(editor.company, v.key, v.value);
            // SetField changed the profile directly and knows nothing of the editor, so the flag
            // is set by hand before the save.
            editor.companySaved = false;
            if (Status st = editor.SaveCompany(); !st) return st;
            done.push_back("Saved the company \"" + pad.companyName + "\".");
        }
    } else if (withApp && appIndex < 0) {
        // A new application of a file without a company belongs to none,
        // not to whichever company the editor showed.
        if (Status st = editor.SelectCompanyIndex(-1); !st) return st;
    }

    if (!withApp) return Status::Ok();
    if (appIndex >= 0) {
        // An application that exists is written only in what changes: its
        // company when the file names another, and the fields it gives.
        std::vector<std::string> keys;
        // By now the editor's company is the one the file names, so a different name on the loaded
        // application means it moves to that company.
        if (!pad.companyName.empty() && editor.app.companyName != editor.company.name) keys.push_back("CONAME");
        // Compared keeps a long description that differs only in its final line ends from causing
        // a save.
        for (const auto& v : pad.appValues)
            if (Compared(v.key, GetField(editor.app, v.key)) != Compared(v.key, v.value)) {
                SetField(editor.app, v.key, v.value);
                keys.push_back(v.key);
            }
        (void)editor.longdatep();  // rebuilt for the page; the value itself is not needed here
        if (!keys.empty()) {
            if (Status st = editor.SaveApplicationKeys(keys); !st) return st;
            done.push_back("Saved the application \"" + pad.appName + "\".");
        }
        editor.appSaved = true;  // loaded from its file, changed fields stored
        return Status::Ok();
    }
    // Comes after the company step, so that the new application is made with the right company
    // selected, or with none.
    if (NameResult r = editor.NewApplication(pad.appName); !r.Done()) return Refused(r);
    done.push_back("Made the application \"" + pad.appName + "\".");
    for (const auto& v : pad.appValues) SetField(editor.app, v.key, v.value);
    (void)editor.longdatep();  // rebuilt for the page; the value itself is not needed here
    editor.appSaved = false;
    if (Status st = editor.SaveAppBtnClick(); !st) return st;
    done.push_back("Saved the application \"" + pad.appName + "\".");
    return Status::Ok();
}

}  // namespace

Status ApplyPadImport(ProfileEditor& editor, const PadImport& pad, bool companyOnly, std::vector<std::string>& done) {
    const bool withApp = !companyOnly && !pad.appName.empty();
    if (companyOnly && pad.companyName.empty())
        return Status::Error("The PAD file names no company (its Company_Name is empty).");
    // companyOnly without a company has already returned above, so only a file that names neither
    // reaches this message.
    if (!withApp && pad.companyName.empty())
        return Status::Error("The PAD file names no program and no company (Program_Name and "
                             "Company_Name are empty).");
    // Checked again although the plan did so, because the function can be called without a plan
    // and the lists may have changed since.
    if (Status st = CheckPadNames(editor, pad, companyOnly); !st) return st;
    // Every file the import writes (company, lists, application and its
    // descriptions) is saved in one go: a kill or a failed write never
    // leaves the new company beside the old application.
    ProfileEditor::SaveGroup group(editor);
    // Lines are gathered here first and reach done only after Commit has succeeded, so the caller
    // is not told of saves that did not come about.
    std::vector<std::string> made;
    if (Status st = ApplyPadImportSaves(editor, pad, companyOnly, made); !st) return st;
    if (Status st = group.Commit(); !st) return st;
    done.insert(done.end(), made.begin(), made.end());
    return Status::Ok();
}

// ---------------------------------------------------------------- writing

namespace {

// PAD's own names for the selectors' entries.
std::string PadOsSupport(const std::string& platform) {
    // Chosen so that NearestPlatform leads back to the same entry: "Win95,Win98,WinME" sets only
    // w95, "WinNT 4.x,Windows2000" only nt, and the long list both. Text that is not an entry is
    // written as it stands.
    if (platform == "Windows 3.1") return "Win3x";
    if (platform == "Windows 95") return "Win95,Win98,WinME";
    if (platform == "Windows NT") return "WinNT 4.x,Windows2000";
    if (platform == "Windows 95 and NT") return "Win95,Win98,WinME,WinNT 4.x,Windows2000,WinXP";
    return platform;
}

std::string PadProgramType(const std::string& status) {
    // Several statuses share one PAD word, so the written type no longer tells the two demos
    // apart, nor Public Domain from Freeware.
    if (status == "Feature Limit Demo" || status == "Time Limit Demo") return "Demo";
    if (status == "Public Domain") return "Freeware";
    return status;
}

std::string PadInstallSupport(const std::string& installer) {
    // The PAD wording reads back through NearestInstaller to the same entry: "No Install Support"
    // by its "no " start, the others by the words install and uninstall.
    if (installer == "No Install Feature") return "No Install Support";
    if (installer == "Install Feature Only") return "Install Only";
    if (installer == "Uninstall Feature Only") return "Uninstall Only";
    if (installer == "Install/Uninstall") return "Install and Uninstall";
    return installer;
}

// WritePadFile compares the type with these, case included. A type outside the list is still
// written, and reported as a problem.
constexpr const char* kPadProgramTypes[] = {"Shareware", "Freeware", "Adware", "Demo", "Commercial", "Data Only"};

// The four-digit year of the profile's two digits, as the long date reads them.
std::string FourDigitYear(const std::string& yy) {
    // "04" becomes 2004, "79" becomes 2079 and "80" becomes 1980. Anything but two digits comes
    // back unchanged, so a year already written with four digits passes the later test and other
    // text is reported there.
    const auto y = yy.size() == 2 ? ParseDigits(yy) : std::nullopt;
    if (!y) return yy;
    return (*y < 80 ? "20" : "19") + yy;
}

bool IsNumber(const std::string& s) {
    // Digits must stand before the point, but may be missing after it: "19.95" and "19." are
    // numbers, ".95" and "1.2.3" are not.
    const auto dot = s.find('.');
    if (dot == std::string::npos) return AllDigits(s);
    return AllDigits(s.substr(0, dot)) && (dot + 1 == s.size() || AllDigits(s.substr(dot + 1)));
}

bool IsWebAddress(const std::string& s) {
    // Looks at the start alone, in any case; what follows the scheme is not examined.
    const std::string l = AsciiLower(s);
    return StartsWith(l, "http://") || StartsWith(l, "https://") || StartsWith(l, "ftp://");
}

// Builds the document as text. open_ is the stack of elements still open; it gives both the
// indentation and the name for the closing tag, so each Open needs its Close, and Close needs an
// open element. A problem is added to the caller's list and does not stop the writing.
class PadWriter {
public:
    explicit PadWriter(std::vector<std::string>& problems) : problems_(problems) {
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    void Open(const char* name) {
        Indent();
        out_ += std::string("<") + name + ">\n";
        open_.push_back(name);
    }
    void Close() {
        // Copied before the pop destroys it. The pop comes before Indent, so that the closing tag
        // lines up with its opening one.
        const std::string name = open_.back();
        open_.pop_back();
        Indent();
        out_ += "</" + name + ">\n";
    }
    // One field. `limit` is the format's length in characters (0: none).
    void Field(const char* name, const std::string& value, bool required = false, std::size_t limit = 0) {
        Indent();
        // Problems are only reported: an empty required field is still written, and a value over
        // the limit goes out at full length. The limit is measured on the value itself, before
        // escaping makes it longer.
        if (required && value.empty()) problems_.push_back(std::string(name) + ": required, but empty");
        if (limit && Utf8Length(value) > limit)
            problems_.push_back(std::string(name) + ": " + std::to_string(Utf8Length(value)) +
                                " characters, the format allows " + std::to_string(limit));
        if (value.empty()) {
            out_ += std::string("<") + name + " />\n";
            return;
        }
        out_ += std::string("<") + name + ">" + Escaped(name, value) + "</" + name + ">\n";
    }
    // Callable only on a writer that is given up, since it moves the text out and leaves the
    // writer of no further use.
    std::string Text() && { return std::move(out_); }

private:
    void Indent() { out_.append(open_.size() * 2, ' '); }

    std::string Escaped(const char* name, const std::string& given) {
        std::string value = given;
        // Decoded before the loop below, because the document declares itself as UTF-8 and one
        // stray byte would make it unreadable to an XML parser.
        if (!IsWellFormedUtf8(value)) {
            value = DecodeText(value);
            problems_.push_back(std::string(name) + ": not UTF-8 text; read as Windows-1252");
        }
        std::string e;
        bool dropped = false;
        // Goes by index because a CR has to look at the next byte: before an LF it is skipped and
        // the LF is written in its turn, while a lone CR becomes an LF.
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            switch (c) {
                case '&': e += "&amp;"; break;
                case '<': e += "&lt;"; break;
                case '>': e += "&gt;"; break;
                case '"': e += "&quot;"; break;
                case '\'': e += "&apos;"; break;
                case '\r':
                    // Line ends are written as LF, which is what XML reads.
                    if (i + 1 < value.size() && value[i + 1] == '\n') break;
                    e += '\n';
                    break;
                default:
                    // The cast matters: bytes of a non-ASCII letter are negative where char is
                    // signed and would otherwise be dropped as control characters.
                    if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
                        dropped = true;  // XML 1.0 has no way to write these
                        break;
                    }
                    e += c;
            }
        }
        // Reported once for the field, however many characters were dropped.
        if (dropped) problems_.push_back(std::string(name) + ": control characters left out (XML cannot hold them)");
        return e;
    }

    std::vector<std::string>& problems_;
    std::vector<std::string> open_;
    std::string out_;
};

}  // namespace

std::string WritePadFile(const CompanyProfile& company, const ApplicationProfile& app,
                         std::vector<std::string>& problems) {
    // Emptied first, so the list describes this document alone. The text is returned whether or
    // not problems were found, and the caller decides what to do with it.
    problems.clear();
    PadWriter w(problems);
    w.Open("XML_DIZ_INFO");
    w.Open("MASTER_PAD_VERSION_INFO");
    w.Field("MASTER_PAD_VERSION", "3.11");
    w.Close();

    // The contact's last word is the last name, the rest the first name.
    const std::string contact = Trimmed(company.contact);
    // The trim above means that a blank found here has a word after it. "A B C" gives the first
    // name "A B" and the last name "C"; a single word becomes the first name, and the empty last
    // name is then reported as required.
    const auto blank = contact.find_last_of(' ');
    const std::string first = blank == std::string::npos ? contact : Trimmed(contact.substr(0, blank));
    const std::string last = blank == std::string::npos ? std::string() : contact.substr(blank + 1);

    w.Open("Company_Info");
    w.Field("Company_Name", company.name, true);
    w.Field("Address_1", company.address, true);
    w.Field("Address_2", "");
    w.Field("City_Town", company.city, true);
    w.Field("State_Province", company.state);
    w.Field("Zip_Postal_Code", company.zip);
    w.Field("Country", company.country, true);
    w.Field("Company_WebSite_URL", company.homePage, true);
    // Empty is left out of this test because Field has already reported it as required; the same
    // holds for the checks of the other required fields below.
    if (!company.homePage.empty() && !IsWebAddress(company.homePage))
        problems.push_back("Company_WebSite_URL: not a web address (http://, https:// or ftp://)");
    w.Open("Contact_Info");
    // The author is the contact: the profile knows one person.
    w.Field("Author_First_Name", first);
    w.Field("Author_Last_Name", last);
    w.Field("Author_Email", company.email);
    w.Field("Contact_First_Name", first, true);
    w.Field("Contact_Last_Name", last, true);
    w.Field("Contact_Email", company.email, true);
    w.Close();
    w.Open("Support_Info");
    w.Field("Sales_Email", company.companyEmail, true);
    w.Field("Support_Email", "");
    w.Field("General_Email", "");
    w.Field("Sales_Phone", company.phone);
    w.Field("Support_Phone", "");
    w.Field("General_Phone", "");
    w.Field("Fax_Phone", company.fax);
    w.Close();
    w.Close();

    w.Open("Program_Info");
    w.Field("Program_Name", app.name, true);
    w.Field("Program_Version", app.version, true);
    w.Field("Program_Release_Month", app.month, true);
    w.Field("Program_Release_Day", app.day, true);
    const std::string year = FourDigitYear(app.year);
    w.Field("Program_Release_Year", year, true);
    // Held to the same ranges as ReadDate. More than two characters counts as no number, so "012"
    // is reported even though its digits make 12.
    for (auto [field, value, high] : {std::tuple{"Program_Release_Month", app.month, 12},
                                      std::tuple{"Program_Release_Day", app.day, 31}})
        if (const auto n = value.size() <= 2 ? ParseDigits(value) : std::nullopt;
            !value.empty() && (!n || *n < 1 || *n > high))
            problems.push_back(std::string(field) + ": \"" + value + "\" is not a number from 1 to " +
                               std::to_string(high));
    if (!year.empty() && (!AllDigits(year) || year.size() != 4))
        problems.push_back("Program_Release_Year: \"" + year + "\" is not a year of four digits");
    // Not required, so an empty price goes out as an empty element without a problem.
    w.Field("Program_Cost_Dollars", app.price);
    if (!app.price.empty() && !IsNumber(app.price))
        problems.push_back("Program_Cost_Dollars: \"" + app.price + "\" is not a number of dollars");
    const std::string type = PadProgramType(app.status);
    w.Field("Program_Type", type, true);
    if (!type.empty() && std::find_if(std::begin(kPadProgramTypes), std::end(kPadProgramTypes),
                                      [&](const char* t) { return type == t; }) == std::end(kPadProgramTypes))
        problems.push_back("Program_Type: \"" + type +
                           "\" is not one of Shareware, Freeware, Adware, Demo, Commercial, Data Only");
    w.Field("Program_Release_Status", "");
    w.Field("Program_Install_Support", PadInstallSupport(app.installer));
    w.Field("Program_OS_Support", PadOsSupport(app.platform), true);
    w.Field("Program_Language", "");
    w.Field("Program_System_Requirements", app.specReq);
    w.Open("File_Info");
    w.Field("File_Size_Bytes", app.size32, true);
    if (!app.size32.empty() && !AllDigits(app.size32))
        problems.push_back("File_Size_Bytes: \"" + app.size32 + "\" is not a number of bytes");
    // K and MB are worked out from the byte count. If that is not a number they stay empty, and
    // the fault is reported once, for the bytes.
    const bool size = AllDigits(app.size32);
    w.Field("File_Size_K", size ? BytesToKilobytes(app.size32) : "");
    w.Field("File_Size_MB", size ? BytesToMegabytes(app.size32) : "");
    w.Close();
    w.Open("Expire_Info");
    // The profile keeps no flag of its own: a filled expireAfter means that the program expires.
    // "Days" is what ReadExpiry looks for when the file is read back.
    const bool expires = !app.expireAfter.empty();
    w.Field("Has_Expire_Info", expires ? "Y" : "N");
    w.Field("Expire_Count", app.expireAfter);
    w.Field("Expire_Based_On", expires ? "Days" : "");
    if (expires && !AllDigits(app.expireAfter))
        problems.push_back("Expire_Count: \"" + app.expireAfter + "\" is not a number of days");
    w.Close();
    w.Close();

    w.Open("Program_Descriptions");
    w.Open("English");
    w.Field("Keywords", "");
    w.Field("Char_Desc_45", app.shortDesc, true, 45);
    w.Field("Char_Desc_80", "");
    w.Field("Char_Desc_250", "");
    w.Field("Char_Desc_450", "");
    // Without the line end the editor stores after the last line.
    w.Field("Char_Desc_2000", WithoutLastLineEnds(app.longDesc), true, 2000);
    w.Close();
    w.Close();

    w.Open("Web_Info");
    w.Open("Application_URLs");
    w.Field("Application_Info_URL", app.appUrl, true);
    w.Field("Application_Order_URL", "");
    w.Field("Application_Screenshot_URL", app.screenshotUrl);
    // PAD has one icon field for the profile's two, and the .gif goes first. ReadIcon sorts the
    // address back by its ending.
    w.Field("Application_Icon_URL", app.gifUrl.empty() ? app.icoUrl : app.gifUrl);
    if (!app.gifUrl.empty() && !app.icoUrl.empty())
        problems.push_back("Application_Icon_URL: PAD holds one icon; the .gif one was written, the .ico one \"" +
                           app.icoUrl + "\" left out");
    w.Field("Application_XML_File_URL", "");
    w.Close();
    w.Open("Download_URLs");
    const char* downloads[] = {"Primary_Download_URL", "Secondary_Download_URL", "Additional_Download_URL_1",
                               "Additional_Download_URL_2"};
    // Only the primary download is required; the other three may be empty.
    for (int i = 0; i < 4; ++i) w.Field(downloads[i], app.dl32[i], i == 0);
    w.Close();
    w.Close();
    w.Open("Permissions");
    w.Field("Distribution_Permissions", "");
    w.Field("EULA", "");
    w.Close();
    // The pairs hold pointers, so the addresses are not copied. Empty ones are passed over,
    // whether optional or already reported by Field.
    for (const auto& [field, url] :
         {std::pair{"Application_Info_URL", &app.appUrl}, std::pair{"Application_Screenshot_URL", &app.screenshotUrl},
          std::pair{"Primary_Download_URL", &app.dl32[0]}, std::pair{"Secondary_Download_URL", &app.dl32[1]},
          std::pair{"Additional_Download_URL_1", &app.dl32[2]},
          std::pair{"Additional_Download_URL_2", &app.dl32[3]}})
        if (!url->empty() && !IsWebAddress(*url))
            problems.push_back(std::string(field) + ": not a web address (http://, https:// or ftp://)");
    // Closes XML_DIZ_INFO, the last element still open.
    w.Close();
    return std::move(w).Text();
}

}  // namespace kx
