/*
 * Checks request and response parsing, serialization, the ready-made status pages and date
 * formatting through their public calls. The larger tables build a new object for each row and
 * name the row with SCOPED_TRACE, so a failure points to its case and no state passes between
 * rows. Other tests reuse one object on purpose, to show that a new answer or a clear leaves
 * nothing of the former content. Only the last date check needs a set clock; the others pass their
 * seconds in.
 */
#include "server/web/http_message.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/clock_testutil.h"

namespace pls {

namespace {

// One raw message with the expected split_message result and the method left afterwards. raw is a
// C string, so a message with a NUL byte cannot be a row here.
struct request_case {
  const char* name;
  const char* raw;
  int32_t result;
  int32_t method;
};

TEST(http_request, request_lines_accepted_and_refused) {
  // The numbers are the split_message results: 0 accepted, 1 incomplete, 2 bad fields, 3 bad first
  // line. The finer codes of set_request_line do not show, since parse_first_line reduces them to
  // false.
  const request_case cases[] = {
      {"plain_get", "GET / HTTP/1.1\r\n\r\n", 0, METHOD_GET},
      {"lower_case_method", "get / HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"unknown_method", "PATCH / HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"two_spaces", "GET  / HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"space_after_version", "GET / HTTP/1.1 \r\n\r\n", 3, METHOD_NONE},
      {"missing_crlf", "GET / HTTP/1.1", 1, METHOD_NONE},
      {"no_blank_line", "GET / HTTP/1.1\r\nHost: h\r\n", 1, METHOD_NONE},
      {"version_0_0", "GET / HTTP/0.0\r\n\r\n", 3, METHOD_NONE},
      {"version_2_5", "GET / HTTP/2.5\r\n\r\n", 0, METHOD_GET},
      {"version_out_of_range", "GET / HTTP/1.99999999999999999999\r\n\r\n", 3, METHOD_NONE},
      {"version_without_minor", "GET / HTTP/1.\r\n\r\n", 3, METHOD_NONE},
      {"options_star", "OPTIONS * HTTP/1.1\r\n\r\n", 0, METHOD_OPTIONS},
      {"get_star", "GET * HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"connect_origin", "CONNECT /x HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"connect_authority", "CONNECT host:443 HTTP/1.1\r\n\r\n", 0, METHOD_CONNECT},
      {"connect_absolute_with_path", "CONNECT http://h/p HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"get_authority", "GET host:443 HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"get_absolute", "GET http://h:81/p HTTP/1.1\r\n\r\n", 0, METHOD_GET},
      {"get_absolute_other_scheme", "GET https://h/p HTTP/1.1\r\n\r\n", 3, METHOD_NONE},
      {"header_without_colon", "GET / HTTP/1.1\r\nHost h\r\n\r\n", 2, METHOD_NONE},
      {"put", "PUT /x HTTP/1.0\r\n\r\n", 0, METHOD_PUT},
      {"post", "POST /x HTTP/1.0\r\n\r\n", 0, METHOD_POST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built for plain http, which is why the row with an https target expects a refusal.
    http_request request(false);
    EXPECT_EQ(request.split_message(c.raw), c.result);
    EXPECT_EQ(request.get_method(), c.method);
    // A refusal must clear everything, also what was parsed before it: in "header_without_colon"
    // the request line was already accepted when the field failed.
    if (c.result != 0) {
      EXPECT_TRUE(request.is_empty());
      EXPECT_EQ(request.target(), "");
    }
  }
}

TEST(http_request, bare_request_has_no_fields_and_no_body) {
  http_request request(false);
  // The blank line directly follows the request line here, so the header block is empty.
  ASSERT_EQ(request.split_message("GET / HTTP/1.1\r\n\r\n"), 0);
  EXPECT_EQ(request.headers.count(), 0u);
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.major(), 1);
  EXPECT_EQ(request.minor(), 1);
  EXPECT_EQ(request.write_first_line(), "GET / HTTP/1.1\r\n");
}

TEST(http_request, header_fields_are_joined_trimmed_and_unfolded) {
  http_request request(false);
  // The fold is a CRLF and a tab, which become one space. "X-Empty-Then" comes first empty and
  // then with a value, and must not end up as ", v".
  ASSERT_EQ(request.split_message("POST /f HTTP/1.1\r\n"
                                  "Accept: a\r\n"
                                  "Accept: b\r\n"
                                  "X-Space: \t lots  of \t space \t\r\n"
                                  "X-Folded: first\r\n\tsecond\r\n"
                                  "X-Empty:\r\n"
                                  "X-Empty-Then: \r\n"
                                  "X-Empty-Then: v\r\n"
                                  "host: lower\r\n"
                                  "\r\nbody"),
            0);
  EXPECT_EQ(request.headers.get("Accept"), "a, b");
  EXPECT_EQ(request.headers.get("X-Space"), "lots of space");
  EXPECT_EQ(request.headers.get("X-Folded"), "first second");
  EXPECT_TRUE(request.headers.exists("X-Empty"));
  EXPECT_EQ(request.headers.get("X-Empty-Then"), "v");
  // Names are case-sensitive: "host" is not "Host".
  EXPECT_FALSE(request.headers.exists("Host"));
  EXPECT_EQ(request.headers.get("host"), "lower");
}

TEST(http_request, body_keeps_bytes_after_a_nul) {
  const char text[] = "POST / HTTP/1.0\r\n\r\nab\0cd";
  // The explicit length keeps the bytes after the NUL, and the 1 taken off is the literal's own
  // terminator. A plain conversion from the array would stop after "ab".
  const std::string raw(text, sizeof text - 1);
  http_request request(false);
  ASSERT_EQ(request.split_message(raw), 0);
  EXPECT_EQ(request.body, std::string("ab\0cd", 5));
}

// A port that is not a number, or is above 65535, must drop the host as well, not just the port.
TEST(http_request, url_of_origin_form_takes_host_from_the_field) {
  struct {
    const char* name;
    const char* host_field;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"name_only", "example", "example", 0},
      {"with_port", "example:8443", "example", 8443},
      {"bad_port", "example:99999", "", 0},
      {"junk_port", "example:x", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The https flag has to survive the clearing that split_message does, as the last check of the
    // loop shows.
    http_request request(true);
    ASSERT_EQ(request.split_message(std::string("GET /p HTTP/1.1\r\nHost: ") + c.host_field + "\r\n\r\n"), 0);
    http_url& url = request.get_url();
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_TRUE(url.https());
  }
  // Without a "Host" field the request is still accepted, and the URL simply has an empty host.
  http_request without(false);
  ASSERT_EQ(without.split_message("GET /p HTTP/1.0\r\n\r\n"), 0);
  EXPECT_EQ(without.get_url().host(), "");
}

TEST(http_request, compare_version_orders_major_then_minor) {
  http_request request(false);
  // Minor 10 tells a numeric comparison from a comparison by digits: it must rank above 1.
  ASSERT_EQ(request.split_message("GET / HTTP/1.10\r\n\r\n"), 0);
  EXPECT_EQ(request.compare_version(1, 1), 1);
  EXPECT_EQ(request.compare_version(1, 10), 0);
  EXPECT_EQ(request.compare_version(2, 0), -1);
}

TEST(http_response, serialized_fields_are_sorted_and_the_head_ends_with_a_blank_line) {
  http_response response;
  // The fields below are set out of order, so the expected text proves the sorting and not just
  // the order of the calls.
  ASSERT_EQ(response.set_status(200, "OK", 1, 1), 0);
  response.headers.set("Server", "s");
  response.headers.set("Date", "d");
  response.headers.set("Content-Length", "0");
  response.headers.set("Connection", "close");
  response.headers.set("Accept-Ranges", "bytes");
  EXPECT_EQ(response.serialize(),
            "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 0\r\n"
            "Date: d\r\nServer: s\r\n\r\n");
  // A change after a serialization is seen by the next one.
  response.headers.remove("Date");
  EXPECT_EQ(response.serialize().find("Date:"), std::string::npos);
  // After a clear there is no status line, so the result is empty and not a lone blank line.
  response.clear();
  EXPECT_EQ(response.serialize(), "");
}

TEST(http_response, status_codes_and_lines) {
  http_response response;
  EXPECT_EQ(response.set_status(99, "x", 1, 1), 6);
  EXPECT_EQ(response.set_status(600, "x", 1, 1), 6);
  EXPECT_EQ(response.set_status(200, "x", 0, 0), 4);
  // The three refused calls must leave no status behind, and so no first line to write.
  EXPECT_EQ(response.write_first_line(), "");
  EXPECT_TRUE(response.parse_first_line("HTTP/1.0 404 Not Found\r\n"));
  EXPECT_EQ(response.status(), 404);
  EXPECT_EQ(response.reason(), "Not Found");
  // A code outside 100 to 599 is refused even in a well-formed line; the next line fails only for
  // its missing CRLF.
  EXPECT_FALSE(response.parse_first_line("HTTP/1.0 600 Odd\r\n"));
  EXPECT_FALSE(response.parse_first_line("HTTP/1.0 200 OK"));
}

TEST(http_response, status_pages) {
  struct page_case {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer and one loop can
    // run them with and without a body.
    void (*make)(http_response&, bool);
    int32_t code;
    const char* field;
    const char* value;
  } cases[] = {
      {"see_other", [](http_response& r, bool b) { r.set_see_other("/next?a=1", "", b); }, 303, "Location",
       "/next?a=1"},
      {"moved", [](http_response& r, bool b) { r.set_moved_permanently("/d/", "", b); }, 301, "Location", "/d/"},
      {"bad_request", [](http_response& r, bool b) { r.set_bad_request("", b); }, 400, "Connection", "close"},
      {"unauthorized", [](http_response& r, bool b) { r.set_unauthorized("Basic realm=\"x\"", "", b); }, 401,
       "WWW-Authenticate", "Basic realm=\"x\""},
      {"forbidden", [](http_response& r, bool b) { r.set_forbidden("", b); }, 403, "Connection", "close"},
      {"not_found", [](http_response& r, bool b) { r.set_not_found("", b); }, 404, "Content-Type", "text/html"},
      {"too_large", [](http_response& r, bool b) { r.set_too_large("", b); }, 413, "Connection", "close"},
      {"not_implemented", [](http_response& r, bool b) { r.set_not_implemented("", b); }, 501, "Connection", "close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_response full;
    c.make(full, true);
    EXPECT_EQ(full.status(), c.code);
    EXPECT_EQ(full.headers.get(c.field), c.value);
    EXPECT_EQ(full.headers.get("Server"), "DTNET Web-server 1.0");
    // The length is compared with the real body, so it must count the page after escaping.
    EXPECT_EQ(full.headers.get("Content-Length"), std::to_string(full.body.size()));
    EXPECT_NE(full.body.find("Message code:"), std::string::npos);
    // Without body (HEAD) the length is still that of the page a GET would get.
    http_response head;
    c.make(head, false);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.headers.get("Content-Length"), std::to_string(full.body.size()));
  }
}

TEST(http_response, internal_error_closes_and_has_a_default_text) {
  http_response r;
  // Leaves a 404 page with its fields in the object, which the next call has to replace
  // completely.
  r.set_not_found("", true);
  r.set_internal_error(nullptr, true);
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(r.reason(), "Internal Server Error");
  EXPECT_EQ(r.write_first_line(), "HTTP/1.1 500 Internal Server Error\r\n");
  EXPECT_EQ(r.headers.get("Connection"), "close");
  EXPECT_EQ(r.headers.get("Content-Type"), "text/html");
  EXPECT_EQ(r.headers.get("Server"), "DTNET Web-server 1.0");
  EXPECT_FALSE(r.headers.get("Date").empty());
  EXPECT_EQ(r.headers.get("Content-Length"), std::to_string(r.body.size()));
  EXPECT_NE(r.body.find("Server encountered an unexpected condition"), std::string::npos);

  // A given description replaces the default text and is escaped like other inserted values.
  r.set_internal_error("disk <full>", true);
  EXPECT_NE(r.body.find("disk &lt;full&gt;"), std::string::npos);
  EXPECT_EQ(r.body.find("unexpected condition"), std::string::npos);
  // Kept before the next call, which clears the body but must still announce this length.
  size_t length = r.body.size();
  r.set_internal_error("disk <full>", false);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers.get("Content-Length"), std::to_string(length));
}

TEST(http_response, status_class_is_the_hundred_of_a_valid_code) {
  // Covers both edges of the range, 99 and 100, 599 and 600. For -200 and 1000 a bare division
  // would give -2 and 10, not 0.
  const std::pair<int32_t, int> cases[] = {{99, 0},  {100, 1}, {199, 1}, {200, 2},  {302, 3}, {404, 4},
                                           {599, 5}, {600, 0}, {0, 0},   {-200, 0}, {1000, 0}};
  for (auto [code, hundred] : cases) EXPECT_EQ(http_response::status_class(code), hundred) << code;
  // A new response has status 0, which belongs to no class.
  http_response r;
  EXPECT_EQ(r.status_class(), 0);
  r.set_forbidden("", false);
  EXPECT_EQ(r.status_class(), 4);
}

TEST(http_response, inserted_values_are_escaped) {
  http_response response;
  // The location enters the page through the default text, so it needs escaping there although the
  // "Location" field carries it as given.
  response.set_see_other("/x?\"><script>alert(1)</script>", "", true);
  EXPECT_EQ(response.body.find("<script>"), std::string::npos);
  EXPECT_NE(response.body.find("&lt;script&gt;"), std::string::npos);
  // The apostrophes must be escaped as well, as "&#39;".
  response.set_not_found("<b>'&'</b>", true);
  EXPECT_NE(response.body.find("&lt;b&gt;&#39;&amp;&#39;&lt;/b&gt;"), std::string::npos);
}

TEST(http_date, formats_utc_without_leading_day_zero) {
  EXPECT_EQ(http_date(0), "Thu, 1 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http_date(784111777), "Sun, 6 Nov 1994 08:49:37 GMT");
  // This value is beyond a signed 32-bit integer, so it would show a narrowing on the way to the
  // calendar fields.
  EXPECT_EQ(http_date(int64_t{4102444799}), "Thu, 31 Dec 2099 23:59:59 GMT");
  // Three days after Thursday 1 January is Sunday the 4th, and 3661 seconds are one hour, one
  // minute and one second. The guard must stay in scope while http_date reads the clock.
  manual_clock_guard clock(0, 86400 * 3 + 3661);
  EXPECT_EQ(http_date(), "Sun, 4 Jan 1970 01:01:01 GMT");
}

}  // namespace

}  // namespace pls
