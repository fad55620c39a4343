/*
 * Builds and parses the one-line messages that two running copies exchange, and compares workspace
 * paths. The parser narrows a line step by step and answers Unknown at the first rule the line
 * breaks.
 */
#include "workspace/InstanceMessage.h"

#include <filesystem>
#include <system_error>

namespace kx {

namespace {

constexpr std::string_view kWorkspace = "workspace ";
constexpr std::string_view kActivate = "activate";

}  // namespace

std::string InstanceWorkspaceLine(const std::string& workspace) {
    return std::string(kWorkspace) + workspace + "\n";
}

std::string InstanceActivateLine() { return std::string(kActivate) + "\n"; }

InstanceLine ParseInstanceLine(std::string_view line) {
    if (line.size() > kInstanceLineMax || line.empty() || line.back() != '\n') return {};
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == kActivate) return {InstanceLine::Kind::Activate, {}};
    if (line.substr(0, kWorkspace.size()) != kWorkspace) return {};
    const std::string_view path = line.substr(kWorkspace.size());
    if (path.empty() || path.front() != '/') return {};
    // The cast keeps the bytes of non-ASCII UTF-8 letters, negative where char is signed, from
    // passing for control characters.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    return {InstanceLine::Kind::Workspace, std::string(path)};
}

bool SameWorkspace(const std::string& a, const std::string& b) {
    const auto normal = [](const std::string& path) {
        std::error_code ec;
        // weakly_canonical resolves links in the part of the path that exists, so a missing folder
        // still compares; on an error the path is tidied as text alone.
        std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
        if (ec) p = std::filesystem::path(path).lexically_normal();
        std::string text = p.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    return normal(a) == normal(b);
}

}  // namespace kx
