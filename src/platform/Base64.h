// Base64 (RFC 4648: the standard alphabet, "=" padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx {

std::string Base64Encode(std::string_view bytes);
// Strict: only the canonical encoding of some bytes is accepted (a length
// that is a multiple of four, padding only at the end, no stray bits in the
// last character, nothing outside the alphabet, no line breaks), so a changed
// text is noticed rather than read as the same bytes. Nothing for anything else.
std::optional<std::string> Base64Decode(std::string_view text);
// The encoding in lines of 76 characters, each ended by CR LF, as MIME
// bodies carry it.
std::string Base64Lines(std::string_view bytes);

}  // namespace kx
