// The forms of a page a site serves: any bytes are read without a fault,
// the same way every time, and the hidden fields they give join a post as
// whole name=value pairs ahead of the script's own text.
#include "FuzzSupport.h"
#include "platform/HtmlForm.h"
#include "run/FormPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = kxfuzz::AsText(data, size);
    const auto forms = kx::ParseHtmlForms(page);
    const auto again = kx::ParseHtmlForms(page);
    FUZZ_CHECK(forms.size() == again.size());
    std::vector<kx::HtmlFormField> all;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        FUZZ_CHECK(forms[i].hidden == again[i].hidden && forms[i].action == again[i].action);
        for (const auto& f : forms[i].hidden) {
            FUZZ_CHECK(!f.name.empty());
            all.push_back(f);
        }
    }

    const auto picked = kx::PickForm(forms, "http://site.example/add/page.html",
                                     forms.empty() ? "" : kx::ResolveAddress("http://site.example/", forms.back().action));
    FUZZ_CHECK(picked.has_value() == !forms.empty());

    const std::string script = "title=x";
    const std::string sent = kx::WithHiddenFields(script, all);
    FUZZ_CHECK(sent.size() >= script.size() && sent.ends_with(script));
    if (sent != script) {
        // Every pair the page added is one encoded name, "=", one encoded value.
        const std::string added = sent.substr(0, sent.size() - script.size() - 1);
        FUZZ_CHECK(sent[added.size()] == '&');
        std::size_t at = 0;
        while (at <= added.size()) {
            std::size_t end = added.find('&', at);
            if (end == std::string::npos) end = added.size();
            const std::string pair = added.substr(at, end - at);
            FUZZ_CHECK(pair.find('=') != std::string::npos && pair.find('=') == pair.rfind('='));
            FUZZ_CHECK(pair.rfind("title=", 0) != 0);  // the script's own field wins
            FUZZ_CHECK(pair.find_first_of(" \r\n\"<>+") == std::string::npos);
            at = end + 1;
        }
    }
    return 0;
}
