// A form's reply as the run reads it: any Content-Type and body decode to
// well-formed UTF-8; a text found is in the line named; an excerpt of a line
// is well-formed and no longer than asked (with its "..." marks).
#include <vector>

#include "FuzzSupport.h"
#include "platform/ReplyText.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = kxfuzz::AsText(data, size);
    // The first line is the Content-Type, the second the text looked for,
    // the rest the body.
    const std::size_t first = bytes.find('\n');
    const std::string_view contentType = bytes.substr(0, first);
    std::string_view rest = first == std::string_view::npos ? std::string_view() : bytes.substr(first + 1);
    const std::size_t second = rest.find('\n');
    const std::string text = kx::DecodeText(rest.substr(0, second));
    const std::string_view body = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    (void)kx::ContentTypeCharset(contentType);
    const std::string decoded = kx::DecodeReply(body, contentType);
    FUZZ_CHECK(kx::IsWellFormedUtf8(decoded));

    const std::vector<std::string> lines = kx::SplitLines(decoded);
    if (const auto at = kx::FindLineFolded(lines, text)) {
        FUZZ_CHECK(*at < lines.size());
        FUZZ_CHECK(kx::FoldCase(lines[*at]).find(kx::FoldCase(text)) != std::string::npos);
        for (std::size_t maxChars : {std::size_t{1}, std::size_t{20}, std::size_t{200}}) {
            const std::string excerpt = kx::ExcerptAround(lines[*at], text, maxChars);
            FUZZ_CHECK(kx::IsWellFormedUtf8(excerpt));
            FUZZ_CHECK(kx::Utf8Length(excerpt) <= maxChars + 6);
        }
    }
    return 0;
}
