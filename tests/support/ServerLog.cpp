/*
 * Turns the JSON text the test servers write into LogEntry values. JsonReader goes through the
 * text once with a single index, and the first character of a value decides whether it lands in
 * values, lists or objects. ReadServerLog(), ReadEnvelope() and SpooledMailsTo() all go through
 * ParseLogEntry(), so malformed text ends in an exception instead of a missing entry.
 */
#include "support/ServerLog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kxtest {

namespace {

// Good for one Entry() call, since the position is not reset. It keeps a reference to the text,
// which must outlive the reader.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    LogEntry Entry() {
        LogEntry out;
        Expect('{');
        while (!Peek('}')) {
            const std::string key = String();
            Expect(':');
            if (Peek('"')) {
                out.values[key] = String();
            } else if (Peek('[')) {
                // Created before its items are read, so "[]" still leaves an empty list under the
                // key and can be told from an absent key.
                auto& list = out.lists[key];
                Expect('[');
                while (!Peek(']')) {
                    list.push_back(String());
                    if (!Peek(']')) Expect(',');
                }
                Expect(']');
            } else if (Peek('{')) {
                auto& object = out.objects[key];
                Expect('{');
                while (!Peek('}')) {
                    std::string name = String();
                    Expect(':');
                    object[name] = String();
                    if (!Peek('}')) Expect(',');
                }
                Expect('}');
            } else {
                out.values[key] = Plain();
            }
            if (!Peek('}')) Expect(',');
        }
        Expect('}');
        Blanks();
        // Text after the closing brace is refused: {"a": "b"} x does not pass.
        if (i_ != s_.size()) Bad();
        return out;
    }

private:
    [[noreturn]] void Bad() const { throw std::runtime_error("bad log line: " + s_); }
    void Blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // Skips blanks even when the answer is no. At the end of the text it answers no, so a
    // truncated entry fails at the next Expect() and the loops in Entry() cannot run on.
    bool Peek(char c) {
        Blanks();
        return i_ < s_.size() && s_[i_] == c;
    }
    void Expect(char c) {
        if (!Peek(c)) Bad();
        ++i_;
    }
    // A number, true, false or null, as written.
    std::string Plain() {
        Blanks();
        const std::size_t from = i_;
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ' ') ++i_;
        // Nothing before the comma or brace, as in {"a": }, is an error and not an empty value.
        if (i_ == from) Bad();
        return s_.substr(from, i_ - from);
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            // The character after a backslash is taken together with it, so an escaped quote does
            // not end the string.
            const char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) Bad();
            const char e = s_[i_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) Bad();
                    const unsigned long code = std::stoul(s_.substr(i_, 4), nullptr, 16);
                    i_ += 4;
                    if (code > 0xFF) throw std::runtime_error("not a byte: " + s_);
                    out += static_cast<char>(code);
                    break;
                }
                // The quote, the backslash and the slash stand for themselves.
                default: out += e;
            }
        }
        Expect('"');
        return out;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// A missing file reads as "", which ParseLogEntry() then refuses, so a missing envelope throws.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::string LogEntry::Value(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

LogEntry ParseLogEntry(const std::string& json) { return JsonReader(json).Entry(); }

std::vector<LogEntry> ReadServerLog(const std::string& path) {
    std::vector<LogEntry> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(ParseLogEntry(line));
    return out;
}

LogEntry ReadEnvelope(const std::string& emlPath) {
    return ParseLogEntry(Slurp(fs::path(emlPath).replace_extension(".json").string()));
}

std::vector<std::string> SpooledMailsTo(const std::string& spoolDir, const std::string& recipient) {
    std::vector<std::string> mails;
    for (const auto& e : fs::directory_iterator(spoolDir)) {
        // Only the last extension counts: 0004.json.tmp has .tmp and is passed over.
        if (e.path().extension() != ".json") continue;
        const LogEntry envelope = ParseLogEntry(Slurp(e.path().string()));
        const auto to = envelope.lists.find("rcpt_tos");
        if (to == envelope.lists.end()) continue;
        if (std::find(to->second.begin(), to->second.end(), recipient) != to->second.end())
            mails.push_back(fs::path(e.path()).replace_extension(".eml").string());
    }
    // Directory order is unspecified; sorting the zero-padded names puts 0001 before 0002.
    std::sort(mails.begin(), mails.end());
    return mails;
}

}  // namespace kxtest
