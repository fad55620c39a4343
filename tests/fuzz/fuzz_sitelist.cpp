// An application's site list file and a run's journal from outside (another
// copy, a crash, a hand edit): any bytes load, or are refused with a message
// that leaves both files as they were; the rows are those of the installed
// sites, in name order, with marks the run and the count read alike; and
// loading what the load wrote changes nothing.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "sitelist/AppSiteList.h"
#include "workspace/Workspace.h"

namespace {

struct Site {
    const char* name;
    bool cat1, cat2;
};
// Two names alike, an accented one, and each way of using categories.
constexpr Site kSites[] = {
    {"Alpha", true, false}, {"alpha", false, true}, {"\xC3\x89" "clair", true, true}, {"Beta", false, false}};

struct Fixture {
    std::string root = kxfuzz::ScratchDir() + "ws/";
    std::unique_ptr<kx::TGWide> gw;
    std::unique_ptr<kx::TAppSiteList> list;

    Fixture() {
        FUZZ_CHECK(kx::CreateDir(root));
        FUZZ_CHECK(kx::CreateDir(root + "sites/"));
        FUZZ_CHECK(kx::CreateDir(root + "data/"));
        std::vector<std::string> names;
        for (const Site& s : kSites) {
            names.push_back(s.name);
            FUZZ_CHECK(kx::SaveFileAtomic(root + "sites/" + s.name + ".ini",
                                          std::string("[SETTINGS]\r\nUSE_CAT1=") + (s.cat1 ? "1" : "0") +
                                              "\r\nUSE_CAT2=" + (s.cat2 ? "1" : "0") + "\r\n"));
        }
        FUZZ_CHECK(kx::WriteListFile(root + "sites/Sites.dat", names));
        FUZZ_CHECK(kx::WriteListFile(root + "data/Applications.dat", {"Editor"}));
        gw = std::make_unique<kx::TGWide>(root, kxfuzz::ScratchDir() + "user.ini");
        FUZZ_CHECK(gw->InitWorkspace());
        list = std::make_unique<kx::TAppSiteList>(*gw);
        FUZZ_CHECK(gw->Profiles().app.name == "Editor");
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& fx = TheFixture();
    kx::TAppSiteList& list = *fx.list;
    const std::string file = list.FilePath("Editor");
    const std::string journal = list.JournalPath("Editor");

    // The list file, then after a NUL byte (when there is one) the journal.
    const std::string_view bytes = kxfuzz::AsText(data, size);
    const std::size_t nul = bytes.find('\0');
    const std::string fileBytes(bytes.substr(0, nul));
    FUZZ_CHECK(kx::SaveFileAtomic(file, fileBytes));
    const bool withJournal = nul != std::string_view::npos;
    if (withJournal)
        FUZZ_CHECK(kx::SaveFileAtomic(journal, std::string(bytes.substr(nul + 1))));
    else
        FUZZ_CHECK(kx::RemoveFile(journal));

    const kx::Status st = list.LoadAppSiteList();
    if (!st) {
        // Only a journal can be refused, and then nothing is changed.
        FUZZ_CHECK(withJournal && !st.message.empty());
        std::string now;
        FUZZ_CHECK(kx::ReadFileBytes(file, now));
        FUZZ_CHECK(now == fileBytes);
        FUZZ_CHECK(kx::FileExists(journal));
        (void)list.TakeNotices();
        return 0;
    }
    const std::vector<kx::SiteRow> rows = list.Rows();
    FUZZ_CHECK(rows.size() == std::size(kSites));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const kx::SiteRow& r = rows[i];
        if (i > 0) FUZZ_CHECK(kx::CompareSiteNames(rows[i - 1].site, r.site) < 0);
        FUZZ_CHECK(r.p == "Y" || r.p == "N");
        for (const Site& s : kSites)
            if (r.site == s.name) {
                FUZZ_CHECK(s.cat1 == (r.category1 != kx::kCategoryNotApplicable));
                FUZZ_CHECK(s.cat2 == (r.category2 != kx::kCategoryNotApplicable));
            }
    }
    FUZZ_CHECK(!kx::FileExists(journal));
    (void)list.TakeNotices();  // what it said is no property

    // What was written reads back as the same rows and is not written again.
    std::string written;
    FUZZ_CHECK(kx::ReadFileBytes(file, written));
    FUZZ_CHECK(list.LoadAppSiteList());
    FUZZ_CHECK(list.Rows() == rows);
    FUZZ_CHECK(list.TakeNotices().empty());
    std::string again;
    FUZZ_CHECK(kx::ReadFileBytes(file, again));
    FUZZ_CHECK(again == written);
    return 0;
}
