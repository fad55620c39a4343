// A form that wants its own page first: the page is fetched (its cookies
// kept in the site's store), and the hidden fields of its form go with the
// post.
#pragma once

#include <string>
#include <vector>

#include "platform/HtmlForm.h"
#include "platform/HttpClient.h"

namespace kx {

struct [[nodiscard]] FormPageReply {
    bool ok = false;
    long status = 0;    // of the page's reply, 0 when none came
    std::string error;  // not ok: why, naming the page
    std::vector<HtmlFormField> hidden;  // of the form that posts to the address
    HttpResult reply;                   // the page's reply as it came, for the report
};

// GETs `pageUrl` with `options` (whose cookie store keeps what the page
// sets) and takes the hidden fields of its form that posts to `postUrl`,
// else of its first form. A page that cannot be fetched, answers with an
// error status or holds no form is a failure.
FormPageReply FetchFormPage(const std::string& pageUrl, const std::string& postUrl, HttpOptions options);

// The hidden fields whose names `fields` lacks, percent-encoded, followed by
// `fields` (a form body as the script sends it: name=value pairs joined by
// "&"); a field the script sends itself wins over the page's.
std::string WithHiddenFields(const std::string& fields, const std::vector<HtmlFormField>& hidden);
// The same for a form with files: the hidden fields the parts lack go
// first, as text fields.
std::vector<FormPart> WithHiddenParts(const std::vector<FormPart>& parts, const std::vector<HtmlFormField>& hidden);
// The same for a GET's whole address: the hidden fields join its query.
std::string UrlWithHiddenFields(const std::string& url, const std::vector<HtmlFormField>& hidden);

struct HttpPlan;
// The dry run's line of a site with a form page: that it will be fetched.
std::string FormPageDryRunLine(const HttpPlan& plan);
// The check before a run: the form page is fetched (with a cookie store of
// its own) and must hold the form; nothing is posted. "" when it does or
// the site has no form page, else why not.
std::string CheckFormPage(const HttpPlan& plan, const HttpOptions& options);

}  // namespace kx
