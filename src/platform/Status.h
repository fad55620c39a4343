// The result of an operation that can fail, and the wording of file errors.
#pragma once

#include <string>
#include <utility>

namespace kx {

// The outcome of an operation that touches files: ok, or the message to show.
struct [[nodiscard]] Status {
    bool ok = true;
    std::string message;

    static Status Ok() { return {}; }
    static Status Error(std::string msg) { return {false, std::move(msg)}; }
    explicit operator bool() const { return ok; }
};

// "Unable to write to %s" with the path in place of %s.
std::string UnableToWrite(const std::string& path);
// "Unable to read %s" with the path in place of %s.
std::string UnableToRead(const std::string& path);

}  // namespace kx
