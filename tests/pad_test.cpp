// PAD files: the XML reader under them (what it refuses and why) and the
// mapping between PAD files and the profiles, both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/TextFiles.h"
#include "platform/XmlReader.h"

namespace {

// Beside the test servers' folder, which every test is told.
const std::string kDataDir =
    (std::filesystem::path(KX_SERVERS_DIR).parent_path() / "data" / "pad").string() + "/";

std::string DataFile(const std::string& name) {
    std::string bytes;
    const kx::Status st = kx::ReadFileBytes(kDataDir + name, bytes);
    EXPECT_TRUE(st.ok) << st.message;
    return bytes;
}

// ---------------------------------------------------------------- XML reader

TEST(XmlReader, ReadsElementsTextAndEscapes) {
    kx::XmlElement root;
    const kx::Status st = kx::ParseXml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<A><B>one &amp; &lt;two&gt; &#233;</B><C><D>x</D><![CDATA[<raw>]]></C><B>second</B></A>",
        root);
    ASSERT_TRUE(st.ok) << st.message;
    EXPECT_EQ(root.name, "A");
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.Child("B")->text, "one & <two> \xC3\xA9");  // the first of that name
    EXPECT_EQ(root.Child("C")->text, "<raw>");
    EXPECT_EQ(root.Child("C")->Child("D")->text, "x");
    EXPECT_EQ(root.children[2].text, "second");
    EXPECT_EQ(root.Child("b"), nullptr);  // names keep their case
}

TEST(XmlReader, ReadsTheEncodingsPadFilesComeIn) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"Windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><A>\x80 caf\xE9</A>"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xA4 caf\xE9</A>"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF<A>\xE2\x82\xAC caf\xC3\xA9</A>"},
        {"UTF-16LE with BOM", std::string("\xFF\xFE<\0A\0>\0\xAC\x20 \0c\0a\0f\0\xE9\0<\0/\0A\0>\0", 28)},
    };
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
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "<a>";
        for (int i = 0; i < 40; ++i) s += "</a>";
        return s;
    }();
    const std::string huge = "<A>" + std::string(300 * 1024, 'x') + "</A>";
    const std::string oversized = "<A>" + std::string(4u << 20, ' ') + "</A>";
    const std::string many = [] {
        std::string s = "<A>";
        for (int i = 0; i < 20001; ++i) s += "<b/>";
        return s + "</A>";
    }();
    struct Case {
        const char* what;
        std::string bytes;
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
        EXPECT_TRUE(root.name.empty() && root.children.empty()) << c.what;
    }
}

TEST(XmlReader, LimitsCanBeSetPerCall) {
    kx::XmlLimits small;
    small.maxDepth = 2;
    small.maxText = 4;
    kx::XmlElement root;
    EXPECT_TRUE(kx::ParseXml("<a><b>1234</b></a>", root, small).ok);
    EXPECT_FALSE(kx::ParseXml("<a><b><c/></b></a>", root, small).ok);
    EXPECT_FALSE(kx::ParseXml("<a><b>12345</b></a>", root, small).ok);
}

}  // namespace
