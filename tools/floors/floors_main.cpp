// floors_check ROOT GRAPH [TABLE.md]: prints every place where the tree's folders reach up, every library not
// named after its folder, and every row of the folder table whose floor is not the build's; exits 1 when there
// is one.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/floors/floors.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: floors_check SOURCE_ROOT LIBRARY_GRAPH [FOLDER_TABLE.md]\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  auto libs = pls::floors::parse_graph(text.str());
  if (!in || !libs || libs->empty()) {
    std::cerr << "floors_check: cannot read the library graph " << argv[2] << "\n";
    return 2;
  }
  auto findings = pls::floors::check_tree(argv[1], *libs);
  for (std::string& f : pls::floors::check_names(*libs)) findings.push_back(std::move(f));
  if (argc == 4) {
    std::ifstream doc(argv[3]);
    std::stringstream table;
    table << doc.rdbuf();
    if (!doc) {
      std::cerr << "floors_check: cannot read the folder table " << argv[3] << "\n";
      return 2;
    }
    for (std::string& f : pls::floors::check_table(table.str(), *libs, pls::floors::parse_test_folders(text.str())))
      findings.push_back(std::move(f));
  }
  for (const std::string& f : findings) std::cout << f << "\n";
  std::cout << libs->size() << " libraries, " << findings.size() << " findings\n";
  return findings.empty() ? 0 : 1;
}
