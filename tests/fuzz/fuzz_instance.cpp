// Lines from another copy on the single-instance channel: any bytes are
// read without harm; a workspace read is an absolute path without control
// characters, and writing it again reads back the same.
#include "FuzzSupport.h"
#include "workspace/InstanceMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = kxfuzz::AsText(data, size);
    const kx::InstanceLine line = kx::ParseInstanceLine(bytes);
    if (line.kind != kx::InstanceLine::Kind::Workspace) {
        FUZZ_CHECK(line.workspace.empty());
        return 0;
    }
    FUZZ_CHECK(!line.workspace.empty() && line.workspace.front() == '/');
    for (const char c : line.workspace) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    const kx::InstanceLine again = kx::ParseInstanceLine(kx::InstanceWorkspaceLine(line.workspace));
    FUZZ_CHECK(again.kind == kx::InstanceLine::Kind::Workspace && again.workspace == line.workspace);
    return 0;
}
