// PAD files: the XML reader under them (what it refuses and why) and the
// mapping between PAD files and the profiles, both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextFiles.h"
#include "platform/XmlReader.h"
#include "support/TestSupport.h"
#include "workspace/PadFile.h"
#include "workspace/Profiles.h"

namespace {

// Beside the test servers' folder, which every test is told.
const std::string kDataDir =
    (std::filesystem::path(KX_SERVERS_DIR).parent_path() / "data" / "pad").string() + "/";

// Returns the raw bytes of a file in the PAD data folder, so the parser sees the encoding exactly
// as it is on disk. A failed read is recorded with EXPECT and does not stop the caller, which goes
// on with whatever ended up in the string; when a later parse check fails too, look at the read
// failure first.
std::string DataFile(const std::string& name) {
    std::string bytes;
    const kx::Status st = kx::ReadFileBytes(kDataDir + name, bytes);
    EXPECT_TRUE(st.ok) << st.message;
    return bytes;
}

// ---------------------------------------------------------------- XML reader

TEST(XmlReader, ReadsElementsTextAndEscapes) {
    // One document covers the named escapes, a numeric character reference, CDATA, nesting and a
    // repeated name. The reference &#233; is U+00E9, which has to come out as the two UTF-8 bytes
    // C3 A9.
    kx::XmlElement root;
    const kx::Status st = kx::ParseXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<A><B>one &amp; &lt;two&gt; &#233;</B><C><D>x</D><![CDATA[<raw>]]></C><B>second</B></A>",
        root);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(root.name, "A");
    // This has to be an ASSERT because children[2] is indexed below; with fewer children the test
    // must stop here and not read past the end.
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.Child("B")->text, "one & <two> \xC3\xA9");  // the first of that name
    // An element's text is its own only: C holds "<raw>" from the CDATA section, unparsed, while
    // the "x" stays with the child D.
    EXPECT_EQ(root.Child("C")->text, "<raw>");
    EXPECT_EQ(root.Child("C")->Child("D")->text, "x");
    EXPECT_EQ(root.children[2].text, "second");
    EXPECT_EQ(root.Child("b"), nullptr);  // names keep their case
}

// The same euro sign or currency sign followed by an accented word is given in several encodings,
// and the text must come out as UTF-8 each time. Byte 0x80 is the euro sign in Windows-1252 (E2 82
// AC in UTF-8), while 0xA4 in ISO-8859-1 is U+00A4 (C2 A4), so treating one encoding as the other
// would show.
TEST(XmlReader, ReadsTheEncodingsPadFilesComeIn) {
    struct Case {
        const char* what;
        // A std::string and not a char pointer, because the UTF-16 input is full of zero bytes.
        // That entry gives its length explicitly: 2 bytes of BOM and 13 characters of 2 bytes make
        // 28; if its characters change, the number must change with them.
        std::string bytes;
    } cases[] = {
        {"Windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><A>\x80 caf\xE9</A>"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xA4 caf\xE9</A>"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF<A>\xE2\x82\xAC caf\xC3\xA9</A>"},
        {"UTF-16LE with BOM", std::string("\xFF\xFE<\0A\0>\0\xAC\x20 \0c\0a\0f\0\xE9\0<\0/\0A\0>\0", 28)},
    };
    // Matched to the cases by position, so a case added or moved above needs the same done here.
    const std::string want[] = {"\xE2\x82\xAC caf\xC3\xA9", "\xC2\xA4 caf\xC3\xA9",
                                "\xE2\x82\xAC caf\xC3\xA9", "\xE2\x82\xAC caf\xC3\xA9"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        kx::XmlElement root;
        const kx::Status st = kx::ParseXml(cases[i].bytes, root);
        ASSERT_TRUE(st.ok) << cases[i].what << ": " << st.message;
        EXPECT_EQ(root.text, want[i]) << cases[i].what;
    }
}

// Every hostile or broken input is refused with a message that says why and
// where, and leaves nothing of it in the tree.
TEST(XmlReader, RefusesHostileAndBrokenInput) {
    // Forty open tags pass the limit of 32. Each "<a>" takes 3 columns, so the 32 allowed ones
    // fill columns 1 to 96 and the 33rd starts at column 97, the place the message must name.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "<a>";
        for (int i = 0; i < 40; ++i) s += "</a>";
        return s;
    }();
    // 300 * 1024 is 307200 bytes of text, over the 262144 allowed for one element but far below
    // the limit on the whole input, so the text limit is the one that answers.
    const std::string huge = "<A>" + std::string(300 * 1024, 'x') + "</A>";
    // The blanks alone are 4194304 bytes, exactly the input limit; the 7 bytes of the tags push
    // the input over it. They also exceed the text limit, so the expected message shows that the
    // size of the input is what gets reported.
    const std::string oversized = "<A>" + std::string(4u << 20, ' ') + "</A>";
    // 20001 empty elements inside the root, so the limit of 20000 is passed whether or not the
    // root is counted. The input is about 80 KB and two levels deep, which keeps the other limits
    // out of play.
    const std::string many = [] {
        std::string s = "<A>";
        for (int i = 0; i < 20001; ++i) s += "<b/>";
        return s + "</A>";
    }();
    struct Case {
        const char* what;
        std::string bytes;
        // Part of the expected message, found anywhere in it. The cases that give a line and
        // column also pin the position the reader reports.
        const char* says;
    } cases[] = {
        {"DOCTYPE", DataFile("doctype.xml"), "DOCTYPE declaration is not accepted (line 2"},
        {"internal entity", DataFile("internal-entity.xml"), "DOCTYPE"},
        {"external entity", DataFile("external-entity.xml"), "DOCTYPE"},
        {"billion laughs", DataFile("billion-laughs.xml"), "DOCTYPE"},
        {"undeclared entity", DataFile("undeclared-entity.xml"),
         "Malformed XML at line 2, column 43: undefined entity"},
        {"malformed", DataFile("malformed.xml"), "Malformed XML at line 4, column 28: mismatched tag"},
        {"empty", "", "Malformed XML at line 1"},
        {"text only", "hello", "Malformed XML"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-klingon\"?><A/>", "unknown encoding"},
        {"deep nesting", deep, "nested more than 32 deep (line 1, column 97)"},
        {"huge text", huge, "text of element <A> is longer than 262144 bytes"},
        {"oversized input", oversized, "larger than 4194304 bytes"},
        {"too many elements", many, "More than 20000 elements"},
    };
    for (const auto& c : cases) {
        kx::XmlElement root;
        const kx::Status st = kx::ParseXml(c.bytes, root);
        EXPECT_FALSE(st.ok) << c.what;
        EXPECT_NE(st.message.find(c.says), std::string::npos) << c.what << ": " << st.message;
        // A caller that overlooks the status must not find a half-read tree, even where the parser
        // had accepted many elements before it stopped, as with the deep and the crowded input.
        EXPECT_TRUE(root.name.empty() && root.children.empty()) << c.what;
    }
}

// Both limits are inclusive. With a depth of 2, a and b fit and the c inside them is the third
// level; with 4 bytes of text "1234" fits and "12345" does not. The one root is used for all three
// calls, after a success as well as after a failure.
TEST(XmlReader, LimitsCanBeSetPerCall) {
    kx::XmlLimits small;
    small.maxDepth = 2;
    small.maxText = 4;
    kx::XmlElement root;
    EXPECT_TRUE(kx::ParseXml("<a><b>1234</b></a>", root, small).ok);
    EXPECT_FALSE(kx::ParseXml("<a><b><c/></b></a>", root, small).ok);
    EXPECT_FALSE(kx::ParseXml("<a><b>12345</b></a>", root, small).ok);
}

// ---------------------------------------------------------------- reading PAD files

std::map<std::string, std::string> Values(const std::vector<kx::PadValue>& values) {
    std::map<std::string, std::string> m;
    for (const auto& v : values) {
        // A map would hide a key given twice by keeping the last value, so repeats are reported
        // here. The check does not stop the test, and the later value then replaces the earlier
        // one.
        EXPECT_EQ(m.count(v.key), 0u) << v.key << " given twice";
        m[v.key] = v.value;
    }
    return m;
}

// The summary lines that hold `part`.
int Lines(const std::vector<std::string>& summary, const std::string& part) {
    // A line counts once however often it holds the part. Callers compare with exactly 1 or 0, so
    // a note that is given twice fails as surely as one that is missing.
    int n = 0;
    for (const auto& line : summary) n += line.find(part) != std::string::npos;
    return n;
}

// Used in failure messages, to show the whole list a missing or repeated line was looked for in.
std::string Dump(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "  " + l + "\n";
    return s;
}

// Reads one data file through DataFile and ReadPadFile. ReadPadFile takes the bytes and not a
// path, which is why other tests can pass XML built in place. Failures are recorded without
// stopping, so the caller may get an import with nothing in it and fail again on its values.
kx::PadImport Read(const std::string& file) {
    kx::PadImport pad;
    const kx::Status st = kx::ReadPadFile(DataFile(file), pad);
    EXPECT_TRUE(st.ok) << file << ": " << st.message;
    return pad;
}

TEST(PadRead, Version311EveryMappedField) {
    const kx::PadImport pad = Read("pad311-full.xml");
    EXPECT_EQ(pad.padVersion, "3.11");
    EXPECT_EQ(pad.companyName, "Caf\xC3\xA9 Tools Ltd");  // Windows-1252 on disk
    // The whole map is compared, so a key that should not have been imported fails the test just
    // as a missing or wrong one does. The same holds for the application values below.
    EXPECT_EQ(Values(pad.companyValues), (std::map<std::string, std::string>{
                                             {"CONTACT", "Bob Contact"},  // Contact_* before Author_*
                                             {"CEMAIL", "bob@cafe.example.com"},
                                             {"CPHONE", "+44 113 000 0001"},  // Sales first
                                             {"CFAX", "+44 113 000 0009"},
                                             {"CCMAIL", "sales@cafe.example.com"},
                                             {"CADDR", "12 Mill Lane, Unit 4"},
                                             {"CCITY", "Leeds"},
                                             {"CSTATE", "West Yorkshire"},
                                             {"CZIP", "LS1 4AB"},
                                             {"CCOUNTRY", "United Kingdom"},
                                             {"CURL", "https://cafe.example.com/"},
                                         }));
    EXPECT_EQ(pad.appName, "Brew Timer");
    EXPECT_EQ(Values(pad.appValues),
              (std::map<std::string, std::string>{
                  {"VERSION", "2.4.1"},
                  {"DAY", "07"},
                  {"MONTH", "03"},
                  {"YEAR", "26"},
                  {"PRICE", "19.95"},
                  {"STATUS", "Shareware"},
                  {"PLATFORM", "Windows 95 and NT"},
                  {"installer", "Install/Uninstall"},
                  {"SIZE32", "1234567"},  // bytes win over K and MB
                  {"XDAYS", "30"},
                  {"SPECREQ", "Pentium 90, 16 MB RAM"},  // one line, as its field holds it
                  {"SHORTDESC", "Times your coffee to the second"},
                  // The longest description given, with the editor's line ends.
                  {"LONGDESC", "Brew Timer times your coffee to the second.\r\nIt rings when the brew is "
                               "done & keeps a log of every cup."},
                  {"APPURL", "https://cafe.example.com/brew"},
                  {"SHOT", "https://cafe.example.com/brew.png"},
                  {"GIF", "https://cafe.example.com/brew.GIF?v=2"},
                  {"DL1_32", "https://cafe.example.com/brew.zip"},
                  {"DL2_32", "https://mirror.example.net/brew.zip"},
                  {"DL4_32", "ftp://ftp.example.org/brew.zip"},  // places kept, an empty one skipped
              }));
    // What has no place is named, with its value (the author and phones
    // passed over too); what was taken or says the same again (K, MB) is not.
    const auto& s = pad.summary;
    // These are beginnings of the expected notes. Some go on to the quoted value and some stop at
    // the element's name, where the test leaves the value open. A note must appear exactly once
    // for each.
    for (const char* unplaced :
         {"Program_Info/Program_Release_Status \"Major Update\"", "Program_Info/Program_Language \"English\"",
          "Program_Descriptions/English/Keywords \"coffee, timer, brew\"",
          "Program_Descriptions/English/Char_Desc_80", "Company_Info/Contact_Info/Author_First_Name \"Ann\"",
          "Company_Info/Support_Info/Support_Email", "Company_Info/Support_Info/General_Phone",
          "Company_Info/Support_Info/Support_Phone", "Web_Info/Application_URLs/Application_Order_URL",
          "Web_Info/Application_URLs/Application_XML_File_URL", "Permissions/Distribution_Permissions"})
        EXPECT_EQ(Lines(s, std::string("Not imported (no place in the profile): ") + unplaced), 1)
            << unplaced << "\n" << Dump(s);
    // These must not turn up in any summary line, neither as imported with a change nor as left
    // out. A substring is enough to fail, so a new summary text that mentions one of these names
    // would break the check.
    for (const char* taken : {"Sales_Phone", "Fax_Phone", "File_Size_K", "File_Size_MB",
                              "MASTER_PAD", "Char_Desc_450", "Has_Expire_Info"})
        EXPECT_EQ(Lines(s, taken), 0) << taken << "\n" << Dump(s);
    // A value replaced by the nearest entry of a profile list is reported with both its old and
    // its new form, since the import does not keep the file's own wording.
    EXPECT_EQ(Lines(s, "Program_OS_Support \"Win98,WinXP,Windows7,Windows10\" -> Windows 95 and NT"), 1) << Dump(s);
    EXPECT_EQ(Lines(s, "Program_Install_Support \"Install and Uninstall\" -> Install/Uninstall"), 1) << Dump(s);
}

// Covers the second choices: the author stands in when there is no contact, the General phone when
// there is no Sales one, and the size in K when there are no bytes. It also checks that English is
// picked where the file carries descriptions in several languages.
TEST(PadRead, Version40EnglishAmongLanguagesAuthorAndSizeInK) {
    const kx::PadImport pad = Read("pad40-languages.xml");
    EXPECT_EQ(pad.padVersion, "4.0");
    const auto company = Values(pad.companyValues);
    EXPECT_EQ(company.at("CONTACT"), "Grete Maier");  // no Contact_*: the author
    EXPECT_EQ(company.at("CEMAIL"), "grete@nordlicht.example");
    EXPECT_EQ(company.at("CPHONE"), "+49 221 555");  // General before Support
    // The literal is split after \x9F because a hex escape takes in as many hex digits as follow
    // it, and the next letter, e, is one.
    EXPECT_EQ(company.at("CADDR"), "Hauptstra\xC3\x9F" "e 5");
    const auto app = Values(pad.appValues);
    EXPECT_EQ(app.at("SHORTDESC"), "A star chart for the desktop \xE2\x98\x85");  // English, not German
    EXPECT_EQ(app.at("LONGDESC"), "A star chart for the desktop that shows tonight's sky.");  // longest
    // The comma is read as a thousands separator: 2,048 * 1024 = 2097152.
    EXPECT_EQ(app.at("SIZE32"), "2097152");  // 2,048 K
    EXPECT_EQ(app.at("ICO"), "https://nordlicht.example/stern.ico");
    EXPECT_EQ(app.count("GIF"), 0u);
    EXPECT_EQ(app.at("PLATFORM"), "Windows 95 and NT");
    EXPECT_EQ(app.at("installer"), "No Install Feature");
    EXPECT_EQ(app.at("STATUS"), "Freeware");
    const auto& s = pad.summary;
    // The descriptions of another language are passed over with a single note for the language,
    // not one for each element.
    EXPECT_EQ(Lines(s, "the descriptions in German"), 1) << Dump(s);
    EXPECT_EQ(Lines(s, "the descriptions in French"), 1) << Dump(s);
    // A size in K is converted, so the summary shows the text as the file gave it and the byte
    // count that was stored.
    EXPECT_EQ(Lines(s, "File_Size_K \"2,048\" -> SIZE32 2097152 bytes"), 1) << Dump(s);
    EXPECT_EQ(Lines(s, "Support_Phone \"+49 221 556\""), 1) << Dump(s);
    EXPECT_EQ(Lines(s, "File_Size_MB"), 0) << Dump(s);
}

// Three outcomes are told apart here. A value may be repaired and kept (a blank or a "$" removed,
// a text cut), kept as text when no list entry is near, or left out when it can't be read. All
// three must leave a line in the summary.
TEST(PadRead, OddAndOversizedValuesAreCutLeftOutOrKeptAsText) {
    const kx::PadImport pad = Read("pad-odd-values.xml");
    const auto company = Values(pad.companyValues);
    EXPECT_EQ(company.at("CURL"), "https://odd.example/home");  // the field takes no blanks
    const auto app = Values(pad.appValues);
    // The limit is the 46 characters of the profile field, one more than the element's name
    // suggests; the cut falls in the middle of a word.
    EXPECT_EQ(app.at("SHORTDESC"), "A description that runs well past its forty-fi");  // 46 characters
    EXPECT_EQ(app.at("PRICE"), "24.50");
    EXPECT_EQ(app.at("STATUS"), "Commercial");        // no near entry: kept
    EXPECT_EQ(app.at("PLATFORM"), "Linux,Mac OS X");  // no near entry: kept
    EXPECT_EQ(app.at("installer"), "Install Feature Only");
    // An unreadable byte count does not end the search for a size: the MB value is tried next, and
    // 1.5 * 1048576 = 1572864.
    EXPECT_EQ(app.at("SIZE32"), "1572864");  // bytes unreadable: 1.5 MB
    EXPECT_EQ(app.at("MONTH"), "12");
    EXPECT_EQ(app.at("LONGDESC"), "Costs 5, or 0 to try.");  // the description takes no "$"
    // Values that were refused must be absent as keys, not present and empty. An import changes
    // the fields it has keys for, so an absent key leaves an existing profile's value alone.
    for (const char* absent : {"DAY", "YEAR", "XDAYS", "GIF", "ICO", "VERSION"})
        EXPECT_EQ(app.count(absent), 0u) << absent;
    const auto& s = pad.summary;
    for (const char* line : {
             "The file names no PAD version",
             "Char_Desc_45 cut to 46 characters for SHORTDESC",
             "Not imported: Program_Release_Day \"32\": not a number from 1 to 31",
             "Not imported: Program_Release_Year \"'99\"",
             "Not imported: File_Size_Bytes \"about a meg\"",
             "File_Size_MB \"1.5\" -> SIZE32 1572864 bytes",
             "Program_Type \"Commercial\" kept as text",
             "Program_OS_Support \"Linux,Mac OS X\" kept as text",
             "Company_WebSite_URL \"https://odd.example/ home\" -> \"https://odd.example/home\"",
             "Program_Cost_Dollars \"$24.50\" -> \"24.50\"",
             "Not imported: Application_Icon_URL \"https://odd.example/icon.png\"",
             "Program_Info/Expire_Info/Expire_Count \"25\"",  // counted in uses: no place
             "Char_Desc_250: \"$\" left out",
         })
        EXPECT_EQ(Lines(s, line), 1) << line << "\n" << Dump(s);
}

// A size in K or MB must fit the 32-bit size once in bytes (2147483647 at
// most); a size in bytes is digits, taken as they are.
TEST(PadRead, SizesInKAndMBFitA32BitByteCount) {
    // Each case gives a single size field, so no other unit can stand in when the value is
    // refused.
    struct Case {
        const char* field;
        const char* value;
        // The products behind the table: 2097151 * 1024 = 2147482624 fits, while 2097152 * 1024 =
        // 2147483648 is one more than the largest 32-bit signed value. 2047.999 * 1048576 =
        // 2147482599.4, stored without its fraction. 4,096 MB is 2^32 bytes, which would wrap
        // round to 0 in 32 bits and so look small if the check came after the multiplication.
        const char* size32;  // nullptr: not imported
    } cases[] = {
        {"File_Size_K", "2097151", "2147482624"},  // the largest whole K that fits
        {"File_Size_K", "2097152", nullptr},       // 2^31 bytes
        {"File_Size_MB", "2047.999", "2147482599"},
        {"File_Size_MB", "2048", nullptr},
        {"File_Size_MB", "4,096", nullptr},
        {"File_Size_Bytes", "3000000000", "3000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        kx::PadImport pad;
        ASSERT_TRUE(kx::ReadPadFile(std::string("<XML_DIZ_INFO><Program_Info><File_Info><") + c.field + ">" +
                                        c.value + "</" + c.field + "></File_Info></Program_Info></XML_DIZ_INFO>",
                                    pad)
                        .ok);
        const auto app = Values(pad.appValues);
        if (c.size32) {
            // Falls back to "(none)" because at() would throw on a missing key and hide which
            // value was expected.
            EXPECT_EQ(app.count("SIZE32") ? app.at("SIZE32") : "(none)", c.size32);
        } else {
            EXPECT_EQ(app.count("SIZE32"), 0u);
            // The note quotes the value as the file wrote it, comma included, and not a converted
            // number.
            EXPECT_EQ(Lines(pad.summary, std::string("Not imported: ") + c.field + " \"" + c.value + "\""), 1)
                << Dump(pad.summary);
        }
    }
}

// A value cut where a blank falls keeps no blank at its end (a PAD file
// written from it would read back without it).
TEST(PadRead, ACutEndsWithoutBlanks) {
    // The 46th character of this text is the blank after "her". A plain cut to 46 would end on it,
    // so the expected value has 45 characters.
    kx::PadImport pad;
    ASSERT_TRUE(kx::ReadPadFile("<XML_DIZ_INFO><Program_Descriptions><English><Char_Desc_45>"
                                "Forty-six characters end on a blank right her then more"
                                "</Char_Desc_45></English></Program_Descriptions></XML_DIZ_INFO>",
                                pad)
                    .ok);
    EXPECT_EQ(Values(pad.appValues).at("SHORTDESC"), "Forty-six characters end on a blank right her");
}

// A profile file gives back at most 1023 characters of a value: a longer one
// is cut on import, and said, rather than stored whole and read back cut.
// A value it would give back otherwise is left out.
TEST(PadRead, ValuesAreCutToWhatAProfileFileHolds) {
    kx::PadImport pad;
    ASSERT_TRUE(kx::ReadPadFile("<XML_DIZ_INFO><Program_Info><Program_Version>" + std::string(1500, 'v') +
                                    "</Program_Version></Program_Info></XML_DIZ_INFO>",
                                pad)
                    .ok);
    // 1500 characters come in and exactly 1023 are kept, which also fixes the limit as inclusive.
    EXPECT_EQ(Values(pad.appValues).at("VERSION"), std::string(1023, 'v'));
    EXPECT_EQ(Lines(pad.summary, "Program_Version cut to 1023 characters for VERSION"), 1) << Dump(pad.summary);

    // Enclosing quotation marks the file would drop: left out, and said.
    ASSERT_TRUE(kx::ReadPadFile("<XML_DIZ_INFO><Program_Info><Program_Version>\"2.0\"</Program_Version>"
                                "</Program_Info></XML_DIZ_INFO>",
                                pad)
                    .ok);
    // The import object still held the 1023-character version from the read before. Its absence
    // shows that a read replaces what was there and does not add to it.
    EXPECT_EQ(Values(pad.appValues).count("VERSION"), 0u);
    // The doubled quotation marks are intended: the outer pair is the summary's own quoting and
    // the inner pair belongs to the value. What follows is the value without its marks, as it
    // would be read back.
    EXPECT_EQ(Lines(pad.summary, "Not imported: Program_Version \"\"2.0\"\": a profile file would give it back as "
                                 "\"2.0\""),
              1)
        << Dump(pad.summary);
}

// The first file is well-formed XML with the wrong outer element; the others already fail in the
// XML reader, whose message must come through ReadPadFile unchanged enough to be recognised.
TEST(PadRead, RefusesWhatIsNotAPadFile) {
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"not-pad.xml", "Not a PAD file: its outer element is <rss>"},
        {"internal-entity.xml", "DOCTYPE"},
        {"external-entity.xml", "DOCTYPE"},
        {"billion-laughs.xml", "DOCTYPE"},
        {"malformed.xml", "Malformed XML at line 4"},
    };
    for (const auto& c : cases) {
        kx::PadImport pad;
        // Planted before the read to show that a refusal clears the result. Without it the
        // emptiness check below would pass even if ReadPadFile left its output untouched.
        pad.appName = "left over";
        const kx::Status st = kx::ReadPadFile(DataFile(c.file), pad);
        EXPECT_FALSE(st.ok) << c.file;
        EXPECT_NE(st.message.find(c.says), std::string::npos) << c.file << ": " << st.message;
        EXPECT_TRUE(pad.appName.empty() && pad.companyValues.empty()) << c.file;
    }
}

// For platforms, 95, 98 and ME alone give "Windows 95", NT and 2000 alone "Windows NT", and a mix
// of the two or a later Windows gives the joint entry. Windows 3.x counts only when nothing newer
// is named: "Win3x,Win95" is "Windows 95". Letter case does not matter, as "windows nt" and
// "freeware" show.
TEST(PadRead, NearestEntryOfEachList) {
    struct Case {
        // A pointer to the lookup function, so the three lists share one table and one loop. An
        // empty result means no entry is near enough, and the reader then keeps the file's text.
        std::optional<std::string> (*nearest)(std::string_view);
        const char* given;
        const char* want;  // nullptr: kept as text
    } cases[] = {
        {kx::NearestPlatform, "Win95,Win98,WinME", "Windows 95"},
        {kx::NearestPlatform, "WinNT 4.x,Windows2000", "Windows NT"},
        {kx::NearestPlatform, "Win95, WinNT 4.x", "Windows 95 and NT"},
        {kx::NearestPlatform, "Win7,Win10", "Windows 95 and NT"},
        {kx::NearestPlatform, "Windows Vista;Windows 11", "Windows 95 and NT"},
        {kx::NearestPlatform, "Win32", "Windows 95 and NT"},
        {kx::NearestPlatform, "Win3x", "Windows 3.1"},
        {kx::NearestPlatform, "Windows 3.1", "Windows 3.1"},
        {kx::NearestPlatform, "windows nt", "Windows NT"},
        {kx::NearestPlatform, "Win3x,Win95", "Windows 95"},
        {kx::NearestPlatform, "Linux,Mac OS X", nullptr},
        {kx::NearestPlatform, "", nullptr},
        {kx::NearestStatus, "Shareware", "Shareware"},
        {kx::NearestStatus, "freeware", "Freeware"},
        {kx::NearestStatus, "Demo", "Feature Limit Demo"},
        {kx::NearestStatus, "Trial", "Time Limit Demo"},
        {kx::NearestStatus, "Time Limited Demo", "Time Limit Demo"},
        {kx::NearestStatus, "Public Domain", "Public Domain"},
        {kx::NearestStatus, "Beta", "Beta"},
        {kx::NearestStatus, "Commercial", nullptr},
        {kx::NearestStatus, "Adware", nullptr},
        {kx::NearestStatus, "Data Only", nullptr},
        {kx::NearestInstaller, "Install and Uninstall", "Install/Uninstall"},
        {kx::NearestInstaller, "Install/Uninstall", "Install/Uninstall"},
        {kx::NearestInstaller, "Install Only", "Install Feature Only"},
        {kx::NearestInstaller, "Uninstall Only", "Uninstall Feature Only"},
        {kx::NearestInstaller, "No Install Support", "No Install Feature"},
        {kx::NearestInstaller, "None", "No Install Feature"},
        {kx::NearestInstaller, "Portable", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = c.nearest(c.given);
        // The dereference in the last message is evaluated only when the expectation fails, and it
        // fails only when there is a value to print.
        if (c.want)
            EXPECT_EQ(got.value_or("(none)"), c.want) << c.given;
        else
            EXPECT_FALSE(got) << c.given << " -> " << *got;
    }
}

// ---------------------------------------------------------------- writing and applying

struct Workspace {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    kxtest::TempDir dir;
    std::string data = dir / "data/";
    std::string companies = dir / "data/companies/";

    Workspace() {
        // The companies folder lies inside the data folder, so this one call creates both. No list
        // files are made; a test starts with empty folders unless it writes into them.
        std::filesystem::create_directories(companies);
    }
    // An editor as the program starts one: the lists read.
    std::unique_ptr<kx::ProfileEditor> Editor() const {
        // Each call makes a separate editor over the same two folders. Tests use that to look at
        // the result through a fresh one, which can only know what was really written to the
        // files.
        auto e = std::make_unique<kx::ProfileEditor>(data, companies);
        // Required by the calls but not looked at. Loading has to succeed in an empty workspace
        // too, where there is no list file yet.
        bool existed = false;
        EXPECT_TRUE(e->LoadCompanyList(existed).ok);
        EXPECT_TRUE(e->LoadApplicationList(existed).ok);
        return e;
    }
};

// Everything the export writes, odd characters included.
void FillProfiles(kx::CompanyProfile& c, kx::ApplicationProfile& a) {
    // Sets no names: the caller chooses those, before or after the call. The contact has three
    // words, so the export has to decide where the first name ends.
    c.contact = "Mary Ann O'Neil";
    c.email = "mary@rt.example";
    c.phone = "+1 555 0100";
    c.fax = "+1 555 0101";
    c.address = "1 <Main> & Co Street";
    c.city = "Z\xC3\xBCrich";
    c.state = "ZH";
    c.zip = "8000";
    c.country = "Switzerland";
    c.homePage = "https://rt.example/?a=1&b=2";
    c.companyEmail = "sales@rt.example";
    a.version = "3.0 \"beta\"";
    a.day = "09";
    a.month = "11";
    // The profile holds two digits; the export writes 2026 and the import brings it back to 26.
    a.year = "26";
    a.platform = "Windows 95";
    a.status = "Freeware";
    a.installer = "Uninstall Feature Only";
    // Exactly 5 * 1048576, so the sizes in K and MB come out whole, as 5120 and 5.
    a.size32 = "5242880";
    a.price = "0";
    a.expireAfter = "14";
    a.appUrl = "https://rt.example/app";
    // The third place is empty on purpose, to see that the fourth address is not moved up into it
    // on the way out and back.
    a.dl32 = {"https://rt.example/a.zip", "https://m1.example/a.zip", "", "https://m3.example/a.zip"};
    a.screenshotUrl = "https://rt.example/shot.png";
    // Only the .ico address is set, and gifUrl is left alone. With both set the export reports a
    // problem, and the round trip expects none.
    a.icoUrl = "https://rt.example/app.ico";
    a.shortDesc = "Round trips \xE2\x82\xAC and \xE4\xB8\xAD";
    a.longDesc = "First line.\r\n\r\nThird line with <tags> & 'quotes'.";
    a.specReq = "VGA & 8 MB <RAM>";
}

// Writes a PAD file, imports it into an empty workspace, opens the saved profiles with a new
// editor and exports them again. Comparing the two exports covers the writer, the reader, the
// import and the storage in one go, without listing the fields one by one.
TEST(PadWrite, RoundTripGivesTheSameBytes) {
    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    company.name = "Round Trip Inc";
    app.name = "Round Tripper";
    FillProfiles(company, app);
    std::vector<std::string> problems;
    const std::string first = kx::WritePadFile(company, app, problems);
    // The filled profiles have to meet the format's rules, otherwise the other tests could not
    // tell a spoiled field's problem from one that was there to begin with.
    EXPECT_TRUE(problems.empty()) << Dump(problems);

    Workspace ws;
    auto editor = ws.Editor();
    kx::PadImport pad;
    ASSERT_TRUE(kx::ReadPadFile(first, pad).ok);
    std::vector<std::string> done;
    // The false asks for the application as well; true would import the company alone.
    const kx::Status st = kx::ApplyPadImport(*editor, pad, false, done);
    ASSERT_TRUE(st.ok) << st.message;

    // From the files, as the program starts next time.
    auto reread = ws.Editor();
    // Selecting the application also loads the company it is filed under, which the next check
    // relies on.
    ASSERT_TRUE(reread->SelectApplicationIndex(kx::IndexOfExact(reread->Applications(), "Round Tripper")).ok);
    EXPECT_EQ(reread->company.name, "Round Trip Inc");
    const std::string second = kx::WritePadFile(reread->company, reread->app, problems);
    EXPECT_EQ(second, first);
    // The stored description has gained a line end that the first one lacked, and still the two
    // exports are equal. So a single line end at the close of the description makes no difference
    // to the PAD text.
    EXPECT_EQ(reread->app.longDesc, app.longDesc + "\r\n");  // as the editor stores every line
    EXPECT_EQ(reread->company.address, company.address);
    EXPECT_EQ(reread->app.specReq, app.specReq);
}

TEST(PadWrite, IsWellFormedAndEscapesEveryValue) {
    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    company.name = "A & B <Tools>";
    app.name = "Quote \"it\"";
    FillProfiles(company, app);
    std::vector<std::string> problems;
    const std::string xml = kx::WritePadFile(company, app, problems);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n", 0), 0u);
    EXPECT_NE(xml.find("<Company_Name>A &amp; B &lt;Tools&gt;</Company_Name>"), std::string::npos);
    EXPECT_NE(xml.find("<Program_Name>Quote &quot;it&quot;</Program_Name>"), std::string::npos);
    // The contact is split at its last blank: what stands before it becomes the first name, here
    // two words, and the final word the last name.
    EXPECT_NE(xml.find("<Contact_First_Name>Mary Ann</Contact_First_Name>"), std::string::npos);
    EXPECT_NE(xml.find("<Contact_Last_Name>O&apos;Neil</Contact_Last_Name>"), std::string::npos);
    EXPECT_NE(xml.find("<Program_Release_Year>2026</Program_Release_Year>"), std::string::npos);
    // One profile entry is spelled out as the list of systems the format expects. NearestPlatform
    // maps this very list back to "Windows 95", which is what lets the round trip close.
    EXPECT_NE(xml.find("<Program_OS_Support>Win95,Win98,WinME</Program_OS_Support>"), std::string::npos);
    EXPECT_NE(xml.find("<File_Size_K>5120</File_Size_K>"), std::string::npos);
    EXPECT_NE(xml.find("<File_Size_MB>5</File_Size_MB>"), std::string::npos);
    EXPECT_NE(xml.find("<Program_System_Requirements>VGA &amp; 8 MB &lt;RAM&gt;</Program_System_Requirements>"),
              std::string::npos);
    // The searches above see single lines; parsing the whole shows that the text is well formed
    // and that the escapes turn back into the original characters.
    kx::XmlElement root;
    const kx::Status st = kx::ParseXml(xml, root);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(root.Child("Company_Info")->Child("Company_Name")->text, "A & B <Tools>");
}

// Starts from profiles without problems and spoils one thing at a time, so that each change
// accounts for one of the ten expected reports. A field added to FillProfiles that breaks a rule
// would upset the total.
TEST(PadWrite, ProblemsAreReportedAndTheValueWrittenAsItIs) {
    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    company.name = "Limits Ltd";
    app.name = "Limits";
    FillProfiles(company, app);
    // One character over the format's 45, though the profile itself holds 46. A description the
    // editor accepts can therefore still be reported on export.
    app.shortDesc = std::string(46, 's');
    app.longDesc = std::string(2001, 'l');
    app.version.clear();
    app.month = "13";
    app.price = "ten dollars";
    // A status the profile list has but the format does not. It is reported and written as it
    // stands, not replaced by a near one.
    app.status = "Beta";
    app.dl32[0] = "www.example.com/a.zip";
    // A single word becomes the first name and leaves the last name empty, and the format requires
    // both.
    company.contact = "Prince";
    // FillProfiles has already set the .ico address. The PAD file has room for one icon, so the
    // .gif goes in and the other is reported.
    app.gifUrl = "https://rt.example/app.gif";
    // Split after \x01 because C is a hex digit and would otherwise become part of the escape.
    company.city = std::string("Bad\x01" "City");
    std::vector<std::string> problems;
    const std::string xml = kx::WritePadFile(company, app, problems);
    for (const char* problem : {
             "Char_Desc_45: 46 characters, the format allows 45",
             "Char_Desc_2000: 2001 characters, the format allows 2000",
             "Program_Version: required, but empty",
             "Contact_Last_Name: required, but empty",
             "Program_Release_Month: \"13\" is not a number from 1 to 12",
             "Program_Cost_Dollars: \"ten dollars\" is not a number of dollars",
             "Program_Type: \"Beta\" is not one of",
             "Primary_Download_URL: not a web address",
             "the .ico one \"https://rt.example/app.ico\" left out",
             "City_Town: control characters left out",
         })
        EXPECT_EQ(Lines(problems, problem), 1) << problem << "\n" << Dump(problems);
    // Exactly the ten listed above: this catches a report that nobody expected, which the loop
    // alone would let pass.
    EXPECT_EQ(problems.size(), 10u) << Dump(problems);
    // Written all the same, as the profile holds it.
    EXPECT_NE(xml.find("<Char_Desc_45>" + std::string(46, 's') + "</Char_Desc_45>"), std::string::npos);
    EXPECT_NE(xml.find("<Program_Release_Month>13</Program_Release_Month>"), std::string::npos);
    EXPECT_NE(xml.find("<Program_Type>Beta</Program_Type>"), std::string::npos);
    // The exception to writing values as they are. XML 1.0 can't carry this control character even
    // as an escape, so it is dropped to keep the file readable.
    EXPECT_NE(xml.find("<City_Town>BadCity</City_Town>"), std::string::npos);
    kx::XmlElement root;
    EXPECT_TRUE(kx::ParseXml(xml, root).ok);
}

// An import into profiles that exist changes the fields the file gives and
// nothing else; the plan names each change before it is made.
TEST(PadApply, ExistingProfilesChangeOnlyInTheGivenFields) {
    Workspace ws;
    {
        auto e = ws.Editor();
        ASSERT_TRUE(e->NewCompany("Nordlicht Software").Done());
        // Title, zip, short name, notes, price and second download address are the fields this PAD
        // file does not give. They are filled so that an import which clears or resets them is
        // caught.
        e->company.title = "CEO";
        e->company.phone = "+49 old";
        e->company.zip = "50667";
        ASSERT_TRUE(e->SaveCompany().ok);
        ASSERT_TRUE(e->NewApplication("Sternkarte").Done());
        e->app.version = "0.9";
        e->app.char8Name = "stern";
        e->app.notes = "Reviewer notes stay.";
        e->app.dl32[1] = "https://old.example/second.zip";
        e->app.price = "5";
        ASSERT_TRUE(e->SaveAppBtnClick().ok);
    }
    const kx::PadImport pad = Read("pad40-languages.xml");
    auto editor = ws.Editor();
    kx::PadImportPlan plan;
    // Planning fills the list of changes a user would be asked about; applying is a separate call
    // that works from the same editor and import, not from the plan.
    ASSERT_TRUE(kx::PlanPadImport(*editor, pad, false, plan).ok);
    EXPECT_TRUE(plan.companyExists && plan.appExists);
    EXPECT_EQ(Lines(plan.changes, "Company \"Nordlicht Software\": CPHONE \"+49 old\" -> \"+49 221 555\""), 1)
        << Dump(plan.changes);
    EXPECT_EQ(Lines(plan.changes, "Application \"Sternkarte\": VERSION \"0.9\" -> \"1.0\""), 1) << Dump(plan.changes);
    EXPECT_EQ(Lines(plan.changes, "CZIP"), 0) << Dump(plan.changes);   // not in the file
    EXPECT_EQ(Lines(plan.changes, "PRICE"), 0) << Dump(plan.changes);  // not in the file
    // Planning reads the files, not the editor, and changes nothing.
    EXPECT_TRUE(editor->app.name.empty() || editor->app.version != "1.0");

    std::vector<std::string> done;
    const kx::Status st = kx::ApplyPadImport(*editor, pad, false, done);
    ASSERT_TRUE(st.ok) << st.message;
    // Both profiles were there, so nothing may be reported as made; the sizes checked below
    // confirm that no second entry was added to either list.
    EXPECT_EQ(Lines(done, "Made"), 0) << Dump(done);

    auto after = ws.Editor();
    ASSERT_TRUE(after->SelectApplicationIndex(kx::IndexOfExact(after->Applications(), "Sternkarte")).ok);
    EXPECT_EQ(after->Applications().size(), 1u);
    EXPECT_EQ(after->Companies().size(), 1u);
    EXPECT_EQ(after->app.version, "1.0");
    EXPECT_EQ(after->app.size32, "2097152");
    EXPECT_EQ(after->app.dl32[0], "https://nordlicht.example/stern.zip");
    // Only the first address comes from the file. The download places are changed one by one, so
    // the old second address stays.
    EXPECT_EQ(after->app.dl32[1], "https://old.example/second.zip");
    EXPECT_EQ(after->app.char8Name, "stern");
    EXPECT_EQ(after->app.price, "5");
    EXPECT_EQ(after->app.notes, "Reviewer notes stay.\r\n");
    EXPECT_EQ(after->company.phone, "+49 221 555");
    EXPECT_EQ(after->company.contact, "Grete Maier");
    EXPECT_EQ(after->company.title, "CEO");
    EXPECT_EQ(after->company.zip, "50667");

    // The same file again changes nothing more.
    ASSERT_TRUE(kx::PlanPadImport(*after, pad, false, plan).ok);
    // The plan still held the changes of the first call, so an empty list also shows that planning
    // starts its output afresh. Values are compared in their stored form; otherwise the line end
    // added to the description would count as a change again and again.
    EXPECT_TRUE(plan.changes.empty()) << Dump(plan.changes);
}

// Profiles that exist change in the lines of the fields that change, and
// nowhere else: CONAME of a company the list lacks stays, the description
// file the import gives again keeps its bytes, no notes file appears.
TEST(PadApply, ExistingProfilesKeepTheBytesOfWhatDoesNotChange) {
    Workspace ws;
    // A remark, and blanks round one equals sign, are things a rewrite of the whole file would
    // lose. CPHONE is the only value here that a case changes.
    const std::string acme = "; by hand\r\n[COMPANY]\r\nCONAME=Acme\r\nCPHONE=1\r\nCCITY = Oslo\r\n";
    // The company named here is not in the list, and NAME differs in case from the list's "Tool".
    // Neither may be put right in passing by an import that concerns other fields.
    const std::string tool = "[COMPANY]\r\nCONAME=Gone Co\r\n[APPINFO]\r\nNAME=tool\r\nVERSION=1.0\r\nPRICE = 9\r\n";
    // Ends without a line end, which saving through the editor would add. The import gives the
    // same lines with \n between them, so only a comparison that looks past line ends leaves this
    // file alone.
    const std::string lds = "Line one\r\nno final line end";
    kxtest::WriteBytes(ws.companies + "companies.dat", "Acme\r\n");
    kxtest::WriteBytes(ws.companies + "Acme.dat", acme);
    kxtest::WriteBytes(ws.data + "Applications.dat", "Tool\r\n");
    kxtest::WriteBytes(ws.data + "Tool.dat", tool);
    kxtest::WriteBytes(ws.data + "Tool.lds", lds);
    // Of the three values only the version differs from the stored one. The price is given again
    // unchanged, so its line must keep the blanks round the equals sign.
    const std::string program = "<Program_Info><Program_Name>Tool</Program_Name><Program_Version>2.0</Program_Version>"
                                "<Program_Cost_Dollars>9</Program_Cost_Dollars></Program_Info>"
                                "<Program_Descriptions><English><Char_Desc_2000>Line one\nno final line end"
                                "</Char_Desc_2000></English></Program_Descriptions>";
    struct Case {
        const char* company;  // the file's Company_Info
        // The expected bytes of both files. Without a company in the PAD text the application
        // keeps its old CONAME and Acme.dat is untouched; with one, CONAME and CPHONE change and
        // the city, given again, keeps its line.
        std::string appAfter, acmeAfter;
    } cases[] = {
        {"", "[COMPANY]\r\nCONAME=Gone Co\r\n[APPINFO]\r\nNAME=tool\r\nVERSION=2.0\r\nPRICE = 9\r\n", acme},
        {"<Company_Info><Company_Name>Acme</Company_Name><City_Town>Oslo</City_Town>"
         "<Support_Info><General_Phone>2</General_Phone></Support_Info></Company_Info>",
         "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nNAME=tool\r\nVERSION=2.0\r\nPRICE = 9\r\n",
         "; by hand\r\n[COMPANY]\r\nCONAME=Acme\r\nCPHONE=2\r\nCCITY = Oslo\r\n"},
    };
    for (const Case& c : cases) {
        // Restored for each case, since the one before has changed them. Tool.lds is not restored,
        // as no case may alter it.
        kxtest::WriteBytes(ws.companies + "Acme.dat", acme);
        kxtest::WriteBytes(ws.data + "Tool.dat", tool);
        kx::PadImport pad;
        ASSERT_TRUE(kx::ReadPadFile(std::string("<XML_DIZ_INFO>") + c.company + program + "</XML_DIZ_INFO>", pad).ok);
        auto editor = ws.Editor();
        std::vector<std::string> done;
        const kx::Status st = kx::ApplyPadImport(*editor, pad, false, done);
        ASSERT_TRUE(st.ok) << st.message;
        EXPECT_EQ(kxtest::ReadBytes(ws.data + "Tool.dat"), c.appAfter) << c.company;
        EXPECT_EQ(kxtest::ReadBytes(ws.companies + "Acme.dat"), c.acmeAfter) << c.company;
        EXPECT_EQ(kxtest::ReadBytes(ws.data + "Tool.lds"), lds) << c.company;
        EXPECT_FALSE(std::filesystem::exists(ws.data + "Tool.nts")) << c.company;
        // After an import the editor must not think it holds unsaved edits: what it shows is what
        // the files now contain.
        EXPECT_TRUE(editor->appSaved && editor->companySaved);
    }
}

// An application filed under another company moves to the file's company
// (made, since it is new); the question names the move.
TEST(PadApply, AnApplicationMovesToTheFilesCompany) {
    Workspace ws;
    {
        // An editor of its own in a closed scope, gone before the import begins. What the import
        // finds comes from the files alone.
        auto e = ws.Editor();
        ASSERT_TRUE(e->NewCompany("Old Co").Done());
        e->company.city = "Bergen";
        ASSERT_TRUE(e->SaveCompany().ok);
        ASSERT_TRUE(e->NewApplication("Sternkarte").Done());
    }
    const kx::PadImport pad = Read("pad40-languages.xml");
    auto editor = ws.Editor();
    kx::PadImportPlan plan;
    ASSERT_TRUE(kx::PlanPadImport(*editor, pad, false, plan).ok);
    // Only the application is there beforehand. The plan says so through this flag, and names the
    // change of company among the application's changes.
    EXPECT_FALSE(plan.companyExists);
    EXPECT_EQ(Lines(plan.changes, "Application \"Sternkarte\": company \"Old Co\" -> \"Nordlicht Software\""), 1)
        << Dump(plan.changes);
    std::vector<std::string> done;
    ASSERT_TRUE(kx::ApplyPadImport(*editor, pad, false, done).ok);
    auto after = ws.Editor();
    ASSERT_TRUE(after->SelectApplicationIndex(0).ok);
    EXPECT_EQ(after->app.companyName, "Nordlicht Software");
    EXPECT_EQ(after->company.city, "K\xC3\xB6ln");
    // The move adds the new company and keeps the old one, even though no application is filed
    // under it any more. The list comes back in alphabetical order.
    EXPECT_EQ(after->Companies(), (std::vector<std::string>{"Nordlicht Software", "Old Co"}));
    ASSERT_TRUE(after->SelectCompany("Old Co").ok);
    EXPECT_EQ(after->company.city, "Bergen");
}

TEST(PadApply, CompanyOnlyAndNewProfiles) {
    // The same file is imported twice, first for the company alone and then in full. The second
    // pass meets a company that already holds the values it is given.
    Workspace ws;
    const kx::PadImport pad = Read("pad311-full.xml");
    auto editor = ws.Editor();
    kx::PadImportPlan plan;
    ASSERT_TRUE(kx::PlanPadImport(*editor, pad, true, plan).ok);
    EXPECT_FALSE(plan.companyExists);
    // Changes are listed for profiles that exist. One that is about to be made has no old values,
    // so there is nothing to ask about.
    EXPECT_TRUE(plan.changes.empty());
    std::vector<std::string> done;
    ASSERT_TRUE(kx::ApplyPadImport(*editor, pad, true, done).ok);
    EXPECT_EQ(Lines(done, "Made the company \"Caf\xC3\xA9 Tools Ltd\""), 1) << Dump(done);
    auto after = ws.Editor();
    EXPECT_EQ(after->Companies(), std::vector<std::string>{"Caf\xC3\xA9 Tools Ltd"});
    EXPECT_TRUE(after->Applications().empty());

    // Now with the application: the company exists and is unchanged, so
    // nothing needs a question; the application is made.
    ASSERT_TRUE(kx::PlanPadImport(*after, pad, false, plan).ok);
    EXPECT_TRUE(plan.companyExists);
    EXPECT_FALSE(plan.appExists);
    EXPECT_TRUE(plan.changes.empty()) << Dump(plan.changes);
    done.clear();
    ASSERT_TRUE(kx::ApplyPadImport(*after, pad, false, done).ok);
    auto last = ws.Editor();
    ASSERT_EQ(last->Applications(), std::vector<std::string>{"Brew Timer"});
    ASSERT_TRUE(last->SelectApplicationIndex(0).ok);
    EXPECT_EQ(last->app.companyName, "Caf\xC3\xA9 Tools Ltd");
    EXPECT_EQ(last->app.platform, "Windows 95 and NT");
    // Put together from the three separate date values the import stored: day 07, month 03 and
    // year 26.
    EXPECT_EQ(last->longDate, "07-Mar-2026");
    EXPECT_EQ(last->company.fax, "+44 113 000 0009");
}

// Every name is checked before anything is made: a refused application name
// must not leave its company behind, made and saved.
TEST(PadApply, NamesTheEditorRefusesAreRefused) {
    // A profile is stored in a file called after it, and the lists are Applications.dat and
    // companies.dat, so profiles with those names would land on the lists. The cases with a good
    // company name and a bad application name are the ones that would expose a company made too
    // early.
    struct Case {
        const char* company;  // "" names none
        const char* app;
        const char* says;
    } cases[] = {
        {"", "a/b", "Program_Name \"a/b\""},
        {"New Co", "a/b", "Program_Name \"a/b\""},
        {"New Co", "Applications", "Program_Name \"Applications\""},
        {"New Co", "Tool_SITES", "Program_Name \"Tool_SITES\""},
        {"companies", "Tool", "Company_Name \"companies\""},
    };
    for (const Case& c : cases) {
        // A workspace for each case, so the search for written files below can't trip over what an
        // earlier case left.
        Workspace ws;
        std::string xml = "<XML_DIZ_INFO>";
        if (*c.company) xml += std::string("<Company_Info><Company_Name>") + c.company + "</Company_Name></Company_Info>";
        xml += std::string("<Program_Info><Program_Name>") + c.app + "</Program_Name></Program_Info></XML_DIZ_INFO>";
        kx::PadImport pad;
        ASSERT_TRUE(kx::ReadPadFile(xml, pad).ok) << xml;
        auto editor = ws.Editor();
        kx::PadImportPlan plan;
        const kx::Status planned = kx::PlanPadImport(*editor, pad, false, plan);
        // The plan must give the same reason as the import, so a user learns of a refused name
        // before being asked to confirm anything.
        EXPECT_NE(planned.message.find(c.says), std::string::npos) << c.app << ": " << planned.message;
        std::vector<std::string> done;
        const kx::Status st = kx::ApplyPadImport(*editor, pad, false, done);
        EXPECT_FALSE(st.ok) << c.app;
        EXPECT_NE(st.message.find(c.says), std::string::npos) << c.app << ": " << st.message;
        // The list of things done has to stay empty on a refusal, because it is what tells the
        // user what was changed.
        EXPECT_TRUE(done.empty()) << Dump(done);
        // Nothing written: no list, no profile, in either folder.
        for (const std::string& dir : {ws.data, ws.companies})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
                EXPECT_TRUE(entry.is_directory()) << c.app << ": " << entry.path();
    }

    Workspace ws;
    auto editor = ws.Editor();
    std::vector<std::string> done;
    // "±" separates the columns of the site list and report list files.
    for (const char* xml : {"<XML_DIZ_INFO><Program_Info><Program_Name>Ruler \xC2\xB1 1</Program_Name>"
                            "</Program_Info></XML_DIZ_INFO>",
                            "<XML_DIZ_INFO><Company_Info><Company_Name>Plus\xC2\xB1Minus</Company_Name>"
                            "</Company_Info></XML_DIZ_INFO>"}) {
        kx::PadImport plus;
        ASSERT_TRUE(kx::ReadPadFile(xml, plus).ok) << xml;
        // The second text names no application, so it is imported as a company alone. That way
        // each name is refused for its own "±" and not because the other one is missing.
        const kx::Status refused = kx::ApplyPadImport(*editor, plus, plus.appName.empty(), done);
        EXPECT_FALSE(refused.ok) << xml;
        EXPECT_NE(refused.message.find("\xC2\xB1"), std::string::npos) << refused.message;
        // Asked of a new editor, so the answer comes from the files and not from lists the refused
        // import may have touched in memory.
        EXPECT_TRUE(ws.Editor()->Applications().empty()) << xml;
        EXPECT_EQ(ws.Editor()->Companies(), (std::vector<std::string>{})) << xml;
    }
    // An empty outer element is a valid PAD file, so reading succeeds. With neither name in it
    // there is nothing to import to, and both ways of importing must refuse.
    kx::PadImport empty;
    ASSERT_TRUE(kx::ReadPadFile("<XML_DIZ_INFO/>", empty).ok);
    EXPECT_FALSE(kx::ApplyPadImport(*editor, empty, false, done).ok);
    EXPECT_FALSE(kx::ApplyPadImport(*editor, empty, true, done).ok);
}

// Every file and folder under `dir` (relative path -> bytes).
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string rel = std::filesystem::relative(entry.path(), dir).string();
        // Folders are entered with a trailing slash and no bytes. A comparison of two such maps
        // then notices a stray empty folder, or a folder that has taken the place of a file, and
        // not only changed contents.
        out[rel + (entry.is_directory() ? "/" : "")] = entry.is_directory() ? "" : kxtest::ReadBytes(entry.path().string());
    }
    return out;
}

// A move that fails after others have been made (its place is held by a
// folder) takes every one of them back: no file of the import is new, none
// is left half made, and the editor shows what the files hold.
TEST(PadApply, AFailurePartWayChangesNoFile) {
    // Gives a value for the company profile, the application profile and the description file, so
    // that several files have to be put in place and the failure can strike between them.
    const std::string pad =
        "<XML_DIZ_INFO><Company_Info><Company_Name>Acme</Company_Name><City_Town>Oslo</City_Town></Company_Info>"
        "<Program_Info><Program_Name>Tool</Program_Name><Program_Version>2.0</Program_Version></Program_Info>"
        "<Program_Descriptions><English><Char_Desc_2000>New words</Char_Desc_2000></English>"
        "</Program_Descriptions></XML_DIZ_INFO>";
    // The blocked file differs so that the failure comes at different points. Tool.nts matters for
    // a new application although this PAD text gives no notes; for a new one that file takes part
    // in the import too.
    struct Case {
        bool existing;        // Acme and Tool are there before the import
        const char* blocked;  // the file whose place a folder holds
    } cases[] = {{true, "Tool.lds"}, {false, "Tool.nts"}, {false, "Applications.dat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        Workspace ws;
        if (c.existing) {
            kxtest::WriteBytes(ws.companies + "companies.dat", "Acme\r\n");
            kxtest::WriteBytes(ws.companies + "Acme.dat", "[COMPANY]\r\nCONAME=Acme\r\nCCITY=Bergen\r\n");
            kxtest::WriteBytes(ws.data + "Applications.dat", "Tool\r\n");
            kxtest::WriteBytes(ws.data + "Tool.dat", "[COMPANY]\r\nCONAME=Acme\r\n[APPINFO]\r\nVERSION=1.0\r\n");
        }
        // A folder with the file's name stops a file from being moved there. It is made before the
        // snapshot is taken, so it belongs to the state that must be found again afterwards.
        std::filesystem::create_directories(ws.data + c.blocked);
        const auto before = Files(ws.data);
        kx::PadImport read;
        ASSERT_TRUE(kx::ReadPadFile(pad, read).ok);
        // Opened after the blocking folder is in place. In the third case that means loading the
        // application list must still succeed although a folder stands where the list would be.
        auto editor = ws.Editor();
        // Copies, not references: the import works on this same editor, and the lists have to be
        // compared with what they were before it.
        const auto companies = editor->Companies();
        const auto apps = editor->Applications();
        std::vector<std::string> done;
        const kx::Status st = kx::ApplyPadImport(*editor, read, false, done);
        ASSERT_FALSE(st.ok);
        EXPECT_NE(st.message.find(c.blocked), std::string::npos) << st.message;
        EXPECT_NE(st.message.find("None of the files was changed"), std::string::npos) << st.message;
        EXPECT_TRUE(done.empty()) << Dump(done);
        // The companies folder lies under the data folder, so one comparison covers both.
        // Temporary or half-written files left by the import would show up here as extra entries.
        EXPECT_EQ(Files(ws.data), before);
        EXPECT_EQ(editor->Companies(), companies);
        EXPECT_EQ(editor->Applications(), apps);
        // The import's Oslo and 2.0 must not linger in the editor once the files are back as they
        // were. This test has selected no profile, so empty fields are expected even in the case
        // where the stored company has a city.
        EXPECT_EQ(editor->company.city, "");
        EXPECT_EQ(editor->app.version, "");
    }
}

}  // namespace
