#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/markup_escape.h"
#include "server/web/http_url.h"
#include "server/web/name_value_container.h"

namespace pls {

// "Sun, 6 Nov 1994 08:49:37 GMT" (UTC, day without leading zero) of `seconds`, or of now.
std::string http_date(std::optional<int64_t> seconds = std::nullopt);

// `&`, `<`, `>`, `"` and `'` as character references, so a value cannot become markup, and the control
// bytes, so a page carries none raw. Pages escape the apostrophe too: a template may put a value inside a
// single-quoted attribute.
inline std::string html_escape(const std::string& text) {
  return escape_markup(text, escape_apostrophe::yes, escape_controls::yes);
}

// Header fields and body of one HTTP message. The web server's work thread owns and reuses one request
// and one response; nothing here locks.
class http_message {
 public:
  // Results of split_message.
  enum : int32_t { split_ok = 0, split_incomplete = 1, split_bad_headers = 2, split_bad_first_line = 3 };

  virtual ~http_message() = default;

  virtual void assign(const http_message& other);
  virtual void clear();
  virtual bool is_empty() const { return headers.count() == 0 && body.empty(); }
  // The first line with its CRLF; false refuses it.
  virtual bool parse_first_line(const std::string& line) = 0;
  // Empty when the message has no valid first line.
  virtual std::string write_first_line() const = 0;

  // Parses one complete raw message; any result but split_ok leaves the message cleared.
  int32_t split_message(const std::string& raw);
  // Fills the fields from a header block (lines with their CRLF): folded lines are joined, runs of
  // blanks become one space, repeated fields are joined with ", ". False (no fields) when a line has
  // no ":".
  bool parse_headers(const std::string& block);
  // First line, fields, blank line, body; empty when there is no first line.
  std::string serialize() const;

  // 1 when this message's version is higher than (major, minor), -1 when lower, 0 when equal.
  int compare_version(int32_t major, int32_t minor) const;

  header_fields headers;
  std::string body;

 protected:
  int32_t major_ = 0;
  int32_t minor_ = 0;
};

enum http_method : int32_t {
  METHOD_NONE = 0,
  METHOD_OPTIONS = 1,
  METHOD_GET = 2,
  METHOD_HEAD = 3,
  METHOD_POST = 4,
  METHOD_PUT = 5,
  METHOD_DELETE = 6,
  METHOD_TRACE = 7,
  METHOD_CONNECT = 8,
};

class http_request : public http_message {
 public:
  // Results of set_request_line.
  enum : int32_t { line_ok = 0, line_bad_version = 4, line_bad_target = 7, line_bad_method = 9 };
  // Version numbers above this are refused as out of range.
  static constexpr int32_t max_version_number = 999;

  explicit http_request(bool https) : url_(https) {}

  void assign(const http_message& other) override;
  void clear() override;
  bool parse_first_line(const std::string& line) override;
  std::string write_first_line() const override;

  int32_t set_request_line(int32_t method, const std::string& target, int32_t major, int32_t minor);

  int32_t get_method() const { return method_; }
  int32_t major() const { return major_; }
  int32_t minor() const { return minor_; }
  const std::string& target() const { return target_; }
  bool origin_form() const { return origin_form_; }
  // For an origin-form target, host and port come from the "Host" field first (a "Host" whose port is
  // not a number from 1 to 65535 gives no host).
  http_url& get_url();

 private:
  // Back to no request line; a refused line leaves the request here.
  void clear_first_line();

  int32_t method_ = METHOD_NONE;
  std::string target_;
  http_url url_;
  bool origin_form_ = true;
};

class http_response : public http_message {
 public:
  static constexpr const char* server_name = "DTNET Web-server 1.0";

  void assign(const http_message& other) override;
  void clear() override;
  bool parse_first_line(const std::string& line) override;
  std::string write_first_line() const override;

  // 0, or 6 for a code outside 100..599, 4 for version 0.0.
  int32_t set_status(int32_t code, const std::string& reason, int32_t major, int32_t minor);
  int32_t status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // The status's hundred: 1 to 5 for codes 100 to 599, 0 for anything else (no status yet among them).
  int status_class() const { return status_class(status_); }
  static int status_class(int32_t code);

  // Ready-made answers: the built-in page (its text, or the default text when `text` is empty) as the
  // body when `with_body`, and "Content-Length" of the page either way. Every inserted value is
  // HTML-escaped. Locations are sent as given: callers pass relative ones.
  void set_moved_permanently(const std::string& location, const std::string& text, bool with_body);
  void set_see_other(const std::string& location, const std::string& text, bool with_body);
  void set_bad_request(const std::string& text, bool with_body);
  void set_unauthorized(const std::string& challenge, const std::string& text, bool with_body);
  void set_forbidden(const std::string& text, bool with_body);
  void set_not_found(const std::string& text, bool with_body);
  void set_too_large(const std::string& text, bool with_body);
  void set_not_implemented(const std::string& text, bool with_body);
  // 500 with "Connection: close"; a null description gives the default text.
  void set_internal_error(const char* description, bool with_body);
  // The error page of the current status with `text`; the page's length.
  size_t set_error_page(const std::string& text, bool with_body);

 private:
  // Back to no status line; a refused status leaves the response here.
  void clear_first_line();
  // Clears, sets the status (version 1.1) and the fields every status page carries, then the page.
  void status_page(int32_t code, const char* reason, const std::string& text, bool with_body);

  int32_t status_ = 0;
  std::string reason_;
};

}  // namespace pls
