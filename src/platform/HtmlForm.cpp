#include "platform/HtmlForm.h"

#include <curl/curl.h>
#include <gumbo.h>

#include <memory>

namespace kx {

namespace {

std::string Attribute(const GumboElement& e, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a && a->value ? std::string(a->value) : std::string();
}

bool IsHiddenInput(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_INPUT) return false;
    const std::string type = Attribute(e, "type");
    if (type.size() != 6) return false;
    static constexpr char kHidden[] = "hidden";
    for (std::size_t i = 0; i < 6; ++i)
        if ((type[i] | 0x20) != kHidden[i]) return false;
    return true;
}

struct OutputDeleter {
    void operator()(GumboOutput* o) const { gumbo_destroy_output(&kGumboDefaultOptions, o); }
};

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::string UrlText(CURLU* u) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

}  // namespace

std::vector<HtmlForm> ParseHtmlForms(std::string_view html) {
    std::vector<HtmlForm> forms;
    if (html.size() > kMaxHtmlFormPageBytes) return forms;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the parse errors are not wanted, only the tree
    std::unique_ptr<GumboOutput, OutputDeleter> out(
        gumbo_parse_with_options(&options, html.data(), html.size()));
    if (!out) return forms;

    // A walk with a stack of its own: a page nested deeper than the thread's
    // stack would allow still reads. Each entry is a node and the form it
    // lies in (-1: none).
    struct Entry {
        const GumboNode* node;
        long form;
    };
    struct Outside {
        std::string formId;
        HtmlFormField field;
    };
    std::vector<Outside> outside;  // hidden inputs with form="id"
    std::vector<Entry> stack{{out->root, -1}};
    while (!stack.empty()) {
        const Entry at = stack.back();
        stack.pop_back();
        if (at.node->type != GUMBO_NODE_ELEMENT && at.node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& e = at.node->v.element;
        long form = at.form;
        if (e.tag == GUMBO_TAG_FORM) {
            forms.push_back({Attribute(e, "action"), Attribute(e, "id"), {}});
            form = static_cast<long>(forms.size()) - 1;
        } else if (IsHiddenInput(e)) {
            HtmlFormField f{Attribute(e, "name"), Attribute(e, "value")};
            if (!f.name.empty()) {
                // form="id" puts an input in that form wherever it stands.
                if (const GumboAttribute* owner = gumbo_get_attribute(&e.attributes, "form"))
                    outside.push_back({owner->value ? owner->value : "", std::move(f)});
                else if (form >= 0)
                    forms[static_cast<std::size_t>(form)].hidden.push_back(std::move(f));
            }
        }
        // Children go on in reverse so they come off in page order.
        for (unsigned i = e.children.length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode*>(e.children.data[i]), form});
    }
    for (Outside& o : outside) {
        for (HtmlForm& f : forms) {
            if (!f.id.empty() && f.id == o.formId) {
                f.hidden.push_back(std::move(o.field));
                break;
            }
        }
    }
    return forms;
}

std::string ResolveAddress(const std::string& base, const std::string& reference) {
    Url u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
    // An empty action is the page itself.
    if (!reference.empty() && curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
        return {};
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return UrlText(u.get());
}

std::optional<HtmlForm> PickForm(const std::vector<HtmlForm>& forms, const std::string& pageUrl,
                                 const std::string& postUrl) {
    if (forms.empty()) return std::nullopt;
    // The whole address first, then without the query: a page often writes
    // its action without the query the site's address carries, or the other
    // way round.
    auto withoutQuery = [](std::string url) { return url.substr(0, url.find('?')); };
    const std::string target = ResolveAddress(postUrl, "");
    if (!target.empty()) {
        for (const HtmlForm& f : forms)
            if (ResolveAddress(pageUrl, f.action) == target) return f;
        for (const HtmlForm& f : forms)
            if (withoutQuery(ResolveAddress(pageUrl, f.action)) == withoutQuery(target)) return f;
    }
    return forms.front();
}

}  // namespace kx
