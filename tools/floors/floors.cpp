/*
 * Reads a library graph from text, gives each library a floor from its deps, and reports where
 * includes, folders, names or a Markdown table disagree with the graph. The parsed list feeds the
 * checks: check_tree and check_table each compute the floors and stop with a single finding when
 * there is a cycle, while check_names needs only names and folders. compute_floors looks up every
 * dep by name and throws on an unknown one, so it relies on parse_graph having dropped deps that
 * are not in the list.
 */
#include "tools/floors/floors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace pls::floors {
namespace fs = std::filesystem;

std::optional<std::vector<library>> parse_graph(const std::string& text) {
  std::vector<library> libs;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    library lib;
    if (!(words >> lib.name) || lib.name[0] == '#') continue;  // blank line or remark
    if (!(words >> lib.folder)) return std::nullopt;
    for (std::string dep; words >> dep;) lib.deps.push_back(dep);
    libs.push_back(std::move(lib));
  }
  // Deps are filtered only once all lines are read, since a library may name one listed further
  // down. A link to itself goes too, as compute_floors would take it for a cycle.
  std::set<std::string> names;
  for (const library& l : libs) names.insert(l.name);
  for (library& l : libs) std::erase_if(l.deps, [&](const std::string& d) { return !names.count(d) || d == l.name; });
  return libs;
}

std::vector<std::string> parse_test_folders(const std::string& text) {
  // These lines begin with "#", so parse_graph passes over them and both functions can read the
  // same text.
  static const std::string mark = "# tests only: ";
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, mark.size(), mark) != 0) continue;
    std::istringstream words(line.substr(mark.size()));
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

std::optional<std::map<std::string, int>> compute_floors(const std::vector<library>& libs) {
  std::map<std::string, const library*> by_name;
  for (const library& l : libs) by_name[l.name] = &l;
  std::map<std::string, int> floor;
  std::set<std::string> on_path;
  bool cycle = false;
  // Walks depth first; floor holds the finished libraries and on_path those still being worked
  // out. With mid on base, and top on mid and base, base gets 0, mid 0 + 1 = 1 and top the larger
  // of 1 + 1 and 0 + 1, which is 2.
  std::function<int(const library&)> visit = [&](const library& l) -> int {
    // Looked up before on_path, so a library reached by two routes is not mistaken for a cycle.
    if (auto f = floor.find(l.name); f != floor.end()) return f->second;
    // A name already on the path means the walk came back to an unfinished library. Returning 0
    // ends the recursion; floors worked out after that mean nothing, and the cycle flag discards
    // them all.
    if (!on_path.insert(l.name).second) {
      cycle = true;
      return 0;
    }
    int mine = 0;
    for (const std::string& d : l.deps) mine = std::max(mine, visit(*by_name.at(d)) + 1);
    on_path.erase(l.name);
    floor[l.name] = mine;
    return mine;
  };
  for (const library& l : libs) visit(l);
  if (cycle) return std::nullopt;
  return floor;
}

namespace {

// A folder's library sources and its test helpers: the helpers are linked by the tests of the floors above,
// so they keep their folder's floor. Tests and program mains may reach anywhere.
bool is_checked_source(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext != ".h" && ext != ".cpp") return false;
  const std::string stem = file.stem().string();
  // Only the end of the stem counts: thing_test is left out, while thing_testutil is kept.
  auto ends_with = [&](const std::string& tail) {
    return stem.size() >= tail.size() && stem.compare(stem.size() - tail.size(), tail.size(), tail) == 0;
  };
  return !(ends_with("_test") || stem == "main" || ends_with("_main"));
}

std::vector<std::string> quoted_includes(const fs::path& file) {
  // Includes in angle brackets do not match. Lines are read without preprocessing, so an include
  // under a false #if counts too.
  static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, include_line)) out.push_back(m[1]);
  }
  return out;
}

// The folder that holds a path, "" at the top.
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The character after the prefix must be a slash, so "lowland" is not inside "low".
bool inside(const std::string& folder, const std::string& tree) {
  return folder == tree ||
         (folder.size() > tree.size() && folder.compare(0, tree.size(), tree) == 0 && folder[tree.size()] == '/');
}

}  // namespace

std::vector<std::string> check_tree(const std::string& root, const std::vector<library>& libs) {
  std::vector<std::string> findings;
  auto floors = compute_floors(libs);
  if (!floors) return {"the library graph has a cycle"};
  std::map<std::string, const library*> by_folder;
  std::map<std::string, const library*> by_name;
  for (const library& l : libs) {
    by_folder[l.folder] = &l;
    by_name[l.name] = &l;
  }
  auto describe = [&](const library& l) {
    return l.folder + "/ (" + l.name + ", floor " + std::to_string(floors->at(l.name)) + ")";
  };

  for (const library& lib : libs) {
    const int mine = floors->at(lib.name);
    const fs::path dir = fs::path(root) / lib.folder;
    std::vector<fs::path> files;
    // With an error code, a folder that cannot be opened gives an empty walk instead of an
    // exception, and the nesting rules below still run.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file() && is_checked_source(entry.path())) files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the findings in a stable order.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      for (const std::string& header : quoted_includes(file)) {
        // The owner comes from the include path up to its last slash, so a path has to be written
        // from the source root to match a library's folder.
        auto owner = by_folder.find(folder_of(header));
        if (owner == by_folder.end()) {
          // A header of the tree in a folder without a library (tests, fuzz targets, benchmarks) sits above
          // every library: a library that includes one would reach up unseen.
          if (folder_of(header) != lib.folder && fs::is_regular_file(fs::path(root) / header, ec))
            findings.push_back(lib.folder + "/" + file.filename().string() + " includes " + header +
                               ", of a folder without a library, from " + describe(lib));
          // A header that is not a file under root ends here without a finding.
          continue;
        }
        if (owner->second == &lib) continue;
        // Equal floors count as reaching up. Only the floors decide: a header from a lower floor
        // passes even if its library is not among lib.deps.
        if (floors->at(owner->second->name) >= mine)
          findings.push_back(lib.folder + "/" + file.filename().string() + " includes " + header + " of " +
                             describe(*owner->second) + " from " + describe(lib));
      }
    }

    // Nesting: the nearest enclosing folder that has a library is this one's parent.
    for (std::string up = folder_of(lib.folder); !up.empty(); up = folder_of(up)) {
      auto parent = by_folder.find(up);
      // Climbs one folder further; the break below ends the climb at the first folder that has a
      // library. A top-level folder never enters the loop, as its folder_of is empty.
      if (parent == by_folder.end()) continue;
      const int theirs = floors->at(parent->second->name);
      // With a limit of 2, floor 3 over a parent on floor 0 is reported and floor 2 is not.
      if (mine - theirs > max_floors_above_parent)
        findings.push_back(describe(lib) + " sits " + std::to_string(mine - theirs) + " floors above its parent " +
                           describe(*parent->second));
      for (const std::string& dep : lib.deps) {
        const library& d = *by_name.at(dep);
        // A dep inside the parent's tree may stand above the parent, one outside may not: under a
        // parent on floor 1, an outside dep on floor 2 is reported.
        if (!inside(d.folder, up) && floors->at(dep) > theirs)
          findings.push_back(describe(lib) + " uses " + describe(d) + ", above its parent " +
                             describe(*parent->second));
      }
      break;
    }
  }
  return findings;
}

std::string library_name_for(const std::string& folder) {
  std::string name = folder;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::vector<std::string> check_names(const std::vector<library>& libs) {
  std::vector<std::string> findings;
  for (const library& l : libs)
    if (l.name != library_name_for(l.folder))
      findings.push_back(l.folder + "/ builds " + l.name + ": its library must be named " + library_name_for(l.folder));
  return findings;
}

std::vector<std::string> check_table(const std::string& markdown, const std::vector<library>& libs,
                                     const std::vector<std::string>& test_folders) {
  std::vector<std::string> findings;
  auto floors = compute_floors(libs);
  if (!floors) return {"the library graph has a cycle"};
  // Group 1 is the floor and group 3 the library. Headings, ruler rows and rows without a library
  // in backticks do not match and are skipped.
  static const std::regex row(R"(^\|\s*([0-9]+|top)\s*\|\s*`([^`]*)`\s*\|\s*`([^`]+)`)");
  std::set<std::string> listed;
  std::istringstream lines(markdown);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string name = m[3];
    auto floor = floors->find(name);
    if (floor == floors->end()) {
      // A stale or misspelt name would send a reader to a library nobody can find.
      if (std::find(test_folders.begin(), test_folders.end(), name) == test_folders.end())
        findings.push_back("the table names " + name + ", which the build does not have");
      // Rows of test folders stop here too, so the floor they give is not compared.
      continue;
    }
    // Noted before the floor is compared, so a row with a wrong floor is not also reported as
    // missing.
    listed.insert(name);
    const std::string given = m[1];
    // Compared as text, so "top" or "01" for a library on floor 1 is a finding as well.
    if (given != std::to_string(floor->second))
      findings.push_back("the table gives " + name + " floor " + given + ", the build " +
                         std::to_string(floor->second));
  }
  for (const library& l : libs)
    if (!listed.count(l.name)) findings.push_back("the table has no row for " + l.folder + "/ (" + l.name + ")");
  return findings;
}

}  // namespace pls::floors
