/*
 * Turns a block of XML into a tree by letting expat drive callbacks that share one Context. Start
 * tags add an element and push it on a stack, text goes to the element on top, and end tags pop
 * it. A handler that meets something unacceptable records a reason and stops the parser. ParseXml
 * then reports that reason in preference to expat's own error, and empties the tree on either kind
 * of failure.
 */
#include "platform/XmlReader.h"

#include <expat.h>

#include <memory>
#include <string>

#include "platform/TextCodec.h"
#include "platform/TextHelpers.h"

namespace kx {

// The pointer refers into `children`, so it stays good only while that vector is not changed or
// destroyed.
const XmlElement* XmlElement::Child(std::string_view childName) const {
    for (const auto& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

namespace {

struct ParserDeleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct Context {
    XML_Parser parser = nullptr;
    const XmlLimits* limits = nullptr;
    XmlElement* root = nullptr;
    bool rootSeen = false;
    // The path from the root to the current element. Growing a `children` vector may move its
    // elements, but those are earlier siblings already closed, so no pointer held here goes stale.
    std::vector<XmlElement*> open;
    std::size_t elements = 0;
    std::string refusal;  // set when a handler stopped the parser
};

std::string Where(XML_Parser p) {
    // Expat counts columns from 0 and lines from 1, hence the + 1 on the column alone.
    return "line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(p) + 1);
}

void Refuse(Context& c, const std::string& why) {
    // The first reason wins, with the position where it arose. Expat may still make some calls
    // after a stop, which is why handlers test `refusal` too.
    if (!c.refusal.empty()) return;
    c.refusal = why + " (" + Where(c.parser) + ")";
    (void)XML_StopParser(c.parser, XML_FALSE);  // the refusal above is what the caller reads
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
    auto& c = *static_cast<Context*>(data);
    if (!c.refusal.empty()) return;
    // The stack holds the ancestors of the new element: with maxDepth 32 the 32nd level arrives at
    // size 31 and passes, the 33rd at size 32 is refused.
    if (c.open.size() >= c.limits->maxDepth) {
        Refuse(c, "Elements are nested more than " + std::to_string(c.limits->maxDepth) + " deep");
        return;
    }
    if (++c.elements > c.limits->maxElements) {
        Refuse(c, "More than " + std::to_string(c.limits->maxElements) + " elements");
        return;
    }
    XmlElement* e = nullptr;
    if (c.open.empty()) {
        e = c.root;
        c.rootSeen = true;
    } else {
        e = &c.open.back()->children.emplace_back();
    }
    e->name = name;
    c.open.push_back(e);
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
    auto& c = *static_cast<Context*>(data);
    if (!c.open.empty()) c.open.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
    auto& c = *static_cast<Context*>(data);
    if (!c.refusal.empty() || c.open.empty() || len <= 0) return;
    std::string& text = c.open.back()->text;
    // Expat may deliver one run of text in several calls, so the limit applies to the sum, checked
    // before appending. Exactly maxText bytes still pass.
    if (text.size() + static_cast<std::size_t>(len) > c.limits->maxText) {
        Refuse(c, "The text of element <" + c.open.back()->name + "> is longer than " +
                      std::to_string(c.limits->maxText) + " bytes");
        return;
    }
    text.append(s, static_cast<std::size_t>(len));
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Refuse(*static_cast<Context*>(data), "A DOCTYPE declaration is not accepted");
}

void XMLCALL OnEntityDecl(void* data, const XML_Char* name, int, const XML_Char*, int,
                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    Refuse(*static_cast<Context*>(data),
           std::string("An entity declaration (") + (name ? name : "") + ") is not accepted");
}

// Never loads anything: returning an error stops the parse.
int XMLCALL OnExternalEntity(XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
    // Expat hands this handler the parser instead of the user data, so the context is fetched from
    // it.
    auto* c = static_cast<Context*>(XML_GetUserData(p));
    Refuse(*c, "An external entity is not loaded");
    return XML_STATUS_ERROR;
}

// Windows-1252 is what many of these files are written in; expat does not
// know it by itself. Each byte is one character (the table of the codec).
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    const std::string n = AsciiLower(name ? name : "");
    if (n != "windows-1252" && n != "cp1252" && n != "x-cp1252") return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::string utf8 = DecodeText(std::string_view(&byte, 1));
        // One UTF-8 sequence of one to three bytes back to its code point.
        const auto u = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
        // For example, the bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC. A result of -1 tells
        // expat that the byte is invalid in this encoding.
        int cp = 0;
        if (utf8.size() == 1) cp = u(0);
        else if (utf8.size() == 2) cp = ((u(0) & 0x1F) << 6) | (u(1) & 0x3F);
        else if (utf8.size() == 3) cp = ((u(0) & 0x0F) << 12) | ((u(1) & 0x3F) << 6) | (u(2) & 0x3F);
        else cp = -1;
        info->map[b] = cp;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

}  // namespace

Status ParseXml(std::string_view bytes, XmlElement& root, const XmlLimits& limits) {
    root = XmlElement{};
    if (bytes.size() > limits.maxBytes)
        return Status::Error("The file is larger than " + std::to_string(limits.maxBytes) +
                             " bytes, more than an XML file of this kind holds");
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) return Status::Error("Out of memory while reading XML");
    XML_Parser p = parser.get();
    Context c;
    c.parser = p;
    c.limits = &limits;
    c.root = &root;
    // Expat keeps this raw pointer to a local, which works because the handlers run inside
    // XML_Parse below, while `c` is alive.
    XML_SetUserData(p, &c);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    XML_SetStartDoctypeDeclHandler(p, OnDoctype);
    XML_SetEntityDeclHandler(p, OnEntityDecl);
    XML_SetExternalEntityRefHandler(p, OnExternalEntity);
    XML_SetUnknownEncodingHandler(p, OnUnknownEncoding, nullptr);
    (void)XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);  // only fails mid-parse

    const XML_Status st = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    // Tested before `st`, since a stopped parser also returns an error, whose text would merely
    // say that parsing was aborted.
    if (!c.refusal.empty()) {
        root = XmlElement{};
        return Status::Error(c.refusal);
    }
    if (st != XML_STATUS_OK) {
        const std::string why = XML_ErrorString(XML_GetErrorCode(p));
        root = XmlElement{};
        return Status::Error("Malformed XML at " + Where(p) + ": " + why);
    }
    if (!c.rootSeen) return Status::Error("The file holds no XML element");
    return Status::Ok();
}

}  // namespace kx
