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

}  // namespace kx
