#include "server/web/http_connection.h"

#include <algorithm>

#include "engine/logger.h"
#include "engine/tcp_server.h"
#include "engine/utils.h"
#include "server/web/http_text.h"

namespace pls {

namespace {

// Values of every line of `head` whose field name equals `name` (ASCII case ignored), trimmed.
std::vector<std::string> field_values(const std::string& head, const std::string& name) {
  std::vector<std::string> values;
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    size_t line = at + 2;
    size_t eol = head.find("\r\n", line);
    if (eol == std::string::npos) eol = head.size();
    if (eol - line > name.size() && head[line + name.size()] == ':' &&
        to_lower_ascii(head.substr(line, name.size())) == name) {
      values.push_back(trim_blanks(head, line + name.size() + 1, eol));
    }
    at = eol == head.size() ? std::string::npos : eol;
  }
  return values;
}

// True when every field line of `head` (the request line, the field lines, each ending in CR LF) is one
// that two parsers cannot read differently: no CR other than the one ending a line, no blank between a
// field name and its colon (a name "Transfer-Encoding " is read as Transfer-Encoding by some peers and
// not by others), and no line that starts with a blank: an obsolete folded continuation, which one
// peer joins to the field above and another reads as a field of its own.
bool field_lines_unambiguous(const std::string& head) {
  for (size_t i = 0; i < head.size(); ++i)
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return false;
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    size_t line = at + 2;
    size_t eol = head.find("\r\n", line);
    if (eol == std::string::npos) eol = head.size();
    if (is_blank(head[line])) return false;
    size_t colon = head.find(':', line);
    if (colon != std::string::npos && colon < eol && colon > line && is_blank(head[colon - 1])) return false;
    at = eol == head.size() ? std::string::npos : eol;
  }
  return true;
}

}  // namespace

http_connection::http_connection(uint64_t cid_in, const sockaddr_in& remote_in, tcp_server* owner, int32_t direction)
    : tcp_connection_proto(cid_in, remote_in), owner_(owner), direction_(direction) {
  state = direction;
}

http_connection::http_connection(int handle, traffic_stats* stats_in, const sockaddr_in& remote_in, tcp_server* owner,
                                 int32_t direction)
    : tcp_connection_proto(handle, stats_in, remote_in), owner_(owner), direction_(direction) {
  state = direction;
}

http_connection::~http_connection() {
  LOG(LOG_CONNECTIONS, "Web-server: closing HTTP connection (cid %s) from %s", std::to_string(cid).c_str(),
      peer_text().c_str());
}

plain_greeting http_connection::plain_greeting_of(const std::string& head) {
  if (head.size() > max_head) return plain_greeting::tls;
  const size_t n = head.size();
  size_t at = 0;
  // The method: 1 to 16 capital letters, then a space.
  constexpr size_t longest_method = 16;
  while (at < n && at <= longest_method && head[at] >= 'A' && head[at] <= 'Z') ++at;
  if (at == n) return plain_greeting::wait;
  if (at == 0 || at > longest_method || head[at] != ' ') return plain_greeting::tls;
  // The target: visible characters, then a space.
  const size_t target = ++at;
  while (at < n && head[at] > ' ' && head[at] < 0x7f) ++at;
  if (at == n) return plain_greeting::wait;
  if (at == target || head[at] != ' ') return plain_greeting::tls;
  ++at;
  // The version, then the line end.
  for (const char* p = "HTTP/#.#"; *p; ++p, ++at) {
    if (at == n) return plain_greeting::wait;
    const char c = head[at];
    if (*p == '#' ? c < '0' || c > '9' : c != *p) return plain_greeting::tls;
  }
  if (at < n && head[at] == '\r') ++at;
  if (at == n) return plain_greeting::wait;
  return head[at] == '\n' ? plain_greeting::plain : plain_greeting::tls;
}

std::string http_connection::peer_text() const {
  return address_text(remote) + ":" + std::to_string(ntohs(remote.sin_port));
}

void http_connection::on_data(const char* data, int32_t size) {
  if (stopped_ || size <= 0) return;
  pending_.append(data, static_cast<size_t>(size));
  process();
}

void http_connection::process() {
  while (!stopped_ && !pending_.empty()) {
    if (buffer_.empty()) {
      skip_leading_controls();
      if (stopped_ || pending_.empty()) return;
    }
    size_t before = buffer_.size();
    if (buffer_.capacity() < before + pending_.size()) buffer_.reserve(before + pending_.size() + buffer_slack);
    buffer_.append(pending_);
    pending_.clear();
    if (frame(before) != step::delivered) return;
  }
}

void http_connection::skip_leading_controls() {
  size_t n = 0;
  // Read as signed bytes: CR, LF and other controls, and every byte from 0x80 up.
  while (n < pending_.size() && static_cast<signed char>(pending_[n]) < 0x20) {
    ++n;
    if (++skipped_ > max_leading_controls) {
      fail_limits();
      return;
    }
  }
  pending_.erase(0, n);
}

http_connection::step http_connection::frame(size_t searched_before) {
  if (!head_complete_) {
    step s = find_head(searched_before);
    if (s != step::delivered) return s;
  }
  if (!framing_read_) {
    step s = read_framing_fields();
    if (s != step::delivered) return s;
  }
  if (chunked_) return read_chunks();
  size_t end = head_end_ + 4 + content_length_;
  if (buffer_.size() < end) return step::wait;
  deliver(end);
  return step::delivered;
}

// True when a LF in buffer_[from, to) has no CR before it, or a CR there (or just before `from`, whose
// next byte may have come since) has another byte than LF after it. A CR that ends the buffer waits.
bool http_connection::bare_line_end(size_t from, size_t to) const {
  for (size_t i = buffer_.find('\n', from); i < to; i = buffer_.find('\n', i + 1))
    if (i == 0 || buffer_[i - 1] != '\r') return true;
  for (size_t i = buffer_.find('\r', from > 0 ? from - 1 : 0); i < to; i = buffer_.find('\r', i + 1))
    if (i + 1 < buffer_.size() && buffer_[i + 1] != '\n') return true;
  return false;
}

// step::delivered here only means "the head is complete, go on".
http_connection::step http_connection::find_head(size_t searched_before) {
  size_t from = searched_before > 3 ? searched_before - 3 : 0;
  size_t p = buffer_.find("\r\n\r\n", from);
  // Lines that end in a bare LF or a bare CR never make the blank line this framing waits for: such a
  // request is answered at once instead of holding the connection until its time-out.
  if (bare_line_end(searched_before, p == std::string::npos ? buffer_.size() : p)) return fail_decoding();
  if (p == std::string::npos) {
    return buffer_.size() > max_head + 1 ? fail_limits() : step::wait;
  }
  head_complete_ = true;
  head_end_ = p;
  head_length_ = p + 2;
  if (head_length_ > max_head) return fail_limits();
  return step::delivered;
}

http_connection::step http_connection::read_framing_fields() {
  framing_read_ = true;
  std::string head = buffer_.substr(0, head_end_ + 2);
  std::vector<std::string> lengths = field_values(head, "content-length");
  std::vector<std::string> encodings = field_values(head, "transfer-encoding");
  // Two ways of ending one body disagree about where the next request starts: refuse rather than
  // guess. So do two Content-Length fields.
  if (lengths.size() > 1 || encodings.size() > 1 || (!lengths.empty() && !encodings.empty())) {
    return fail_decoding();
  }
  if (!field_lines_unambiguous(head)) return fail_decoding();
  if (!encodings.empty() && !encodings[0].empty() && to_upper_ascii(encodings[0]) != "IDENTITY") {
    // Only chunked marks where a body of codings ends: it must be the last coding, and only once.
    std::vector<std::string> codings = list_words(to_lower_ascii(encodings[0]));
    if (codings.empty() || codings.back() != "chunked" ||
        std::count(codings.begin(), codings.end(), std::string("chunked")) != 1)
      return fail_decoding();
    chunked_ = true;
    scan_pos_ = head_end_ + 4;
    return step::delivered;
  }
  if (!lengths.empty()) {
    const std::string& text = lengths[0];
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return fail_decoding();
    auto length = parse_number_in_range(text, 0, static_cast<int64_t>(max_body));
    if (!length) return fail_too_large();
    content_length_ = static_cast<size_t>(*length);
  }
  return step::delivered;
}

http_connection::step http_connection::read_chunks() {
  for (;;) {
    switch (chunk_state_) {
      case chunk_state::size_line: {
        step s = chunk_size_line();
        if (s != step::delivered) return s;
        break;
      }
      case chunk_state::data: {
        size_t end = chunk_data_start_ + chunk_size_;
        if (buffer_.size() < end + 2) return step::wait;
        if (buffer_[end] != '\r' || buffer_[end + 1] != '\n') return fail_decoding();
        scan_pos_ = end + 2;
        chunk_state_ = chunk_state::size_line;
        break;
      }
      case chunk_state::trailer: {
        size_t t = buffer_.find("\r\n\r\n", trailer_start_);
        if (bare_line_end(trailer_start_, t == std::string::npos ? buffer_.size() : t)) return fail_decoding();
        if (t == std::string::npos) {
          size_t waiting = buffer_.size() - trailer_start_;
          if (waiting > 3 && head_length_ + waiting - 3 > max_head) return fail_limits();
          return step::wait;
        }
        head_length_ += t - trailer_start_;
        if (head_length_ > max_head) return fail_limits();
        deliver(t + 4);
        return step::delivered;
      }
    }
  }
}

// step::delivered: a whole size line was read and the state moved on.
http_connection::step http_connection::chunk_size_line() {
  size_t eol = buffer_.find("\r\n", scan_pos_);
  if (bare_line_end(scan_pos_, eol == std::string::npos ? buffer_.size() : eol)) return fail_decoding();
  if (eol == std::string::npos) {
    return buffer_.size() - scan_pos_ > max_chunk_line + 1 ? fail_limits() : step::wait;
  }
  size_t length = eol - scan_pos_;
  if (length > max_chunk_line) return fail_limits();
  if (length == 0) return fail_decoding();
  size_t size = 0;
  size_t digits = 0;
  for (size_t i = scan_pos_; i < eol && buffer_[i] != ';'; ++i) {
    int d = hex_digit(buffer_[i]);
    if (d < 0) return fail_decoding();
    ++digits;
    // Saturates, so that leading digits cannot overflow into a small size.
    size = std::min(size * 16 + static_cast<size_t>(d), max_body + 1);
  }
  if (digits == 0) return fail_decoding();
  if (body_total_ + size > max_body) return fail_too_large();
  body_total_ += size;
  if (size > 0) {
    chunk_size_ = size;
    chunk_data_start_ = eol + 2;
    chunk_state_ = chunk_state::data;
  } else {
    trailer_start_ = eol;
    chunk_state_ = chunk_state::trailer;
  }
  return step::delivered;
}

void http_connection::deliver(size_t end) {
  // The request waits for the work thread in a string of its own size: the buffer grew to the whole read
  // (pipelined requests), which each request would otherwise carry along while it waits.
  std::string request(buffer_, 0, end);
  pending_.assign(buffer_, end, std::string::npos);
  if (owner_) owner_->insert_packet(std::move(request), cid, EV_HTTP_REQUEST, direction_);
  reset();
  // An idle connection keeps no buffer grown for the read.
  if (pending_.empty()) std::string().swap(buffer_);
}

http_connection::step http_connection::fail_limits() {
  LOG(LOG_CONNECTIONS,
      "Web-server: HTTP connection (cid %s) from %s will be closed (limitations on the packet size are exceeded)",
      std::to_string(cid).c_str(), peer_text().c_str());
  protocol_error(EV_HTTP_PROTOCOL_ERROR);
  return step::failed;
}

http_connection::step http_connection::fail_decoding() {
  LOG(LOG_CONNECTIONS, "Web-server: HTTP connection (cid %s) from %s will be closed (can't decode transfer encoding)",
      std::to_string(cid).c_str(), peer_text().c_str());
  protocol_error(EV_HTTP_PROTOCOL_ERROR);
  return step::failed;
}

http_connection::step http_connection::fail_too_large() {
  LOG(LOG_CONNECTIONS, "Web-server: HTTP connection (cid %s) from %s will be closed (request body is too large)",
      std::to_string(cid).c_str(), peer_text().c_str());
  protocol_error(EV_HTTP_TOO_LARGE);
  return step::failed;
}

void http_connection::protocol_error(int32_t code) {
  stopped_ = true;
  if (owner_) owner_->insert_packet(std::string(), cid, code, direction_);
  reset();
  pending_.clear();
}

void http_connection::reset() {
  buffer_.clear();
  skipped_ = 0;
  head_complete_ = false;
  framing_read_ = false;
  head_end_ = 0;
  head_length_ = 0;
  chunked_ = false;
  content_length_ = 0;
  chunk_state_ = chunk_state::size_line;
  scan_pos_ = 0;
  chunk_size_ = 0;
  chunk_data_start_ = 0;
  trailer_start_ = 0;
  body_total_ = 0;
}

}  // namespace pls
