// The fields of a script read as a form with files (site scripts come from
// outside, in the maker's site data and from contributors): no crash, no
// hang, and every field is a piece of the script between its separators.
#include "FuzzSupport.h"
#include "run/FormWithFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script = kxfuzz::AsText(data, size);
    const std::vector<kx::FormFieldText> fields = kx::SplitFormFields(script);

    std::string spaced(script);  // "+" reads as a space
    for (auto& c : spaced)
        if (c == '+') c = ' ';
    std::size_t separators = 0;
    for (char c : script) separators += c == '\r' || c == '\n' || c == '&';
    FUZZ_CHECK(fields.size() <= separators + 1);
    for (const auto& f : fields) {
        FUZZ_CHECK(f.name.find('=') == std::string::npos);
        for (const std::string* part : {&f.name, &f.value}) {
            FUZZ_CHECK(part->find_first_of("\r\n&+") == std::string::npos);
            FUZZ_CHECK(spaced.find(*part) != std::string::npos);
        }
    }
    return 0;
}
