// An HTTP script read as a form with files: one field per line (or per
// "&"), "name=value", a value "@%APPLOCALPATH%" (or the screen shot and
// icon variables) sending that application file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/SitePlan.h"

namespace kx {

// A field of the script as written, before its variables are put in.
struct FormFieldText {
    std::string name, value;
};
// The fields of a script: split at every line break and "&" (so a plain
// post's script reads the same), a field's name up to its first "=", "+"
// read as a space; a field of blanks alone is none.
std::vector<FormFieldText> SplitFormFields(std::string_view script);

// The fields of a planned form, a line each, files with their path, size
// and content type (or why they cannot go), for the dry run and the report.
std::vector<std::string> FormPartLines(const HttpPlan& plan);
std::vector<std::string> FormPartLines(const std::vector<FormPart>& parts);
// Why the form cannot be sent as planned (an application file it names is
// not set, or cannot be read), in words naming the file; empty when it can.
std::string FormFilesProblem(const HttpPlan& plan);

}  // namespace kx
