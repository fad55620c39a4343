// A site's HTTP script read as a form with files (HTTP_MULTIPART): its
// fields, each file among them named by the application's own file
// variables, planned before anything is sent.
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "run/FormWithFiles.h"
#include "run/SubmissionRun.h"

namespace kx {

namespace {

// The application files a field may send, by the variable that names them
// ("@%APPLOCALPATH%"). Only these: any other "@" value is text, so no file
// goes that the user did not name as the application's.
struct FileVariable {
    const char* name;
    const char* what;
    std::string ApplicationProfile::*path;
};
constexpr FileVariable kFileVariables[] = {
    {"APPLOCALPATH", "archive", &ApplicationProfile::localPath},
    {"APPSCREEN", "screen shot", &ApplicationProfile::screenPath},
    {"APPICONGIF", "GIF icon", &ApplicationProfile::gifPath},
    {"APPICONICO", "ICO icon", &ApplicationProfile::icoPath},
};

const FileVariable* FileReference(std::string_view value) {
    const std::string v = TrimBlanks(value);
    if (v.size() < 4 || v[0] != '@' || v[1] != '%' || v.back() != '%') return nullptr;
    const std::string_view name = std::string_view(v).substr(2, v.size() - 3);
    for (const auto& f : kFileVariables)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace

std::vector<FormFieldText> SplitFormFields(std::string_view script) {
    std::vector<FormFieldText> fields;
    std::string field;
    auto flush = [&] {
        if (!TrimBlanks(field).empty()) {
            const auto eq = field.find('=');
            FormFieldText f;
            f.name = field.substr(0, eq);
            if (eq != std::string::npos) f.value = field.substr(eq + 1);
            fields.push_back(std::move(f));
        }
        field.clear();
    };
    for (char c : script) {
        if (c == '\r' || c == '\n' || c == '&') flush();
        // The script's own text reads as in a plain form post, where "+" is
        // a space, so a script sends the same values either way.
        else field += c == '+' ? ' ' : c;
    }
    flush();
    return fields;
}

void TSubmissionRun::PlanFormWithFiles(HttpPlan& plan, const std::string& script) {
    plan.multipart = true;
    const ApplicationProfile& app = gw_.Profiles().app;
    const bool utf8 = Site().settings.httpCharset == HttpCharset::Utf8;
    // The values go as they are: a multipart form needs no percent-encoding.
    ScriptExpander e = Expander(false);
    auto expand = [&](const std::string& text, std::string& out) {
        out = e.ExpandScript(text, true);
        if (!e.ScriptError) {
            if (!utf8) out = ToWindows1252Bytes(out);
            return true;
        }
        plan.scriptError = true;
        plan.scriptErrorText = e.ScriptErrorText;
        return false;
    };
    for (const auto& field : SplitFormFields(script)) {
        FormPart part;
        if (!expand(field.name, part.name)) return;
        if (const FileVariable* file = FileReference(field.value)) {
            part.filePath = app.*(file->path);
            if (part.filePath.empty()) {
                if (plan.formError.empty())
                    plan.formError = "the form field \"" + part.name + "\" sends the application's " +
                                     file->what + " file (%" + file->name + "%), but the application names none";
                continue;
            }
        } else if (!expand(field.value, part.value)) {
            return;
        }
        plan.parts.push_back(std::move(part));
    }
    // What the report and the expand command show of it: a field a line.
    for (const auto& line : FormPartLines(plan)) plan.data += (plan.data.empty() ? "" : "\r\n") + line;
    if (!plan.formError.empty()) plan.data += (plan.data.empty() ? "" : "\r\n") + ("cannot be sent: " + plan.formError);
}

std::vector<std::string> FormPartLines(const HttpPlan& plan) { return FormPartLines(plan.parts); }

std::vector<std::string> FormPartLines(const std::vector<FormPart>& parts) {
    std::vector<std::string> lines;
    for (const auto& p : parts) {
        if (!p.IsFile()) {
            lines.push_back("field " + p.name + "=" + p.value);
            continue;
        }
        std::uint64_t size = 0;
        const std::string problem = FileToSendProblem(p.filePath, &size);
        lines.push_back("file " + p.name + "=" + p.filePath + " (" +
                        (problem.empty() ? std::to_string(size) + (size == 1 ? " byte, " : " bytes, ") +
                                               ContentTypeForFile(p.filePath)
                                         : problem) +
                        ")");
    }
    return lines;
}

std::string FormFilesProblem(const HttpPlan& plan) {
    if (!plan.formError.empty()) return plan.formError;
    for (const auto& p : plan.parts)
        if (p.IsFile())
            if (std::string why = FileToSendProblem(p.filePath); !why.empty()) return why;
    return {};
}

}  // namespace kx
