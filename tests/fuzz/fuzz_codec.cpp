// The text codec and list files: any bytes decode; what decoding gives is
// stored and read back unchanged; lines split and joined round-trip.
#include <vector>

#include "FuzzSupport.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Decoded text is always well-formed UTF-8: read as a UTF-8 file it stays
// the same.
bool IsUtf8(const std::string& text) { return kx::DecodeText(std::string(kBom) + text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = kxfuzz::AsText(data, size);

    const std::string text = kx::DecodeText(bytes);
    FUZZ_CHECK(IsUtf8(text));

    // Character counting agrees with taking characters.
    const std::size_t chars = kx::Utf8Length(text);
    FUZZ_CHECK(kx::Utf8Left(text, chars) == text);
    if (chars > 0) FUZZ_CHECK(kx::Utf8Left(text, chars - 1).size() < text.size());

    // Lines: none holds a line break; joined with CR LF they split the same.
    const std::vector<std::string> lines = kx::SplitLines(text);
    for (const auto& line : lines) FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    const std::string joined = kx::JoinLinesCrLf(lines);
    FUZZ_CHECK(kx::SplitLines(joined) == lines);
    FUZZ_CHECK(kx::SplitLines(kx::NormalizeLineBreaks(text)) == lines);

    // What is stored reads back as the same text.
    const std::string stored = kx::EncodeText(text);
    if (!kx::FitsWindows1252(text)) FUZZ_CHECK(stored.starts_with(kBom));
    FUZZ_CHECK(kx::DecodeText(stored) == text);

    // A list file holds the lines it was given.
    const std::string path = kxfuzz::ScratchDir() + "fuzz.lst";
    FUZZ_CHECK(kx::WriteListFile(path, lines).ok);
    std::vector<std::string> back;
    FUZZ_CHECK(kx::ReadListFile(path, back).ok);
    FUZZ_CHECK(back == lines);
    return 0;
}
