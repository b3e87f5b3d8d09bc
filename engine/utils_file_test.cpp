/*
 * Checks the file, path and system text helpers against the real system: files are written to a
 * temporary folder, read back and compared. The fixture supplies that folder to the read_file
 * tests that need one; the remaining tests work without it. Outputs are often filled with "stale"
 * first, so that a helper which leaves old content behind is noticed.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/utils.h"
#include "platform/testutil.h"

namespace pls {

namespace {

struct temp_dir_test : ::testing::Test {
  // Has to be declared before dir, whose initialiser reads it: members are initialised in
  // declaration order.
  temp_folder folder;
  // Without the trailing "/", so tests write dir + "/name".
  std::string dir = folder.path().substr(0, folder.path().size() - 1);
  // Written in binary so that CR LF reaches the disk unchanged. The stream is a temporary, closed
  // at the end of its statement, so the content is complete before the path is returned.
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(temp_dir_test, read_file_modes) {
  std::string path = write("a.txt", "one\r\ntwo\nthree\r");
  std::string out = "stale";
  EXPECT_EQ(read_file(path, out, "rb"), 15);
  EXPECT_EQ(out, "one\r\ntwo\nthree\r");
  EXPECT_EQ(read_file(path, out, "r"), 14) << "text mode reads CR LF as one byte";
  // Only a CR directly followed by LF is dropped; the lone CR at the end stays.
  EXPECT_EQ(out, "one\ntwo\nthree\r");
}

TEST_F(temp_dir_test, read_file_empty_missing_and_folder) {
  std::string out = "stale";
  EXPECT_EQ(read_file(write("empty", ""), out, "rb"), 0);
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_EQ(read_file(dir + "/missing", out, "rb"), -1);
  EXPECT_EQ(out, "");
  // Opening a folder for reading can succeed, so it takes the check of the file type to get -1
  // here.
  EXPECT_EQ(read_file(dir, out, "r"), -1);
}

TEST(read_file, read_error_is_a_failure_not_an_empty_file) {
  // Opens as a regular file, but reading at offset 0 fails (nothing is mapped there).
  std::string out = "stale";
  // A failed fread ends the read loop just as the end of the file does; only the ferror check
  // tells them apart.
  EXPECT_EQ(read_file("/proc/self/mem", out, "rb"), -1);
  EXPECT_TRUE(out.empty());
}

TEST_F(temp_dir_test, read_file_keeps_binary_bytes_of_a_large_file) {
  std::string big;
  // The size is above the 65536-byte chunk, so the loop needs four reads. As 7 is odd, i * 7
  // passes through every byte value, NUL, CR and LF included.
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i * 7));
  std::string out;
  EXPECT_EQ(read_file(write("big.bin", big), out, "rb"), 200000);
  EXPECT_EQ(out, big);
}

TEST(file_extension, cases) {
  struct row {
    const char* path;
    const char* ext;
  };
  // The extension starts after the first dot of the last path part, hence "tar.gz". Only "/"
  // separates parts here, so "c:\a.b\c" is one name with the extension "b\c".
  const row rows[] = {{"index.html", "html"},
                      {"/www/a.b/page", ""},
                      {"dir/archive.tar.gz", "tar.gz"},
                      {"noext", ""},
                      {"/x.y/z.png", "png"},
                      {"c:\\a.b\\c", "b\\c"},
                      {"trailing.", ""},
                      {"", ""}};
  for (const row& r : rows) EXPECT_EQ(file_extension(r.path), r.ext) << r.path;
}

TEST(resolve_file_path, cases) {
  struct row {
    const char* name;
    const char* override_path;
    std::string location;
    std::string folder;
    std::string path;
  };
  // An override without a folder takes the folder of the default location, but its path is not
  // joined to it: "my.conf" stays "my.conf".
  const row rows[] = {
      {"no override", nullptr, "/home/u/.local/share/Pelorin Server/", "/home/u/.local/share/Pelorin Server/",
       "/home/u/.local/share/Pelorin Server/pl_server.conf"},
      {"override with folder", "/etc/pls/my.conf", "/var/x/", "/etc/pls/", "/etc/pls/my.conf"},
      {"override without folder", "my.conf", "/var/x/", "/var/x/", "my.conf"},
      {"separator at start does not count", "/my.conf", "/var/x/", "/var/x/", "/my.conf"},
      {"backslashes", "conf\\sub\\my.conf", "/var/x/", "conf/sub/", "conf/sub/my.conf"},
      {"nothing has a folder", nullptr, "plain", "", "pl_server.conf"},
  };
  for (const row& r : rows) {
    std::string folder = "stale", path = "stale";
    resolve_file_path(r.override_path, r.location, "pl_server.conf", folder, path);
    EXPECT_EQ(folder, r.folder) << r.name;
    EXPECT_EQ(path, r.path) << r.name;
  }
}

TEST(ip_to_text, dotted_from_network_order) {
  EXPECT_EQ(ip_to_text(htonl(0x7F000001)), "127.0.0.1");
  EXPECT_EQ(ip_to_text(htonl(0xC0A80AFF)), "192.168.10.255");
  EXPECT_EQ(ip_to_text(0), "0.0.0.0");
}

TEST(os_version_text, one_line_with_build) {
  std::string text;
  ASSERT_TRUE(os_version_text(text));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("(Build "), std::string::npos);
}

}  // namespace

}  // namespace pls
