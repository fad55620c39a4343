// The lines two copies of the desktop program exchange on the
// single-instance channel, and when two workspace paths are one folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "workspace/InstanceMessage.h"

using kx::InstanceLine;
using K = kx::InstanceLine::Kind;

TEST(InstanceMessage, LinesAreReadOnlyWhole) {
    struct Case {
        std::string line;
        K kind;
        std::string workspace;
    };
    const Case cases[] = {
        {kx::InstanceActivateLine(), K::Activate, ""},
        {"activate\r\n", K::Activate, ""},
        {kx::InstanceWorkspaceLine("/home/ann/ws/"), K::Workspace, "/home/ann/ws/"},
        {"workspace /with spaces/and ü\r\n", K::Workspace, "/with spaces/and ü"},
        {"activate", K::Unknown, ""},                       // cut short
        {"workspace /home/ann/ws", K::Unknown, ""},         // cut short
        {"workspace relative/ws\n", K::Unknown, ""},        // never shown: not absolute
        {"workspace \n", K::Unknown, ""},
        {"workspace /a\x1b[2Jb\n", K::Unknown, ""},         // a terminal escape
        {"workspace /a\rb\n", K::Unknown, ""},
        {"Activate\n", K::Unknown, ""},
        {"hello\n", K::Unknown, ""},
        {"workspace /" + std::string(kx::kInstanceLineMax, 'x') + "\n", K::Unknown, ""},
    };
    for (const auto& c : cases) {
        const InstanceLine got = kx::ParseInstanceLine(c.line);
        EXPECT_EQ(got.kind, c.kind) << c.line.substr(0, 60);
        EXPECT_EQ(got.workspace, c.workspace) << c.line.substr(0, 60);
    }
}

TEST(InstanceMessage, SameWorkspaceAsideFromLinksAndSlashes) {
    kxtest::TempDir dir;
    const std::string ws = dir / "ws", other = dir / "other";
    std::filesystem::create_directories(ws);
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(ws, dir / "link");
    EXPECT_TRUE(kx::SameWorkspace(ws, ws + "/"));
    EXPECT_TRUE(kx::SameWorkspace(ws + "/", dir / "link/"));
    EXPECT_TRUE(kx::SameWorkspace(dir / "other/../ws", ws));
    EXPECT_FALSE(kx::SameWorkspace(ws, other));
    // A folder not made yet is compared by its name.
    EXPECT_TRUE(kx::SameWorkspace(dir / "new/", dir / "new"));
    EXPECT_FALSE(kx::SameWorkspace(dir / "new", dir / "new2"));
}
