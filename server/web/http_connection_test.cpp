/*
 * Feeds raw bytes to an http_connection with no socket or thread behind it and compares the events
 * it posts to its server with the expected ones. A table of inputs is replayed on fresh
 * connections in pieces of several sizes, since the framing must not depend on how the network
 * splits a stream. Separate tests cover what a table row cannot show: memory held by queued
 * requests, silence after an error, and the count of leading control bytes across reads and
 * requests.
 */
#include "server/web/http_connection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/event_capture_server.h"

namespace pls {

namespace {

// Collects what a connection posts, without running any thread, as (code, data) pairs.
class capture_server : public event_capture_server {
 public:
  // Calls the base method by its qualified name, as it hides it. The tests count on getting only
  // what was posted since the last call.
  std::vector<std::pair<int32_t, std::string>> take() {
    std::vector<std::pair<int32_t, std::string>> out;
    for (auto& e : event_capture_server::take()) out.emplace_back(e.code, e.data);
    return out;
  }
};

using event_list = std::vector<std::pair<int32_t, std::string>>;

const std::string get_a = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string get_b = "GET /b HTTP/1.1\r\nHost: h\r\n\r\n";

// A GET whose head, up to and including the CRLF of its last field, is `size` bytes.
std::string head_of_size(size_t size) {
  // These 19 bytes and the closing CR LF leave the rest for the value: for 4096 that is 4075
  // letters. A size under 21 would wrap the unsigned subtraction. The blank line comes on top, so
  // the returned string is size + 2 bytes long.
  std::string start = "GET / HTTP/1.1\r\nX: ";
  std::string head = start + std::string(size - start.size() - 2, 'a') + "\r\n";
  return head + "\r\n";
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct framing_case {
  std::string name;
  std::string input;
  event_list expected;
};

// The codes in the rows are those of http_event_code: 5 a complete request, 6 a refusal by the
// framing, 8 a body over the limit. An empty list means that the connection keeps waiting. A
// refusal ends a row's events, as no input is taken after it.
std::vector<framing_case> framing_cases() {
  const std::string chunked = "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Size 5, an extension that the framing skips from the semicolon on, and the zero chunk that
  // ends the body. The event must hold these bytes still encoded.
  const std::string chunk_body = "5;name=x\r\nhello\r\n0\r\n\r\n";
  // Ends in its 3 body bytes, which the rows on bare line ends in a body replace with another 3,
  // so the declared length stays right.
  const std::string with_length = "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
  // Chunk size 10001 is hex for 65537, one byte over the body limit. Two chunks of hex 8000 (32768
  // each) fill the limit exactly, so the following 1 passes it. The rows giving 8 end at a length
  // line: the refusal does not wait for the body. The long run of f digits must be held at the
  // limit plus one, since an overflow could make it look small.
  return {
      {"plain_get", get_a, {{5, get_a}}},
      {"incomplete_head_waits", "GET / HTTP/1.1\r\nHost: h\r\n", {}},
      {"leading_crlf_skipped", "\r\n\r\n" + get_a, {{5, get_a}}},
      {"64_leading_controls_pass", std::string(64, '\n') + get_a, {{5, get_a}}},
      {"65_leading_controls_fail", std::string(65, '\r') + get_a, {{6, ""}}},
      {"high_bytes_count_as_controls", std::string(65, '\x80') + get_a, {{6, ""}}},
      {"head_of_4096_accepted", head_of_size(4096), {{5, head_of_size(4096)}}},
      {"head_of_4097_refused", head_of_size(4097), {{6, ""}}},
      {"endless_head_refused", "GET / HTTP/1.1\r\nX: " + std::string(5000, 'a'), {{6, ""}}},
      {"content_length_frames_body", with_length + get_b, {{5, with_length}, {5, get_b}}},
      {"content_length_waits_for_body", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", {}},
      {"lower_case_content_length_frames_body",
       "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc",
       {{5, "POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc"}}},
      {"duplicate_content_length", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", {{6, ""}}},
      {"content_length_with_encoding",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n",
       {{6, ""}}},
      {"content_length_with_identity",
       "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\nabc",
       {{6, ""}}},
      {"negative_content_length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {{6, ""}}},
      {"signed_content_length", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\na", {{6, ""}}},
      {"junk_content_length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\na", {{6, ""}}},
      {"body_at_the_limit",
       "POST / HTTP/1.1\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'b'),
       {{5, "POST / HTTP/1.1\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'b')}}},
      {"body_over_the_limit", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", {{8, ""}}},
      {"huge_content_length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", {{8, ""}}},
      {"identity_encoding_is_no_encoding",
       "GET / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n",
       {{5, "GET / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n"}}},
      {"chunked_with_extension", chunked + chunk_body + get_b, {{5, chunked + chunk_body}, {5, get_b}}},
      {"chunked_with_trailer",
       chunked + "3\r\nabc\r\n0\r\nExpires: x\r\n\r\n",
       {{5, chunked + "3\r\nabc\r\n0\r\nExpires: x\r\n\r\n"}}},
      {"codings_ending_in_chunked_framed_as_chunks",
       "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       {{5, "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"}}},
      // The body's end cannot be known unless chunked is the last coding.
      {"coding_without_chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n0\r\n\r\n", {{6, ""}}},
      {"chunked_not_last", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", {{6, ""}}},
      {"chunked_twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", {{6, ""}}},
      // Fields that parsers read differently.
      {"blank_before_the_colon", "POST / HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n", {{6, ""}}},
      {"tab_before_the_colon", "GET / HTTP/1.1\r\nHost\t: h\r\n\r\n", {{6, ""}}},
      {"bare_cr_in_a_value", "GET / HTTP/1.1\r\nHost: h\rX-Other: 1\r\n\r\n", {{6, ""}}},
      {"bare_cr_in_the_request_line", "GET /\r HTTP/1.1\r\nHost: h\r\n\r\n", {{6, ""}}},
      {"blank_after_the_colon_is_fine",
       "GET / HTTP/1.1\r\nHost:\th \r\n\r\n",
       {{5, "GET / HTTP/1.1\r\nHost:\th \r\n\r\n"}}},
      // Obsolete line folding: one peer joins the line to the field above, another reads a field of its own.
      {"folded_field_line", "GET / HTTP/1.1\r\nHost: h\r\nX-A: one\r\n two\r\n\r\n", {{6, ""}}},
      {"folded_with_a_tab", "GET / HTTP/1.1\r\nX-A: one\r\n\ttwo\r\nHost: h\r\n\r\n", {{6, ""}}},
      {"blank_before_the_first_field", "GET / HTTP/1.1\r\n Host: h\r\n\r\n", {{6, ""}}},
      // Lines ending in a bare LF are refused as soon as one arrives, not left waiting for a CR LF CR LF.
      {"bare_lf_line_ends", "GET / HTTP/1.1\nHost: h\n\n", {{6, ""}}},
      {"bare_lf_after_the_request_line_only", "GET / HTTP/1.1\n", {{6, ""}}},
      {"bare_lf_in_one_field_line", "GET / HTTP/1.1\r\nHost: h\nX: 1\r\n\r\n", {{6, ""}}},
      {"bare_lf_in_a_chunk_size_line", chunked + "3\nabc\r\n", {{6, ""}}},
      {"bare_lf_in_the_trailer", chunked + "0\r\nExpires: x\n\n", {{6, ""}}},
      // So are lines ending in a bare CR; a CR that ends what came so far waits for its LF.
      {"bare_cr_line_ends", "GET / HTTP/1.1\rHost: h\r\r", {{6, ""}}},
      {"bare_cr_after_the_request_line_only", "GET / HTTP/1.1\rH", {{6, ""}}},
      {"bare_cr_in_one_field_line", "GET / HTTP/1.1\r\nHost: h\rX: 1\r\n", {{6, ""}}},
      {"cr_at_the_end_waits", "GET / HTTP/1.1\r\nHost: h\r", {}},
      {"bare_cr_in_a_chunk_size_line", chunked + "3\rabc\r\n", {{6, ""}}},
      {"bare_cr_in_the_trailer", chunked + "0\r\nExpires: x\r\r", {{6, ""}}},
      {"bare_lf_in_a_body_is_data",
       with_length.substr(0, with_length.size() - 3) + "a\nb",
       {{5, with_length.substr(0, with_length.size() - 3) + "a\nb"}}},
      {"bare_cr_in_a_body_is_data",
       with_length.substr(0, with_length.size() - 3) + "a\rb",
       {{5, with_length.substr(0, with_length.size() - 3) + "a\rb"}}},
      {"chunk_size_line_of_1025_digits", chunked + std::string(1025, '0') + "\r\n", {{6, ""}}},
      {"chunk_size_line_without_end", chunked + std::string(1100, '0'), {{6, ""}}},
      {"chunk_size_not_hex", chunked + "g\r\n", {{6, ""}}},
      {"chunk_size_empty", chunked + "\r\n", {{6, ""}}},
      {"chunk_size_only_extension", chunked + ";x\r\n", {{6, ""}}},
      {"chunk_data_without_crlf", chunked + "3\r\nabcX\r\n", {{6, ""}}},
      {"chunk_over_the_limit", chunked + "10001\r\n", {{8, ""}}},
      {"chunks_adding_up_over_the_limit",
       chunked + repeat("8000\r\n" + std::string(0x8000, 'c') + "\r\n", 2) + "1\r\n",
       {{8, ""}}},
      {"chunk_size_overflowing", chunked + "ffffffffffffffffffffffff\r\n", {{8, ""}}},
      {"trailer_over_the_head_limit", chunked + "0\r\nX: " + std::string(4096, 't') + "\r\n\r\n", {{6, ""}}},
      {"two_requests_in_one_read", get_a + get_b, {{5, get_a}, {5, get_b}}},
      {"nothing_after_an_error", "GET / HTTP/1.1\r\nX: " + std::string(4100, 'a') + "\r\n\r\n" + get_b, {{6, ""}}},
  };
}

// The last piece may be shorter. A piece of 0 would never end the loop. Feeding goes on after a
// refusal, and the connection has to ignore it.
void feed(http_connection& connection, const std::string& input, size_t piece) {
  for (size_t at = 0; at < input.size(); at += piece) {
    size_t n = std::min(piece, input.size() - at);
    connection.on_data(input.data() + at, static_cast<int32_t>(n));
  }
}

TEST(http_connection, frames_requests_in_one_read_and_byte_by_byte) {
  for (const auto& c : framing_cases()) {
    // Whole, then byte by byte, which splits each CR LF and blank line between reads, then by 7. A
    // search must therefore look back over bytes already seen: find_head() starts 3 bytes early.
    for (size_t piece : {c.input.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE(c.name + " in pieces of " + std::to_string(piece));
      // New for each run, because a connection that refused its input stays stopped.
      capture_server server;
      http_connection connection(1, sockaddr_in{}, &server, 1);
      feed(connection, c.input, piece);
      event_list got = server.take();
      // ASSERT, because the loop below indexes both lists by the same i; a failure here leaves the
      // test, so the rows after it do not run.
      ASSERT_EQ(got.size(), c.expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, c.expected[i].first);
        EXPECT_EQ(got[i].second, c.expected[i].second);
      }
    }
  }
}

// Requests pipelined in one read each wait for the work thread in a string of their own size, not in the
// buffer the whole read grew: a flood of them costs what it sends, not a read's size per request.
TEST(http_connection, pipelined_requests_wait_in_strings_of_their_own_size) {
  capture_server server;
  http_connection connection(1, sockaddr_in{}, &server, 1);
  // get_a is 28 bytes, so this is 1170 whole requests, 32760 bytes in one read.
  const std::string read = repeat(get_a, 32768 / get_a.size());
  connection.on_data(read.data(), static_cast<int32_t>(read.size()));
  const size_t held = server.queued_capacity();
  const event_list events = server.take();
  ASSERT_EQ(events.size(), read.size() / get_a.size());
  EXPECT_EQ(events.back(), (std::pair<int32_t, std::string>{5, get_a}));
  // The factor of two leaves room for capacity that strings round up. Were each of the 1170
  // requests to keep a buffer of the read's size, the total would be about 38 million bytes.
  EXPECT_LT(held, 2 * read.size()) << "held for " << read.size() << " bytes of requests";
}

TEST(http_connection, input_after_a_protocol_error_is_ignored) {
  capture_server server;
  http_connection connection(1, sockaddr_in{}, &server, 1);
  // 64 controls are allowed, so the 65th stops the connection.
  feed(connection, std::string(65, '\n'), 65);
  EXPECT_TRUE(connection.stopped());
  ASSERT_EQ(server.take().size(), 1u);
  feed(connection, get_a, get_a.size());
  EXPECT_TRUE(server.take().empty());
}

TEST(http_connection, leading_control_count_runs_across_reads_and_restarts_per_request) {
  capture_server server;
  http_connection connection(1, sockaddr_in{}, &server, 1);
  // 40 and then 24 make 64, just within the limit. A piece size of 200 is larger than the inputs
  // below, so controls and request arrive in one read.
  feed(connection, std::string(40, '\n'), 40);
  feed(connection, std::string(24, '\n') + get_a, 200);
  ASSERT_EQ(server.take().size(), 1u);
  // The count starts again after the delivered request.
  feed(connection, std::string(64, '\n') + get_b, 200);
  event_list got = server.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 5);
  // Neither read is over the limit alone, but 40 + 25 is 65: the count has to last from one read
  // to the next while no request has begun.
  feed(connection, std::string(40, '\n'), 40);
  feed(connection, std::string(25, '\n'), 25);
  got = server.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 6);
}

}  // namespace

}  // namespace pls
