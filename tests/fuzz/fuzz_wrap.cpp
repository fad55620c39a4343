// Text wrapping (descriptions in mail and FTP text files) and category
// lines (the maker's and contributors' category files): no crash; wrapping
// keeps every non-blank character in order and no line is too wide.
#include "FuzzSupport.h"
#include "engines/SiteDefinition.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::string NonBlank(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!Blank(c)) out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t width = data[0] % 90;  // 0 is taken as 1
    const std::string_view text = kxfuzz::AsText(data + 1, size - 1);

    const std::string wrapped = kx::WrapText(text, width);
    FUZZ_CHECK(NonBlank(wrapped) == NonBlank(text));
    FUZZ_CHECK(wrapped.empty() || wrapped.ends_with("\r\n"));
    const std::size_t limit = width == 0 ? 1 : width;
    for (const auto& line : kx::SplitLines(wrapped)) FUZZ_CHECK(kx::Utf8Length(line) <= limit);

    // A category line parts into value and display text around `">`.
    for (const auto& line : kx::SplitLines(text)) {
        const std::string value = kx::CategoryValue(line);
        const std::string shown = kx::CategoryDisplayText(line);
        FUZZ_CHECK(line.starts_with(value) && line.ends_with(shown));
        const auto sep = line.find("\">");
        if (sep != std::string::npos && sep > 0 && sep + 2 < line.size())
            FUZZ_CHECK(value + "\">" + shown == line);
    }
    return 0;
}
