// The last resort of both programs: an exception that nothing caught, or a
// call of std::terminate, is named on stderr and the program ends with
// status 1 instead of an abort.
#pragma once

#include <exception>
#include <string>

namespace kx {

// What an exception is, for the user: its type and its text ("out of memory"
// for std::bad_alloc).
std::string DescribeException(const std::exception_ptr& e);

// "<program>: an unexpected error ended the program: <what>" on stderr, then
// the end with status 1 (no destructors run: the state is not to be trusted).
[[noreturn]] void EndOnUnexpected(const char* program, const std::string& what);

// Installs the std::terminate handler that does the above for `program`
// (a string literal: it is kept).
void InstallLastResortHandler(const char* program);

}  // namespace kx
