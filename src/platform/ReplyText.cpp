#include "platform/ReplyText.h"

#include "platform/TextCodec.h"
#include "platform/TextHelpers.h"

#include <iconv.h>

#include <cerrno>

namespace kx {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The labels browsers decode as Windows-1252 (it is a superset of the
// other two, and servers that say Latin-1 mostly send it).
bool IsWindows1252Label(std::string_view c) {
    return c == "windows-1252" || c == "cp1252" || c == "x-cp1252" || c == "iso-8859-1" ||
           c == "iso8859-1" || c == "latin1" || c == "l1" || c == "us-ascii" || c == "ascii";
}

bool IsUtf8Label(std::string_view c) { return c == "utf-8" || c == "utf8"; }

// The body through the system's converter; nothing when it does not know
// the charset or the bytes do not fit it.
std::optional<std::string> Convert(std::string_view body, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in(body);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // A stateful charset may owe a closing sequence.
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) ok = false;
        out.append(buffer, sizeof buffer - outLeft);
    }
    iconv_close(cd);
    if (!ok || !IsWellFormedUtf8(out)) return std::nullopt;
    return out;
}

}  // namespace

std::string ContentTypeCharset(std::string_view contentType) {
    // Parameters follow the media type, each after a ';'.
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = contentType.find(';', pos + 1);
        const std::string_view param = contentType.substr(pos + 1, next == std::string_view::npos
                                                                       ? std::string_view::npos
                                                                       : next - pos - 1);
        const std::size_t eq = param.find('=');
        if (eq != std::string_view::npos && EqualsNoCase(TrimBlanks(param.substr(0, eq)), "charset")) {
            std::string value = TrimBlanks(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = TrimBlanks(std::string_view(value).substr(1, value.size() - 2));
            return AsciiLower(value);
        }
        pos = next;
    }
    return {};
}

std::string DecodeReply(std::string_view body, std::string_view contentType) {
    const std::string charset = ContentTypeCharset(contentType);
    if (!charset.empty()) {
        if (body.starts_with(kBom)) return DecodeText(body);
        if (IsUtf8Label(charset)) {
            if (IsWellFormedUtf8(body)) return std::string(body);
        } else if (IsWindows1252Label(charset)) {
            // DecodeText reads Windows-1252 where no byte order mark is.
            return DecodeText(body);
        } else if (std::optional<std::string> text = Convert(body, charset)) {
            return *std::move(text);
        }
    }
    return IsWellFormedUtf8(body) ? std::string(body) : DecodeText(body);
}

std::optional<std::size_t> FindLineFolded(const std::vector<std::string>& lines, std::string_view text) {
    const std::string wanted = FoldCase(text);
    if (wanted.empty()) return std::nullopt;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (FoldCase(lines[i]).find(wanted) != std::string::npos) return i;
    return std::nullopt;
}

std::string ExcerptAround(std::string_view line, std::string_view text, std::size_t maxChars) {
    const std::string trimmed = TrimBlanks(line);
    const std::size_t length = Utf8Length(trimmed);
    if (length <= maxChars) return trimmed;
    // FoldCase maps character to character, so a character index in the
    // folded line is one in the line itself.
    const std::string folded = FoldCase(trimmed);
    const std::size_t at = folded.find(FoldCase(text));
    const std::size_t matchChar = at == std::string::npos ? 0 : Utf8Length(std::string_view(folded).substr(0, at));
    // A little of what leads up to the text, the rest after it.
    const std::size_t lead = maxChars / 4;
    std::size_t first = matchChar > lead ? matchChar - lead : 0;
    if (first + maxChars > length) first = length - maxChars;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < first; ++i) (void)NextChar(trimmed, pos);
    std::string out = first > 0 ? "..." : "";
    out += Utf8Left(std::string_view(trimmed).substr(pos), maxChars);
    if (first + maxChars < length) out += "...";
    return out;
}

}  // namespace kx
