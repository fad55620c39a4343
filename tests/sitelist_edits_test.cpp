// The edits of the Sites page on the application site list: post mark and
// its refusal, submit type, categories, the All changes, the context menu,
// the arrow moves, the category selectors and the site's web address.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestSupport.h"
#include "platform/Clock.h"
#include "platform/TextFiles.h"
#include "platform/WebAddress.h"
#include "sitelist/SiteListEdits.h"

using kx::AllChange;
using kx::RowStep;
using kxtest::TempDir;
using kxtest::WriteBytes;

namespace {

// Runs the edits of the Sites page on a site list that is loaded from real files. Fixture turns
// SiteSetup records into site files, adds one application, opens the workspace and creates the
// site list; selecting the application then fills the rows. The edit functions take the list and a
// row index, and tests look at the row, at SiteListChanged and often at postCounts afterwards.
// Rows are found by site name, because their order is not the order in which the sites were given.
// FixedDay replaces the program's clock for the test that stores today's date.
struct SiteSetup {
    std::string name;
    int type = 2;    // SITE_TYPE: 1 Free
    int system = 3;  // SITE_SYSTEM: 1 32-bit, 2 16-bit, 3 both
    bool cat1 = false, cat2 = false;
    std::string url = "";  // SITES_WEB_URL, none when empty
};

// A workspace with the given sites and one application, "Editor", of the
// given platform and status, loaded.
struct Fixture {
    TempDir dir;
    std::string root = dir / "ws/";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> list;

    Fixture(const std::vector<SiteSetup>& sites, const std::string& platform,
            const std::string& status) {
        EXPECT_TRUE(kx::CreateDir(root));  // a constructor cannot ASSERT
        // Collects the site names, one per line, for Sites.dat.
        std::string names;
        for (const auto& s : sites) {
            names += s.name + "\r\n";
            std::string ini = "[SETTINGS]\r\nSITE_TYPE=" + std::to_string(s.type) +
                              "\r\nSITE_SYSTEM=" + std::to_string(s.system) +
                              "\r\nUSE_CAT1=" + (s.cat1 ? "1" : "0") +
                              "\r\nUSE_CAT2=" + (s.cat2 ? "1" : "0") + "\r\n";
            // An empty address leaves the key out altogether, so a site without one has no
            // SITES_WEB_URL line at all.
            if (!s.url.empty()) ini += "SITES_WEB_URL=" + s.url + "\r\n";
            WriteBytes(root + "sites/" + s.name + ".ini", ini);
        }
        WriteBytes(root + "sites/Sites.dat", names);
        WriteBytes(root + "data/Applications.dat", "Editor\r\n");
        // Platform and status of the application decide, together with SITE_SYSTEM and SITE_TYPE,
        // which sites may be posted to.
        WriteBytes(root + "data/Editor.dat",
                   "[APPINFO]\r\nPLATFORM=" + platform + "\r\nSTATUS=" + status + "\r\n");
        // The files must be on disk by now, as the workspace reads them from here on.
        gw = std::make_unique<kx::TGWide>(root, dir / "user.ini");
        EXPECT_TRUE(gw->InitWorkspace()) << gw->InitError;
        // Must exist before the application is selected: loading an application fills the rows
        // through the hooks that the list has set.
        list = std::make_unique<kx::TAppSiteList>(*gw);
        EXPECT_TRUE(gw->Profiles().SelectApplicationIndex(0));
        // Building the rows does not count as an edit, so tests start with the flag down.
        EXPECT_FALSE(list->SiteListChanged);
    }
    std::vector<kx::SiteRow>& Rows() { return list->Rows(); }
    // Looks the site up at every call. For a missing site the negative index turns into a huge
    // one, and at() throws instead of reading outside the rows. The reference is valid only while
    // the rows are not rebuilt.
    kx::SiteRow& Row(const std::string& site) {
        const int i = list->FindRow(site);
        EXPECT_GE(i, 0) << site;
        return Rows().at(static_cast<std::size_t>(i));
    }
    int Index(const std::string& site) const { return list->FindRow(site); }
    // Takes a pointer to member, so the same loop can collect any text column in row order.
    std::vector<std::string> Column(std::string kx::SiteRow::*field) {
        std::vector<std::string> out;
        for (const auto& r : Rows()) out.push_back(r.*field);
        return out;
    }
    const kx::TEngBuild& Engines() { return gw->Engines(); }
};

// Sites of every kind for a Windows 95 shareware application: two
// compatible, a 16-bit-only and a freeware-only one that are not.
std::vector<SiteSetup> MixedSites() {
    return {{"Any Site", 2, 3}, {"New32", 2, 1}, {"Old16", 2, 2}, {"Free Only", 1, 3}};
}

// Puts a fixed day on the program's clock while it lives.
struct FixedDay {
    FixedDay() {
        // Noon, so every time zone has the same day: 4 March 2005.
        auto clock = std::make_shared<kx::FixedClock>(
            kx::Clock::TimePoint{std::chrono::seconds(1109937600)});
        // Fixes the date format as well, so the expected text does not depend on the machine's
        // settings.
        clock->SetFormats("%m/%d/%Y", "%H:%M:%S");
        kx::SetClock(clock);
    }
    // Runs even if an ASSERT leaves the test early, so the fixed day does not reach later tests.
    ~FixedDay() { kx::SetClock(nullptr); }
    // The fourth of March with the month first, as the format above writes it.
    static constexpr const char* kToday = "03/04/2005";
};

}  // namespace

TEST(SiteListEdits, PostMarkIsRefusedForIncompatibleSites) {
    struct Case {
        const char* site;
        const char* startP;
        bool post;
        bool refused;
        const char* endP;
        bool changed;
    };
    // Old16 fails on the platform and Free Only on the status. A refused mark leaves both the row
    // and the changed flag alone, while taking a mark away raises the flag even if the row already
    // had "N".
    const Case cases[] = {
        {"Any Site", "N", true, false, "Y", true},
        {"Any Site", "Y", false, false, "N", true},
        {"New32", "N", true, false, "Y", true},
        {"Old16", "N", true, true, "N", false},
        {"Free Only", "N", true, true, "N", false},
        // Taking the mark away is never refused.
        {"Old16", "N", false, false, "N", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.site) + (c.post ? " to Y" : " to N"));
        // A new workspace for each case, so the flag and the rows carry nothing over.
        Fixture fx(MixedSites(), "Windows 95", "Shareware");
        // Writes the mark straight into the row, past the rule under test.
        fx.Row(c.site).p = c.startP;
        // Must follow the direct edit above, or the total would not include it.
        ASSERT_TRUE(fx.list->CountSitesToPost(false).Proceed());
        const int before = fx.list->postCounts.total;
        EXPECT_EQ(kx::SetPostMark(*fx.list, fx.Index(c.site), c.post), c.refused);
        EXPECT_EQ(fx.Row(c.site).p, c.endP);
        EXPECT_EQ(fx.list->SiteListChanged, c.changed);
        // The count follows at once.
        const int delta = (std::string(c.endP) == "Y") - (std::string(c.startP) == "Y");
        EXPECT_EQ(fx.list->postCounts.total, before + delta);
    }
}

TEST(SiteListEdits, RefusalTextNamesPlatformAndStatus) {
    // Compared letter by letter, so a change of the wording has to be made in both places.
    EXPECT_STREQ(kx::kCannotPostIncompatible,
                 "Cannot change post to yes. Applications \"Platform\" or \"Status\" is not "
                 "compatable with engines settings!");
}

TEST(SiteListEdits, SubmitTypeAndCategoriesChangeTheRow) {
    // The site uses both categories, so both cells start as "NOT SET!".
    Fixture fx({{"Cats", 2, 3, true, true}}, "Windows 95", "Shareware");
    const int row = fx.Index("Cats");

    // true stands for "New" and false for "Update".
    kx::SetSubmitType(*fx.list, row, false);
    EXPECT_EQ(fx.Row("Cats").submit, "Update");
    kx::SetSubmitType(*fx.list, row, true);
    EXPECT_EQ(fx.Row("Cats").submit, "New");
    // A click on the radio buttons alone leaves nothing to store.
    EXPECT_FALSE(fx.list->SiteListChanged);

    // The category number counts from 1. Choosing the second must not touch the first.
    kx::ChooseCategory(*fx.list, row, 2, "Tools");
    EXPECT_EQ(fx.Row("Cats").category2, "Tools");
    EXPECT_EQ(fx.Row("Cats").category1, "NOT SET!");
    EXPECT_TRUE(fx.list->SiteListChanged);

    // A selector without a text marks the change but keeps the row.
    fx.list->SiteListChanged = false;
    kx::ChooseCategory(*fx.list, row, 1, "");
    EXPECT_EQ(fx.Row("Cats").category1, "NOT SET!");
    EXPECT_TRUE(fx.list->SiteListChanged);
    kx::ChooseCategory(*fx.list, row, 1, "Games");
    EXPECT_EQ(fx.Row("Cats").category1, "Games");
}

TEST(SiteListEdits, AnIndexWithoutRowChangesNothing) {
    Fixture fx(MixedSites(), "Windows 95", "Shareware");
    // This is a copy, not a reference, so it still holds the old rows after the calls below.
    const auto before = fx.Rows();
    // Tries the index before the first row and the one just past the last.
    for (int bad : {-1, static_cast<int>(before.size())}) {
        // false means "not refused", not "set"; the comparison after the loop shows that no row
        // changed.
        EXPECT_FALSE(kx::SetPostMark(*fx.list, bad, true));
        kx::SetSubmitType(*fx.list, bad, false);
        kx::ChooseCategory(*fx.list, bad, 1, "Games");
        EXPECT_FALSE(kx::TogglePostMark(*fx.list, bad));
        kx::ToggleSubmitType(*fx.list, bad);
        kx::ToggleLastPostDate(*fx.list, bad);
    }
    EXPECT_EQ(fx.Rows(), before);
    EXPECT_FALSE(fx.list->SiteListChanged);
}

TEST(SiteListEdits, AllChangeQuestions) {
    const std::pair<AllChange, const char*> cases[] = {
        {AllChange::New, "Sure you want to change all to \"New\"?"},
        {AllChange::Update, "Sure you want to change all to \"Update\"?"},
        {AllChange::Post, "Sure you want to change all to \"Post\"?"},
        {AllChange::NoPost, "Sure you want to change all to \"No Post\"?"},
    };
    for (const auto& [change, text] : cases) EXPECT_EQ(kx::AllChangeQuestion(change), text);
}

TEST(SiteListEdits, AllChangesReachEveryRowThatMayTakeThem) {
    using Column = std::string kx::SiteRow::*;
    struct Case {
        const char* name;
        const char* platform;
        const char* status;
        AllChange change;
        Column column;
        // The column afterwards, in row order: Any Site, Free Only, New32, Old16.
        std::vector<std::string> expected;
    };
    // For the Windows 95 shareware application Post skips Free Only and Old16. For the Windows 3.1
    // freeware one both of these qualify and New32 drops out. New and Update reach incompatible
    // rows too, since compatibility limits only the post mark.
    const Case cases[] = {
        {"new", "Windows 95", "Shareware", AllChange::New, &kx::SiteRow::submit,
         {"New", "New", "New", "New"}},
        {"update", "Windows 95", "Shareware", AllChange::Update, &kx::SiteRow::submit,
         {"Update", "Update", "Update", "Update"}},
        {"post", "Windows 95", "Shareware", AllChange::Post, &kx::SiteRow::p,
         {"Y", "N", "Y", "N"}},
        // A Windows 3.1 application leaves the 32-bit-only site unposted.
        {"post 3.1", "Windows 3.1", "Freeware", AllChange::Post, &kx::SiteRow::p,
         {"Y", "Y", "N", "Y"}},
        {"no post", "Windows 95", "Freeware", AllChange::NoPost, &kx::SiteRow::p,
         {"N", "N", "N", "N"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(MixedSites(), c.platform, c.status);
        // Start opposite to the change, so every reached row shows it.
        for (auto& r : fx.Rows()) {
            r.submit = c.change == AllChange::New ? "Update" : "New";
            // Before a Post all rows start at "N". Otherwise the compatible rows start at "Y", and
            // the incompatible ones at "N", the mark they would have anyway.
            r.p = c.change == AllChange::Post ? "N" : fx.list->IsSiteCompatible(r) ? "Y" : "N";
        }
        // The rows were changed directly, so the total has to be counted again before the edit can
        // adjust it.
        ASSERT_TRUE(fx.list->CountSitesToPost(false).Proceed());
        kx::ApplyAllChange(*fx.list, c.change);
        // Checks the row order first, because the expected column depends on it.
        EXPECT_EQ(fx.Column(&kx::SiteRow::site),
                  (std::vector<std::string>{"Any Site", "Free Only", "New32", "Old16"}));
        EXPECT_EQ(fx.Column(c.column), c.expected);
        EXPECT_TRUE(fx.list->SiteListChanged);
        const auto marks = fx.Column(&kx::SiteRow::p);
        // The total kept by the edit must agree with a fresh count of the "Y" cells.
        EXPECT_EQ(fx.list->postCounts.total, std::count(marks.begin(), marks.end(), "Y"));
    }
}

TEST(SiteListEdits, ContextMenuCaptionsFollowTheRow) {
    struct Case {
        const char* p;
        const char* submit;
        const char* lastPost;
        kx::PopupCaptions captions;
    };
    // A caption names what a click would do, so it is the opposite of the present value: a row at
    // "N" offers YES. The captions stand in the order post mark, submit type, last post date.
    const Case cases[] = {
        {"N", "New", "Unknown",
         {"Set Post To YES", "Set as Post UPDATE", "Set Last Post Date To NOW"}},
        {"Y", "Update", "12/01/98",
         {"Set Post To NO", "Set as Post NEW", "Set Last Post Date To Unknown"}},
        // Damaged values read as "not Y", "not New", "not Unknown".
        {"", "", "",
         {"Set Post To YES", "Set as Post NEW", "Set Last Post Date To Unknown"}},
    };
    for (const auto& c : cases) {
        // The captions depend on the row alone, so no workspace is needed here.
        kx::SiteRow row;
        row.p = c.p;
        row.submit = c.submit;
        row.lastPost = c.lastPost;
        EXPECT_EQ(kx::ContextMenuCaptions(row), c.captions) << c.p << "/" << c.submit;
    }
}

TEST(SiteListEdits, ContextMenuTogglesFlipTheRowAndItsCaptions) {
    // Declared before the fixture, so the clock is already fixed when the rows are built and is
    // released after the fixture is gone.
    FixedDay day;
    Fixture fx(MixedSites(), "Windows 95", "Shareware");
    const int row = fx.Index("Any Site");
    // Finds the row again at each call, so the captions show its present state and not the one at
    // this line.
    auto captions = [&] { return kx::ContextMenuCaptions(fx.Row("Any Site")); };
    ASSERT_EQ(fx.Row("Any Site").lastPost, "Unknown");
    EXPECT_EQ(captions().changePostDate, "Set Last Post Date To NOW");

    // "Unknown" turns into today's date, and the next toggle turns any date back into "Unknown".
    kx::ToggleLastPostDate(*fx.list, row);
    EXPECT_EQ(fx.Row("Any Site").lastPost, FixedDay::kToday);
    EXPECT_EQ(kx::TodayShortDate(), FixedDay::kToday);
    EXPECT_EQ(captions().changePostDate, "Set Last Post Date To Unknown");
    EXPECT_TRUE(fx.list->SiteListChanged);
    kx::ToggleLastPostDate(*fx.list, row);
    EXPECT_EQ(fx.Row("Any Site").lastPost, "Unknown");

    // Lowered so that the submit toggle has to raise it by itself. The menu's toggle does so,
    // while SetSubmitType for the radio buttons does not.
    fx.list->SiteListChanged = false;
    kx::ToggleSubmitType(*fx.list, row);
    EXPECT_EQ(fx.Row("Any Site").submit, "Update");
    EXPECT_EQ(captions().asPost, "Set as Post NEW");
    EXPECT_TRUE(fx.list->SiteListChanged);
    kx::ToggleSubmitType(*fx.list, row);
    EXPECT_EQ(fx.Row("Any Site").submit, "New");

    // A compatible site starts out marked, so the first toggle takes the mark away.
    ASSERT_EQ(fx.Row("Any Site").p, "Y");
    EXPECT_FALSE(kx::TogglePostMark(*fx.list, row));
    EXPECT_EQ(fx.Row("Any Site").p, "N");
    EXPECT_EQ(captions().toPost, "Set Post To YES");
    EXPECT_FALSE(kx::TogglePostMark(*fx.list, row));
    EXPECT_EQ(fx.Row("Any Site").p, "Y");

    // Refused, yet the menu item counts as an edit.
    fx.list->SiteListChanged = false;
    // true reports the refusal. SetPostMark leaves the flag down when it refuses, but the toggle
    // raises it even then.
    EXPECT_TRUE(kx::TogglePostMark(*fx.list, fx.Index("Old16")));
    EXPECT_EQ(fx.Row("Old16").p, "N");
    EXPECT_TRUE(fx.list->SiteListChanged);
}

TEST(SiteListEdits, ArrowsWrapAround) {
    struct Case {
        int current, count;
        RowStep step;
        int expected;
    };
    // Down from the last row leads to the first, and Up from the first to the last; a single row
    // leads to itself. Without a current row, or with no rows at all, the result is -1.
    const Case cases[] = {
        {0, 3, RowStep::Down, 1}, {1, 3, RowStep::Down, 2}, {2, 3, RowStep::Down, 0},
        {2, 3, RowStep::Up, 1},   {0, 3, RowStep::Up, 2},   {0, 1, RowStep::Up, 0},
        {0, 1, RowStep::Down, 0}, {-1, 3, RowStep::Down, -1}, {-1, 0, RowStep::Up, -1},
        {0, 0, RowStep::Down, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::StepRow(c.current, c.count, c.step), c.expected)
            << c.current << " of " << c.count << (c.step == RowStep::Up ? " up" : " down");
}

TEST(SiteListEdits, CategorySelectorsShowTheSiteFile) {
    // NoFile uses its first category but gets no category file below. None keeps the defaults and
    // uses neither category.
    Fixture fx({{"Cats", 2, 3, true, true}, {"NoFile", 2, 3, true, false}, {"None"}},
               "Windows 95", "Shareware");
    // The list shows the text after the ">" and drops the value before it; a line without that
    // mark is shown whole. The files are written after the workspace was loaded, so the choices
    // must be read from disk later.
    WriteBytes(fx.root + "cat/Cats Cat1.cat", "10\">Games\r\n20\">Tools\r\nPlain\r\n");
    WriteBytes(fx.root + "cat/Cats Cat2.cat", "1\">Audio\r\n");
    // A file that a site without categories still has stays unused.
    WriteBytes(fx.root + "cat/None Cat1.cat", "1\">Audio\r\n");
    const std::vector<std::string> cat1 = {"Games", "Tools", "Plain"};

    struct Case {
        const char* site;
        int which;
        const char* category;  // nullptr: as built
        kx::CategoryChoices expected;
    };
    // The number is the selected entry, counted from 0. A category that is not in the file selects
    // entry 0, so "tools" does not find "Tools". Empty braces mean no choices at all: "N/A" gives
    // them even though the file exists.
    const Case cases[] = {
        {"Cats", 1, nullptr, {cat1, 0, true}},  // NOT SET! shows the first
        {"Cats", 1, "Tools", {cat1, 1, true}},
        {"Cats", 1, "Plain", {cat1, 2, true}},
        {"Cats", 1, "tools", {cat1, 0, true}},  // exact comparison
        {"Cats", 1, "Gone", {cat1, 0, true}},
        {"Cats", 2, "Audio", {{"Audio"}, 0, true}},
        {"Cats", 2, "N/A", {}},
        {"NoFile", 1, nullptr, {}},
        {"None", 1, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + std::to_string(c.which));
        // Works on a copy, so the categories set for a case do not reach the list.
        kx::SiteRow row = fx.Row(c.site);
        // The conditional picks one of the two fields and the assignment goes into that field.
        if (c.category) (c.which == 1 ? row.category1 : row.category2) = c.category;
        EXPECT_EQ(kx::CategoryChoicesOf(fx.Engines(), row, c.which), c.expected);
    }
    // Showing a choice does not choose it.
    EXPECT_EQ(fx.Row("Cats").category1, "NOT SET!");
}

TEST(SiteListEdits, SiteWebUrlComesFromTheSettingsFile) {
    Fixture fx({{"Linked", 2, 3, false, false, "https://linked.example/submit"}, {"Plain"}},
               "Windows 95", "Shareware");
    EXPECT_EQ(kx::SiteWebUrl(fx.Engines(), "Linked"), "https://linked.example/submit");
    // A site without the key and a site that does not exist both give empty text, not an error.
    EXPECT_EQ(kx::SiteWebUrl(fx.Engines(), "Plain"), "");
    EXPECT_EQ(kx::SiteWebUrl(fx.Engines(), "Missing"), "");
}

// Only these addresses are handed to the desktop: it opens anything, and a
// path or a file:// link there runs a program.
TEST(SiteListEdits, OnlyHttpAndHttpsAddressesWithAHostAreWebAddresses) {
    // The scheme is matched in any letter case, but two slashes and a host must follow it. A port,
    // a user name or a third slash does not stand in for the host, and a bracketed host needs its
    // closing bracket. A leading space or a line break inside the text also rules an address out.
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"http://www.site.example", true},
        {"https://site.example/submit?id=1#form", true},
        {"HTTPS://SITE.EXAMPLE/", true},
        {"Http://site.example:8080/x", true},
        {"http://user@site.example/", true},
        {"http://[2001:db8::1]/", true},
        {"ftp://files.example/", false},
        {"file:///usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"www.site.example", false},
        {"mailto:someone@site.example", false},
        {"http:/site.example", false},
        {"http://", false},
        {"https:///usr/bin/xterm", false},
        {"http://:80/", false},
        {"http://user@/", false},
        {"http://[2001:db8::1/", false},
        {" http://site.example", false},
        {"http://site.example/\nfile:///etc", false},
        {"", false},
    };
    // The quotes make an empty address or a leading space visible in the failure text.
    for (const auto& c : cases) EXPECT_EQ(kx::IsWebAddress(c.address), c.web) << '"' << c.address << '"';
}

TEST(WebAddresses, PlaceholdersAreTheNamesUnderExample) {
    const struct {
        const char* address;
        bool placeholder;
    } cases[] = {
        {"http://www.kestrix.example/kestrix/engines/kxsites.zip", true},
        {"HTTPS://WWW.BHS.EXAMPLE", true},
        {"http://user@host.example:8080/x", true},
        {"mail.kestrix.example", true},
        {"mail.kestrix.example:25", true},
        {"uploadinfo@simtel.example", true},
        {"http://example/", true},
        {"http://host.example./", true},
        {"http://127.0.0.1:8080/kxsites.zip", false},
        {"https://sites.test/x.example", false},    // only the host counts
        {"http://notexample/", false},
        {"http://example.com/", false},
        {"http://host.example.com/", false},
        {"http://[2001:db8::1]/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::IsPlaceholderAddress(c.address), c.placeholder) << '"' << c.address << '"';
}

// The profiles outlive a site list: once it is gone, loading an application
// does not call into it; and a list that took over the hooks from an older
// one keeps them when the older one goes.
TEST(SiteListEdits, AGoneSiteListLeavesNoHookBehind) {
    Fixture fx({{"Alpha"}}, "Windows 95", "Shareware");
    // Taken while the first list still exists, since that list is reset below.
    const std::string file = fx.list->FilePath("Editor");
    // Made while the older list is alive, so it takes over the hooks before the older one is
    // destroyed.
    auto newer = std::make_unique<kx::TAppSiteList>(*fx.gw);
    fx.list.reset();
    // With the file gone, its return after the selection can only come from a list that handled
    // the load.
    ASSERT_TRUE(kx::RemoveFile(file));
    // The application is selected already, yet selecting it again loads it again. Both halves of
    // the test rely on this.
    ASSERT_TRUE(fx.gw->Profiles().SelectApplicationIndex(0));
    EXPECT_EQ(newer->Rows().size(), 1u);
    EXPECT_TRUE(kxtest::Exists(file)) << "the newer list built and wrote the rows";

    newer.reset();
    ASSERT_TRUE(kx::RemoveFile(file));
    // Selecting must still succeed when no site list is there to answer.
    ASSERT_TRUE(fx.gw->Profiles().SelectApplicationIndex(0));
    EXPECT_FALSE(kxtest::Exists(file)) << "a hook of a gone list ran";
}

// Rows built again after a site was deleted or saved: the deleted site's
// row goes, a changed site shows its settings, and edits not yet stored
// stay on the rows that remain, still marked.
TEST(SiteListEdits, RebuiltRowsKeepPendingEdits) {
    for (const bool pendingEdit : {false, true}) {
        SCOPED_TRACE(pendingEdit ? "with a pending edit" : "without edits");
        FixedDay day;
        Fixture f({{"Alpha"}, {"Bravo"}, {"Charlie"}}, "Windows 95", "Shareware");
        if (pendingEdit) {
            kx::ToggleLastPostDate(*f.list, f.Index("Charlie"));
            kx::ToggleLastPostDate(*f.list, f.Index("Alpha"));
        }
        auto& eb = f.gw->Engines();
        ASSERT_TRUE(eb.LoadSite("Bravo"));
        ASSERT_TRUE(eb.DeleteSite());
        ASSERT_TRUE(kx::RebuildSiteRows(*f.list));
        EXPECT_EQ(f.Column(&kx::SiteRow::site), (std::vector<std::string>{"Alpha", "Charlie"}));
        EXPECT_EQ(f.list->postCounts.total, 2);
        EXPECT_EQ(f.list->SiteListChanged, pendingEdit);
        EXPECT_EQ(f.Row("Charlie").lastPost, pendingEdit ? FixedDay::kToday : "Unknown");
        // The file no longer lists the site; the pending edit waits for a save.
        std::string file = kxtest::ReadBytes(f.list->FilePath("Editor"));
        EXPECT_EQ(file.find("Bravo"), std::string::npos) << file;
        EXPECT_EQ(file.find(FixedDay::kToday), std::string::npos) << file;

        // Alpha now uses a primary category and takes only freeware.
        ASSERT_TRUE(eb.LoadSite("Alpha"));
        eb.Current().settings.useCat1 = true;
        eb.Current().settings.siteType = kx::SiteType::FreewareOnly;
        ASSERT_TRUE(eb.SaveSite());
        ASSERT_TRUE(kx::RebuildSiteRows(*f.list));
        EXPECT_EQ(f.Row("Alpha").category1, kx::kCategoryNotSet);
        EXPECT_EQ(f.Row("Alpha").p, "N");  // no longer takes this shareware
        EXPECT_EQ(f.Row("Alpha").lastPost, pendingEdit ? FixedDay::kToday : "Unknown");
        EXPECT_EQ(f.Row("Charlie").lastPost, pendingEdit ? FixedDay::kToday : "Unknown");
        EXPECT_EQ(f.list->postCounts.total, 1);
        EXPECT_EQ(f.list->SiteListChanged, pendingEdit);
    }
}
