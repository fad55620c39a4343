// The escaping of the report writer: text from outside (site names, server
// replies, log lines) never makes markup in a report page, and is all there.
#include "FuzzSupport.h"
#include "reports/ReportWriter.h"

namespace {

// Undoes the four entities HtmlEscape writes; nothing else is an entity.
std::string Unescape(std::string_view s) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool matched = false;
        for (const auto& [entity, c] : kEntities) {
            if (s.substr(i).starts_with(entity)) {
                out += c;
                i += entity.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        FUZZ_CHECK(s[i] != '&');  // every "&" of the output starts an entity
        out += s[i++];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kxfuzz::AsText(data, size);
    const std::string escaped = kx::HtmlEscape(text);
    // Neither markup nor the end of a quoted attribute.
    FUZZ_CHECK(escaped.find_first_of("<>\"") == std::string::npos);
    FUZZ_CHECK(Unescape(escaped) == text);

    // A report link: a file:// URL of any path holds no markup or blank.
    const std::string url = kx::FileUrl(std::string(text.substr(0, 200)));
    FUZZ_CHECK(url.find_first_of("<>\"' \r\n&") == std::string::npos);
    return 0;
}
