// The administration web server end to end: real TLS on 127.0.0.1 through web_admin_host, whose control
// interface counts the TLS context's references and holds the trusted addresses and room states.
#include "server/web_admin/pls_web_server.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/clock_testutil.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/password_hash.h"
#include "engine/resident_testutil.h"
#include "engine/tcp_connection_proto.h"
#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/web/web_server.h"
#include "server/web_admin/web_admin_testutil.h"
#include "tools/web_admin_host/web_admin_host.h"
#include "tools/web_host/web_host.h"
#include "tools/web_host/web_host_testutil.h"

namespace pls {
namespace {

std::string basic(const std::string& user, const std::string& password) {
  return "Authorization: Basic " + base64_encode(user + ":" + password) + "\r\n";
}

// Waits (in real time: the server's threads close sockets on their own) until `done` holds.
template <class Condition>
bool eventually(Condition done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// True when a TCP connection from `source` to the port is closed by the server without a byte sent.
bool closed_from(const char* source, uint16_t port) {
  const int fd = connect_loopback_from(source, port);
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  const bool closed = ::poll(&p, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
  ::close(fd);
  return closed;
}

class pls_web_server_test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A client writing its handshake to a socket the server already closed must see an error, not die.
    ::signal(SIGPIPE, SIG_IGN);
    tls_ = new test_tls_contexts();
  }
  static void TearDownTestSuite() { delete tls_; }

  void SetUp() override {
    write_fixture_room(profile_.path());
    write_text_file(profile_.file("pl_server.conf"), "rooms_available=Lobby Empty Closed Other\n");
    for (const auto& [room, password] : {std::pair{"Empty", ""}, {"Closed", "pw"}, {"Other", other_password}}) {
      ::mkdir(profile_.file(room).c_str(), 0700);
      write_text_file(profile_.file(std::string(room) + "/pl_room.conf"),
                      std::string("remote_access_password=") + password + "\n");
    }
    ::mkdir(profile_.file("pages").c_str(), 0700);
    write_text_file(profile_.file("pages/room.shtml"), "room=<%GetEnvironmentVariable(\"$ServerName\")%>");
    write_text_file(profile_.file("pages/empty.shtml"), "");
    write_text_file(profile_.file("secret.txt"), "outside the pages");
    host_ = std::make_unique<web_admin_host>(profile_.path(), profile_.file("pages"), tls_->host);
    host_->control().set_room_state("Closed", room_offline);
    ASSERT_TRUE(host_->open());
  }
  void TearDown() override { host_.reset(); }

  std::unique_ptr<http_test_client> client() { return std::make_unique<http_test_client>(host_->port(), tls_->client); }
  // One request on a fresh connection.
  std::optional<http_response> ask(const std::string& head, bool head_request = false) {
    auto c = client();
    if (!c->connected() || !c->send(head)) return std::nullopt;
    return c->response(head_request);
  }
  std::string get(const std::string& path, const std::string& credentials) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credentials + "\r\n";
  }

  static constexpr const char* other_password = "Other-Pass2";
  static test_tls_contexts* tls_;
  temp_folder profile_;
  std::unique_ptr<web_admin_host> host_;
};

test_tls_contexts* pls_web_server_test::tls_ = nullptr;

TEST_F(pls_web_server_test, untrusted_addresses_are_refused_before_tls_and_loopback_always_passes) {
  // No address listed: loopback only.
  EXPECT_TRUE(closed_from("127.0.0.2", host_->port()));
  sockaddr_in other{};
  ::inet_pton(AF_INET, "127.0.0.3", &other.sin_addr);
  host_->control().set_trusted({other.sin_addr.s_addr});
  EXPECT_TRUE(closed_from("127.0.0.2", host_->port()));
  auto answer = ask(get("/room.shtml", basic("Lobby", test_room_password)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
  EXPECT_EQ(answer->body, "room=Lobby");
}

TEST_F(pls_web_server_test, without_a_tls_context_every_connection_is_refused) {
  host_->control().set_context(nullptr);
  EXPECT_FALSE(client()->connected());
  EXPECT_EQ(host_->control().context_references(), 0);
}

TEST_F(pls_web_server_test, credentials_pick_the_room_and_everything_wrong_looks_the_same) {
  struct row {
    const char* name;
    std::string credentials;
    int status;
  };
  const row rows[] = {
      {"room name in other letter case", basic("LOBBY", test_room_password), 200},
      {"password in other letter case", basic("Lobby", to_lower_ascii(test_room_password)), 401},
      {"unknown room", basic("Nowhere", test_room_password), 401},
      {"empty stored password, empty given", basic("Empty", ""), 401},
      {"no credentials", "", 401},
      {"not basic", "Authorization: Digest x\r\n", 401},
      {"offline room, wrong password", basic("Closed", "nope"), 401},
  };
  for (const row& r : rows) {
    auto answer = ask(get("/room.shtml", r.credentials));
    ASSERT_TRUE(answer) << r.name;
    EXPECT_EQ(answer->status(), r.status) << r.name;
    if (r.status == 401) {
      EXPECT_EQ(answer->headers.get("WWW-Authenticate"), "Basic realm=\"PLS Web-server\"") << r.name;
      // The page says which credentials the administration takes.
      EXPECT_NE(answer->body.find("The user name is the name of the room"), std::string::npos) << r.name;
    }
  }
}

TEST_F(pls_web_server_test, a_connection_proves_its_credentials_once_while_the_password_stays) {
  config_file* store = host_->rooms().get_room_config("Lobby");
  // A stored hash that takes a while to check, so what each request costs shows.
  store->set_value("remote_access_password", password_hash(test_room_password, 1500000));
  auto c = client();
  auto timed = [&](const std::string& credentials, int& status) {
    auto start = std::chrono::steady_clock::now();
    status = 0;
    if (c->send(get("/room.shtml", credentials))) {
      auto answer = c->response(false, 60000);
      if (answer) status = answer->status();
    }
    return std::chrono::steady_clock::now() - start;
  };
  int status = 0;
  auto first = timed(basic("Lobby", test_room_password), status);
  ASSERT_EQ(status, 200);
  std::chrono::steady_clock::duration rest{};
  for (int i = 0; i < 4; ++i) {
    rest += timed(basic("Lobby", test_room_password), status);
    EXPECT_EQ(status, 200) << i;
  }
  EXPECT_LT(rest, first) << "the later requests of the connection are not hashed again";

  // A new password ends what the connection proved.
  store->set_value("remote_access_password", password_hash("New-Pass2", 1000));
  timed(basic("Lobby", test_room_password), status);
  EXPECT_EQ(status, 401);
  timed(basic("Lobby", "New-Pass2"), status);
  EXPECT_EQ(status, 200);
}

// The clock stands still and moves by hand: a held answer goes out at the server's first timer after its
// time (its timer runs once a second), which a request of another connection (without credentials: never
// held) makes the work thread reach.
class pls_web_server_throttle_test : public pls_web_server_test {
 protected:
  pls_web_server_throttle_test() : clock_(1000000) {}

  // The Retry-After a browser's first request (without credentials) gets now: this address's wait.
  std::string address_wait() {
    auto answer = ask(get("/room.shtml", ""));
    return answer ? answer->headers.get("Retry-After") : "no answer";
  }
  // Moves the clock and lets the work thread run its timer.
  void advance(uint64_t ms) {
    clock_advance(ms);
    address_wait();
  }
  // The answer of a login sent on `c` that the server holds `ms` on the clock: nothing comes before that
  // time, and the answer comes at the timer's next second. `wait_after` is the address's wait once the
  // login is checked, which tells that it was checked (and its answer held) before the clock moves.
  std::optional<http_response> held_answer(http_test_client& c, uint64_t ms, const std::string& wait_after) {
    if (!eventually([&] { return address_wait() == wait_after; })) {
      ADD_FAILURE() << "the login was not checked";
      return std::nullopt;
    }
    advance(ms - 1);
    if (!c.quiet(100)) {
      ADD_FAILURE() << "answered before its " << ms << " ms";
      return std::nullopt;
    }
    advance(1 + tcp_server::timer_period_ms);
    return c.response(false, 5000);
  }
  std::unique_ptr<http_test_client> send_login(const std::string& room, const std::string& password,
                                               const char* source = nullptr) {
    auto c = std::make_unique<http_test_client>(host_->port(), tls_->client, source);
    EXPECT_TRUE(c->connected() && c->send(get("/room.shtml", basic(room, password))));
    return c;
  }

  manual_clock_guard clock_;
};

TEST_F(pls_web_server_throttle_test, failed_logins_slow_the_next_answers_and_each_refusal_names_the_wait) {
  struct row {
    const char* room;
    uint64_t waits_ms;  // this attempt's answer waits
    const char* retry;  // the Retry-After of its 401: the next attempt's wait
    const char* who;    // the page's account of it
  };
  // Three failures are answered at once (an unknown room counts like a wrong password), then the wait
  // doubles; the address failed for two rooms, so the wait is the address's.
  const row rows[] = {
      {"Lobby", 0, "", nullptr},
      {"Nowhere", 0, "", nullptr},
      {"Lobby", 0, "1", "This address waits 1 s for the answer to each login after its failed logins"},
      {"Lobby", 1000, "2", "This address waits 2 s"},
      {"Lobby", 2000, "4", "This address waits 4 s"},
  };
  for (const row& r : rows) {
    auto c = send_login(r.room, "guess");
    auto answer = r.waits_ms ? held_answer(*c, r.waits_ms, r.retry) : c->response(false, 5000);
    ASSERT_TRUE(answer) << r.retry;
    EXPECT_EQ(answer->status(), 401);
    EXPECT_EQ(answer->headers.get("Retry-After"), r.retry);
    if (r.who) {
      EXPECT_NE(answer->body.find(r.who), std::string::npos) << answer->body;
      EXPECT_NE(answer->body.find("up to 30 s; a right login ends it, and so do 15 quiet minutes"), std::string::npos);
    } else {
      EXPECT_EQ(answer->body.find(" waits "), std::string::npos) << answer->body;
    }
    // A held answer ends its connection.
    if (r.waits_ms) {
      EXPECT_EQ(answer->headers.get("Connection"), "close");
    }
  }
  // The browser's first request, without credentials, meets the same wait in its page.
  auto prompt = ask(get("/room.shtml", ""));
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->headers.get("Retry-After"), "4");
  EXPECT_NE(prompt->body.find("This address waits 4 s"), std::string::npos) << prompt->body;

  // The owner's right login waits the 4 s the last refusal named and gets in; the success clears the
  // count, so the next login is answered at once.
  auto owner = send_login("Lobby", test_room_password);
  auto in = held_answer(*owner, 4000, "");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status(), 200);
  in = send_login("Lobby", test_room_password)->response(false, 5000);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status(), 200);
}

TEST_F(pls_web_server_throttle_test, a_room_guessed_from_many_addresses_names_the_rooms_wait) {
  // Failures of the room from other addresses: this address has none, so the wait it meets is the room's.
  const char* others[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::set<uint32_t> trusted;
  for (const char* other : others) {
    in_addr a{};
    ::inet_pton(AF_INET, other, &a);
    trusted.insert(a.s_addr);
  }
  host_->control().set_trusted(trusted);
  // The answer of a login, the clock moved a second at a time until it comes (the room's wait holds the
  // fourth and fifth).
  auto answer_of = [&](const char* source) {
    auto c = send_login("Lobby", "guess", source);
    auto answer = c->response(false, 500);
    for (int i = 0; !answer && i < 20; ++i) {
      advance(tcp_server::timer_period_ms);
      answer = c->response(false, 200);
    }
    return answer;
  };
  for (const char* other : others) {
    auto answer = answer_of(other);
    ASSERT_TRUE(answer) << other;
    EXPECT_EQ(answer->status(), 401);
  }
  // The room's wait holds this answer too, and it names the 4 s of the next.
  auto answer = answer_of(nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 401);
  EXPECT_NE(
      answer->body.find("Logins to room Lobby wait 4 s for their answer after its failed logins from any address"),
      std::string::npos)
      << answer->body;
  EXPECT_EQ(answer->headers.get("Retry-After"), "4");
}

TEST_F(pls_web_server_test, offline_room_with_the_right_password_gets_the_notice_and_the_connection_closes) {
  auto c = client();
  ASSERT_TRUE(c->send(get("/room.shtml", basic("Closed", "pw"))));
  auto answer = c->response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
  EXPECT_EQ(answer->headers.get("Connection"), "close");
  EXPECT_NE(answer->body.find("Room Closed is offline. Please sign it on using Pelorin Server Console."),
            std::string::npos);
  EXPECT_TRUE(c->closed());
}

TEST_F(pls_web_server_test, context_references_are_held_per_connection_and_all_released) {
  for (int i = 0; i < 100; ++i) {
    auto c = client();
    ASSERT_TRUE(c->connected()) << i;
    if (i % 10 == 0) {
      ASSERT_TRUE(c->send(get("/room.shtml", basic("Lobby", test_room_password))));
      ASSERT_TRUE(c->response());
    }
  }
  EXPECT_TRUE(eventually([&] { return host_->server().held_contexts() == 0; }));
  EXPECT_TRUE(eventually([&] { return host_->control().context_references() == 0; }));
}

TEST_F(pls_web_server_test, posts_from_another_site_are_forbidden) {
  std::string form = "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=Add&Nick=mallory&Role=owner";
  auto post = [&](const std::string& extra) {
    return ask("POST /room.shtml HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n" +
               basic("Lobby", test_room_password) + extra + "Content-Length: " + std::to_string(form.size()) +
               "\r\n\r\n" + form);
  };
  std::string own = "https://127.0.0.1:" + std::to_string(host_->port());
  struct row {
    const char* name;
    std::string fields;
    int status;
  };
  const row rows[] = {
      {"other origin", "Origin: https://evil.example\r\n", 403},
      {"opaque origin", "Origin: null\r\n", 403},
      {"other port", "Origin: https://127.0.0.1:1\r\n", 403},
      {"plain scheme", "Origin: http://127.0.0.1:" + std::to_string(host_->port()) + "\r\n", 403},
      {"other referer", "Referer: https://evil.example/page\r\n", 403},
      {"own origin", "Origin: " + own + "\r\n", 303},
      {"own referer", "Referer: " + own + "/oplist.shtml?x=1\r\n", 303},
  };
  for (const row& r : rows) {
    auto answer = post(r.fields);
    ASSERT_TRUE(answer) << r.name;
    EXPECT_EQ(answer->status(), r.status) << r.name;
  }
  size_t adds = 0;
  for (const auto& call : host_->control().calls()) adds += call.operation == "add_oplist_entries";
  EXPECT_EQ(adds, 2u);
}

TEST_F(pls_web_server_test, paths_stay_inside_the_pages_folder) {
  ASSERT_EQ(::symlink(profile_.file("secret.txt").c_str(), profile_.file("pages/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(profile_.file("secret.txt").c_str(), profile_.file("pages/link.shtml").c_str()), 0);
  for (const char* path : {"/..%2f..%2fpl_server.conf", "/..%2fsecret.txt", "/a%5C..%5Csecret.txt", "/link.txt",
                           "/link.shtml", "/./room.shtml", "/room.shtml%00.txt"}) {
    auto answer = ask(get(path, basic("Lobby", test_room_password)));
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status(), 404) << path;
    EXPECT_EQ(answer->body.find("outside the pages"), std::string::npos) << path;
  }
}

TEST_F(pls_web_server_test, template_answers_carry_no_cache_fields_and_head_has_no_body) {
  auto head =
      ask("HEAD /room.shtml HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basic("Lobby", test_room_password) + "\r\n", true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status(), 200);
  EXPECT_EQ(head->headers.get("Content-Length"), "10");
  EXPECT_TRUE(head->body.empty());
  EXPECT_EQ(head->headers.get("Cache-Control"), "no-store, no-cache, must-revalidate");
  EXPECT_EQ(head->headers.get("Expires"), "Thu, 1 Jan 1970 00:00:00 GMT");
  auto empty = ask(get("/empty.shtml", basic("Lobby", test_room_password)));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status(), 200);
  EXPECT_EQ(empty->headers.get("Content-Length"), "0");
}

// Three connections that each pipeline 200,000 requests without credentials and read none of the
// answers: each is closed (at the latest once it has sent its bound after the server answered its last
// request and asked to close), the server reads no more of them than its bound lets in, never holds more
// than a bounded share of their requests and answers, and gives the memory back.
TEST_F(pls_web_server_test, pipelined_requests_that_read_nothing_are_closed_and_the_memory_returns) {
  constexpr long flood_peak_kb = 64 * 1024;
  constexpr long flood_after_kb = 20 * 1024;
  constexpr int floods = 3;
  constexpr int requests = 200000;
  write_text_file(profile_.file("pages/style.css"), "body { color: black; }\n");
  // A browser's request for a style sheet, about the size browsers send.
  const std::string request =
      "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: flood/1.0 (X11; Linux x86_64)\r\n"
      "Accept: text/css,*/*;q=0.1\r\n\r\n";
  constexpr int per_write = 256;
  std::string chunk;
  for (int i = 0; i < per_write; ++i) chunk += request;

  // What one connection's reads may take in: its answered requests, what waited for the work thread when
  // its close was asked, and at most its input bound after that (one read beyond it). Each flood is
  // several times more, so a server that read every request cannot pass.
  const uint64_t flood_bytes = uint64_t{requests} * request.size();
  const uint64_t bound_bytes = web_server::max_requests * request.size() +
                               2 * tcp_connection_proto::default_input_queue_limit + tcp_connection_proto::receive_size;
  ASSERT_GT(flood_bytes, 2 * bound_bytes);

  const uint64_t received_before = host_->server().bytes_received();
  const long start = resident_kb();
  resident_peak peak;
  std::vector<int> sent(floods, 0);
  std::vector<char> closed_by_server(floods, 0);
  std::vector<std::thread> clients;
  for (int k = 0; k < floods; ++k) {
    clients.emplace_back([&, k] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int small = 4096;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      timeval limit{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      sockaddr_in remote = loopback_address(host_->port());
      SSL* ssl = SSL_new(tls_->client);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 && SSL_set_fd(ssl, fd) == 1 &&
          SSL_connect(ssl) == 1) {
        while (sent[k] < requests && SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) > 0)
          sent[k] += per_write;
      }
      SSL_free(ssl);
      // Open until the server has closed its end (a reset, or its end of the stream), or for 30 s.
      pollfd p{fd, POLLRDHUP, 0};
      for (int i = 0; i < 300 && !closed_by_server[k]; ++i) closed_by_server[k] = ::poll(&p, 1, 100) == 1;
      ::close(fd);
    });
  }
  for (std::thread& t : clients) t.join();
  for (int k = 0; k < floods; ++k) EXPECT_TRUE(closed_by_server[k]) << k << " sent " << sent[k] << " requests";
  ASSERT_TRUE(wait_until([&] { return host_->server().connection_count() == 0; }));
  const uint64_t received = host_->server().bytes_received() - received_before;
  EXPECT_LT(received, floods * bound_bytes)
      << "the server read " << received << " bytes; each flood was " << flood_bytes;
  const long highest = peak.stop();
  EXPECT_LT(highest - start, flood_peak_kb) << start << " KB at the start, " << highest << " KB at the peak";
  long after = resident_kb();
  EXPECT_TRUE(wait_until([&] { return (after = resident_kb()) - start < flood_after_kb; }))
      << start << " KB at the start, " << after << " KB after the connections were closed";
  // The server still answers.
  auto answer = ask(get("/room.shtml", basic("Lobby", test_room_password)));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status(), 200);
}

// Connections of the Lobby that each ask for a long page three times and read nothing hold the whole
// answers budget, and more of their requests wait. Another room's pages are not of their crowd: they come
// at once, on a connection of its own, before and after it has proved its password. The clock stands still,
// so nobody is closed for stalling meanwhile.
TEST_F(pls_web_server_test, a_room_holding_the_budget_unread_delays_only_itself) {
  manual_clock_guard clock(1000000);
  // The bound stays passed by more than the kernel's buffers take of the answers: two and a half pages, of
  // which three connections hold one answer more.
  const std::string page(1000000, 'p');
  write_text_file(profile_.file("pages/long.html"), page);
  host_->server().set_answers_budget(page.size() * 5 / 2);
  const std::string lobby_ask = get("/long.html", basic("Lobby", test_room_password) + "Connection: keep-alive\r\n");
  struct deaf_client {
    int fd = -1;
    SSL* ssl = nullptr;
  };
  std::vector<deaf_client> deaf(3);
  for (deaf_client& c : deaf) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in remote = loopback_address(host_->port());
    c.ssl = SSL_new(tls_->client);
    ASSERT_EQ(::connect(c.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
    ASSERT_EQ(SSL_set_fd(c.ssl, c.fd), 1);
    ASSERT_EQ(SSL_connect(c.ssl), 1);
    for (int k = 0; k < 3; ++k) ASSERT_GT(SSL_write(c.ssl, lobby_ask.data(), static_cast<int>(lobby_ask.size())), 0);
  }
  ASSERT_TRUE(eventually([&] { return host_->server().requests_waiting() > 0; })) << "the Lobby's requests wait";

  auto other = client();
  ASSERT_TRUE(other->connected());
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(other->send(get("/long.html", basic("Other", other_password) + "Connection: keep-alive\r\n")));
    auto answer = other->response(false, 10000);
    ASSERT_TRUE(answer) << "page " << k;
    EXPECT_EQ(answer->status(), 200);
    EXPECT_TRUE(answer->body == page) << answer->body.size() << " bytes";
  }
  EXPECT_GT(host_->server().requests_waiting(), 0u) << "the Lobby still waits for its own answers";
  for (deaf_client& c : deaf) {
    SSL_free(c.ssl);
    ::close(c.fd);
  }
}

}  // namespace
}  // namespace pls
