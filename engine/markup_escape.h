#pragma once
// The one escaper for values put inside markup: the room server's texts to chat clients and the web
// server's pages. Stateless; any thread.
#include <string>

namespace pls {

// Markup-special characters as character references, so that a value put inside markup cannot become
// markup: "&", "<", ">" and '"' always; "'" (as "&#39;") only when asked, since the texts differ on it
// (each caller says why).
enum class escape_apostrophe { no, yes };
// Control characters other than tab, line feed and carriage return (and DEL) as character references,
// when asked: a page must not carry raw NUL or ESC bytes to a browser, or to a terminal that shows it.
// A browser still reads the value the reference names, so a form field keeps it; NUL, which HTML cannot
// name, becomes U+FFFD as a browser would make it. The room server's texts to chat clients keep theirs.
enum class escape_controls { no, yes };
std::string escape_markup(const std::string& text, escape_apostrophe apostrophe,
                          escape_controls controls = escape_controls::no);

// True for the bytes escape_controls::yes turns into references.
inline bool is_escaped_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
}

}  // namespace pls
