// The text codec. Text in memory is UTF-8; files on disk are Windows-1252
// unless they start with a UTF-8 byte order mark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// Bytes from disk to UTF-8: a leading UTF-8 BOM is dropped and the rest taken
// as UTF-8; otherwise every byte is read as Windows-1252.
std::string DecodeText(std::string_view bytes);

// UTF-8 to bytes for disk: Windows-1252 when every character has a place in
// it, else UTF-8 behind a byte order mark, so nothing typed is ever lost.
std::string EncodeText(std::string_view utf8);

// True when every character of the UTF-8 text has a Windows-1252 byte.
bool FitsWindows1252(std::string_view utf8);

// UTF-8 to the Windows-1252 bytes of its characters, for text that leaves
// for a server rather than for disk: a character that Windows-1252 lacks,
// or a byte that starts no character, keeps its own bytes.
std::string ToWindows1252Bytes(std::string_view utf8);

// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no cut-off sequence.
bool IsWellFormedUtf8(std::string_view bytes);

// Reads one character of a UTF-8 text at `pos` and advances past it. A byte
// that does not start a well-formed sequence stands for the Latin-1
// character of its value, so damaged text is carried along, not lost.
char32_t NextChar(std::string_view utf8, std::size_t& pos);
// Appends a character to a UTF-8 text.
void AppendUtf8(std::string& out, char32_t c);
// Number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
// The first `count` characters of a UTF-8 text.
std::string Utf8Left(std::string_view utf8, std::size_t count);

}  // namespace kx
