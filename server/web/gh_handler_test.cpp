/*
 * Sends requests one at a time through a gh_handler that serves a real temporary folder, and
 * checks its answers for paths, redirects, the size limit, children, HEAD and caching. The fixture
 * builds the folder tree and the handler before each test; ask() parses a raw request head, hands
 * it to the handler and leaves the outcome in the fixture's own fields. Each call overwrites the
 * outcome of the one before, so a test that compares two answers has to copy the first.
 */
#include "server/web/gh_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/testutil.h"
#include "server/web/http_message.h"
#include "server/web/web_server.h"

namespace pls {
namespace {

// A child that takes every request for "/taken.css" and declines the rest.
class css_child : public resource_handler {
 public:
  bool handle(http_request& request, http_response& response, uint64_t) override {
    // Counted before the path check, so declined requests count too: the count tells whether the
    // handler asked the child at all.
    ++offered;
    if (request.get_url().path() != "/taken.css") return false;
    response.set_status(200, "Ok", 1, 1);
    response.body = "from child";
    return true;
  }
  int32_t kind() const override { return HANDLER_SSI; }
  int offered = 0;
};

class gh_handler_test : public testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(dir.file("root").c_str(), 0700);
    ::mkdir(dir.file("root/dir").c_str(), 0700);
    ::mkdir(dir.file("root/bare").c_str(), 0700);
    write_text_file(dir.file("root/dir/index.html"), "index");
    write_text_file(dir.file("root/file.txt"), "text");
    write_text_file(dir.file("root/pic.png"), "png");
    write_text_file(dir.file("root/a.min.js"), "js");
    write_text_file(dir.file("root/style.css"), "css");
    write_text_file(dir.file("root/taken.css"), "css file");
    // Exactly 2097152 bytes, the last size that is served; over.txt, one byte longer, has to give
    // 413.
    write_text_file(dir.file("root/limit.txt"), std::string(gh_handler::max_file_size, 'x'));
    write_text_file(dir.file("root/over.txt"), std::string(gh_handler::max_file_size + 1, 'x'));
    // Lies beside the root, not in it; link.txt inside the root points here, so following the link
    // would leave the root.
    write_text_file(dir.file("secret.txt"), "secret");
    ::symlink(dir.file("secret.txt").c_str(), dir.file("root/link.txt").c_str());
    handler = std::make_unique<gh_handler>(dir.file("root"), gh_handler::default_cache_capacity);
    for (const auto& [extension, type] : web_mime_types()) handler->add_mime_type(extension, type);
    auto c = std::make_unique<css_child>();
    child = c.get();
    handler->children().add_child(std::move(c));
  }

  http_response& ask(const std::string& method, const std::string& target) {
    request = http_request(false);
    EXPECT_EQ(request.split_message(method + " " + target + " HTTP/1.1\r\nHost: h\r\n\r\n"), http_message::split_ok);
    response.clear();
    handled = handler->handle(request, response, 1);
    return response;
  }

  temp_folder dir;
  std::unique_ptr<gh_handler> handler;
  css_child* child = nullptr;
  http_request request{false};
  http_response response;
  bool handled = false;
};

TEST_F(gh_handler_test, answers_by_path) {
  struct row {
    const char* target;
    int status;
    const char* type;
    const char* body;
  };
  // "/dir/../file.txt" and "/./file.txt" lead to a file that exists, so their 404 is due to the
  // dot segments alone; %00 and %5C are an encoded NUL and backslash. The body is null where the
  // status is not 200, as it is not read there.
  const row rows[] = {
      {"/dir/", 200, "text/html", "index"},   {"/bare/", 404, "", nullptr},
      {"/file.txt/", 404, "", nullptr},       {"/missing.txt", 404, "", nullptr},
      {"/pic.png", 200, "image/png", "png"},  {"/a.min.js", 404, "", nullptr},
      {"/over.txt", 413, "", nullptr},        {"/link.txt", 404, "", nullptr},
      {"/dir/../file.txt", 404, "", nullptr}, {"/./file.txt", 404, "", nullptr},
      {"/file.txt%00", 404, "", nullptr},     {"/dir%5Cindex.html", 404, "", nullptr},
  };
  for (const row& r : rows) {
    ask("GET", r.target);
    // Errors count as handled as well: a 404 or 413 is the handler's own answer, not a request
    // left to others.
    EXPECT_TRUE(handled) << r.target;
    EXPECT_EQ(response.status(), r.status) << r.target;
    if (r.status == 200) {
      EXPECT_EQ(response.headers.get("Content-Type"), r.type) << r.target;
      EXPECT_EQ(response.body, r.body) << r.target;
    }
    EXPECT_EQ(response.body.find("secret"), std::string::npos) << r.target;
  }
}

TEST_F(gh_handler_test, directory_without_slash_is_redirected_relatively_with_its_query) {
  ask("GET", "/dir?x=1");
  EXPECT_EQ(response.status(), 301);
  EXPECT_EQ(response.headers.get("Location"), "/dir/?x=1");
}

TEST_F(gh_handler_test, largest_file_is_served_whole) {
  ask("GET", "/limit.txt");
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.body.size(), gh_handler::max_file_size);
  EXPECT_EQ(response.headers.get("Content-Length"), std::to_string(gh_handler::max_file_size));
}

TEST_F(gh_handler_test, requests_with_a_query_go_to_the_children_first) {
  ask("GET", "/taken.css?v=1");
  EXPECT_EQ(response.body, "from child");
  ask("GET", "/style.css?v=1");
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.body, "css");
  EXPECT_EQ(response.headers.get("Content-Type"), "text/css");
  // Without a query, a .css file with a known content type is not offered to the children, so the
  // count must not move.
  int offered = child->offered;
  ask("GET", "/style.css");
  EXPECT_EQ(child->offered, offered);
}

TEST_F(gh_handler_test, head_has_the_fields_of_get_without_the_body) {
  // A copy, not a reference: the HEAD request below clears the object that ask() returned.
  http_response get = ask("GET", "/file.txt");
  ask("HEAD", "/file.txt");
  EXPECT_TRUE(response.body.empty());
  for (const char* field : {"Content-Length", "Content-Type", "Last-Modified", "Accept-Ranges"}) {
    EXPECT_EQ(response.headers.get(field), get.headers.get(field)) << field;
  }
  EXPECT_EQ(response.headers.get("Content-Length"), "4");
}

TEST_F(gh_handler_test, unchanged_files_come_from_memory_and_changed_ones_from_disk) {
  ask("GET", "/file.txt");
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("root/file.txt").c_str(), &before), 0);
  // Same size and time: still the same file to the cache, so the old bytes prove no read happened.
  write_text_file(dir.file("root/file.txt"), "TEXT");
  // utimensat takes the access time first, then the modification time; without this step the
  // rewrite would leave a new time on the file.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("root/file.txt").c_str(), times, 0), 0);
  EXPECT_EQ(ask("GET", "/file.txt").body, "text");
  // 11 bytes against 4: the size alone gives the change away, even if the file's time has not
  // moved on.
  write_text_file(dir.file("root/file.txt"), "longer text");
  EXPECT_EQ(ask("GET", "/file.txt").body, "longer text");
}

TEST_F(gh_handler_test, other_methods_are_declined) {
  ask("POST", "/file.txt");
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace pls
