// Reading back what the test servers in tests/servers/ write down: the
// request logs of the HTTP and BHS servers (one JSON object per line) and
// the envelope the SMTP server spools beside each mail (NNNN.json beside
// NNNN.eml). Just enough JSON for what they write: strings, lists of
// strings, objects of strings, and plain values (numbers, true, false,
// null), which are kept as written.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kxtest {

// One logged JSON object. The servers write bytes as latin-1 characters, so
// a "\u00XX" escape comes back as the one byte 0xXX; a character beyond
// latin-1 is refused as a bad log line.
struct LogEntry {
    std::map<std::string, std::string> values;                       // strings and plain values
    std::map<std::string, std::vector<std::string>> lists;           // e.g. an envelope's rcpt_tos
    std::map<std::string, std::map<std::string, std::string>> objects;  // e.g. a request's headers

    // A string field, "" when the entry has none.
    std::string Value(const std::string& key) const;
};

// Reads one JSON object; throws std::runtime_error quoting the text when it
// is not one.
LogEntry ParseLogEntry(const std::string& json);

// Every non-empty line of a request log, oldest first; none when the file is
// missing (no request yet).
std::vector<LogEntry> ReadServerLog(const std::string& path);

// The SMTP server's spool: the envelope of one mail (path of its .eml), and
// the .eml paths of the mails whose envelope names a recipient, oldest first.
LogEntry ReadEnvelope(const std::string& emlPath);
std::vector<std::string> SpooledMailsTo(const std::string& spoolDir, const std::string& recipient);

}  // namespace kxtest
