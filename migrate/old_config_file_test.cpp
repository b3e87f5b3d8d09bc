/*
 * Checks the older settings reader at three levels: unescaping single values, parsing text in
 * memory, and typed reads through real files in the test's temporary folder.
 */
#include "migrate/old_config_file.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

// C++ doubles each backslash again: the literal "a\\\\b" is the four characters a\\b, which
// unescape to a\b.
TEST(old_config_file, unescape_cases) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"}, {"a\\\\b", "a\\b"},     {"a\\nb", "a\nb"}, {"a\\rb", "a\rb"},
      {"x\\#y", "x=y"},   {"keep\\q", "keep\\q"}, {"end\\", "end"},  {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, unescape_old_value(c.in)) << c.in;
}

TEST(old_config_file, parse_rules) {
  config_values v;
  // The lines mix CRLF, LF and a lone CR as endings. The "long" line has 5 + 8100 = 8105
  // characters, over the limit of 8096, so it is dropped whole.
  old_config_file::parse(
      "  room0 = Lobby  \r\n"
      "#room1=hidden\n"
      "a=b=c\n"
      "noequals\n"
      "\n"
      "empty=\n"
      "motd=line\\none\\#two\r" +
          std::string("long=") + std::string(8100, 'x') + "\n" + "ROOM0=Second\n",
      v);
  EXPECT_EQ("Second", v["room0"]);  // keys without case, the last line wins
  EXPECT_EQ(0u, v.count("#room1"));
  EXPECT_EQ(0u, v.count("a"));
  EXPECT_EQ(0u, v.count("noequals"));
  EXPECT_EQ(1u, v.count("empty"));
  EXPECT_EQ("line\none=two", v["motd"]);
  EXPECT_EQ(0u, v.count("long"));
}

TEST(old_config_file, typed_reads_and_fallbacks) {
  config_values v;
  old_config_file::parse("", v);
  struct {
    const char* value;
    bool fallback;
    bool expected;
  } bools[] = {{"ON", false, true}, {"off", true, false},  {"Off", true, false},
               {"yes", true, true}, {"onn", false, false}, {"", true, true}};
  // Each round overwrites the same file and closes it before the reader opens it, so the bytes are
  // flushed. The key is written as "k" and read as "K" to cover case-blind lookup; "onn" passes
  // the length check but matches neither word.
  for (const auto& c : bools) {
    std::string path = ::testing::TempDir() + "old_bool.conf";
    FILE* f = fopen(path.c_str(), "wb");
    fprintf(f, "k=%s\n", c.value);
    fclose(f);
    old_config_file file(path);
    EXPECT_EQ(c.expected, file.get_bool("K", c.fallback)) << c.value;
  }
  std::string path = ::testing::TempDir() + "old_int.conf";
  FILE* f = fopen(path.c_str(), "wb");
  fprintf(f, "ten=1234567890\neleven=12345678901\nneg=-5\nword=abc\n");
  fclose(f);
  old_config_file file(path);
  // Ten characters are still converted, eleven give the fallback 7; "abc" is present, so it gives
  // 0 instead of 7.
  EXPECT_EQ(1234567890, file.get_int("ten", 7));
  EXPECT_EQ(7, file.get_int("eleven", 7));
  EXPECT_EQ(-5, file.get_int("neg", 7));
  EXPECT_EQ(0, file.get_int("word", 7));
  EXPECT_EQ(7, file.get_int("absent", 7));
  EXPECT_EQ("", file.get_value("absent"));
  old_config_file missing(::testing::TempDir() + "does-not-exist.conf");
  EXPECT_EQ(3, missing.get_int("x", 3));
}

}  // namespace

}  // namespace pls
