// A small XML reader for files from outside (PAD files): bytes in, a tree of
// elements out. It refuses what could make a file read more than it holds
// (DOCTYPE, entity declarations, external entities) and what is far larger
// or deeper than any such file needs, each with a message that says why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

namespace kx {

struct XmlElement {
    std::string name;
    std::string text;  // the character data directly inside, in order (UTF-8)
    std::vector<XmlElement> children;

    // The first child of that name (exact case), or nullptr.
    const XmlElement* Child(std::string_view childName) const;
};

struct XmlLimits {
    std::size_t maxBytes = 4u << 20;     // the whole input
    std::size_t maxDepth = 32;           // elements inside elements
    std::size_t maxText = 256u << 10;    // the text of one element
    std::size_t maxElements = 20000;     // elements in all
};

// Parses `bytes` into `root`. The encodings read: UTF-8, UTF-16, ISO-8859-1,
// US-ASCII and Windows-1252. Error: the reason, with the line and column
// where the reader stopped when it stopped inside the input.
[[nodiscard]] Status ParseXml(std::string_view bytes, XmlElement& root, const XmlLimits& limits = {});

}  // namespace kx
