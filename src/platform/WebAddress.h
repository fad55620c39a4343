// Which addresses the program hands to the desktop's browser.
#pragma once

#include <string_view>

namespace kx {

// An address the program may hand to the desktop's browser: "http://" or
// "https://" (any letter case) with a host, and no control characters.
// Anything else ("file:", "javascript:", a path, a bare "www.") is not.
bool IsWebAddress(std::string_view text);

}  // namespace kx
