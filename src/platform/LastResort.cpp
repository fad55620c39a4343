/*
 * Turns an exception that nothing caught into one line on stderr and exit status 1. OnTerminate
 * fetches the current exception, DescribeException words it, and EndOnUnexpected prints it and
 * ends the process. The program name sits in a global because a terminate handler takes no
 * arguments.
 */
#include "platform/LastResort.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <typeinfo>

namespace kx {

namespace {

const char* g_program = "kestrix";

std::string TypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, so the pointer releases it with free, not delete.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : type.name();
}

[[noreturn]] void OnTerminate() {
    const std::exception_ptr e = std::current_exception();
    EndOnUnexpected(g_program, e ? DescribeException(e) : "the program was ended by std::terminate");
}

}  // namespace

std::string DescribeException(const std::exception_ptr& e) {
    try {
        // Rethrowing a null pointer is undefined, which is why OnTerminate tests it first.
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return "out of memory (std::bad_alloc)";
    } catch (const std::exception& ex) {
        return TypeName(typeid(ex)) + ": " + ex.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

void EndOnUnexpected(const char* program, const std::string& what) {
    std::cout.flush();
    std::fprintf(stderr, "%s: an unexpected error ended the program: %s\n", program, what.c_str());
    std::fflush(stderr);
    // _Exit need not flush open streams, hence the flushes above.
    std::_Exit(1);
}

void InstallLastResortHandler(const char* program) {
    g_program = program;
    std::set_terminate(OnTerminate);
}

}  // namespace kx
