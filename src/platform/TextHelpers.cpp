#include "platform/TextHelpers.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kx {

namespace {

bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
char ToLowerAscii(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpperAscii(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads a 32-bit signed decimal number. Surrounding spaces and one leading
// "+" or "-" are accepted, as a user typing a size would write them; any
// other text, or a number out of range, reads as 0.
std::int32_t ParseInt32OrZero(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // from_chars takes "-" but not "+".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return 0;
    }
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
}

std::int32_t KilobytesOf(std::string_view text) {
    const std::int32_t n = ParseInt32OrZero(text);
    return n > 1024 ? n / 1024 : 1;
}

// The base letters of U+00C0 to U+017F in the order of names: the letter
// without its accent, two letters for a ligature; nullptr for the two signs
// among them.
constexpr const char* kBaseLetters[] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // U+00C0
    "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",  // U+00D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // U+00E0
    "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y",  // U+00F0
    "a", "a", "a", "a", "a", "a", "c", "c", "c", "c", "c", "c", "c", "c", "d", "d",  // U+0100
    "d", "d", "e", "e", "e", "e", "e", "e", "e", "e", "e", "e", "g", "g", "g", "g",  // U+0110
    "g", "g", "g", "g", "h", "h", "h", "h", "i", "i", "i", "i", "i", "i", "i", "i",  // U+0120
    "i", "i", "ij", "ij", "j", "j", "k", "k", "k", "l", "l", "l", "l", "l", "l", "l",  // U+0130
    "l", "l", "l", "n", "n", "n", "n", "n", "n", "n", "n", "n", "o", "o", "o", "o",  // U+0140
    "o", "o", "oe", "oe", "r", "r", "r", "r", "r", "r", "s", "s", "s", "s", "s", "s",  // U+0150
    "s", "s", "t", "t", "t", "t", "t", "t", "u", "u", "u", "u", "u", "u", "u", "u",  // U+0160
    "u", "u", "u", "u", "w", "w", "y", "y", "y", "z", "z", "z", "z", "z", "z", "s",  // U+0170
};
constexpr char32_t kBaseFirst = 0xC0;
constexpr char32_t kBaseEnd = kBaseFirst + std::size(kBaseLetters);

// The characters of a name as the first level of the order sees them: ASCII
// letters folded, accented letters as their base letters, everything else
// by its code. Next() gives -1 at the end.
class PrimaryKeys {
public:
    explicit PrimaryKeys(std::string_view s) : s_(s) {}
    long Next() {
        if (pending_ && *pending_) return static_cast<unsigned char>(*pending_++);
        if (pos_ >= s_.size()) return -1;
        const auto b = static_cast<unsigned char>(s_[pos_]);
        if (b < 0x80) {
            ++pos_;
            return ToLowerAscii(static_cast<char>(b));
        }
        const char32_t c = NextChar(s_, pos_);
        if (c >= kBaseFirst && c < kBaseEnd)
            if (const char* base = kBaseLetters[c - kBaseFirst]) {
                pending_ = base + 1;
                return static_cast<unsigned char>(*base);
            }
        return static_cast<long>(c);
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    const char* pending_ = nullptr;
};

int Sign(long d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

void AppendPadded(std::string& out, int value) {
    if (value >= 0 && value < 10) out += '0';
    out += std::to_string(value);
}

}  // namespace

std::string TrimLeadingBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimTrailingBlanks(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::optional<int> ParseDigits(std::string_view text) {
    // from_chars alone would take a leading "-".
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::string TrimBlanks(std::string_view text) { return TrimLeadingBlanks(TrimTrailingBlanks(text)); }

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ToLowerAscii);
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ToUpperAscii);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(ToLowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(ToLowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

char32_t FoldLetter(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;  // Ÿ
    // Latin Extended-A pairs capital and small letter side by side; the
    // dotted and dotless i, kra, n preceded by apostrophe and long s have no
    // partner of their own and stay.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    return c;
}

std::string FoldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char c = utf8[pos];
        if (static_cast<unsigned char>(c) < 0x80) {  // the common case, without decoding
            out += ToLowerAscii(c);
            ++pos;
            continue;
        }
        AppendUtf8(out, FoldLetter(NextChar(utf8, pos)));
    }
    return out;
}

bool EqualsFoldCase(std::string_view a, std::string_view b) {
    return a == b || CompareFoldCase(a, b) == 0;
}

int CompareFoldCase(std::string_view a, std::string_view b) {
    // First level: base letters. Nothing is built, so sorting a long list
    // costs no allocation per comparison.
    {
        PrimaryKeys ka(a), kb(b);
        for (;;) {
            const long x = ka.Next(), y = kb.Next();
            if (x != y) return Sign(x - y);
            if (x < 0) break;
        }
    }
    // Second level: the folded characters, so an accent decides and the
    // plain letter (the lower code) comes first.
    std::size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        const char32_t x = FoldLetter(NextChar(a, pa)), y = FoldLetter(NextChar(b, pb));
        if (x != y) return x < y ? -1 : 1;
    }
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    return 0;
}

int CompareNames(std::string_view a, std::string_view b) {
    if (int c = CompareFoldCase(a, b); c != 0) return c;
    // Alike: the first letter whose case differs decides, its small form
    // first.
    std::size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        const char32_t x = NextChar(a, pa), y = NextChar(b, pb);
        if (x == y) continue;
        const bool xSmall = FoldLetter(x) == x, ySmall = FoldLetter(y) == y;
        if (xSmall != ySmall) return xSmall ? -1 : 1;
        return x < y ? -1 : 1;
    }
    // Texts that decode alike but differ in their bytes (damaged UTF-8).
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

std::string BytesToKilobytes(std::string_view text) { return std::to_string(KilobytesOf(text)); }

std::string BytesToMegabytes(std::string_view text) {
    const double mb = KilobytesOf(text) / 1024.0;
    // K / 1024 has at most ten decimals and at most four whole digits, so ten
    // fixed decimals write it exactly, well within fifteen significant digits.
    char buf[64];
    const int len = std::snprintf(buf, sizeof buf, "%.10f", mb);
    std::string s(buf, len > 0 ? static_cast<std::size_t>(len) : 0);
    const auto point = s.find('.');
    if (point == std::string::npos) return s;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') {
        s.pop_back();
        return s;
    }
    // Cut, not round: 1.4648 stays 1.46 and 0.0009 becomes 0.00.
    if (s.size() > point + 3) s.resize(point + 3);
    return s;
}

std::string SpacesToPercent20(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

std::string LineBreaksToPercent20(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            out += "%20";
        else if (c != '\n')
            out += c;
    }
    return out;
}

std::string WrapText(std::string_view text, std::size_t width) {
    std::string out;
    if (text.empty()) return out;
    // A width of 0 could never place a character.
    if (width == 0) width = 1;
    out.reserve(text.size() + text.size() / 8 + 2);

    // Per line, where each character starts and where the next space is, so
    // every step below is a look-up and the whole text is read a fixed
    // number of times, however long its lines.
    std::vector<std::size_t> charStart;  // byte offset of each character, then the line's size
    std::vector<std::size_t> nextSpace;  // first space at or after each character; n when none
    for (const std::string& line : SplitLines(text)) {
        charStart.clear();
        for (std::size_t pos = 0; pos < line.size();) {
            charStart.push_back(pos);
            pos += Utf8Left(std::string_view(line).substr(pos), 1).size();
        }
        const std::size_t n = charStart.size();
        charStart.push_back(line.size());
        nextSpace.assign(n + 1, n);
        for (std::size_t i = n; i-- > 0;)
            nextSpace[i] = line[charStart[i]] == ' ' ? i : nextSpace[i + 1];

        // Positions and lengths below are in characters.
        const auto emit = [&](std::size_t from, std::size_t to) {
            out.append(line, charStart[from], charStart[to] - charStart[from]);
            out += "\r\n";
        };
        if (n == 0) emit(0, 0);
        std::size_t c = 0;  // the start of what is left of the line
        while (c < n) {
            if (n - c <= width) {
                emit(c, n);
                break;
            }
            std::size_t space = nextSpace[c];
            if (space == n) {
                while (c < n) {
                    const std::size_t to = n - c <= width ? n : c + width;
                    emit(c, to);
                    c = to;
                }
                break;
            }
            // p counts the word and its following space.
            std::size_t p = space - c + 1;
            if (p > width) {
                emit(c, c + width);
                c += width;
                continue;
            }
            std::size_t pieceChars = 0, tail = c;
            while (space != n && p + pieceChars <= width) {
                pieceChars += p;
                tail = space + 1;
                space = nextSpace[tail];
                if (space != n) p = space - tail + 1;
            }
            emit(c, tail);
            c = tail;
        }
    }
    return out;
}

std::string MakeRunStamp(Clock::TimePoint t) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(t);
    const std::tm tm = TheClock().LocalTime(secs);
    const auto ms = static_cast<int>(duration_cast<milliseconds>(t - secs).count());

    std::string out = std::to_string(tm.tm_year + 1900);
    for (int part : {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms}) {
        out += '-';
        AppendPadded(out, part);
    }
    return out;
}

std::string MakeRunStamp() { return MakeRunStamp(TheClock().Now()); }

std::string FormFieldEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string FormEncodeText(std::string_view utf8, FormCharset charset) {
    return FormFieldEncode(charset == FormCharset::Utf8 ? std::string(utf8) : ToWindows1252Bytes(utf8));
}

}  // namespace kx
