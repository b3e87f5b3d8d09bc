/*
 * Turns raw HTTP messages into objects and back, and builds the ready-made status pages.
 * split_message drives parsing: the derived class checks the first line, then the header fields
 * are filled and the rest becomes the body; any refusal clears the message. serialize writes the
 * stored parts back in that order. Requests and responses share the version pair, where 0.0 stands
 * for no first line. Status pages go through status_page, which clears the object first, so fields
 * particular to one answer must be set after it.
 */
#include "server/web/http_message.h"

#include <ctime>

#include "engine/clock.h"
#include "engine/utils.h"

namespace pls {

namespace {

// Length of the run of (CRLF* blank+)+ at `at`, 0 when there is none: a folded line break together
// with the blanks around it.
size_t fold_run_length(const std::string& text, size_t at) {
  // End of the last full round: line breaks read beyond it count only once a blank follows them.
  // For "\r\n\tsecond" the run is 3, while for "\r\nHost" it is 0, which keeps a real line end in
  // the text.
  size_t end = at;
  for (;;) {
    size_t j = end;
    while (j + 1 < text.size() && text[j] == '\r' && text[j + 1] == '\n') j += 2;
    if (j >= text.size() || !is_blank(text[j])) return end - at;
    while (j < text.size() && is_blank(text[j])) ++j;
    end = j;
  }
}

// Decimal digits of a version number, bounded.
std::optional<int32_t> version_number(const std::string& digits) {
  auto value = parse_number_in_range(digits, 0, http_request::max_version_number);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

struct method_name {
  const char* name;
  int32_t id;
};
// One table serves both reading and writing. set_request_line separately checks the range
// METHOD_OPTIONS to METHOD_CONNECT, so the two must be kept in step.
constexpr method_name method_names[] = {
    {"OPTIONS", METHOD_OPTIONS}, {"GET", METHOD_GET},       {"HEAD", METHOD_HEAD},   {"POST", METHOD_POST},
    {"PUT", METHOD_PUT},         {"DELETE", METHOD_DELETE}, {"TRACE", METHOD_TRACE}, {"CONNECT", METHOD_CONNECT},
};

// The comparison is exact and case-sensitive: "get" gives METHOD_NONE, which parse_first_line
// refuses.
int32_t method_from_name(const std::string& word) {
  for (const auto& m : method_names) {
    if (word == m.name) return m.id;
  }
  return METHOD_NONE;
}

const char* method_to_name(int32_t id) {
  for (const auto& m : method_names) {
    if (id == m.id) return m.name;
  }
  return nullptr;
}

const char* const week_days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The built-in page: title "code reason", a grey band with the code and the reason, then the text.
const char* const error_page_format =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n"
    "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">"
    "<TITLE>%d %s</TITLE></HEAD>\n"
    "<BODY STYLE=\"margin:0;padding:0;background:#ffffff\">\n"
    "<DIV STYLE=\"height:128px;background:#f1f1f1;border:1px solid #e0e0e0;"
    "border-bottom:1px solid #5daa5b\">\n"
    "<TABLE STYLE=\"margin:30px;font:17px Tahoma,sans-serif;color:#595959\">\n"
    "<TR><TD STYLE=\"padding-right:20px\">Message code:</TD>"
    "<TD STYLE=\"color:#c43300\">%d</TD></TR>\n"
    "<TR><TD STYLE=\"padding-right:20px\">Description:</TD><TD>%s</TD></TR>\n"
    "</TABLE></DIV>\n"
    "<DIV STYLE=\"padding:30px\">\n"
    "<DIV STYLE=\"font:16px Tahoma,sans-serif;color:#595959\">Additional information:</DIV>\n"
    "<P STYLE=\"font:12px Tahoma,sans-serif;color:#595959\">%s</P>\n"
    "</DIV></BODY></HTML>\n";

}  // namespace

std::string http_date(std::optional<int64_t> seconds) {
  time_t t = static_cast<time_t>(seconds ? *seconds : calendar_now());
  std::tm tm{};
  // gmtime_r fails when the year does not fit tm_year; the caller then gets an empty string.
  if (!gmtime_r(&t, &tm)) return std::string();
  return string_format("%s, %d %s %d %02d:%02d:%02d GMT", week_days[tm.tm_wday % 7], tm.tm_mday, months[tm.tm_mon % 12],
                       tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

const std::string& header_fields::write() const {
  // Each field line ends with CRLF, but the blank line that closes the head is left to serialize.
  // The text is kept between calls, so use the returned reference before the next change of a
  // field.
  return cached([this] {
    std::string out;
    for (const auto& [name, value] : fields_) {
      out += name;
      out += ": ";
      out += value;
      out += "\r\n";
    }
    return out;
  });
}

// ---------------------------------------------------------------- http_message

void http_message::assign(const http_message& other) {
  headers = other.headers;
  body = other.body;
}

void http_message::clear() {
  headers.clear();
  body.clear();
}

// The first line is judged before the end of the head is looked for, so a bad one is reported even
// when the blank line has not arrived. Content-Length is not consulted: whatever follows the blank
// line is the body.
int32_t http_message::split_message(const std::string& raw) {
  clear();
  size_t line_end = raw.find("\r\n");
  if (line_end == std::string::npos) return split_incomplete;
  if (!parse_first_line(raw.substr(0, line_end + 2))) {
    clear();
    return split_bad_first_line;
  }
  // The search starts at the first line's own CRLF so that a message without fields is found too:
  // in "GET / HTTP/1.1\r\n\r\n" both line_end and blank are 14.
  size_t blank = raw.find("\r\n\r\n", line_end);
  if (blank == std::string::npos) {
    clear();
    return split_incomplete;
  }
  size_t block_start = line_end + 2;
  // blank + 2 takes in the CRLF of the last field. With "Host: h" after that request line, blank
  // is 23 and the block is the 9 characters from 16; without fields both sides are 16 and the
  // block is empty.
  std::string block = blank + 2 > block_start ? raw.substr(block_start, blank + 2 - block_start) : std::string();
  if (!parse_headers(block)) {
    clear();
    return split_bad_headers;
  }
  body = raw.substr(blank + 4);
  return split_ok;
}

// Works in two passes: folds and blank runs are collapsed over the whole block, then the result is
// cut at the remaining CRLFs. A continuation line must be joined first, or it would be taken for a
// line of its own.
bool http_message::parse_headers(const std::string& block) {
  if (block.empty()) {
    headers.clear();
    return true;
  }
  std::string text;
  text.reserve(block.size());
  for (size_t i = 0; i < block.size();) {
    size_t run = fold_run_length(block, i);
    if (run > 0) {
      text.push_back(' ');
      i += run;
    } else {
      text.push_back(block[i++]);
    }
  }
  headers.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find("\r\n", at);
    if (eol == std::string::npos) eol = text.size();
    size_t colon = text.find(':', at);
    // A colon beyond eol belongs to a later line, so this one has none. One such line rejects the
    // whole block, including fields already stored.
    if (colon == std::string::npos || colon > eol) {
      headers.clear();
      return false;
    }
    std::string name = text.substr(at, colon - at);
    std::string value = trim_blanks(text, colon + 1, eol);
    // An empty value neither adds a separator nor replaces an earlier value: an empty field
    // followed by "v" gives "v", not ", v". The name is still stored, so exists reports the field.
    if (!value.empty()) {
      std::string old = headers.get(name);
      headers.set(name, old.empty() ? value : old + ", " + value);
    } else if (!headers.exists(name)) {
      headers.set(name, std::string());
    }
    at = eol + 2;
  }
  headers.mark_parsed();
  return true;
}

std::string http_message::serialize() const {
  std::string first = write_first_line();
  if (first.empty()) return first;
  const std::string& fields = headers.write();
  std::string out;
  out.reserve(first.size() + fields.size() + 2 + body.size());
  out += first;
  out += fields;
  out += "\r\n";
  out += body;
  return out;
}

// Versions compare as numbers, and minor counts only when the majors match: 1.10 is higher than
// 1.1 but lower than 2.0.
int http_message::compare_version(int32_t major, int32_t minor) const {
  if (major_ != major) return major_ > major ? 1 : -1;
  if (minor_ != minor) return minor_ > minor ? 1 : -1;
  return 0;
}

// ---------------------------------------------------------------- http_request

void http_request::assign(const http_message& other) {
  http_message::assign(other);
  // The cast gives null for a response; then only headers and body are taken and the request line
  // here stays as it was.
  if (const auto* request = dynamic_cast<const http_request*>(&other)) {
    method_ = request->method_;
    target_ = request->target_;
    major_ = request->major_;
    minor_ = request->minor_;
    url_ = request->url_;
    origin_form_ = request->origin_form_;
  }
}

void http_request::clear() {
  http_message::clear();
  clear_first_line();
}

void http_request::clear_first_line() {
  method_ = METHOD_NONE;
  target_.clear();
  major_ = 0;
  minor_ = 0;
  url_.clear();
  origin_form_ = true;
}

// Clears first and stores only after the last check, so a refusal leaves no method, target or
// version. target must not be this request's own target(), which the clearing would empty before
// it is read.
int32_t http_request::set_request_line(int32_t method, const std::string& target, int32_t major, int32_t minor) {
  clear_first_line();
  if (method < METHOD_OPTIONS || method > METHOD_CONNECT) return line_bad_method;
  if (major == 0 && minor == 0) return line_bad_version;
  // Four target forms are tried in turn: a path for methods other than CONNECT, an absolute URL, a
  // bare host:port for CONNECT alone, and "*" for OPTIONS alone.
  bool origin = true;
  if (!target.empty() && target[0] == '/') {
    if (method == METHOD_CONNECT || !url_.parse(target)) return line_bad_target;
  } else if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    if (!url_.parse(target)) return line_bad_target;
    if (method == METHOD_CONNECT && !url_.path().empty()) {
      url_.clear();
      return line_bad_target;
    }
    origin = false;
  } else if (target != "*") {
    if (method != METHOD_CONNECT || !url_.parse(target)) {
      url_.clear();
      return line_bad_target;
    }
    // The parsed target already holds the host, so get_url must not replace it from the field.
    origin = false;
  } else if (method != METHOD_OPTIONS) {
    return line_bad_target;
  }
  method_ = method;
  target_ = target;
  major_ = major;
  minor_ = minor;
  origin_form_ = origin;
  return line_ok;
}

bool http_request::parse_first_line(const std::string& line) {
  // METHOD SP target SP "HTTP/" digits "." digits CRLF, with exactly one space between the parts.
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) return false;
  std::string text = line.substr(0, line.size() - 2);
  if (text.find("\r\n") != std::string::npos) return false;
  // In "GET / HTTP/1.1" the spaces are at 3 and 5, so the target is the one character at 4 and the
  // version is "HTTP/1.1", with its dot at 6.
  size_t first_space = text.find(' ');
  if (first_space == std::string::npos || first_space == 0) return false;
  size_t second_space = text.find(' ', first_space + 1);
  if (second_space == std::string::npos || second_space == first_space + 1) return false;
  // The version is all that remains, so a trailing space or a further word lands in the minor
  // digits and is refused there.
  std::string version = text.substr(second_space + 1);
  if (version.compare(0, 5, "HTTP/") != 0) return false;
  size_t dot = version.find('.', 5);
  if (dot == std::string::npos) return false;
  auto major = version_number(version.substr(5, dot - 5));
  auto minor = version_number(version.substr(dot + 1));
  if (!major || !minor) return false;
  int32_t method = method_from_name(text.substr(0, first_space));
  if (method == METHOD_NONE) return false;
  std::string target = text.substr(first_space + 1, second_space - first_space - 1);
  return set_request_line(method, target, *major, *minor) == line_ok;
}

std::string http_request::write_first_line() const {
  const char* name = method_to_name(method_);
  if (target_.empty() || (major_ == 0 && minor_ == 0) || !name) return std::string();
  // Joined rather than printf-formatted: a target may hold a NUL byte.
  return std::string(name) + " " + target_ + " HTTP/" + std::to_string(major_) + "." + std::to_string(minor_) + "\r\n";
}

// For an origin-form target the host is set again on each call, so a changed "Host" field is seen.
// The reference is to url_ itself, which later calls alter.
http_url& http_request::get_url() {
  if (origin_form_) {
    std::string host = headers.get("Host");
    size_t colon = host.find(':');
    if (colon == std::string::npos) {
      url_.set_host(host, 0);
    } else {
      // The range keeps the cast to uint16_t exact: "example:99999" gives no host instead of
      // wrapping to another port.
      auto port = parse_number_in_range(host.substr(colon + 1), 1, 65535);
      if (port) {
        url_.set_host(host.substr(0, colon), static_cast<uint16_t>(*port));
      } else {
        url_.set_host(std::string(), 0);
      }
    }
  }
  return url_;
}

// ---------------------------------------------------------------- http_response

void http_response::assign(const http_message& other) {
  http_message::assign(other);
  if (const auto* response = dynamic_cast<const http_response*>(&other)) {
    status_ = response->status_;
    reason_ = response->reason_;
    major_ = response->major_;
    minor_ = response->minor_;
  }
}

void http_response::clear() {
  http_message::clear();
  clear_first_line();
}

void http_response::clear_first_line() {
  status_ = 0;
  reason_.clear();
  major_ = 0;
  minor_ = 0;
}

int32_t http_response::set_status(int32_t code, const std::string& reason, int32_t major, int32_t minor) {
  // Clearing precedes the checks, so a refused status leaves none behind, not the former one.
  // reason must not be this response's own reason().
  clear_first_line();
  if (code < 100 || code > 599) return 6;
  if (major == 0 && minor == 0) return 4;
  status_ = code;
  reason_ = reason;
  major_ = major;
  minor_ = minor;
  return 0;
}

bool http_response::parse_first_line(const std::string& line) {
  // "HTTP/" digits, any one character, digits, " ", a code 100..599, " ", the reason, CRLF.
  if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) return false;
  std::string text = line.substr(0, line.size() - 2);
  if (text.compare(0, 5, "HTTP/") != 0) return false;
  size_t at = 5;
  // In "HTTP/1.0 404 Not Found" major_end is 6, minor_start 7 and minor_end 8; the spaces are then
  // expected at 8 and 12, the code at 9 and the reason from 13.
  size_t major_end = text.find_first_not_of("0123456789", at);
  if (major_end == std::string::npos || major_end == at) return false;
  size_t minor_start = major_end + 1;
  size_t minor_end = text.find_first_not_of("0123456789", minor_start);
  if (minor_end == std::string::npos || minor_end == minor_start) return false;
  auto major = version_number(text.substr(at, major_end - at));
  auto minor = version_number(text.substr(minor_start, minor_end - minor_start));
  if (!major || !minor) return false;
  // The size test comes first so that both indexes are valid. An empty reason passes, but the
  // space before it is required.
  if (text.size() < minor_end + 5 || text[minor_end] != ' ' || text[minor_end + 4] != ' ') return false;
  auto code = parse_number_in_range(text.substr(minor_end + 1, 3), 100, 599);
  if (!code) return false;
  std::string reason = text.substr(minor_end + 5);
  if (reason.find_first_of("\r\n") != std::string::npos) return false;
  return set_status(static_cast<int32_t>(*code), reason, *major, *minor) == 0;
}

std::string http_response::write_first_line() const {
  if (status_ == 0 || (major_ == 0 && minor_ == 0)) return std::string();
  return "HTTP/" + std::to_string(major_) + "." + std::to_string(minor_) + " " + std::to_string(status_) + " " +
         reason_ + "\r\n";
}

// Reads status_ and reason_, so set_status has to come first. Without with_body the body is left
// alone, and the returned length lets an answer to HEAD announce what GET would send.
size_t http_response::set_error_page(const std::string& text, bool with_body) {
  std::string reason = html_escape(reason_);
  std::string page =
      string_format(error_page_format, status_, reason.c_str(), status_, reason.c_str(), html_escape(text).c_str());
  if (with_body) body = page;
  return page.size();
}

void http_response::status_page(int32_t code, const char* reason, const std::string& text, bool with_body) {
  // Drops fields of the former answer, such as "Connection" or "Location", when the object is
  // reused.
  clear();
  set_status(code, reason, 1, 1);
  headers.set("Date", http_date());
  headers.set("Content-Type", "text/html");
  headers.set("Server", server_name);
  // The length is known only once the page is formatted, since it counts escaped text: "<" takes 4
  // bytes as "&lt;".
  size_t length = set_error_page(text, with_body);
  headers.set("Content-Length", std::to_string(length));
}

// The conditional yields a new string either way, so text may even be this response's own body.
// location is read again after the clearing and must not be its body or reason.
void http_response::set_moved_permanently(const std::string& location, const std::string& text, bool with_body) {
  status_page(301, "Moved Permanently",
              text.empty()
                  ? "Requested resource was moved permanently to new location. This location is: " + location + "."
                  : text,
              with_body);
  // Sent unescaped, unlike the copy in the page text.
  headers.set("Location", location);
}

void http_response::set_see_other(const std::string& location, const std::string& text, bool with_body) {
  status_page(303, "See Other",
              text.empty()
                  ? "Requested resource can be found under a different location. This location is: " + location + "."
                  : text,
              with_body);
  headers.set("Location", location);
}

void http_response::set_bad_request(const std::string& text, bool with_body) {
  status_page(400, "Bad Request",
              text.empty() ? string_format("Server can't process the request due to the errors in the request "
                                           "syntax. Probably server supported HTTP protocol version (%d.%d) is "
                                           "incompatible with the version used by your browser.",
                                           1, 1)
                           : text,
              with_body);
  headers.set("Connection", "close");
}

void http_response::set_unauthorized(const std::string& challenge, const std::string& text, bool with_body) {
  status_page(401, "Unauthorized", text.empty() ? "You are not authorized. Please give a valid credentials." : text,
              with_body);
  headers.set("WWW-Authenticate", challenge);
}

void http_response::set_forbidden(const std::string& text, bool with_body) {
  status_page(403, "Forbidden",
              text.empty() ? "Server refused to fulfill your request. This request should not be repeated." : text,
              with_body);
  headers.set("Connection", "close");
}

// Only null selects the default; an empty string gives a page with an empty text, unlike in the
// other answers.
void http_response::set_internal_error(const char* description, bool with_body) {
  status_page(500, "Internal Server Error",
              description
                  ? description
                  : "Server encountered an unexpected condition which prevented it from fulfilling the request.",
              with_body);
  headers.set("Connection", "close");
}

// The range test precedes the division, which alone would give 10 for 1000 and -2 for -200.
int http_response::status_class(int32_t code) { return code >= 100 && code <= 599 ? code / 100 : 0; }

void http_response::set_not_found(const std::string& text, bool with_body) {
  status_page(404, "Not Found",
              text.empty() ? "Requested resource was not found. May be it was renamed, moved or deleted." : text,
              with_body);
}

void http_response::set_too_large(const std::string& text, bool with_body) {
  status_page(413, "Request Entity Too Large",
              text.empty() ? "Requested resource is too large and server refused to send it." : text, with_body);
  headers.set("Connection", "close");
}

void http_response::set_not_implemented(const std::string& text, bool with_body) {
  status_page(501, "Not Implemented",
              text.empty() ? "Server does not implement a feature necessary to fulfill your request." : text,
              with_body);
  headers.set("Connection", "close");
}

}  // namespace pls
