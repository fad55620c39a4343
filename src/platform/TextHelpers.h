// General string helpers: blanks, letter case, the order of names, sizes,
// percent encoding, wrapping and the run stamp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace kx {

// Blanks are space characters only; tabs and line breaks stay.
std::string TrimLeadingBlanks(std::string_view text);
std::string TrimTrailingBlanks(std::string_view text);
std::string TrimBlanks(std::string_view text);

// ASCII letter case only: for protocol words, keys and extensions, and the
// few rules that name the letters A to Z. Names use the folding below.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 comparing without regard to ASCII letter case.
int CompareNoCase(std::string_view a, std::string_view b);

// The number a text of ASCII digits alone spells ("09" is 9); nothing for an
// empty text, a sign, a blank or any other character, or a number past
// INT_MAX. For numbers typed or read from files, which must never throw.
std::optional<int> ParseDigits(std::string_view text);

// Letter case as Windows ignores it in file names, and so everywhere names
// are compared without regard to case: ASCII, Latin-1 Supplement and Latin
// Extended-A letters fold to lower case; other characters stay as they are.
// Two names are alike when their folds are equal.
char32_t FoldLetter(char32_t c);
std::string FoldCase(std::string_view utf8);
bool EqualsFoldCase(std::string_view a, std::string_view b);
// <0, 0, >0 in the order a user's locale gives names, without regard to
// case: letters by their base letter first ("Éclair" between "Apple"
// and "Zulu", "Æ" as "ae", "ß" as "ss"), then accents (the plain
// letter first); other characters by their code. 0 exactly for names that
// fold alike.
int CompareFoldCase(std::string_view a, std::string_view b);
// The order of names: CompareFoldCase, and between names that fold alike
// letter case decides, lower case first. 0 only for equal names.
int CompareNames(std::string_view a, std::string_view b);

// Whole kilobytes of a byte count given as decimal text; a text that is not a
// 32-bit signed integer counts as 0; 1024 bytes or fewer give "1".
std::string BytesToKilobytes(std::string_view text);
// Megabytes of the kilobytes above, cut (not rounded) to two decimals;
// a whole number has no decimal point: 1 KB gives "0.00", 1536 KB "1.5".
std::string BytesToMegabytes(std::string_view text);
// Every space becomes "%20".
std::string SpacesToPercent20(std::string_view text);
// Every CR becomes "%20" and every LF goes, so CR LF becomes "%20".
std::string LineBreaksToPercent20(std::string_view text);
// A value written as a form field value: letters, digits and "-._~" stay,
// a space becomes "%20" and every other byte "%XX".
std::string FormFieldEncode(std::string_view value);
// The bytes a form value's characters become before they are encoded.
enum class FormCharset { Windows1252, Utf8 };
// A text typed or stored by the user as a form field value: in
// Windows-1252, as the sites have always received it from the program (a
// character Windows-1252 lacks goes as its UTF-8 bytes), or in UTF-8 for a
// server that asks for it; then FormFieldEncode. Every form value that
// leaves the program goes through here.
std::string FormEncodeText(std::string_view utf8, FormCharset charset = FormCharset::Windows1252);
// Breaks text into lines of at most `width` characters, each followed by
// CR LF; words stay whole where they fit, longer words are cut.
std::string WrapText(std::string_view text, std::size_t width);
// The run stamp of a moment: year-month-day-hour-minute-second-millisecond,
// every part but the year with one leading "0" below 10 (…-07, …-45, …-450).
std::string MakeRunStamp(Clock::TimePoint t);
std::string MakeRunStamp();  // now, by the program's clock

}  // namespace kx
