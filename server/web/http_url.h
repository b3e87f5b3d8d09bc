#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "server/web/http_text.h"
#include "server/web/name_value_container.h"

namespace pls {

// Form fields (of a URL's query or of a posted form body), with their form-encoded text cached.
// Owned by one request or handler; one thread.
class query_string : public cached_fields {
 public:
  // Replaces the fields with the pairs of a form-encoded text: pairs split at "&", name and value at the
  // first "=", "+" read as a space, then percent-decoded; pairs with an empty name are skipped and a
  // later pair replaces an earlier one of the same name.
  void parse(const std::string& text);
  // "name=value" pairs in name order joined by "&"; a field with an empty value is written as its name.
  const std::string& serialize() const;
  // Form encoding: space as "+", letters, digits and "-._~" kept, every other byte as "%XX".
  static std::string encode(const std::string& text);

  // The field as a whole decimal number within [min, max] (an optional leading "-"); none when absent,
  // not a number or out of range, so a caller answers 400 instead of working with a clipped value.
  std::optional<int64_t> get_number(const std::string& name, int64_t min, int64_t max) const;
};

// The parsed target of a request: scheme flag, host, port, decoded path, query and fragment.
// Owned by its request; one thread.
class http_url {
 public:
  static constexpr uint16_t http_port = 80;
  static constexpr uint16_t https_port = 443;

  explicit http_url(bool https) : https_(https) {}
  // Copies scheme, host, port, path, query and fragment.
  http_url(const http_url&) = default;
  http_url& operator=(const http_url&) = default;

  // Everything but the scheme flag.
  void clear();
  // "/..." as an origin-form target, a text starting with "http://" or "https://" as an absolute URL
  // (its scheme must be ours), anything else as an authority "host[:port]". False (and cleared) when
  // the text does not fit its form, or a port is 0, has a leading zero or is above 65535.
  bool parse(const std::string& text);

  uint16_t port_or_default() const;
  void set_host(const std::string& host, uint16_t port);
  // An empty text empties the path; otherwise "/" is put in front when missing.
  void set_path(const std::string& path);

  // Host, with ":port" unless the port is 0 or the scheme's default; empty without a host.
  std::string authority() const;
  // The path with every byte outside the path's safe set written "%XX".
  std::string encoded_path() const;
  // Encoded path, then "?" and the query when it has fields; empty without a path.
  std::string path_and_query() const;
  // Scheme, authority and path with query; empty without a host. The fragment is never written.
  std::string to_string() const;
  // to_string() when `absolute`, else path_and_query(); then "#" and the fragment as it was read, when
  // both are not empty.
  std::string to_text(bool absolute) const;

  bool https() const { return https_; }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& fragment() const { return fragment_; }
  const query_string& query() const { return query_; }
  query_string& query() { return query_; }

 private:
  bool parse_origin(const std::string& text);
  bool parse_absolute(const std::string& text);
  bool parse_authority(const std::string& text);
  // Host and optional ":port" at `at`; `at` moves past them. False when either is malformed.
  bool take_host_port(const std::string& text, size_t& at);
  // Path (from "/"), "?query" and "#fragment" from `at` to the end.
  void take_path_query_fragment(const std::string& text, size_t at);

  bool https_;
  std::string host_;
  uint16_t port_ = 0;
  std::string path_;
  query_string query_;
  std::string fragment_;
};

}  // namespace pls
