#pragma once
// The op list a stand-in hands to rooms, read from a text file: one "ROLE NICK" line per entry, as in a
// room's oplist.adv (ROLE FRIEND, OPERATOR, OPPLUS or OWNER, any letter case, or its number 1 to 4).
// Blank lines and lines that begin with "#" are skipped. Any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pls {

using standin_oplist = std::vector<std::pair<std::string, uint32_t>>;

// False with `error` naming the first bad line; `out` is then left empty.
bool parse_standin_oplist(const std::string& text, standin_oplist& out, std::string& error);

}  // namespace pls
