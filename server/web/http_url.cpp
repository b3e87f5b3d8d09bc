/*
 * Splits request targets into their parts and composes them back into text. http_url::parse()
 * picks one of three forms by how the text starts, cuts it at its delimiters and hands the query
 * to query_string. Path and form fields are held decoded and are encoded again when text is
 * composed, while the fragment stays as it was read. The scheme flag decides which absolute URLs
 * are accepted and which port is left out of the authority.
 */
#include "server/web/http_url.h"

#include "engine/utils.h"

namespace pls {

namespace {

const char hex_digits[] = "0123456789ABCDEF";

// Takes an unsigned byte so that values above 127 index the digit table correctly: 0xC3 gives
// digits 12 and 3, written "%C3".
void append_percent(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(hex_digits[byte >> 4]);
  out.push_back(hex_digits[byte & 15]);
}

bool is_alnum_ascii(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes a path keeps as they are: "!", "$", "&" to ":", "=", "@" to "Z", "_", "a" to "z", "~".
bool path_safe(unsigned char c) {
  // The run from "&" to ":" takes in the slash and the digits. "?", "#" and "%" stay outside, so a
  // decoded path holding them is written without starting a query, a fragment or an escape.
  return c == '!' || c == '$' || (c >= '&' && c <= ':') || c == '=' || (c >= '@' && c <= 'Z') || c == '_' ||
         (c >= 'a' && c <= 'z') || c == '~';
}

void plus_to_space(std::string& text) {
  for (char& c : text) {
    if (c == '+') c = ' ';
  }
}

}  // namespace

// ---------------------------------------------------------------- query_string

void query_string::parse(const std::string& text) {
  clear();
  if (text.empty()) return;
  size_t at = 0;
  // After a trailing "&", `at` equals the size: the last round then sees an empty name, stores
  // nothing and leaves through the break.
  while (at <= text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    // This search may run past the current pair, hence the check against `end`: in "b&a=1" the "="
    // at 3 lies beyond the "&" at 1, so "b" is a name without a value.
    size_t equals = text.find('=', at);
    std::string name;
    std::string value;
    if (equals != std::string::npos && equals < end) {
      name = text.substr(at, equals - at);
      value = text.substr(equals + 1, end - equals - 1);
    } else {
      name = text.substr(at, end - at);
    }
    if (!name.empty()) {
      // Must come before url_decode(): a literal plus arrives as "%2B", and decoding first would
      // let it be turned into a space as well.
      plus_to_space(name);
      plus_to_space(value);
      url_decode(name);
      url_decode(value);
      set(name, value);
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  invalidate();
}

const std::string& query_string::serialize() const {
  // The lambda runs only when a change has made the cached text stale. Callers get a reference to
  // that cached text, so its content changes with a later rebuild or clear(); copy it to keep it.
  return cached([this] {
    std::string out;
    for (const auto& [name, value] : fields_) {
      if (!out.empty()) out.push_back('&');
      out += encode(name);
      if (!value.empty()) {
        out.push_back('=');
        out += encode(value);
      }
    }
    return out;
  });
}

std::string query_string::encode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out.push_back('+');
    } else if (is_alnum_ascii(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::optional<int64_t> query_string::get_number(const std::string& name, int64_t min, int64_t max) const {
  auto it = fields_.find(name);
  if (it == fields_.end()) return std::nullopt;
  return parse_number_in_range(it->second, min, max);
}

// ---------------------------------------------------------------- http_url

void http_url::clear() {
  host_.clear();
  port_ = 0;
  path_.clear();
  query_.clear();
  fragment_.clear();
}

bool http_url::parse(const std::string& text) {
  clear();
  bool ok;
  if (!text.empty() && text[0] == '/') {
    ok = parse_origin(text);
  } else if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) {
    ok = parse_authority(text);
  } else {
    ok = parse_absolute(text);
  }
  // Parts are stored while the text is still being checked: "h:0" has already set the host when
  // its port is refused.
  if (!ok) clear();
  return ok;
}

bool http_url::parse_origin(const std::string& text) {
  take_path_query_fragment(text, 0);
  return true;
}

bool http_url::parse_absolute(const std::string& text) {
  const std::string scheme = https_ ? "https://" : "http://";
  if (text.compare(0, scheme.size(), scheme) != 0) return false;
  size_t at = scheme.size();
  if (!take_host_port(text, at)) return false;
  if (at < text.size() && text[at] != '/' && text[at] != '?' && text[at] != '#') return false;
  take_path_query_fragment(text, at);
  return true;
}

bool http_url::parse_authority(const std::string& text) {
  size_t at = 0;
  // An authority has to use up the whole text, so "host:1/x" fails although its host and port are
  // well formed.
  return take_host_port(text, at) && at == text.size();
}

bool http_url::take_host_port(const std::string& text, size_t& at) {
  size_t end = text.find_first_of(":/?#", at);
  if (end == std::string::npos) end = text.size();
  if (end == at) return false;
  host_ = text.substr(at, end - at);
  at = end;
  if (at < text.size() && text[at] == ':') {
    size_t digits_end = text.find_first_not_of("0123456789", at + 1);
    if (digits_end == std::string::npos) digits_end = text.size();
    std::string digits = text.substr(at + 1, digits_end - at - 1);
    // parse_number_in_range() accepts leading zeros, so "080" would pass as 80 without this check.
    if (digits.empty() || digits[0] == '0') return false;
    auto port = parse_number_in_range(digits, 1, 65535);
    if (!port) return false;
    // The range check makes the narrowing lossless. Zero can't come from a text and is left to
    // mean that no port was given.
    port_ = static_cast<uint16_t>(*port);
    at = digits_end;
  }
  return true;
}

void http_url::take_path_query_fragment(const std::string& text, size_t at) {
  size_t path_end = text.find_first_of("?#", at);
  if (path_end == std::string::npos) path_end = text.size();
  path_ = text.substr(at, path_end - at);
  // Decoding follows the split, so "%3F" becomes a "?" inside the path and does not open a query.
  // Decoded dot segments are kept: "/a/%2e%2e/b" is held as "/a/../b".
  url_decode(path_);
  at = path_end;
  if (at < text.size() && text[at] == '?') {
    // Only "#" ends the query; a further "?" belongs to it.
    size_t query_end = text.find('#', at);
    if (query_end == std::string::npos) query_end = text.size();
    query_.parse(text.substr(at + 1, query_end - at - 1));
    at = query_end;
  }
  // `at` is now at the "#" or at the end of the text, so skipping one character drops just the
  // delimiter.
  if (at < text.size()) fragment_ = text.substr(at + 1);
}

uint16_t http_url::port_or_default() const {
  if (port_ != 0) return port_;
  return https_ ? https_port : http_port;
}

void http_url::set_host(const std::string& host, uint16_t port) {
  host_ = host;
  port_ = port;
}

// Expects decoded text: "%" is encoded on output, so "/a%20b" given here would be written
// "/a%2520b".
void http_url::set_path(const std::string& path) {
  if (path.empty() || path[0] == '/') {
    path_ = path;
  } else {
    path_ = "/" + path;
  }
}

std::string http_url::authority() const {
  if (host_.empty()) return std::string();
  uint16_t default_port = https_ ? https_port : http_port;
  // The default depends on the scheme: port 80 is dropped for http but kept for https, as in
  // "h:80".
  if (port_ == 0 || port_ == default_port) return host_;
  return host_ + ":" + std::to_string(port_);
}

std::string http_url::encoded_path() const {
  std::string out;
  out.reserve(path_.size());
  for (char ch : path_) {
    auto c = static_cast<unsigned char>(ch);
    if (path_safe(c)) {
      out.push_back(ch);
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string http_url::path_and_query() const {
  if (path_.empty()) return std::string();
  std::string out = encoded_path();
  if (query_.count() > 0) out += "?" + query_.serialize();
  return out;
}

std::string http_url::to_string() const {
  std::string authority_text = authority();
  if (authority_text.empty()) return std::string();
  std::string out = (https_ ? "https://" : "http://") + authority_text;
  if (!path_.empty()) {
    out += path_and_query();
  } else if (query_.count() > 0) {
    out += "?" + query_.serialize();
  }
  return out;
}

std::string http_url::to_text(bool absolute) const {
  std::string out = absolute ? to_string() : path_and_query();
  // Without a path, or without a host in the absolute form, there is nothing to attach the
  // fragment to, and the result stays empty.
  if (!out.empty() && !fragment_.empty()) out += "#" + fragment_;
  return out;
}

}  // namespace pls
