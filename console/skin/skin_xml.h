#pragma once
// Reading a skin or language document with TinyXML. TinyXML recurses once per level of element nesting
// while it reads, and again while it frees, so a document nested deeper than skin_xml_max_depth is refused
// by a scan that follows TinyXML's own reading of the bytes, before TinyXML sees them: a hostile skin
// cannot overflow the stack. The same scan counts each element's attributes: TinyXML checks every attribute
// against the earlier ones of its element, so 50,000 attributes on one element cost about 20 s; a document
// with an element wider than skin_xml_max_attributes is refused as well. Free functions; any thread.
#include <cstddef>
#include <optional>
#include <string>

class TiXmlDocument;

namespace pls {

inline constexpr size_t skin_xml_max_depth = 256;
// The built-in skin's widest element has 14.
inline constexpr size_t skin_xml_max_attributes = 64;

// The deepest element nesting that TinyXML reaches reading the text (up to its first NUL), counted until
// it passes `limit` (then limit + 1).
size_t xml_nesting_depth(const std::string& text, size_t limit = skin_xml_max_depth);

// The most attributes one element of the text carries, counted until it passes `limit` (then limit + 1).
size_t xml_widest_element(const std::string& text, size_t limit = skin_xml_max_attributes);

// The text up to its root element's start tag, with that tag closed ("...<skin a=\"1\"/>"): all that is
// needed of a document to read its encoding, its root's name and its root's attributes. Nothing when the
// start tag is not complete within the text or is wider than skin_xml_max_attributes.
std::optional<std::string> xml_root_start(const std::string& text);

// Parses the buffer up to its first NUL (an embedded NUL ends the document). False when the document
// nests too deep, has an element that is too wide, does not parse or has no root element.
bool parse_skin_xml(const std::string& buffer, TiXmlDocument& document);

// The same for one of the program's own compiled-in documents, at every start: no scans (the built-in
// documents' depth and width are fixed when the program is built, and their tests hold them to the
// limits), and the spare NULs go onto `text` for the parse instead of into a copy of it.
bool parse_builtin_skin_xml(std::string& text, TiXmlDocument& document);

}  // namespace pls
