#include "engine/markup_escape.h"

namespace pls {

std::string escape_markup(const std::string& text, escape_apostrophe apostrophe) {
  std::string out;
  out.reserve(text.size());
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
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace pls
