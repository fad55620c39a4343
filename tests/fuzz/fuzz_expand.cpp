// Script expansion on any script text (site scripts come from outside, in
// the maker's site data and from contributors): no crash, no hang, and the
// promises of ExpandScript hold.
#include "FuzzSupport.h"
#include "expansion/ScriptExpansion.h"

namespace {

struct Sources {
    kx::CompanyProfile company;
    kx::ApplicationProfile app;
    kx::SiteDefinition site;
    kx::SiteRow row;
    kx::FixedClock clock{kx::Clock::TimePoint{std::chrono::seconds(946782245)}};

    Sources() {
        company.name = "Fuzz & Co";
        company.email = "me@fuzz.example";
        company.bhsId = "42";
        app.name = "Fuzzer 100%";
        app.char8Name = "fuzzer";
        app.version = "1.0";
        app.size32 = "123456";
        app.shortDesc = "Finds faults \xE2\x80\x93 fast";
        app.longDesc = "line one\r\nline two";
        site.name = "FuzzSite";
        site.settings.useCat1 = true;
        site.settings.useCat2 = true;
        site.categories1 = {"10\">Utilities", "11\">Games", "\">odd", "plain"};
        site.categories2 = {"a\">A"};
        row.site = "FuzzSite";
        row.category1 = "Games";
        row.category2 = "NOT SET!";
        clock.SetFormats("%d/%m/%Y", "%H:%M:%S");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static Sources s;
    const bool forRun = data[0] & 1;
    const std::string_view script = kxfuzz::AsText(data + 1, size - 1);

    kx::ScriptExpander ex({s.company, s.app, s.site, &s.row, s.clock});
    if (data[0] & 2) ex.Encoding = kx::ScriptExpander::ValueEncoding::FormField;
    const std::string out = ex.ExpandScript(script, forRun);

    // A failed expansion hands the input back; a script without "%" is
    // already its own expansion.
    if (ex.ScriptError) FUZZ_CHECK(out == script);
    if (script.find('%') == std::string_view::npos) FUZZ_CHECK(!ex.ScriptError && out == script);
    // The error names what could not be expanded, so it is part of the script.
    if (ex.ScriptError && !ex.ScriptErrorText.empty() && ex.ScriptErrorText != "%UNKNOWN%")
        FUZZ_CHECK(script.find(ex.ScriptErrorText) != std::string_view::npos);
    return 0;
}
