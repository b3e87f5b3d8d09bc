/*
 * Checks the op list parser on good text, on empty text and on bad lines.
 */
#include "tools/central_standin/standin_oplist.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

TEST(standin_oplist, reads_role_and_nick_lines_skipping_blanks_and_comments) {
  standin_oplist list;
  std::string error;
  // One text covers CRLF and LF ends, an empty line, leading spaces, mixed letter case and a role
  // given as a number.
  ASSERT_TRUE(parse_standin_oplist("# the demo's operators\r\nOWNER carol\r\n\n  friend dave\n2 erin\nOpPlus frank\n",
                                   list, error))
      << error;
  EXPECT_EQ(list, (standin_oplist{{"carol", 4}, {"dave", 1}, {"erin", 2}, {"frank", 3}}));
}

TEST(standin_oplist, an_empty_file_is_an_empty_list) {
  // Starts with an entry to show that the parser clears what the caller passed in.
  standin_oplist list{{"left", 1}};
  std::string error;
  EXPECT_TRUE(parse_standin_oplist("", list, error));
  EXPECT_TRUE(list.empty());
}

TEST(standin_oplist, a_bad_line_is_named_and_nothing_is_kept) {
  struct row {
    const char* text;
    const char* line;
  } rows[] = {{"OWNER carol\nBOSS dave\n", "line 2: \"BOSS dave\""},
              {"OWNER\n", "line 1: \"OWNER\""},
              {"OWNER carol dave\n", "line 1:"},
              {"USER carol\n", "line 1:"},
              {"5 carol\n", "line 1:"}};
  for (const row& r : rows) {
    standin_oplist list;
    std::string error;
    EXPECT_FALSE(parse_standin_oplist(r.text, list, error)) << r.text;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(r.line, 0), 0u) << error;
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
}  // namespace pls
