/*
 * Runs the graph parser and the floor, tree, table and name checks on small hand-written graphs,
 * often comparing whole finding strings. The include tests share a fixture that writes a few files
 * into a temporary folder and has no findings as it stands; a test then adds or overwrites files
 * to bring in a wrong include. The nesting test gives graphs but no files, so its findings come
 * from floors and folder paths alone.
 */
#include "tools/floors/floors.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testutil.h"

namespace pls::floors {
namespace {

// Joins root and path without a separator, so root must end with one. The parent folders are made
// first because a stream does not create them, and the temporary stream closes the file before the
// function returns.
void write(const std::string& root, const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
  std::ofstream(root + path) << text;
}

// A graph that does not parse is recorded as a failure but still gives an empty list, so the
// calling test goes on without reading an empty optional.
std::vector<library> graph(const std::string& text) {
  auto libs = parse_graph(text);
  EXPECT_TRUE(libs.has_value());
  return libs.value_or(std::vector<library>{});
}

TEST(floors, floor_is_the_longest_chain_below) {
  // The second word is the folder, so os is not a dep of base. For top the chain through mid is 2
  // long and the one straight to base 1; the longer one counts.
  auto floors = compute_floors(graph("base os\nmid mid base\ntop top mid base\nside side base\n"));
  ASSERT_TRUE(floors);
  EXPECT_EQ((*floors)["base"], 0);
  EXPECT_EQ((*floors)["mid"], 1);
  EXPECT_EQ((*floors)["top"], 2);
  EXPECT_EQ((*floors)["side"], 1);
}

TEST(floors, outside_libraries_are_dropped_and_a_cycle_is_refused) {
  auto libs = graph("a a OpenSSL::SSL b\nb b\n");
  ASSERT_EQ(libs.size(), 2u);
  EXPECT_EQ(libs[0].deps, std::vector<std::string>{"b"});
  EXPECT_FALSE(compute_floors(graph("a a b\nb b a\n")));
  // A name without a folder makes the whole text bad, not just its line.
  EXPECT_FALSE(parse_graph("lonely\n"));
}

// A small tree: low (0) <- high (1); a test file and a program main may reach anywhere.
class floors_tree : public ::testing::Test {
 protected:
  void SetUp() override {
    write(root(), "low/thing.h", "#pragma once\n#include <string>\n");
    write(root(), "low/thing.cpp", "#include \"low/thing.h\"\n");
    write(root(), "high/user.cpp", "#include \"low/thing.h\"\n#include \"high/user.h\"\n");
    write(root(), "high/user.h", "#pragma once\n");
    // This file and main.cpp reach from floor 0 up to floor 1, so the test without findings also
    // shows that such files are not read.
    write(root(), "low/thing_test.cpp", "#include \"high/user.h\"\n");
    write(root(), "low/main.cpp", "#include \"high/user.h\"\n");
  }
  std::string root() const { return folder_.path(); }
  temp_folder folder_;
  const std::vector<library> libs_ = graph("low low\nhigh high low\n");
};

TEST_F(floors_tree, a_tree_that_keeps_its_floors_has_no_findings) {
  EXPECT_EQ(check_tree(root(), libs_), std::vector<std::string>{});
}

TEST_F(floors_tree, a_deliberately_wrong_include_is_found) {
  // low/thing.cpp and high/user.cpp include this header in turn, yet only the line that names
  // high/user.h is reported, hence one finding.
  write(root(), "low/thing.h", "#pragma once\n#include \"high/user.h\"\n");
  auto findings = check_tree(root(), libs_);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], "low/thing.h includes high/user.h of high/ (high, floor 1) from low/ (low, floor 0)");
}

// Tests, fuzz targets and benchmarks have no library: a library that includes a header of theirs reaches up.
TEST_F(floors_tree, an_include_of_a_folder_without_a_library_is_found) {
  // The header has to exist under root: an include from a folder without a library is reported
  // only when the file is there.
  write(root(), "tests/whole/whole_testutil.h", "#pragma once\n");
  write(root(), "low/thing.cpp", "#include \"low/thing.h\"\n#include \"tests/whole/whole_testutil.h\"\n");
  auto findings = check_tree(root(), libs_);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(
      findings[0],
      "low/thing.cpp includes tests/whole/whole_testutil.h, of a folder without a library, from low/ (low, floor 0)");
}

TEST_F(floors_tree, a_header_of_the_same_floor_is_found) {
  // peer and high both stand on low, so both are on floor 1 and neither may include the other.
  write(root(), "peer/other.h", "#pragma once\n#include \"high/user.h\"\n");
  auto findings = check_tree(root(), graph("low low\nhigh high low\npeer peer low\n"));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_NE(findings[0].find("peer/other.h includes high/user.h"), std::string::npos);
}

// A test helper is linked by the tests of the floors above its folder, so it keeps its folder's floor; it may
// draw on the helpers of lower floors.
TEST_F(floors_tree, a_test_helper_that_includes_a_higher_floor_is_found) {
  write(root(), "high/high_testutil.h", "#pragma once\n#include \"low/low_testutil.h\"\n#include \"high/user.h\"\n");
  write(root(), "low/low_testutil.h", "#pragma once\n#include \"low/thing.h\"\n");
  EXPECT_EQ(check_tree(root(), libs_), std::vector<std::string>{});
  // Covers a bare testutil, a header with the suffix and a source with the suffix, all of which
  // the file filter must keep.
  for (const std::string name : {"low/testutil.cpp", "low/low_testutil.h", "low/thing_testutil.cpp"}) {
    SCOPED_TRACE(name);
    write(root(), name, "#include \"high/high_testutil.h\"\n");
    EXPECT_EQ(check_tree(root(), libs_),
              std::vector<std::string>{
                  name + " includes high/high_testutil.h of high/ (high, floor 1) from low/ (low, floor 0)"});
    // Removed so that the next round finds only its own file. After the second round
    // high_testutil.h includes a header that is gone, which gives no finding because the owner is
    // found by folder, not by file.
    std::filesystem::remove(root() + name);
  }
}

TEST(floors_nesting, a_subfolder_may_not_use_a_sibling_tree_above_its_parent_nor_sit_far_above_it) {
  // Stays empty, so there are no includes to check and only the nesting rules can give findings.
  temp_folder folder;
  // shell (1) holds part (2), which uses client (2), a sibling tree above shell.
  auto findings = check_tree(folder.path(), graph("os os\nshell shell os\nclient client shell\n"
                                                  "part shell/part shell client\n"));
  // os is on floor 0, shell on 1, client on 2 and part on 3. part is 3 - 1 = 2 floors above shell,
  // which the limit allows, so its use of client is the one finding.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0],
            "shell/part/ (part, floor 3) uses client/ (client, floor 2), above its parent shell/ "
            "(shell, floor 1)");
  // a tower of three floors stacked on the tree's own libraries inside one parent.
  findings = check_tree(folder.path(), graph("p p\na p/a p\nb p/b a\nc p/c b\n"));
  // The floors run 0, 1, 2, 3 from p to c. p/b is 2 above its parent and passes, p/c is 3 above
  // and does not. The deps between them stay inside p, so the sibling rule adds nothing.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], "p/c/ (c, floor 3) sits 3 floors above its parent p/ (p, floor 0)");
}

TEST(floors_table, every_library_has_a_row_with_its_floor) {
  const auto libs = graph("low low\nhigh high low\n");
  // The heading, the ruler row and the row with an empty library cell do not match the row
  // pattern, so they give no findings.
  EXPECT_EQ(
      check_table("| floor | folder | library | what |\n|---|---|---|---|\n"
                  "| 0 | `low/` | `low` | below |\n| 1 | `high/` | `high` | above |\n| top | `tools/x/` | | a tool |\n",
                  libs),
      std::vector<std::string>{});
  // The row with the wrong floor still counts as the row of high, so there is no second finding
  // for a missing one.
  EXPECT_EQ(check_table("| 0 | `low/` | `low` | below |\n| 3 | `high/` | `high` | above |\n", libs),
            std::vector<std::string>{"the table gives high floor 3, the build 1"});
  EXPECT_EQ(check_table("| 0 | `low/` | `low` | below |\n", libs),
            std::vector<std::string>{"the table has no row for high/ (high)"});
}

// A row's library must exist: a folder of tests only counts by its build name, a stale name is found.
TEST(floors_table, a_row_names_a_library_the_build_has) {
  // The marked line is a remark to parse_graph and a test folder to parse_test_folders, so one
  // text serves both.
  const std::string text = "low low\n# tests only: tests_console tests/console\n";
  const auto libs = parse_graph(text);
  ASSERT_TRUE(libs);
  ASSERT_EQ(libs->size(), 1u);
  const std::vector<std::string> tests_only = parse_test_folders(text);
  EXPECT_EQ(tests_only, std::vector<std::string>{"tests_console"});
  // "top" passes here because the name is found among the test folders and its floor is not
  // compared.
  EXPECT_EQ(check_table("| 0 | `low/` | `low` | below |\n| top | `tests/console/` | `tests_console` (tests only) | |\n",
                        *libs, tests_only),
            std::vector<std::string>{});
  EXPECT_EQ(
      check_table("| 0 | `low/` | `low` | below |\n| top | `tests/console/` | `console_integration` (tests only) | |\n",
                  *libs, tests_only),
      std::vector<std::string>{"the table names console_integration, which the build does not have"});
}

TEST(floors_names, a_library_is_named_after_its_folder) {
  EXPECT_EQ(library_name_for("console/gui/base"), "console_gui_base");
  EXPECT_EQ(library_name_for("engine"), "engine");
  EXPECT_EQ(check_names(graph("engine engine\nconsole_gui_base console/gui/base engine\n")),
            std::vector<std::string>{});
  // A folder moved without its name: the old name no longer leads to the folder.
  EXPECT_EQ(check_names(graph("engine engine\nshell_core console/core engine\n")),
            std::vector<std::string>{"console/core/ builds shell_core: its library must be named console_core"});
}

}  // namespace
}  // namespace pls::floors
