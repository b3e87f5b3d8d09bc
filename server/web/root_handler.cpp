/*
 * Screens a request and then passes it down a tree of child handlers. The root handler checks
 * authentication, host and path in that order, and each failed check answers the request and ends
 * the work. It then undoes the transfer codings, so the children see a joined body with a matching
 * length, and answers 501 when they all decline. The POST handler can sit in that tree and offers
 * POST requests to children of its own.
 */
#include "server/web/root_handler.h"

#include <set>
#include <vector>

#include "server/web/http_message.h"
#include "server/web/http_text.h"

namespace pls {

namespace {

// Entity fields a chunked trailer may set in the request.
const std::set<std::string> trailer_fields = {
    "Allow",         "Content-Encoding", "Content-Language", "Content-Location", "Content-MD5",
    "Content-Range", "Content-Type",     "Expires",          "Last-Modified",
};

// A chunk-size line without its CRLF: hexadecimal digits, then any number of ";" each followed by at
// least one byte other than CR, LF and ";". The size saturates above `limit`.
bool chunk_line_size(const std::string& line, size_t limit, size_t& size) {
  size = 0;
  size_t at = 0;
  while (at < line.size() && hex_digit(line[at]) >= 0) {
    // Clamping in each round keeps the multiplication from overflowing on a long run of digits,
    // and the result still exceeds the body: with limit 20, "fff" gives 15, 21, 21.
    size = std::min(size * 16 + static_cast<size_t>(hex_digit(line[at])), limit + 1);
    ++at;
  }
  if (at == 0) return false;
  while (at < line.size()) {
    if (line[at] != ';') return false;
    size_t end = line.find_first_of(";\r\n", at + 1);
    if (end == std::string::npos) end = line.size();
    // A ";" with nothing after it is refused: for "3;" at is 1 and end is 2.
    if (end == at + 1) return false;
    at = end;
  }
  return true;
}

bool with_body(const http_request& request) { return request.get_method() != METHOD_HEAD; }

}  // namespace

root_handler::root_handler() {
  // Does nothing, but must be present so that "identity, chunked" is not taken for an unknown
  // coding.
  decoders_["identity"] = [](http_request&) { return true; };
  decoders_["chunked"] = [](http_request& request) { return decode_chunked_body(request); };
}

void root_handler::set_authentication(std::unique_ptr<http_authentication> authentication) {
  authentication_ = std::move(authentication);
}

bool root_handler::handle(http_request& request, http_response& response, uint64_t cid) {
  response.clear();
  // The check has filled in the response by then, so true is returned to send it as it is.
  if (authentication_ && !authentication_->check(request, response, cid)) return true;
  http_url& url = request.get_url();
  // An HTTP/1.0 request may come without a host; from 1.1 on it is required, in the target or in
  // the field.
  if (url.host().empty() && request.compare_version(1, 1) >= 0) {
    response.set_bad_request(std::string(), with_body(request));
    return true;
  }
  if (url.path().find("../") != std::string::npos) {
    response.set_not_found(std::string(), with_body(request));
    response.headers.set("Connection", "close");
    return true;
  }
  if (request.headers.exists("Transfer-Encoding")) {
    int32_t decoded = decode_transfer_encoding(request);
    if (decoded == decode_unknown) {
      response.set_not_implemented("Transfer-Encoding applied to the message is unknown.", with_body(request));
      return true;
    }
    if (decoded == decode_failed) {
      response.set_bad_request(std::string(), with_body(request));
      return true;
    }
  }
  if (children_.offer(request, response, cid)) {
    if (!response.is_empty()) response.headers.set("Server", http_response::server_name);
    return true;
  }
  response.set_not_implemented("All server handlers refused to process request.", with_body(request));
  return true;
}

int32_t root_handler::decode_transfer_encoding(http_request& request) {
  std::vector<std::string> codings = list_words(request.headers.get("Transfer-Encoding"));
  // The coding applied last is the outermost, so it comes off first. On an unknown coding further
  // in, the body may already be partly decoded, so the request must not be used after a failure.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    auto decoder = decoders_.find(*it);
    if (decoder == decoders_.end()) return decode_unknown;
    if (!decoder->second(request)) return decode_failed;
  }
  request.headers.remove("Transfer-Encoding");
  return decode_done;
}

bool root_handler::decode_chunked_body(http_request& request) {
  const std::string& body = request.body;
  std::string result;
  size_t at = 0;
  size_t zero_line_end = 0;
  for (;;) {
    size_t eol = body.find("\r\n", at);
    if (eol == std::string::npos) return false;
    size_t size = 0;
    if (!chunk_line_size(body.substr(at, eol - at), body.size(), size)) return false;
    if (size == 0) {
      zero_line_end = eol;
      break;
    }
    size_t data = eol + 2;
    // The order of the tests keeps the unsigned subtractions from wrapping. For
    // "9\r\nabc\r\n0\r\n\r\n" 10 bytes follow the size line, and 9 of them leave 1, too few for
    // the closing CRLF.
    if (size > body.size() - data || body.size() - data - size < 2 || body.compare(data + size, 2, "\r\n") != 0) {
      return false;
    }
    result.append(body, data, size);
    at = data + size + 2;
  }
  // The search starts at the CRLF of the zero line itself, so "0\r\n\r\n" matches at once and
  // gives an empty trailer.
  size_t blank = body.find("\r\n\r\n", zero_line_end);
  if (blank == std::string::npos) return false;
  size_t trailer_start = zero_line_end + 2;
  std::string trailer = blank + 2 > trailer_start ? body.substr(trailer_start, blank + 2 - trailer_start) : "";
  header_fields fields;
  {
    // The trailer is read with the same rules as a head.
    http_request scratch(false);
    if (!scratch.parse_headers(trailer)) return false;
    fields = scratch.headers;
  }
  if (fields.count() > 0) {
    std::set<std::string> allowed = trailer_fields;
    // The request's own list can only narrow the permitted names, not add to them.
    if (request.headers.exists("Trailer")) {
      allowed.clear();
      for (const std::string& name : list_words(request.headers.get("Trailer"))) {
        if (trailer_fields.count(name)) allowed.insert(name);
      }
    }
    for (const std::string& name : allowed) {
      if (fields.exists(name)) request.headers.set(name, fields.get(name));
    }
  }
  request.headers.remove("Trailer");
  request.headers.set("Content-Length", std::to_string(result.size()));
  // This comes last because `body` refers to the request's body; every failure above returns with
  // the request unchanged.
  request.body = std::move(result);
  return true;
}

bool post_handler::handle(http_request& request, http_response& response, uint64_t cid) {
  response.clear();
  // Declining here lets the caller go on to its next child.
  if (request.get_method() != METHOD_POST) return false;
  if (children_.offer(request, response, cid)) return true;
  // Relative, so the answer never sends the browser to a host that the request's fields named.
  response.set_see_other(request.get_url().path_and_query(), std::string(), true);
  return true;
}

}  // namespace pls
