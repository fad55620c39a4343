// Which addresses go to the desktop's browser. The desktop opens whatever it
// is handed (a program's path becomes a file:// link it runs), so addresses
// from site files and settings pass this test first.
#include "platform/WebAddress.h"
#include "platform/TextHelpers.h"

namespace kx {

bool IsWebAddress(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    std::string_view rest;
    for (std::string_view scheme : {"http://", "https://"})
        if (text.size() >= scheme.size() && EqualsNoCase(text.substr(0, scheme.size()), scheme))
            rest = text.substr(scheme.size());
    if (rest.empty()) return false;
    // The host: after any "user@", before any ":port", inside "[...]" for IPv6.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    return !host.empty() && host.find(' ') == std::string_view::npos;
}

bool IsPlaceholderAddress(std::string_view address) {
    if (const auto mark = address.find("://"); mark != std::string_view::npos) address.remove_prefix(mark + 3);
    std::string_view host = address.substr(0, address.find_first_of("/?#"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') return false;  // an IPv6 literal
    host = host.substr(0, host.find(':'));
    while (!host.empty() && (host.back() == '.' || host.back() == ' ')) host.remove_suffix(1);
    while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
    constexpr std::string_view kTld = "example";
    if (host.size() < kTld.size() || !EqualsNoCase(host.substr(host.size() - kTld.size()), kTld)) return false;
    return host.size() == kTld.size() || host[host.size() - kTld.size() - 1] == '.';
}

}  // namespace kx
