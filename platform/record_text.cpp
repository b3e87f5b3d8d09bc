/*
 * Both directions are a single pass. "%" is escaped too, so a literal "%0A" becomes "%250A" and
 * does not come back as a line feed.
 */
#include "platform/record_text.h"

namespace pls {

std::string escape_record_value(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
  return out;
}

std::string unescape_record_value(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both code characters must exist; a "%" too near the end is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      std::string code = s.substr(i + 1, 2);
      if (code == "25" || code == "0A" || code == "0D") {
        out += code == "25" ? '%' : code == "0A" ? '\n' : '\r';
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace pls
