/*
 * Copies a text byte by byte, writing &, <, > and the double quote as entities and leaving other
 * bytes unchanged.
 */
#include "server/room_server/markup.h"

namespace pls {

std::string markup_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace pls
