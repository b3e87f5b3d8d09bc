#pragma once
// Reading a skin or language document with TinyXML. TinyXML recurses once per level of element nesting
// while it reads, and again while it frees, so a document nested deeper than skin_xml_max_depth is refused
// by a scan that follows TinyXML's own reading of the bytes, before TinyXML sees them: a hostile skin
// cannot overflow the stack. Free functions; any thread.
#include <cstddef>
#include <string>

class TiXmlDocument;

namespace pls {

inline constexpr size_t skin_xml_max_depth = 256;

// The deepest element nesting that TinyXML reaches reading the text (up to its first NUL), counted until
// it passes `limit` (then limit + 1).
size_t xml_nesting_depth(const std::string& text, size_t limit = skin_xml_max_depth);

// Parses the buffer up to its first NUL (an embedded NUL ends the document). False when the document
// nests too deep, does not parse or has no root element.
bool parse_skin_xml(const std::string& buffer, TiXmlDocument& document);

}  // namespace pls
