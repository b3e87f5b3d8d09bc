/*
 * Checks that the base store's plain layout survives the trip from value to file and back. The
 * tests put text in a temporary folder, build a store over it with the reading constructor and
 * compare the pairs, or let a store write and compare the file. The last test calls the unescaping
 * alone, then pairs it with the escaping.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/config_file.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {

namespace {

std::string read_all(const std::string& path) {
  std::string out;
  EXPECT_GE(read_file(path, out, "rb"), 0) << path;
  return out;
}

class config_file_plain : public testing::Test {
 protected:
  std::string file() const { return dir.path() + "plain.conf"; }
  void write(const std::string& text) { ASSERT_TRUE(write_file_atomic(file(), text, 0600)); }
  temp_folder dir;
};

TEST_F(config_file_plain, reading_constructor_takes_the_settings_lines_only) {
  // The limit counts the whole line, key and "=" included: "long=" plus max_plain_line characters
  // is 5 over and is skipped, "fits=" plus max_plain_line - 5 is exactly at it and is kept. A lone
  // CR ends the "equation" line, and "last=1" needs no line end.
  write(
      "# comment\r\n"
      "\r\n"
      "  spaced=value  \r\n"
      "topic=a\\#b\\\\c\\nd\n"
      "no separator\n"
      "=no key\n"
      "equation=a=b\r"
      "empty=\n"
      "long=" +
      std::string(config_file::max_plain_line, 'x') + "\n" +
      "fits=" + std::string(config_file::max_plain_line - 5, 'y') + "\n" + "last=1");
  config_file c(file(), true);
  config_values v;
  c.export_values(v);
  config_values expected = {{"spaced", "value"},
                            {"topic", "a#b\\c\nd"},
                            {"equation", "a=b"},
                            {"empty", ""},
                            {"fits", std::string(config_file::max_plain_line - 5, 'y')},
                            {"last", "1"}};
  EXPECT_EQ(v, expected);
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(c.path(), file());
}

TEST_F(config_file_plain, what_the_base_store_writes_reads_back) {
  const std::string values[] = {"plain", "a#b", "back\\slash", "line\nfeed\rreturn", "x=y", "end\\", "#start"};
  {
    config_file c(file(), true);
    // Saving is manual here, so the pairs wait in memory until save() writes them together.
    for (size_t i = 0; i < std::size(values); ++i) c.set_value("k" + std::to_string(i), values[i]);
    c.save();
  }
  config_file again(file(), true);
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(again.get_value("k" + std::to_string(i)), values[i]) << values[i];
}

TEST_F(config_file_plain, missing_file_gives_an_empty_clean_store_that_saves_to_its_path) {
  config_file c(file(), false);
  EXPECT_FALSE(c.has_value("x"));
  EXPECT_FALSE(c.dirty());
  // With manual_save false the set itself writes the file, so no save() follows.
  c.set_value("x", "1");
  EXPECT_EQ(read_all(file()), "x=1\n");
}

TEST_F(config_file_plain, set_range_writes_the_text_get_range_reads) {
  config_file c(file(), false);
  ASSERT_TRUE(c.set_range("udp_port_range", 5000, 15000));
  EXPECT_EQ(c.get_value("udp_port_range"), "5000-15000");
  // The fallback 1 and 2 differs from the stored range, so a failed parse would show.
  EXPECT_EQ(c.get_range("udp_port_range", 1, 2), std::make_pair(5000, 15000));
  EXPECT_EQ(read_all(file()), "udp_port_range=5000-15000\n");  // saved at once
  // The blank makes the key invalid: set_value refuses it and set_range passes that on.
  EXPECT_FALSE(c.set_range("bad key", 1, 2));
  // No sign in the range form: it would not read back.
  EXPECT_FALSE(c.set_range("udp_port_range", -5, 10));

  config_file manual(dir.path() + "manual.conf", true);
  manual.set_range("r", 1, 2);
  EXPECT_TRUE(manual.dirty());
}

TEST(unescape_plain_value, cases) {
  struct row {
    const char* name;
    std::string text;
    std::string value;
  };
  const row rows[] = {
      {"backslash", "a\\\\b", "a\\b"},
      {"line feed and return", "\\n\\r", "\n\r"},
      {"hash", "\\#", "#"},
      {"other character keeps its backslash", "\\t\\x", "\\t\\x"},
      {"single backslash at the end dropped", "end\\", "end"},
      {"escaped backslash at the end kept", "end\\\\", "end\\"},
      {"empty", "", ""},
  };
  for (const row& r : rows) EXPECT_EQ(unescape_plain_value(r.text), r.value) << r.name;
  // The second value is two backslashes and an "n". Escaped it has four backslashes, which must
  // read back as two pairs and not as a line feed.
  for (const std::string& v : {std::string("#\\\r\n=x"), std::string("\\\\n")})
    EXPECT_EQ(unescape_plain_value(escape_plain_value(v)), v);
}

}  // namespace

}  // namespace pls
