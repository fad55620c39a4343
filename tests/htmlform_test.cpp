// Reading the forms of a page and adding their hidden fields to what a
// site's script sends.
#include <gtest/gtest.h>

#include "platform/HtmlForm.h"
#include "run/FormPage.h"

namespace {

using Fields = std::vector<kx::HtmlFormField>;

// Each row is checked by its form count and by the hidden fields of its first form alone. The row
// with form=f2 therefore expects an empty list, since both of its fields belong to the second
// form, which is checked after the loop.
TEST(HtmlForm, HiddenInputsAreReadAsTheParserSeesThePage) {
    struct Case {
        const char* what;
        const char* html;
        std::size_t forms;
        Fields firstHidden;
    };
    const Case cases[] = {
        {"entities decoded, type in any case, unquoted values",
         "<form action=a><input type=HIDDEN name=t value=\"x&amp;y&#65;\"><input type=hidden name=u value=v></form>",
         1, {{"t", "x&yA"}, {"u", "v"}}},
        {"visible, unnamed and outside inputs left out",
         "<input type=hidden name=out value=1><form><input name=title value=x>"
         "<input type=hidden value=nameless><div><p><input type=hidden name=deep value=2></div></form>",
         1, {{"deep", "2"}}},
        {"form=\"id\" joins that form wherever it stands",
         "<form id=f1></form><form id=f2><input type=hidden name=a value=1></form>"
         "<input type=hidden form=f2 name=b value=2>",
         2, {}},
        {"an unclosed form ends with the page", "<form><input type=hidden name=k value=1>", 1, {{"k", "1"}}},
        {"a page with no form", "<html><body><p>closed</p>", 0, {}},
        {"not HTML at all", "\x01\xff{\"json\": true}", 0, {}},
    };
    for (const auto& c : cases) {
        const auto forms = kx::ParseHtmlForms(c.html);
        // A wrong count must end the test here, because the lookup of owned[1] below relies on the
        // third row having given two forms.
        ASSERT_EQ(forms.size(), c.forms) << c.what;
        if (!forms.empty()) {
            EXPECT_EQ(forms[0].hidden, c.firstHidden) << c.what;
        }
    }
    // The index is the row's place in the table, so a row put in before it has to move this number
    // too. Field b stands after both forms and joins f2 behind its own field a.
    const auto owned = kx::ParseHtmlForms(cases[2].html);
    EXPECT_EQ(owned[1].hidden, (Fields{{"a", "1"}, {"b", "2"}}));
}

TEST(HtmlForm, TheFormThatPostsToTheAddressIsPicked) {
    const auto forms = kx::ParseHtmlForms(
        "<form action=\"/search\"><input type=hidden name=which value=search></form>"
        "<form action=\"submit.php?lang=en#f\"><input type=hidden name=which value=submit></form>"
        "<form action=\"https://other.example/submit.php\"><input type=hidden name=which value=other></form>");
    struct Case {
        const char* postUrl;
        const char* picked;
    };
    const Case cases[] = {
        {"http://site.example/add/submit.php?lang=en", "submit"},  // relative action, fragment ignored
        {"http://site.example/add/submit.php", "submit"},          // the query ignored when nothing else fits
        {"https://other.example/submit.php", "other"},
        {"http://site.example/search", "search"},
        {"http://site.example/elsewhere.cgi", "search"},  // none posts there: the first
        {"not an address", "search"},
    };
    for (const auto& c : cases) {
        const auto form = kx::PickForm(forms, "http://site.example/add/page.html", c.postUrl);
        // The result is dereferenced on the next line, so an empty one has to stop the test first.
        ASSERT_TRUE(form) << c.postUrl;
        EXPECT_EQ(form->hidden.at(0).value, c.picked) << c.postUrl;
    }
    // Falling back to the first form needs a form to exist; an empty list gives no result.
    EXPECT_FALSE(kx::PickForm({}, "http://site.example/", "http://site.example/"));
}

TEST(FormPage, HiddenFieldsGoFirstAndTheScriptsOwnFieldWins) {
    // The name token comes twice, and the expected strings carry its first value alone,
    // percent-encoded: "a b/&=" becomes a%20b%2F%26%3D.
    const Fields hidden{{"token", "a b/&="}, {"title", "page"}, {"step", "2"}, {"token", "again"}};
    struct Case {
        const char* script;
        const char* sent;
    };
    // Names are compared decoded, yet the script's text is sent on unchanged. In the third row
    // ti%74le counts as title, so the page's title is dropped, and step=9 displaces step=2, which
    // leaves just token to put in front.
    const Case cases[] = {
        {"title=Editor&ver=1.0", "token=a%20b%2F%26%3D&step=2&title=Editor&ver=1.0"},
        {"", "token=a%20b%2F%26%3D&title=page&step=2"},
        // A name as the script writes it: encoded, or after a line break.
        {"ver=1&\r\nti%74le=x&step=9", "token=a%20b%2F%26%3D&ver=1&\r\nti%74le=x&step=9"},
        {"token=mine&title=x&step=1", "token=mine&title=x&step=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::WithHiddenFields(c.script, hidden), c.sent) << c.script;

    // In a URL the hidden field goes last, joined by "&" after a query, by nothing after a bare
    // "?", and by "?" when there is none.
    const Fields one{{"t", "1"}};
    const struct {
        const char* url;
        const char* sent;
    } gets[] = {
        {"http://s.example/add?a=1", "http://s.example/add?a=1&t=1"},
        {"http://s.example/add?", "http://s.example/add?t=1"},
        {"http://s.example/add", "http://s.example/add?t=1"},
        {"http://s.example/add?t=mine", "http://s.example/add?t=mine"},
    };
    for (const auto& g : gets) EXPECT_EQ(kx::UrlWithHiddenFields(g.url, one), g.sent) << g.url;
}

}  // namespace
