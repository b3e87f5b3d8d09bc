/*
 * Copies text byte by byte, replacing markup characters and, on request, apostrophes and control
 * bytes.
 */
#include "engine/markup_escape.h"

namespace pls {

std::string escape_markup(const std::string& text, escape_apostrophe apostrophe, escape_controls controls) {
  std::string out;
  out.reserve(text.size());
  // Existing references are not recognised, so "&amp;" becomes "&amp;amp;".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'':
        if (apostrophe == escape_apostrophe::yes) {
          out += "&#39;";
          break;
        }
        [[fallthrough]];
      default:
        if (controls == escape_controls::yes && is_escaped_control(c)) {
          // The cast makes to_string print the byte's number: ESC becomes "&#27;".
          out += c == '\0' ? std::string("&#xFFFD;") : "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
          break;
        }
        out += c;
        break;
    }
  }
  return out;
}

}  // namespace pls
