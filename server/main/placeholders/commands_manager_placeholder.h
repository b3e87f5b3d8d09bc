#pragma once
// Stand-in for the chat command manager until it is built: it only checks that the command description
// file can be opened, as the real one reports when it cannot.
#include <map>
#include <string>

namespace pls {

class commands_manager {
 public:
  commands_manager(const std::string& description_file, const std::map<std::string, int>& roles);
  void register_actions() {}
  // False (logged) when the description file cannot be opened.
  bool load();

 private:
  std::string description_file_;
  std::map<std::string, int> roles_;
};

}  // namespace pls
