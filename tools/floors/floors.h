#pragma once
// The folder floor check: reads the library graph the build writes (one line per library: its name, its
// folder and the project libraries it links) and the library sources and test helpers of each folder, and lists every
// place where a folder reaches up: an include of a header whose folder's library is not of a lower floor, a subfolder
// that depends on a sibling tree above its parent or sits far above its parent, or a cycle. Plain functions; no
// threads.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pls::floors {

struct library {
  std::string name;
  std::string folder;  // relative to the source tree, no trailing "/"
  std::vector<std::string> deps;
};

// Lines "NAME FOLDER [DEP...]"; deps that are not listed libraries are dropped; lines starting with "#" are
// not libraries. Nothing on a bad line.
std::optional<std::vector<library>> parse_graph(const std::string& text);

// The names of the folders of tests only, from the graph's lines "# tests only: NAME FOLDER".
std::vector<std::string> parse_test_folders(const std::string& text);

// A library's floor: the longest chain of libraries below it (0 for none). Nothing when the graph has a cycle.
std::optional<std::map<std::string, int>> compute_floors(const std::vector<library>& libs);

// How far above the nearest enclosing library's folder a subfolder's library may sit.
inline constexpr int max_floors_above_parent = 2;

// Every finding, one line each, in a stable order; empty when the tree keeps its floors.
// `root` is the source tree; the library sources and test helpers (`testutil.*`, `*_testutil.*`) of each
// folder are read, not its tests or program mains.
std::vector<std::string> check_tree(const std::string& root, const std::vector<library>& libs);

// The name a folder's library must have: its path with "/" as "_" ("console/gui/base" -> "console_gui_base"),
// so a test's name (which starts with its library's) leads to its folder.
std::string library_name_for(const std::string& folder);

// Every library whose name is not the one its folder gives, one line each.
std::vector<std::string> check_names(const std::vector<library>& libs);

// The folder table of a Markdown document (rows "| FLOOR | `FOLDER/` | `LIBRARY` | what |"): every library
// must have a row, a row's floor must be the library's floor, and a row names a library the build has (or
// one of `test_folders`, the folders of tests only). One line per finding.
std::vector<std::string> check_table(const std::string& markdown, const std::vector<library>& libs,
                                     const std::vector<std::string>& test_folders = {});

}  // namespace pls::floors
