// Shared helpers of the tests: a scratch directory per test and small file
// utilities that bypass the code under test.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Path() ends with "/".
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Raw bytes of a file ("" when missing).
std::string ReadBytes(const std::string& path);
// Writes raw bytes, creating parent directories.
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// The lines of `text`, split at "\n" (a "\r" before it stays).
std::vector<std::string> Lines(const std::string& text);

// The SHA-256 of `bytes` in lower-case hex.
std::string Sha256(const std::string& bytes);

}  // namespace kxtest
