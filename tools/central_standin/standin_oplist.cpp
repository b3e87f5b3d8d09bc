/*
 * Splits the text into lines and each line into words, looks the role word up by name or digit,
 * and collects nick and role pairs until the first line that does not fit.
 */
#include "tools/central_standin/standin_oplist.h"

#include <sstream>

#include "engine/utils.h"

namespace pls {

namespace {

// The room's role numbers: 1 friend, 2 operator, 3 op plus, 4 owner.
bool role_of(const std::string& word, uint32_t& role) {
  // The order matters: a name's index plus one is its role, so OPPLUS at index 2 gives 3.
  static const char* const names[] = {"FRIEND", "OPERATOR", "OPPLUS", "OWNER"};
  const std::string upper = to_upper_ascii(word);
  for (uint32_t i = 0; i < 4; ++i) {
    if (upper == names[i] || word == std::to_string(i + 1)) {
      role = i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

bool parse_standin_oplist(const std::string& text, standin_oplist& out, std::string& error) {
  out.clear();
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string role_word, nick, extra;
    if (!(words >> role_word) || role_word[0] == '#') continue;
    uint32_t role = 0;
    // The read of extra has to fail: a third word makes the line bad, so a nick cannot hold
    // spaces.
    if (!(words >> nick) || (words >> extra) || !role_of(role_word, role)) {
      error = "line " + std::to_string(number) + ": \"" + line +
              "\" is not ROLE NICK (ROLE: FRIEND, OPERATOR, OPPLUS or OWNER)";
      out.clear();
      return false;
    }
    out.emplace_back(nick, role);
  }
  return true;
}

}  // namespace pls
