/*
 * Sends raw request text through a root handler and checks the status, fields and body that come
 * out. A stub child reports what reached it, so the tests can tell an answer of the root from one
 * of a child and can see the decoded body and fields. The later tests cover the order of children
 * in a node and the basic authentication that runs before any child.
 */
#include "server/web/root_handler.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/web/http_message.h"

namespace pls {

namespace {

// A child that answers 200 with a description of what reached it, or declines.
class test_handler : public resource_handler {
 public:
  test_handler(int32_t kind, bool accept) : kind_(kind), accept_(accept) {}
  // Calls are counted before the decision, so a declined request counts too. The body lists each
  // field with its name, and an absent field shows as an empty value.
  bool handle(http_request& request, http_response& response, uint64_t) override {
    ++calls;
    if (!accept_) return false;
    response.clear();
    response.set_status(200, "OK", 1, 1);
    response.body = "body=" + request.body + ";length=" + request.headers.get("Content-Length") +
                    ";type=" + request.headers.get("Content-Type") + ";other=" + request.headers.get("X-Other") +
                    ";expires=" + request.headers.get("Expires") + ";te=" + request.headers.get("Transfer-Encoding");
    return true;
  }
  int32_t kind() const override { return kind_; }
  int calls = 0;

 private:
  int32_t kind_;
  bool accept_;
};

// Status and body are copied out of the response for shorter checks; the response stays for its
// header fields.
struct answer {
  int32_t status;
  std::string body;
  http_response response;
};

// Parses and handles one request. The root must return true even when it refuses, so that is
// checked here for every test.
answer run(root_handler& root, const std::string& raw) {
  http_request request(true);
  answer a;
  EXPECT_EQ(request.split_message(raw), 0) << raw;
  EXPECT_TRUE(root.handle(request, a.response, 1));
  a.status = a.response.status();
  a.body = a.response.body;
  return a;
}

// Builds a POST without a Content-Length. Lines given in `extra` must bring their own CRLF, since
// the blank line that ends the head follows them directly.
std::string chunked_post(const std::string& encoding, const std::string& body, const std::string& extra = "") {
  return "POST /f HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: " + encoding + "\r\n" + extra + "\r\n" + body;
}

// The only child accepts everything with 200, so any other status comes from the root's own
// checks. "gzip, chunked" gives 501 although its chunks are valid: chunked is undone first, and
// then gzip has no decoder. "3;" fails as a size line, and the body without a zero chunk fails
// because no further line is found after "abc".
TEST(root_handler, request_checks_before_the_children) {
  struct {
    const char* name;
    std::string raw;
    int32_t status;
    const char* connection;
  } cases[] = {
      {"http_1_0_without_host", "GET /x HTTP/1.0\r\n\r\n", 200, ""},
      {"http_1_1_without_host", "GET /x HTTP/1.1\r\n\r\n", 400, "close"},
      {"http_1_1_with_bad_host_port", "GET /x HTTP/1.1\r\nHost: h:0\r\n\r\n", 400, "close"},
      {"absolute_target_needs_no_host_field", "GET https://h/x HTTP/1.1\r\n\r\n", 200, ""},
      {"dot_segment", "GET /a/../b HTTP/1.1\r\nHost: h\r\n\r\n", 404, "close"},
      {"encoded_dot_segment", "GET /a/%2e%2e/b HTTP/1.1\r\nHost: h\r\n\r\n", 404, "close"},
      {"chunked", chunked_post("chunked", "3\r\nabc\r\n0\r\n\r\n"), 200, ""},
      {"chunked_upper_case", chunked_post("CHUNKED", "3\r\nabc\r\n0\r\n\r\n"), 200, ""},
      {"identity_then_chunked", chunked_post("identity, chunked", "3\r\nabc\r\n0\r\n\r\n"), 200, ""},
      {"gzip", chunked_post("gzip", "0\r\n\r\n"), 501, "close"},
      {"gzip_then_chunked", chunked_post("gzip, chunked", "0\r\n\r\n"), 501, "close"},
      {"bad_size_line", chunked_post("chunked", "3;\r\nabc\r\n0\r\n\r\n"), 400, "close"},
      {"chunk_shorter_than_its_size", chunked_post("chunked", "9\r\nabc\r\n0\r\n\r\n"), 400, "close"},
      {"missing_zero_chunk", chunked_post("chunked", "3\r\nabc\r\n"), 400, "close"},
      {"bad_trailer", chunked_post("chunked", "0\r\nno colon\r\n\r\n"), 400, "close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps one request from affecting the next.
    root_handler root;
    root.children().add_child(std::make_unique<test_handler>(HANDLER_GH, true));
    answer a = run(root, c.raw);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.response.headers.get("Connection"), c.connection);
    // The field is expected on refusals as well as on the child's answers.
    EXPECT_EQ(a.response.headers.get("Server"), "DTNET Web-server 1.0");
  }
}

// A root whose children all decline also answers 501, so only the text shows that the coding was
// the cause.
TEST(root_handler, unknown_coding_names_the_reason) {
  root_handler root;
  answer a = run(root, chunked_post("gzip", "0\r\n\r\n"));
  EXPECT_NE(a.body.find("Transfer-Encoding applied to the message is unknown."), std::string::npos);
}

TEST(root_handler, chunked_body_is_joined_and_permitted_trailer_fields_copied) {
  root_handler root;
  root.children().add_child(std::make_unique<test_handler>(HANDLER_GH, true));
  answer a = run(root, chunked_post("chunked",
                                    "5;name=x;other=y\r\nhello\r\n6\r\n world\r\n0\r\n"
                                    "Content-Type: text/plain\r\nX-Other: no\r\n\r\n"));
  // The chunks of 5 and 6 bytes give the length 11, and the extensions after the first size are
  // dropped. X-Other is not a permitted trailer field, so it stays empty, and Transfer-Encoding is
  // gone after decoding.
  EXPECT_EQ(a.body, "body=hello world;length=11;type=text/plain;other=;expires=;te=");

  // With a "Trailer" field only the permitted names it lists are taken.
  a = run(root, chunked_post("chunked", "1\r\nz\r\n0\r\nContent-Type: a\r\nExpires: e\r\n\r\n",
                             "Trailer: Expires, X-Other\r\n"));
  // Content-Type would be permitted by default but is not listed, and X-Other is listed but not
  // permitted, which leaves Expires alone.
  EXPECT_EQ(a.body, "body=z;length=1;type=;other=;expires=e;te=");
}

// Covers what happens when no child answers: 501 for GET and HEAD, 303 for POST, which the
// childless post_handler answers itself.
TEST(root_handler, unanswered_requests) {
  root_handler root;
  auto declining = std::make_unique<test_handler>(HANDLER_GH, false);
  // The tree owns the handler from the next line on; the raw pointer stays valid as long as the
  // root keeps that child.
  test_handler* declining_ptr = declining.get();
  root.children().add_child(std::move(declining));
  root.children().add_child(std::make_unique<post_handler>());

  answer get = run(root, "GET /page HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(get.status, 501);
  EXPECT_NE(get.body.find("All server handlers refused to process request."), std::string::npos);
  // Checked before the next requests, which are offered to this handler first as well and would
  // raise the count.
  EXPECT_EQ(declining_ptr->calls, 1);

  // A POST that no administration handler takes goes back to its own page, by a relative location.
  answer post = run(root, "POST /page.shtml?a=1&b=x%20y HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(post.status, 303);
  // The query is written anew, so "%20" comes back as "+", and the host of the request does not
  // appear.
  EXPECT_EQ(post.response.headers.get("Location"), "/page.shtml?a=1&b=x+y");

  answer head = run(root, "HEAD /page HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(head.status, 501);
  // A HEAD refusal must carry no body, although the same refusal of a GET has one.
  EXPECT_EQ(head.body, "");
}

// The GET ends in 501 because post_handler declines it before asking its children, so the form
// handler's count stays at 1.
TEST(root_handler, post_dispatcher_offers_posts_to_its_children_only) {
  root_handler root;
  auto post = std::make_unique<post_handler>();
  auto form = std::make_unique<test_handler>(HANDLER_OPLIST, true);
  test_handler* form_ptr = form.get();
  post->children().add_child(std::move(form));
  root.children().add_child(std::move(post));
  EXPECT_EQ(run(root, "POST /f HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab").body,
            "body=ab;length=2;type=;other=;expires=;te=");
  EXPECT_EQ(run(root, "GET /f HTTP/1.1\r\nHost: h\r\n\r\n").status, 501);
  EXPECT_EQ(form_ptr->calls, 1);
}

// The list goes from GH, POST to POST, GH: the first GH child is destroyed, POST moves up to index
// 0 and the replacement lands at 1. Index 2 is then just past the end and gives null.
TEST(handlers_tree_node, a_second_child_of_a_kind_replaces_the_first_at_the_end) {
  handlers_tree_node node;
  node.add_child(std::make_unique<test_handler>(HANDLER_GH, true));
  node.add_child(std::make_unique<test_handler>(HANDLER_POST, true));
  auto replacement = std::make_unique<test_handler>(HANDLER_GH, false);
  resource_handler* replacement_ptr = replacement.get();
  node.add_child(std::move(replacement));
  ASSERT_EQ(node.child_count(), 2u);
  EXPECT_EQ(node.index_of(HANDLER_POST), 0);
  EXPECT_EQ(node.index_of(HANDLER_GH), 1);
  EXPECT_EQ(node.child(1), replacement_ptr);
  EXPECT_EQ(node.child(2), nullptr);
  EXPECT_EQ(node.index_of(HANDLER_SSI), -1);
  node.clear();
  EXPECT_EQ(node.child_count(), 0u);
}

// The scheme is passed with its separator, so a test can vary or omit it; only the credentials are
// encoded.
std::string authorization(const std::string& scheme, const std::string& credentials) {
  return "GET /x HTTP/1.1\r\nHost: h\r\nAuthorization: " + scheme + base64_encode(credentials) + "\r\n\r\n";
}

// The scheme's case does not matter and a tab or bar may separate it from the code, but user and
// password must match exactly, case included. Each wrong form has to give 401 rather than reach
// the child, which would answer 200.
TEST(basic_authentication, credentials_checked_exactly) {
  struct {
    const char* name;
    std::string raw;
    int32_t status;
  } cases[] = {
      {"right", authorization("Basic ", "u:p w"), 200},
      {"capital_scheme", authorization("BASIC ", "u:p w"), 200},
      {"tab_and_bar_separators", authorization("basic\t|", "u:p w"), 200},
      {"no_separator", authorization("Basic", "u:p w"), 401},
      {"wrong_password", authorization("Basic ", "u:p W"), 401},
      {"password_prefix", authorization("Basic ", "u:p"), 401},
      {"user_case_differs", authorization("Basic ", "U:p w"), 401},
      {"no_colon", authorization("Basic ", "u"), 401},
      {"other_scheme", authorization("Digest ", "u:p w"), 401},
      {"junk_after_code", "GET /x HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dTpwIHc= x\r\n\r\n", 401},
      {"missing", "GET /x HTTP/1.1\r\nHost: h\r\n\r\n", 401},
  };
  // Every case runs with the password stored as plain text and as a hash, and both must give the
  // same result.
  for (bool hashed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hashed ? " against a hash" : ""));
      root_handler root;
      root.set_authentication(std::make_unique<basic_authentication>("u", hashed ? password_hash("p w", 1000) : "p w"));
      root.children().add_child(std::make_unique<test_handler>(HANDLER_GH, true));
      answer a = run(root, c.raw);
      EXPECT_EQ(a.status, c.status);
      if (c.status == 401) {
        // The browser needs this challenge to ask for a user and password.
        EXPECT_EQ(a.response.headers.get("WWW-Authenticate"), "Basic realm=\"PLS Web-server\"");
      }
    }
  }
}

// The credentials sent match the configured ones exactly, yet the answer is 403 and not 200.
TEST(basic_authentication, empty_password_lets_nobody_in) {
  root_handler root;
  root.set_authentication(std::make_unique<basic_authentication>("u", ""));
  root.children().add_child(std::make_unique<test_handler>(HANDLER_GH, true));
  EXPECT_EQ(run(root, authorization("Basic ", "u:")).status, 403);
}

}  // namespace

}  // namespace pls
