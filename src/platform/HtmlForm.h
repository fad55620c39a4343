// The forms of an HTML page, as a conforming HTML5 parser (gumbo) reads
// them: each form's address and its hidden fields, which a site's own page
// hands out (tokens against cross-site posts, session keys) and wants back
// with the post.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct HtmlFormField {
    std::string name;
    std::string value;  // entities decoded, UTF-8
    bool operator==(const HtmlFormField&) const = default;
};

struct HtmlForm {
    std::string action;  // as written in the page ("" when it has none)
    std::string id;
    std::vector<HtmlFormField> hidden;  // in page order; unnamed inputs left out
};

// Every form of `html` (UTF-8) in page order, with the hidden inputs inside
// it and those elsewhere that name it by form="id". Pages longer than
// kMaxHtmlFormPageBytes are not read.
std::vector<HtmlForm> ParseHtmlForms(std::string_view html);
inline constexpr std::size_t kMaxHtmlFormPageBytes = 2u * 1024 * 1024;

// `reference` (an address as a page writes it: absolute, "/path", "x.php",
// "?q", "") made absolute against the page's address `base`; "" when the
// two make no address.
std::string ResolveAddress(const std::string& base, const std::string& reference);

// The form of `forms` that posts to `postUrl` (its action resolved against
// `pageUrl`, the fragment ignored; failing that, the query ignored too),
// else the first; none when there is none.
std::optional<HtmlForm> PickForm(const std::vector<HtmlForm>& forms, const std::string& pageUrl,
                                 const std::string& postUrl);

}  // namespace kx
