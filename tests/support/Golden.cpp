/*
 * Checks text against a stored file, or rewrites that file when the environment asks for it, and
 * explains a mismatch as a line diff. The diff splits both texts into lines, finds their longest
 * common subsequence and walks it forward into kept, removed and added rows. Only changed rows and
 * their near neighbours are printed, with control and non-ASCII bytes made visible.
 */
#include "support/Golden.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/TestSupport.h"

namespace kxtest {

namespace {

// Lines ending at "\n"; the "\r" before it stays, so a lost CR shows.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) {
            // The marker makes a last line "b" differ from "b\n", which would otherwise split into
            // the same line and leave the diff empty.
            lines.push_back(text.substr(from) + "\\no newline at end");
            break;
        }
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

std::string Visible(const std::string& line) {
    std::string out;
    // The unsigned type is needed for the range test and for %02X: a negative char would count as
    // a control character and print as more than two digits. Byte E9 comes out as \xE9.
    for (const unsigned char c : line) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string LineDiff(const std::string& expected, const std::string& actual, std::size_t maxLines) {
    if (expected == actual) return {};
    const std::vector<std::string> a = SplitLines(expected), b = SplitLines(actual);
    // Longest common subsequence from the back, so the walk below goes forward.
    std::vector<std::vector<unsigned>> lcs(a.size() + 1, std::vector<unsigned>(b.size() + 1, 0));
    // lcs[i][j] is the length of the common subsequence of a from i on and b from j on. The extra
    // last row and column stay 0 and stand for the ends of the texts.
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);

    struct Row {
        char mark;
        std::size_t line;  // in the golden text for ' ' and '-', in the actual for '+'
        std::string text;
    };
    std::vector<Row> rows;
    std::size_t i = 0, j = 0;
    // On a tie the golden line goes first, so a replaced line shows as "-" and then "+". For
    // "a\nb\n" against "a\nc\n" the rows are a kept, b removed, c added.
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            rows.push_back({' ', i + 1, a[i]});
            ++i, ++j;
        } else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1])) {
            rows.push_back({'-', i + 1, a[i]});
            ++i;
        } else {
            rows.push_back({'+', j + 1, b[j]});
            ++j;
        }
    }
    // Changed lines with two lines of context each side.
    constexpr std::size_t kContext = 2;
    std::vector<bool> shown(rows.size(), false);
    // The test on r keeps the unsigned subtraction from wrapping around for the first two rows.
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].mark != ' ')
            for (std::size_t k = r >= kContext ? r - kContext : 0; k <= r + kContext && k < rows.size(); ++k)
                shown[k] = true;
    std::ostringstream out;
    std::size_t written = 0;
    bool gap = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!shown[r]) {
            gap = true;
            continue;
        }
        // Checked only when another shown row is waiting, so the notice appears only if something
        // really is left out.
        if (written == maxLines) {
            out << "... (diff cut short)\n";
            break;
        }
        if (gap && written) out << "...\n";
        gap = false;
        out << rows[r].mark << ' ' << rows[r].line << ": " << Visible(rows[r].text) << "\n";
        ++written;
    }
    if (written == 0) out << "the texts differ only past the last line\n";
    return out.str();
}

::testing::AssertionResult MatchesGolden(const std::string& actual, const std::string& goldenPath) {
    const char* update = std::getenv("KESTRIX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        WriteBytes(goldenPath, actual);
        // Reading the file back turns a write that did not take effect into a failure.
        if (ReadBytes(goldenPath) != actual)
            return ::testing::AssertionFailure() << "could not rewrite " << goldenPath;
        std::printf("rewrote %s\n", goldenPath.c_str());
        return ::testing::AssertionSuccess();
    }
    if (!std::filesystem::exists(goldenPath))
        return ::testing::AssertionFailure()
               << goldenPath << " is missing (KESTRIX_UPDATE_GOLDEN=1 writes it from this run)";
    const std::string golden = ReadBytes(goldenPath);
    if (golden == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "differs from " << goldenPath << " (- golden, + this run; KESTRIX_UPDATE_GOLDEN=1 rewrites it):\n"
           << LineDiff(golden, actual);
}

}  // namespace kxtest
