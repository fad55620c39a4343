// The journal of file moves on any text: it reads back what it wrote, and
// the recovery it drives never touches a file outside its base directory,
// nor leaves a sound journal behind once it has finished or undone it.
#include <map>
#include <set>

#include "FuzzSupport.h"
#include "platform/FileTransaction.h"
#include "platform/TextFiles.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string bytes;
        if (it->is_regular_file() && kx::ReadFileBytes(it->path().string(), bytes)) out[it->path().string()] = bytes;
        else out[it->path().string() + "/"] = "";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kxfuzz::AsText(data, size);
    kx::FileJournal journal;
    std::string why;
    if (kx::ParseFileJournal(text, journal, why)) {
        kx::FileJournal again;
        FUZZ_CHECK(kx::ParseFileJournal(kx::FormatFileJournal(journal), again, why));
        FUZZ_CHECK(again.undo == journal.undo && again.moves.size() == journal.moves.size());
        for (std::size_t i = 0; i < journal.moves.size(); ++i)
            FUZZ_CHECK(again.moves[i].from == journal.moves[i].from && again.moves[i].to == journal.moves[i].to &&
                       again.moves[i].keep == journal.moves[i].keep);
    } else {
        FUZZ_CHECK(!why.empty());
    }

    // A small tree for the moves to act on, and a file beside it that no
    // journal may reach.
    const std::string root = kxfuzz::ScratchDir() + "journal/";
    std::error_code ec;
    fs::remove_all(root, ec);
    const std::string base = root + "base/";
    for (const char* dir : {"s", "d", "k", "j"}) fs::create_directories(base + dir, ec);
    FUZZ_CHECK(kx::SaveFileAtomic(base + "s/a", "new a").ok);
    FUZZ_CHECK(kx::SaveFileAtomic(base + "d/a", "old a").ok);
    FUZZ_CHECK(kx::SaveFileAtomic(base + "k/0", "old a").ok);
    FUZZ_CHECK(kx::SaveFileAtomic(root + "outside", "outside").ok);
    const std::string path = base + "j/journal";
    FUZZ_CHECK(kx::SaveFileAtomic(path, text).ok);
    auto outsideBefore = Tree(root);
    for (auto it = outsideBefore.begin(); it != outsideBefore.end();)
        it = it->first.starts_with(base) ? outsideBefore.erase(it) : std::next(it);

    const kx::FileRecovery r = kx::RecoverFileTransaction(base, path);

    auto outsideAfter = Tree(root);
    for (auto it = outsideAfter.begin(); it != outsideAfter.end();)
        it = it->first.starts_with(base) ? outsideAfter.erase(it) : std::next(it);
    FUZZ_CHECK(outsideAfter == outsideBefore);
    const bool sound = kx::ParseFileJournal(text, journal, why);
    if (!sound) FUZZ_CHECK(r.outcome == kx::FileRecovery::Outcome::Failed && !r.message.empty());
    if (r.outcome == kx::FileRecovery::Outcome::Finished || r.outcome == kx::FileRecovery::Outcome::Undone)
        FUZZ_CHECK(!fs::exists(path));
    if (r.outcome == kx::FileRecovery::Outcome::Failed) FUZZ_CHECK(!r.message.empty());
    return 0;
}
