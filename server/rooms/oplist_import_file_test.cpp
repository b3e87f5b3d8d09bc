#include "server/rooms/oplist_import_file.h"

#include <gtest/gtest.h>

#include <string>

namespace pls {

namespace {

TEST(oplist_import_parse, line_rules) {
  import_oplist_map m = parse_oplist_import_text(
      "  owner alice  \r\n"
      "Operator Bob # comment\n"
      "REVISION 7\n"
      "HASH 1234\n"
      "# only a comment\n"
      "friend\n"
      "OPPLUS  spaced\n"        // two separators: empty name, skipped
      "owner #commented-out\n"  // empty name after the comment goes
      "FRIEND alice\n"          // the first line for a name wins
      "friend ALICE2 extra fields\n"
      "stranger carol\n"
      "OWNER " +
      std::string(39, 'n') + "\n" + "OWNER " + std::string(40, 'x') + "\n");
  import_oplist_map expected = {{"ALICE", 4}, {"BOB", 2}, {"ALICE2", 1}, {std::string(39, 'N'), 4}};
  EXPECT_EQ(expected, m);
}

TEST(oplist_import_parse, long_line_is_read_in_pieces) {
  std::string text = "OWNER first" + std::string(1022 - 11, ' ') + "OWNER second\n";
  import_oplist_map m = parse_oplist_import_text(text);
  EXPECT_EQ(1u, m.count("FIRST"));
  EXPECT_EQ(1u, m.count("SECOND"));
}

}  // namespace

}  // namespace pls
