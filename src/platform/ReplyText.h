// A server's reply as text: its bytes decoded as its Content-Type says, and
// the search of its lines for a text in any letter case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8"),
// unquoted and in lower case; "" when it names none.
std::string ContentTypeCharset(std::string_view contentType);

// A reply body as UTF-8. A UTF-8 byte order mark wins; then the charset of
// `contentType`: UTF-8 (when the bytes are well-formed), Windows-1252 and
// the names browsers read as it (ISO-8859-1, US-ASCII), or any other the
// system can convert. A body without a charset, or one whose charset does
// not fit its bytes, is taken as UTF-8 when it is well-formed and as
// Windows-1252 otherwise. Always well-formed UTF-8.
std::string DecodeReply(std::string_view body, std::string_view contentType);

// The index of the first line that holds `text` without regard to letter
// case (FoldCase on both sides); nothing for an empty text or no such line.
std::optional<std::size_t> FindLineFolded(const std::vector<std::string>& lines, std::string_view text);

// A line cut to at most `maxChars` characters around the text found in it,
// with "..." where it was cut, and trimmed of blanks, so a page sent as one
// long line still reads as a reason.
std::string ExcerptAround(std::string_view line, std::string_view text, std::size_t maxChars);

}  // namespace kx
