// What two copies of the desktop program say to each other on the channel
// a second start uses to find the running copy: the second names the
// workspace it was started for and asks the first to come to the front;
// the first answers with the workspace it has open. One message a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// The longest line either side accepts; a peer that sends more without an
// end of line is cut off.
inline constexpr std::size_t kInstanceLineMax = 8192;

struct InstanceLine {
    enum class Kind { Unknown, Activate, Workspace };
    Kind kind = Kind::Unknown;
    std::string workspace;  // Kind::Workspace: an absolute path
};

// The line that names a workspace, with its end of line.
std::string InstanceWorkspaceLine(const std::string& workspace);
// The line that asks for the front, with its end of line.
std::string InstanceActivateLine();

// One line as received, with its end of line (LF or CR LF); a line cut
// short (no end of line, or longer than kInstanceLineMax) reads as Unknown,
// and so does a workspace that is not an absolute path or holds a control
// character: it is never shown or compared.
InstanceLine ParseInstanceLine(std::string_view line);

// True when two workspace paths name the same folder, links and final
// slashes aside. Reads the file system only.
bool SameWorkspace(const std::string& a, const std::string& b);

}  // namespace kx
