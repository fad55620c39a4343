// PAD files from outside: any bytes are read or refused with a message; what
// an import gives fits the fields it goes to; a PAD file written from an
// import is well-formed, reads back, and writes the same bytes again.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/XmlReader.h"
#include "workspace/PadFile.h"
#include "workspace/ProfileFields.h"
#include "workspace/Profiles.h"

namespace {

void Set(kx::CompanyProfile& c, const kx::PadValue& v) {
    for (const auto& k : kx::kCompanyKeys)
        if (v.key == k.key) k.field(c) = v.value;
}

void Set(kx::ApplicationProfile& a, const kx::PadValue& v) {
    if (v.key == "LONGDESC") a.longDesc = v.value;
    for (const auto& k : kx::kApplicationKeys)
        if (v.key == k.key) k.field(a) = v.value;
}

// The profiles an import into an empty workspace would hold.
void Profiles(const kx::PadImport& pad, kx::CompanyProfile& c, kx::ApplicationProfile& a) {
    c = {};
    a = {};
    c.name = pad.companyName;
    a.name = pad.appName;
    for (const auto& v : pad.companyValues) Set(c, v);
    for (const auto& v : pad.appValues) Set(a, v);
}

void CheckFits(const kx::FieldRule* rule, const kx::PadValue& v) {
    if (v.key == "LONGDESC") return;  // no limit
    FUZZ_CHECK(rule != nullptr);
    FUZZ_CHECK(!v.value.empty());
    if (rule->choices) {
        bool cut = true;
        (void)kx::CutToField(*rule, v.value, &cut);  // only whether it was cut
        FUZZ_CHECK(!cut);
    } else {
        FUZZ_CHECK(kx::RefusedBecause(*rule, v.value).empty());
    }
    // What is stored reads back from the profile file as it was given.
    FUZZ_CHECK(kx::ValueAsRead(v.value) == v.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = kxfuzz::AsText(data, size);
    kx::XmlElement root;
    const kx::Status xml = kx::ParseXml(bytes, root);
    FUZZ_CHECK(xml.ok ? !root.name.empty() : !xml.message.empty());

    kx::PadImport pad;
    const kx::Status st = kx::ReadPadFile(bytes, pad);
    if (!st) {
        FUZZ_CHECK(!st.message.empty());
        return 0;
    }
    FUZZ_CHECK(xml.ok && root.name == "XML_DIZ_INFO");
    for (const auto& v : pad.companyValues) CheckFits(kx::CompanyFieldRule(v.key), v);
    for (const auto& v : pad.appValues) CheckFits(kx::ApplicationFieldRule(v.key), v);

    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    Profiles(pad, company, app);
    std::vector<std::string> problems;
    const std::string first = kx::WritePadFile(company, app, problems);
    kx::PadImport again;
    const kx::Status back = kx::ReadPadFile(first, again);
    if (!back) std::fprintf(stderr, "%s\n", back.message.c_str());
    FUZZ_CHECK(back.ok);
    Profiles(again, company, app);
    const std::string second = kx::WritePadFile(company, app, problems);
    if (second != first) std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", first.c_str(), second.c_str());
    FUZZ_CHECK(second == first);
    return 0;
}
