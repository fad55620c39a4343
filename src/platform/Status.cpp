/*
 * Builds the wording that file operations put in a failed Status.
 */
#include "platform/Status.h"

namespace kx {

std::string UnableToWrite(const std::string& path) { return "Unable to write to " + path; }
std::string UnableToRead(const std::string& path) { return "Unable to read " + path; }

}  // namespace kx
