#include "console/skin/skin_xml.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace pls {
namespace {

// What follows TinyXML's reading step by step: the same tokens, the same encoding switch, the same
// multi-byte characters and entities (both can step over markup), so that the nesting counted here is the
// nesting TinyXML's recursion reaches. A step that TinyXML fails on ends the scan: TinyXML stops there too.
class depth_scan {
 public:
  // TinyXML's table of UTF-8 sequence lengths; two readings are kept for the lead bytes outside UTF-8
  // (0xC0, 0xC1 and 0xF5 to 0xF7), and the deeper of both scans counts.
  depth_scan(const char* text, size_t limit, bool wide_invalid_leads, size_t attribute_limit = skin_xml_max_attributes,
             bool stop_at_root_start = false)
      : text_(text), limit_(limit), attribute_limit_(attribute_limit), stop_at_root_start_(stop_at_root_start) {
    for (int i = 0; i < 256; ++i) {
      int n = 1;
      if (i >= 0xC2 && i <= 0xDF) n = 2;
      if (i >= 0xE0 && i <= 0xEF) n = 3;
      if (i >= 0xF0 && i <= 0xF4) n = 4;
      if (wide_invalid_leads && (i == 0xC0 || i == 0xC1)) n = 2;
      if (wide_invalid_leads && i >= 0xF5 && i <= 0xF7) n = 4;
      lengths_[i] = n;
    }
  }

  size_t run() {
    const char* p = text_;
    if (!*p) return 0;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) utf8_ = true, known_ = true;
    p = skip_white(p);
    while (p && *p && !stopped()) {
      const kind k = identify(p);
      if (k == kind::none) break;
      std::string encoding;
      p = parse_node(k, p, &encoding);
      if (!known_ && k == kind::declaration) {
        known_ = true;
        // TinyXML compares only the start: "UTF-8;x" reads as UTF-8 too.
        utf8_ = encoding.empty() || starts_with(encoding.c_str(), "utf-8", true) ||
                starts_with(encoding.c_str(), "utf8", true);
      }
      p = skip_white(p);
    }
    return deepest_;
  }

  size_t widest() const { return widest_; }
  // Where the root element's start tag ends (at its "/>" or ">"); null when the scan did not get there.
  const char* root_start_end() const { return root_start_end_; }

 private:
  enum class kind { none, declaration, comment, cdata, unknown, element };

  static bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool is_alpha(unsigned char c) { return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_alnum(unsigned char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
  static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
  static bool starts_with(const char* p, const char* tag, bool ignore_case = false) {
    if (!p || !*p) return false;
    while (*p && *tag && (ignore_case ? lower(*p) == lower(*tag) : *p == *tag)) ++p, ++tag;
    return *tag == 0;
  }

  const char* skip_white(const char* p) const {
    if (!p || !*p) return nullptr;
    if (utf8_) {
      while (*p) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)))) {
          p += 3;
          continue;
        }
        if (!is_white(*p)) break;
        ++p;
      }
    } else {
      while (*p && is_white(*p)) ++p;
    }
    return p;
  }

  static const char* read_name(const char* p) {
    if (!p || !*p) return nullptr;
    if (!is_alpha(static_cast<unsigned char>(*p)) && *p != '_') return nullptr;
    while (*p && (is_alnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-' || *p == '.' || *p == ':')) ++p;
    return p;
  }

  // One character of text, as TinyXML takes it: a whole multi-byte sequence in UTF-8 (which may step over
  // markup and past the terminator: the buffer carries spare NULs), or an entity.
  const char* get_char(const char* p, std::string* out) const {
    const int n = utf8_ ? lengths_[static_cast<unsigned char>(*p)] : 1;
    if (n == 1) {
      if (*p == '&') return get_entity(p, out);
      if (out) out->push_back(*p);
      return p + 1;
    }
    for (int i = 0; p[i] && i < n; ++i) {
      if (out) out->push_back(p[i]);
    }
    return p + n;
  }

  const char* get_entity(const char* p, std::string* out) const {
    static const char* const names[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    static const char values[] = {'&', '<', '>', '"', '\''};
    if (p[1] == '#' && p[2]) {
      unsigned long code = 0;
      unsigned long mult = 1;
      const char* q = nullptr;
      if (p[2] == 'x') {
        if (!p[3]) return nullptr;
        q = std::strchr(p + 3, ';');
        if (!q) return nullptr;
        const char* end = q;
        for (--q; *q != 'x'; --q, mult *= 16) {
          if (*q >= '0' && *q <= '9') {
            code += mult * static_cast<unsigned long>(*q - '0');
          } else if (*q >= 'a' && *q <= 'f') {
            code += mult * static_cast<unsigned long>(*q - 'a' + 10);
          } else if (*q >= 'A' && *q <= 'F') {
            code += mult * static_cast<unsigned long>(*q - 'A' + 10);
          } else {
            return nullptr;
          }
        }
        q = end;
      } else {
        q = std::strchr(p + 2, ';');
        if (!q) return nullptr;
        const char* end = q;
        for (--q; *q != '#'; --q, mult *= 10) {
          if (*q < '0' || *q > '9') return nullptr;
          code += mult * static_cast<unsigned long>(*q - '0');
        }
        q = end;
      }
      if (out) append_code(code, out);
      return q + 1;
    }
    for (size_t i = 0; i < 5; ++i) {
      if (std::strncmp(names[i], p, std::strlen(names[i])) == 0) {
        if (out) out->push_back(values[i]);
        return p + std::strlen(names[i]);
      }
    }
    if (out) out->push_back(*p);
    return p + 1;
  }

  void append_code(unsigned long code, std::string* out) const {
    if (!utf8_) {
      out->push_back(static_cast<char>(code));
      return;
    }
    // Only the declaration's encoding is kept, and it is compared with ASCII words: the bytes of a
    // longer sequence need not be exact, only present.
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x200000) {
      out->push_back('\x80');
    }
  }

  // Text up to `end`; trimmed (with whitespace condensed) when `trim`.
  const char* read_text(const char* p, std::string* out, bool trim, const char* end) const {
    if (trim) {
      p = skip_white(p);
      while (p && *p && !starts_with(p, end)) {
        if (is_white(*p)) {
          ++p;
        } else {
          p = get_char(p, out);
        }
      }
    } else {
      while (p && *p && !starts_with(p, end)) p = get_char(p, out);
    }
    if (p && *p) p += std::strlen(end);
    return (p && *p) ? p : nullptr;
  }

  kind identify(const char* p) const {
    p = skip_white(p);
    if (!p || !*p || *p != '<') return kind::none;
    if (starts_with(p, "<?xml", true)) return kind::declaration;
    if (starts_with(p, "<!--")) return kind::comment;
    if (starts_with(p, "<![CDATA[")) return kind::cdata;
    if (starts_with(p, "<!")) return kind::unknown;
    if (is_alpha(static_cast<unsigned char>(p[1])) || p[1] == '_') return kind::element;
    return kind::unknown;
  }

  const char* parse_node(kind k, const char* p, std::string* encoding) {
    switch (k) {
      case kind::declaration: return parse_declaration(p, encoding);
      case kind::comment: return parse_comment(p);
      case kind::cdata: return parse_text(p);
      case kind::unknown: return parse_unknown(p);
      case kind::element: return parse_element(p);
      case kind::none: break;
    }
    return nullptr;
  }

  const char* parse_comment(const char* p) const {
    p = skip_white(p);
    if (!starts_with(p, "<!--")) return nullptr;
    p += 4;
    while (p && *p && !starts_with(p, "-->")) ++p;
    if (p && *p) p += 3;
    return p;
  }

  const char* parse_unknown(const char* p) const {
    p = skip_white(p);
    if (!p || !*p || *p != '<') return nullptr;
    ++p;
    while (*p && *p != '>') ++p;
    return *p == '>' ? p + 1 : p;
  }

  const char* parse_text(const char* p) const {
    if (starts_with(p, "<![CDATA[")) {
      p += 9;
      while (p && *p && !starts_with(p, "]]>")) ++p;
      return read_text(p, nullptr, false, "]]>");
    }
    p = read_text(p, nullptr, true, "<");
    return (p && *p) ? p - 1 : nullptr;
  }

  const char* parse_attribute(const char* p, std::string* value) const {
    p = skip_white(p);
    if (!p || !*p) return nullptr;
    p = read_name(p);
    if (!p || !*p) return nullptr;
    p = skip_white(p);
    if (!p || !*p || *p != '=') return nullptr;
    p = skip_white(p + 1);
    if (!p || !*p) return nullptr;
    if (*p == '\'') return read_text(p + 1, value, false, "'");
    if (*p == '"') return read_text(p + 1, value, false, "\"");
    while (*p && !is_white(*p) && *p != '/' && *p != '>') {
      if (*p == '\'' || *p == '"') return nullptr;
      if (value) value->push_back(*p);
      ++p;
    }
    return p;
  }

  const char* parse_declaration(const char* p, std::string* encoding) const {
    p = skip_white(p);
    if (!p || !*p || !starts_with(p, "<?xml", true)) return nullptr;
    p += 5;
    while (p && *p) {
      if (*p == '>') return p + 1;
      p = skip_white(p);
      if (starts_with(p, "version", true) || starts_with(p, "standalone", true)) {
        p = parse_attribute(p, nullptr);
      } else if (starts_with(p, "encoding", true)) {
        encoding->clear();
        p = parse_attribute(p, encoding);
      } else {
        while (p && *p && *p != '>' && !is_white(*p)) ++p;
      }
    }
    return nullptr;
  }

  const char* parse_element(const char* p) {
    if (++depth_ > limit_) {
      too_deep_ = true;
      deepest_ = limit_ + 1;
      return nullptr;
    }
    deepest_ = std::max(deepest_, depth_);
    const char* result = parse_element_body(p);
    --depth_;
    return stopped() ? nullptr : result;
  }

  const char* parse_element_body(const char* p) {
    p = skip_white(p);
    if (!p || !*p || *p != '<') return nullptr;
    p = skip_white(p + 1);
    const char* name = p;
    p = read_name(p);
    if (!p || !*p) return nullptr;
    const std::string end_tag = "</" + std::string(name, p);
    size_t attributes = 0;
    while (p && *p) {
      p = skip_white(p);
      if (!p || !*p) return nullptr;
      if (stop_at_root_start_ && depth_ == 1 && (*p == '>' || (*p == '/' && p[1] == '>'))) {
        root_start_end_ = p;
        return nullptr;
      }
      if (*p == '/') return p[1] == '>' ? p + 2 : nullptr;
      if (*p == '>') {
        p = read_value(p + 1);
        if (!p || !*p || !starts_with(p, end_tag.c_str())) return nullptr;
        p = skip_white(p + end_tag.size());
        return (p && *p == '>') ? p + 1 : nullptr;
      }
      // Repeated attribute names fail in TinyXML; going on here can only count deeper. TinyXML compares
      // each attribute with every earlier one of its element, so a wide element costs its square.
      if (++attributes > attribute_limit_) {
        widest_ = attribute_limit_ + 1;
        return nullptr;
      }
      widest_ = std::max(widest_, attributes);
      p = parse_attribute(p, nullptr);
      if (!p || !*p) return nullptr;
    }
    return p;
  }

  const char* read_value(const char* p) {
    p = skip_white(p);
    while (p && *p && !stopped()) {
      if (*p != '<') {
        p = parse_text(p);
      } else {
        if (starts_with(p, "</")) return p;
        const kind k = identify(p);
        if (k == kind::none) return nullptr;
        std::string ignored;
        p = parse_node(k, p, &ignored);
      }
      p = skip_white(p);
    }
    return p;
  }

  bool stopped() const { return too_deep_ || widest_ > attribute_limit_ || root_start_end_ != nullptr; }

  const char* text_;
  size_t limit_;
  size_t attribute_limit_;
  bool stop_at_root_start_;
  const char* root_start_end_ = nullptr;
  size_t widest_ = 0;
  int lengths_[256];
  bool utf8_ = false;
  bool known_ = false;
  bool too_deep_ = false;
  size_t depth_ = 0;
  size_t deepest_ = 0;
};

// The document's text with spare NULs: TinyXML may step up to three bytes past a multi-byte lead byte
// before it looks for the terminator again.
std::string terminated(const std::string& text) {
  std::string out(text.data(), std::min(text.size(), std::strlen(text.c_str())));
  out.append(8, '\0');
  return out;
}

// Nothing reads the row and column of a node, and keeping them walks the text a second time as it is read
// (a sixth of a start's parse): a tab size of 0 turns that off.
void no_positions(TiXmlDocument& document) { document.SetTabSize(0); }

}  // namespace

size_t xml_nesting_depth(const std::string& text, size_t limit) {
  const std::string bytes = terminated(text);
  size_t deepest = 0;
  for (bool wide : {false, true}) deepest = std::max(deepest, depth_scan(bytes.c_str(), limit, wide).run());
  return deepest;
}

size_t xml_widest_element(const std::string& text, size_t limit) {
  const std::string bytes = terminated(text);
  size_t widest = 0;
  for (bool wide : {false, true}) {
    depth_scan scan(bytes.c_str(), skin_xml_max_depth, wide, limit);
    scan.run();
    widest = std::max(widest, scan.widest());
  }
  return widest;
}

std::optional<std::string> xml_root_start(const std::string& text) {
  const std::string bytes = terminated(text);
  std::optional<size_t> end;
  for (bool wide : {false, true}) {
    depth_scan scan(bytes.c_str(), skin_xml_max_depth, wide, skin_xml_max_attributes, true);
    scan.run();
    if (!scan.root_start_end() || scan.widest() > skin_xml_max_attributes) return std::nullopt;
    const size_t at = static_cast<size_t>(scan.root_start_end() - bytes.c_str());
    // Both readings of the lead bytes must find the same tag, or the one TinyXML takes is not known.
    if (end && *end != at) return std::nullopt;
    end = at;
  }
  return text.substr(0, *end) + "/>";
}

bool parse_skin_xml(const std::string& buffer, TiXmlDocument& document) {
  const std::string bytes = terminated(buffer);
  for (bool wide : {false, true}) {
    depth_scan scan(bytes.c_str(), skin_xml_max_depth, wide);
    if (scan.run() > skin_xml_max_depth || scan.widest() > skin_xml_max_attributes) return false;
  }
  no_positions(document);
  document.Parse(bytes.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document.Error() && document.RootElement() != nullptr;
}

bool parse_builtin_skin_xml(std::string& text, TiXmlDocument& document) {
  const size_t size = text.size();
  text.append(8, '\0');
  no_positions(document);
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  text.resize(size);
  return !document.Error() && document.RootElement() != nullptr;
}

}  // namespace pls
