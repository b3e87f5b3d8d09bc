// The web server end to end: the test host on 127.0.0.1, plain and with TLS, driven by our own client,
// by curl and by openssl s_client.
#include "tools/web_host/web_host.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/answers_budget.h"
#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/tcp_listener_group.h"
#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/tls/tls_connection.h"
#include "server/web/http_connection.h"
#include "tools/web_host/web_host_testutil.h"

namespace pls {

namespace {

// Asks for keep-alive by name, because only then does the answer carry the Keep-Alive field whose
// count the tests read.
const std::string keep_alive_get = "GET /a HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";

// `extra` holds whole header lines, each with its own line end; the last "\r\n" is the blank line
// that closes the head.
std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + extra + "\r\n";
}

// One pair of TLS contexts serves the whole suite, while each test opens its own host on a free
// port, so counts of connections and requests start anew.
class web_host_test : public testing::Test {
 protected:
  // The host does not own its context. The fixture of each test, and its host with it, is gone
  // before TearDownTestSuite deletes the contexts.
  static void SetUpTestSuite() { tls_ = new test_tls_contexts(); }
  static void TearDownTestSuite() { delete tls_; }

  // A host with TLS and credentials "u" / "p", or plain without credentials.
  void open_host(bool tls) {
    web_host_options options;
    if (tls) {
      options.ssl_context = tls_->host;
      options.user = "u";
      options.password = "p";
    }
    host_ = std::make_unique<web_host>(options);
    ASSERT_TRUE(host_->open());
  }
  // The flag is the client's, not the host's: client(false) against a TLS host gives a raw
  // connection, which the tests of plain bytes at the TLS port rely on.
  std::unique_ptr<http_test_client> client(bool tls) {
    auto c = std::make_unique<http_test_client>(host_->port(), tls ? tls_->client : nullptr);
    EXPECT_TRUE(c->connected());
    return c;
  }
  // The scheme is https whatever the host speaks, so it fits only hosts opened with TLS.
  std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(host_->port()) + path; }
  // Sends `request` on a fresh connection and checks the answer's status and whether the connection stays.
  void expect_answer(bool tls, const std::string& request, int32_t status, bool stays_open) {
    auto c = client(tls);
    ASSERT_TRUE(c->send(request));
    auto answer = c->response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), status);
    // That a connection stays open can only be shown by nothing happening on it for a while. One
    // that ends must also have said so in its answer.
    if (stays_open) {
      EXPECT_TRUE(c->quiet(100));
    } else {
      EXPECT_EQ(answer->headers.get("Connection"), "close");
      EXPECT_TRUE(c->closed());
    }
  }

  static test_tls_contexts* tls_;
  std::unique_ptr<web_host> host_;
};

test_tls_contexts* web_host_test::tls_ = nullptr;

// Basic credentials are "user:password" in base64. The line brings its own line end, so it can go
// straight into `extra` or between other header lines.
const std::string basic_u_p = "Authorization: Basic " + base64_encode(std::string("u:p")) + "\r\n";

TEST_F(web_host_test, connections_refused_before_the_tree_and_without_tls) {
  // Never opened, so it has no handler tree yet.
  web_host unbuilt(web_host_options{});
  http_connection early(1, sockaddr_in{}, &unbuilt, 1);
  EXPECT_FALSE(unbuilt.accept_connection(&early));
  // A refused connection leaves no record behind.
  EXPECT_EQ(unbuilt.record_count(), 0u);

  // A server with a context takes only connections that can carry TLS.
  open_host(true);
  http_connection plain(2, sockaddr_in{}, host_.get(), 1);
  EXPECT_FALSE(host_->accept_connection(&plain));
  // Both wrapped connections are of the TLS type and differ in their last argument: with 0 the
  // host refuses the connection, with 1 it takes it.
  tls_connection<http_connection> state_zero(3, sockaddr_in{}, host_.get(), 0);
  EXPECT_FALSE(host_->accept_connection(&state_zero));
  tls_connection<http_connection> wrapped(4, sockaddr_in{}, host_.get(), 1);
  EXPECT_TRUE(host_->accept_connection(&wrapped));
  // Only the accepted one counts; the two refused before it added nothing.
  EXPECT_EQ(host_->record_count(), 1u);
}

// HTTP/1.1 stays open unless the client says close, and HTTP/1.0 closes unless the client asks for
// keep-alive. The Keep-Alive field comes only when the client asked by name, and its first max is
// 199: the 200 requests a connection may make, less this one.
TEST_F(web_host_test, keep_alive_by_version_and_connection_field) {
  open_host(false);
  struct {
    const char* name;
    std::string request;
    const char* connection;
    const char* keep_alive;
    bool stays_open;
  } cases[] = {
      {"keep_alive_any_case", get("/a", "Connection: Keep-Alive\r\n"), "keep-alive", "timeout=30, max=199", true},
      {"http_1_1_without_field", get("/a"), "", "", true},
      {"http_1_1_close", get("/a", "Connection: close\r\n"), "close", "", false},
      {"http_1_0_without_field", "GET /a HTTP/1.0\r\n\r\n", "close", "", false},
      {"http_1_0_keep_alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", "timeout=30, max=199",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client_ = client(false);
    ASSERT_TRUE(client_->send(c.request));
    auto answer = client_->response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), 200);
    // An empty string in the table stands for a field the answer does not carry.
    EXPECT_EQ(answer->headers.get("Connection"), c.connection);
    EXPECT_EQ(answer->headers.get("Keep-Alive"), c.keep_alive);
    if (c.stays_open) {
      EXPECT_TRUE(client_->quiet(100));
    } else {
      EXPECT_TRUE(client_->closed());
    }
  }
}

// All three requests leave in one send, so the later ones are already waiting while the first is
// answered. The line end after "/second" in the expected text also shows that the query is not
// part of the path.
TEST_F(web_host_test, pipelined_requests_are_answered_in_order) {
  open_host(false);
  auto c = client(false);
  ASSERT_TRUE(c->send(get("/first") + get("/second?x=1") + get("/third")));
  for (const char* path : {"path=/first\n", "path=/second\n", "path=/third\n"}) {
    auto answer = c->response();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find(path), std::string::npos) << answer->body;
  }
}

TEST_F(web_host_test, the_200th_request_closes_the_connection) {
  open_host(false);
  auto c = client(false);
  std::string batch;
  // One request more than a connection may make, all sent at once, so the last is on its way
  // before the server closes.
  for (int i = 0; i < 201; ++i) batch += keep_alive_get;
  ASSERT_TRUE(c->send(batch));
  for (int n = 1; n <= 200; ++n) {
    auto answer = c->response();
    ASSERT_TRUE(answer) << n;
    if (n < 200) {
      // Counts down from max=199 on the first answer to max=1 on the 199th.
      ASSERT_EQ(answer->headers.get("Keep-Alive"), "timeout=30, max=" + std::to_string(200 - n));
    } else {
      // The limit wins over the request's own keep-alive.
      EXPECT_EQ(answer->headers.get("Connection"), "close");
      EXPECT_EQ(answer->headers.get("Keep-Alive"), "");
    }
  }
  // There is no 201st answer.
  EXPECT_TRUE(c->closed());
  // Nor did any part of a further answer arrive before the close.
  EXPECT_EQ(c->buffer(), "");
}

// Most error rows ask for or default to keep-alive, so the close is the server's decision. Where
// the length of the body is in doubt, as with two Content-Length fields or a length beside an
// encoding, the start of the next request cannot be told, and the connection cannot go on.
TEST_F(web_host_test, answers_that_close_and_answers_that_keep_the_connection) {
  open_host(false);
  std::string head_4096 = "GET /a HTTP/1.1\r\nHost: h\r\nX: ";
  // The limit counts the head up to the last field's line end, without the blank line. The start
  // is 29 bytes, so 4096 - 29 - 2 gives 4065 times "x", and 29 + 4065 + 2 makes 4096; the "\r\n"
  // of the blank line comes on top.
  head_4096 += std::string(4096 - head_4096.size() - 2, 'x') + "\r\n\r\n";
  std::string head_4097 = "GET /a HTTP/1.1\r\nHost: h\r\nX: ";
  // One "x" more than above, which is the first length to be refused.
  head_4097 += std::string(4097 - head_4097.size() - 2, 'x') + "\r\n\r\n";
  // The two 413 rows announce 65537 bytes, one above 64 KiB, the second as the hexadecimal chunk
  // size 10001. Neither sends the body, so the size alone must bring the refusal. The 404 for
  // "/missing" comes from a handler and keeps the connection, whereas the one for "%2e%2e", an
  // encoded "..", closes it despite the keep-alive.
  struct {
    const char* name;
    std::string request;
    int32_t status;
    bool stays_open;
  } cases[] = {
      {"found", get("/a", "Connection: keep-alive\r\n"), 200, true},
      {"head_of_4096_bytes", head_4096, 200, true},
      {"not_found", get("/missing", "Connection: keep-alive\r\n"), 404, true},
      {"head_of_4097_bytes", head_4097, 400, false},
      {"bad_request_line", "GET /a  HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", 400, false},
      {"version_out_of_range", "GET /a HTTP/1.100000000000\r\n\r\n", 400, false},
      {"two_content_lengths", "POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400,
       false},
      {"length_and_encoding",
       "POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       false},
      {"body_above_64_KiB", "POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 65537\r\n\r\n", 413, false},
      {"chunks_above_64_KiB", "POST /form HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n", 413,
       false},
      {"unknown_coding", "POST /form HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501,
       false},
      {"coding_without_chunked", "POST /form HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n0\r\n\r\n", 400,
       false},
      {"chunked_then_identity",
       "POST /form HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400, false},
      {"blank_before_the_colon", "POST /form HTTP/1.1\r\nHost: h\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400,
       false},
      {"bare_cr_in_a_value", "GET /a HTTP/1.1\r\nHost: h\rX: 1\r\nConnection: keep-alive\r\n\r\n", 400, false},
      {"dot_segments", get("/a/%2e%2e/b", "Connection: keep-alive\r\n"), 404, false},
  };
  // A fresh connection for each row, since most rows end theirs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_answer(false, c.request, c.status, c.stays_open);
  }
}

// The HTTP/1.0 request has no keep-alive, so its answer closes the connection. The second request
// travels in the same send and must be dropped, not answered late.
TEST_F(web_host_test, request_behind_a_closing_answer_gets_none) {
  open_host(false);
  auto c = client(false);
  ASSERT_TRUE(c->send("GET /one HTTP/1.0\r\n\r\n" + get("/two")));
  auto answer = c->response();
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("path=/one"), std::string::npos);
  EXPECT_TRUE(c->closed());
  EXPECT_EQ(c->buffer(), "");
}

// The handler throws before it has written anything, so the client sees a close without waiting
// for an answer. The second connection shows that the server still works for others.
TEST_F(web_host_test, failing_handler_costs_only_its_connection) {
  open_host(false);
  auto failing = client(false);
  ASSERT_TRUE(failing->send(get("/throw")));
  EXPECT_TRUE(failing->closed());
  auto next = client(false);
  ASSERT_TRUE(next->send(get("/after")));
  auto answer = next->response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
}

TEST_F(web_host_test, idle_connections_close_after_30_seconds) {
  // Time moves only through clock_advance, in milliseconds, so half a minute of idling takes no
  // real waiting.
  manual_clock_guard clock(1000000, 1700000000);
  open_host(false);
  auto idle = client(false);
  auto busy = client(false);
  // Both must be taken on before the clock moves; one accepted later would start its idle time
  // later and spoil the sums below.
  ASSERT_TRUE(wait_until([&] { return host_->record_count() == 2; }));
  clock_advance(2000);
  ASSERT_TRUE(busy->send(keep_alive_get));
  // Waiting for the answer makes sure the request was handled at the 2 s mark, before the next
  // advance.
  ASSERT_TRUE(busy->response());
  // 31 s after the idle one was accepted, 29 s after the busy one's request.
  clock_advance(29000);
  // Lets the server's own checks run under the new time before the connections are looked at.
  ASSERT_TRUE(host_->wait_passes(0, 3));
  EXPECT_TRUE(idle->closed());
  EXPECT_TRUE(busy->quiet(100));
  // At the next check, 5 s later, the busy one has been idle for 34 s.
  clock_advance(5000);
  ASSERT_TRUE(host_->wait_passes(0, 3));
  EXPECT_TRUE(busy->closed());
  // The fixture would drop the host only after `clock` has gone out of scope. Ending it here keeps
  // the manual clock in force until the server has stopped.
  host_.reset();
}

// Connections that ask for a long answer and read nothing hold the queues of all connections; a request
// past their bound waits its turn, and is answered whole once those that read nothing have held their
// answers for the stall time and were closed.
TEST_F(web_host_test, a_waiting_request_is_answered_once_the_connections_that_read_nothing_are_closed) {
  manual_clock_guard clock(1000000, 1700000000);
  web_host_options options;
  // 2 MiB, far more than the small receive buffer below takes, so the bulk of the answer stays
  // queued in the server.
  options.static_body = std::string(2 * 1024 * 1024, 'x');
  host_ = std::make_unique<web_host>(options);
  ASSERT_TRUE(host_->open());
  host_->set_answers_budget(options.static_body.size() / 2);  // room for one answer
  int deaf = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  // Set before connecting, because the window the connection starts with depends on it.
  setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to = loopback_address(host_->port());
  ASSERT_EQ(::connect(deaf, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request = get("/static", "Connection: keep-alive\r\n");
  ASSERT_EQ(::send(deaf, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Once more than the budget of 1 MiB is queued, the next request is sure to find no room.
  // Without this wait it might be answered at once.
  ASSERT_TRUE(wait_until([&] { return host_->queued_bytes_total() > options.static_body.size() / 2; }));

  auto patient = client(false);
  ASSERT_TRUE(patient->send(request));
  // Shows that the request has arrived and is held back, so the missing answer below is not just a
  // slow one.
  ASSERT_TRUE(wait_until([&] { return host_->requests_waiting() > 0; }));
  EXPECT_FALSE(patient->response(false, 200)) << "it waits its turn";
  // One second short of the stall time; the 1001 ms added further down bring the total to one
  // millisecond past it.
  clock_advance(fair_share::stall_ms - 1000);
  ASSERT_TRUE(host_->run_passes(0, 2));
  EXPECT_TRUE(patient->quiet(100)) << "not before the deaf one has held its answer that long";
  clock_advance(1001);
  ASSERT_TRUE(host_->run_passes(0, 2));
  auto answer = patient->response(false, 10000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
  // Compared inside EXPECT_TRUE, so that a mismatch reports the size and does not print two bodies
  // of 2 MiB.
  EXPECT_TRUE(answer->body == options.static_body) << answer->body.size() << " bytes";
  // Its close waits in the kernel behind the bytes it does not read: the server's own table tells.
  EXPECT_TRUE(wait_until([&] { return host_->connection_count() == 1; })) << "the one that read nothing is closed";
  ::close(deaf);
  // As in the idle test, the host has to end before the manual clock does.
  host_.reset();
}

TEST_F(web_host_test, tls_connection_with_basic_authentication) {
  open_host(true);
  auto c = client(true);
  // Sent without credentials, to draw the challenge.
  ASSERT_TRUE(c->send(get("/page")));
  auto refused = c->response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 401);
  EXPECT_EQ(refused->headers.get("WWW-Authenticate"), "Basic realm=\"PLS Web-server\"");
  // 401 keeps the connection, so the browser can ask again on it.
  ASSERT_TRUE(c->send(get("/page", basic_u_p + "Connection: keep-alive\r\n")));
  auto answer = c->response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
  // This is the second request on the connection: the refused one counts too, so 200 - 2 remain.
  EXPECT_EQ(answer->headers.get("Keep-Alive"), "timeout=30, max=198");
  EXPECT_NE(answer->body.find("path=/page"), std::string::npos);
}

// The chunks of 5 and 7 bytes join to "hello, world", 12 bytes, and that sum is the Content-Length
// the handler sees. The extensions after the chunk sizes, such as ";name=x", are dropped.
TEST_F(web_host_test, tls_chunked_post_is_decoded_with_its_length) {
  open_host(true);
  auto c = client(true);
  ASSERT_TRUE(c->send("POST /form HTTP/1.1\r\nHost: h\r\n" + basic_u_p +
                      "Transfer-Encoding: chunked\r\n\r\n5;name=x\r\nhello\r\n7;a=1;b=2\r\n, world\r\n0\r\n\r\n"));
  auto answer = c->response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
  EXPECT_EQ(answer->body, "length=12\nbody=hello, world");
  // A POST that no form handler takes goes back to its page.
  ASSERT_TRUE(c->send("POST /elsewhere?p=1 HTTP/1.1\r\nHost: h\r\n" + basic_u_p + "Content-Length: 1\r\n\r\nz"));
  auto back = c->response();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status(), 303);
  EXPECT_EQ(back->headers.get("Location"), "/elsewhere?p=1");
}

// The refusals known from the plain host, now through TLS. The last row has no credentials and
// still gets 400, not 401, so the head's length is judged before authentication. Its start is 19
// bytes: 19 + 4076 + 2 makes 4097.
TEST_F(web_host_test, tls_errors_close_with_their_page) {
  open_host(true);
  struct {
    const char* name;
    std::string request;
    int32_t status;
  } cases[] = {
      {"gzip", "POST /form HTTP/1.1\r\nHost: h\r\n" + basic_u_p + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       501},
      {"chunked_then_identity",
       "POST /form HTTP/1.1\r\nHost: h\r\n" + basic_u_p + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400},
      {"blank_before_the_colon",
       "POST /form HTTP/1.1\r\nHost: h\r\n" + basic_u_p + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400},
      {"bare_cr_in_a_value", "GET /a HTTP/1.1\r\nHost: h\r\n" + basic_u_p + "X: 1\r2\r\n\r\n", 400},
      {"head_of_4097_bytes", "GET / HTTP/1.1\r\nX: " + std::string(4097 - 21, 'x') + "\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_answer(true, c.request, c.status, false);
  }
}

TEST_F(web_host_test, curl_reuses_one_connection_for_two_urls) {
  open_host(true);
  int status = 0;
  // With -k curl accepts the self-signed certificate, and with -u it sends the Basic credentials
  // at once, so no 401 uses up a request. What -v tells about the connection is looked for in the
  // output below.
  std::string out = run_command(
      "curl -k --http1.1 -u u:p -H 'Connection: keep-alive' -sv '" + url("/one") + "' '" + url("/two?x=1") + "'",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
  EXPECT_NE(out.find("< Connection: keep-alive"), std::string::npos) << out;
  // 199 and then 198: the server, too, counts both requests on one connection.
  EXPECT_NE(out.find("< Keep-Alive: timeout=30, max=199"), std::string::npos) << out;
  EXPECT_NE(out.find("< Keep-Alive: timeout=30, max=198"), std::string::npos) << out;
  EXPECT_NE(out.find("path=/one"), std::string::npos) << out;
  EXPECT_NE(out.find("query=x=1"), std::string::npos) << out;
  // One TLS connection: one handshake, so one server certificate in the log.
  EXPECT_EQ(out.find("Server certificate"), out.rfind("Server certificate")) << out;
}

TEST_F(web_host_test, curl_without_credentials_gets_the_challenge) {
  open_host(true);
  int status = 0;
  std::string out = run_command("curl -k --http1.1 -sv '" + url("/x") + "'", status);
  // Without an option such as -f, curl ends with 0 for a 401 as well; another status would mean
  // that the exchange itself failed.
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("< HTTP/1.1 401 Unauthorized"), std::string::npos) << out;
  EXPECT_NE(out.find("< WWW-Authenticate: Basic realm=\"PLS Web-server\""), std::string::npos) << out;
}

TEST_F(web_host_test, curl_chunked_post) {
  open_host(true);
  int status = 0;
  // The header makes curl send its standard input in chunks. Without -v the output is the body
  // alone, so it can be compared whole: "a=1&b=two" is 9 bytes.
  std::string out = run_command(
      "printf 'a=1&b=two' | curl -k --http1.1 -u u:p -s -H 'Transfer-Encoding: chunked' "
      "--data-binary @- '" +
          url("/form") + "'",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "length=9\nbody=a=1&b=two");
}

// A browser sent to http:// instead of https:// is told in plain text where to go, and the log says so;
// a request line that comes in pieces is waited for.
TEST_F(web_host_test, a_plain_http_request_to_the_tls_port_gets_a_plain_400_naming_the_https_address) {
  temp_folder logs;
  // Turned on before the host opens, so its lines go to this folder.
  log_to_folder(logs.path(), LOG_CONNECTIONS);
  open_host(true);
  // The address is that of the root whatever path was asked for; the row for "/index.shtml"
  // expects the same text.
  const std::string text = "This port speaks HTTPS only: open " + url("/") + "\n";
  // In the row sent in pieces, the request line ends only with the "\n" that opens the fourth
  // piece, so the first three must bring no answer. `head` marks the request whose answer is read
  // without a body.
  struct {
    const char* name;
    std::vector<std::string> pieces;
    bool head;
  } cases[] = {
      {"get", {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, false},
      {"bare_line_feeds", {"POST /form HTTP/1.0\n\n"}, false},
      {"in_pieces", {"GE", "T /index.shtml HTT", "P/1.1\r", "\nHost: h\r\n\r\n"}, false},
      {"head", {"HEAD / HTTP/1.1\r\nHost: h\r\n\r\n"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = client(false);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ASSERT_TRUE(plain->send(c.pieces[i]));
      // After each piece but the last the server must still be waiting.
      if (i + 1 < c.pieces.size()) {
        EXPECT_TRUE(plain->quiet(100)) << "answered before the request line ended";
      }
    }
    auto answer = plain->response(c.head);
    ASSERT_TRUE(answer) << plain->buffer();
    EXPECT_EQ(answer->status(), 400);
    EXPECT_EQ(answer->headers.get("Content-Type"), "text/plain; charset=utf-8");
    // The length of the full text also holds for HEAD, whose body is empty.
    EXPECT_EQ(answer->headers.get("Content-Length"), std::to_string(text.size()));
    EXPECT_EQ(answer->headers.get("Connection"), "close");
    EXPECT_EQ(answer->body, c.head ? "" : text);
    EXPECT_TRUE(plain->closed());
  }
  // What curl shows for http://.
  int status = 0;
  // -w adds a blank and the status after the body, hence text + " 400" below.
  const std::string out = run_command(
      "curl --http1.1 -s -w ' %{http_code}' 'http://127.0.0.1:" + std::to_string(host_->port()) + "/'", status);
  EXPECT_EQ(out, text + " 400");
  // Taken now, because url() asks the host for its port and the host is about to go.
  const std::string address = url("/");
  // The host ends first and the logging after it, so that the log is complete when it is read.
  host_.reset();
  stop_logging_to_files();
  const std::string logged = logged_text(logs.path());
  size_t lines = 0;
  const std::string line = "plain HTTP on the HTTPS port from the connection with cid ";
  for (size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++lines;
  // One line for each row and one for the curl request: 4 + 1.
  EXPECT_EQ(lines, std::size(cases) + 1) << logged;
  EXPECT_NE(logged.find(": answered 400, use " + address + "\n"), std::string::npos) << logged;
}

// Other plain bytes go to TLS as ever, which ends the connection without an HTTP answer; a TLS client
// behind them is served as ever.
TEST_F(web_host_test, other_plain_bytes_at_the_tls_port_get_no_http_answer) {
  open_host(true);
  // Each row misses a well-formed request line by one detail, which marks how narrowly plain HTTP
  // is recognised.
  const std::string rows[] = {
      "hello\r\n",
      "GET /\r\n",                       // no version
      "get / HTTP/1.1\r\n",              // a method in small letters
      "\r\nGET / HTTP/1.1\r\n",          // a line end first
      "GET  / HTTP/1.1\r\n",             // two spaces
      "GET / HTTP/1.1 x\r\n",            // more after the version
      "GET / HTTP/1.1\rX",               // a bare CR
      "GET /" + std::string(4100, 'a'),  // no line end within the head's limit
  };
  for (const std::string& bytes : rows) {
    // Cut short, because the last row is over 4 KB long.
    SCOPED_TRACE(bytes.substr(0, 24));
    auto plain = client(false);
    ASSERT_TRUE(plain->send(bytes));
    EXPECT_TRUE(plain->closed());
    // Some bytes may come before the close, such as a TLS alert, so only an HTTP status line is
    // ruled out.
    EXPECT_EQ(plain->buffer().find("HTTP/"), std::string::npos) << plain->buffer();
  }
  // The rows above must not have harmed the listener or the server for clients that do speak TLS.
  auto tls = client(true);
  ASSERT_TRUE(tls->send(get("/a", basic_u_p)));
  auto answer = tls->response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
}

TEST_F(web_host_test, tls_versions_from_1_2_up) {
  open_host(true);
  std::string connect = "openssl s_client -connect 127.0.0.1:" + std::to_string(host_->port()) + " -brief";
  int status = 0;
  // The empty standard input makes s_client leave once the handshake is done, and its status tells
  // whether that worked.
  std::string out = run_command(connect + " -tls1_2 </dev/null", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Protocol version: TLSv1.2"), std::string::npos) << out;
  out = run_command(connect + " -tls1_3 </dev/null", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Protocol version: TLSv1.3"), std::string::npos) << out;
  // The client is allowed TLS 1.1 at any security level, so the refusal is the server's; a machine whose
  // library or policy has no TLS 1.1 at all cannot ask, and the engine's context test covers the server.
  out = run_command(connect + " -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0' </dev/null", status);
  EXPECT_NE(status, 0) << out;
  EXPECT_EQ(out.find("CONNECTION ESTABLISHED"), std::string::npos) << out;
  // Tells the local library's refusal from the server's: only in the other case did the client get
  // as far as asking, and then the server's alert must be there.
  if (out.find("no protocols available") != std::string::npos) {
    std::printf("[   NOTE   ] TLS 1.1: the local client cannot offer it; refusal row not run\n");
  } else {
    EXPECT_NE(out.find("alert protocol version"), std::string::npos) << out;
  }
}

// A suite needs both properties. AES256-GCM-SHA384 is AEAD but uses plain RSA key exchange,
// without forward secrecy; ECDHE-RSA-AES128-SHA has forward secrecy but is no AEAD suite. The
// three accepted rows have both.
TEST_F(web_host_test, tls_1_2_offers_only_forward_secret_aead_suites) {
  open_host(true);
  std::string connect = "openssl s_client -connect 127.0.0.1:" + std::to_string(host_->port()) + " -brief -tls1_2";
  struct {
    const char* cipher;
    bool accepted;
  } rows[] = {
      {"AES128-SHA", false},
      {"AES256-GCM-SHA384", false},
      {"ECDHE-RSA-AES128-SHA", false},
      {"ECDHE-RSA-AES256-SHA384", false},
      {"ECDHE-RSA-AES128-GCM-SHA256", true},
      {"ECDHE-RSA-AES256-GCM-SHA384", true},
      {"ECDHE-RSA-CHACHA20-POLY1305", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cipher);
    int status = 0;
    std::string out = run_command(connect + " -cipher " + r.cipher + " </dev/null", status);
    // Only a row meant to be refused may be skipped. A suite that should be accepted but cannot be
    // offered locally fails the test.
    if (!r.accepted && out.find("no cipher match") != std::string::npos) {
      // The machine's library or policy will not offer it: the server is never asked.
      std::printf("[   NOTE   ] %s: the local client cannot offer it; row not run\n", r.cipher);
      continue;
    }
    if (r.accepted) {
      EXPECT_EQ(status, 0) << out;
      // Checks that the suite asked for is the one agreed on, not merely that a connection came
      // about.
      EXPECT_NE(out.find(std::string("Ciphersuite: ") + r.cipher), std::string::npos) << out;
    } else {
      EXPECT_NE(status, 0) << out;
      EXPECT_EQ(out.find("CONNECTION ESTABLISHED"), std::string::npos) << out;
    }
  }
}

TEST_F(web_host_test, every_answer_forbids_framing) {
  open_host(false);
  // An ordinary answer, a 404 from a handler, a head refused for the blank before the colon, and a
  // method the server does not know: the fields must be there whichever part of the server writes
  // the answer.
  for (const std::string& request : {get("/a"), get("/missing"), std::string("GET /a HTTP/1.1\r\nHost : h\r\n\r\n"),
                                     std::string("BREW /a HTTP/1.1\r\n\r\n")}) {
    SCOPED_TRACE(request);
    auto c = client(false);
    ASSERT_TRUE(c->send(request));
    auto answer = c->response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->headers.get("X-Frame-Options"), "DENY");
    EXPECT_EQ(answer->headers.get("Content-Security-Policy"), "frame-ancestors 'none'");
  }
}

// The plain web server's own tree serves the files of its document root with their content types.
TEST(web_server_default_tree, serves_static_files_with_their_types) {
  temp_folder root;
  ASSERT_TRUE(write_text_file(root.path() + "page.html", "<p>page</p>"));
  ASSERT_TRUE(write_text_file(root.path() + "style.css", "p{}"));
  ASSERT_TRUE(write_text_file(root.path() + "app.js", "1;"));
  ASSERT_TRUE(write_text_file(root.path() + "notes.txt", "n"));
  ASSERT_TRUE(write_text_file(root.path() + "index.html", "<p>index</p>"));
  ASSERT_TRUE(write_text_file(root.path() + "data.bin", "b"));
  // The base server with no TLS context, so that the tree tested is its own and not the one
  // web_host builds.
  web_server server(root.path(), nullptr);
  // The tree comes before the listener, as in web_host::open(), since connections are refused
  // without it.
  server.build_handlers();
  tcp_listener_group listeners(false);
  uint16_t port = listeners.add_listener(1, true, 0, 0, 0, nullptr, &server, htonl(INADDR_LOOPBACK));
  ASSERT_NE(port, 0);
  // A null type or body is not compared: the row for the absent file checks the status alone. "/"
  // must bring the content of index.html.
  struct {
    const char* path;
    int32_t status;
    const char* type;
    const char* body;
  } rows[] = {
      {"/page.html", 200, "text/html", "<p>page</p>"},  {"/style.css", 200, "text/css", "p{}"},
      {"/app.js", 200, "application/javascript", "1;"}, {"/notes.txt", 200, "text/plain", "n"},
      {"/", 200, "text/html", "<p>index</p>"},          {"/absent.html", 404, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // One connection for each row, so no row depends on whether the one before kept its connection
    // open.
    http_test_client c(port, nullptr);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(get(r.path)));
    auto answer = c.response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), r.status);
    if (r.type) {
      EXPECT_EQ(answer->headers.get("Content-Type"), r.type);
    }
    if (r.body) {
      EXPECT_EQ(answer->body, r.body);
    }
  }
  // A file without a known type is not served as a static file.
  http_test_client c(port, nullptr);
  ASSERT_TRUE(c.send(get("/data.bin")));
  auto answer = c.response();
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->status(), 200);
  // Takes the listener away while the server it hands connections to still exists.
  listeners.remove_listener(1);
}

TEST_F(web_host_test, tls_client_that_never_finishes_its_handshake_is_closed_when_idle) {
  // Set before the host opens, so the connection's idle time is counted on the manual clock from
  // the start.
  clock_set_manual(1000000, 1700000000);
  open_host(true);
  // Connects without TLS and sends nothing, so the handshake never gets going.
  auto raw = client(false);  // plain bytes at a TLS server
  // The connection must be on the server's books before the clock jumps, or its idle time would
  // begin after the jump.
  ASSERT_TRUE(wait_until([&] { return host_->record_count() == 1; }));
  // 36 s, past the 30 s an idle connection is given; an unfinished handshake earns no longer stay.
  clock_advance(36000);
  ASSERT_TRUE(host_->wait_passes(0, 3));
  EXPECT_TRUE(raw->closed());
  // The server stops before the real clock returns, so it never sees the time jump.
  host_.reset();
  clock_set_real();
}

}  // namespace

}  // namespace pls
