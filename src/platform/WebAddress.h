// Which addresses the program hands to the desktop's browser.
#pragma once

#include <string_view>

namespace kx {

// An address the program may hand to the desktop's browser: "http://" or
// "https://" (any letter case) with a host, and no control characters.
// Anything else ("file:", "javascript:", a path, a bare "www.") is not.
bool IsWebAddress(std::string_view text);

// An address whose host (or a mailbox's domain) lies under ".example", the
// name RFC 2606 keeps for addresses that never resolve: the program's
// placeholders until the user sets a real one. Also "host:port" and a
// scheme's "user@host".
bool IsPlaceholderAddress(std::string_view address);

}  // namespace kx
