#pragma once
// Reads the console's sources for the text ids they can hand to the language: from each look-up of the
// language (ISkinEngine's GetText and FindString) back through the helpers that pass an id on, the variables
// and fields that hold one, the functions that return one, the struct tables whose column is read and the
// ids put together from a number in the range the code keeps it in. Test thread only; reads files.
#include <map>
#include <set>
#include <string>

namespace pls {

struct source_text_ids {
  std::map<std::string, std::string> ids;  // id -> where it was found and through which look-up
  std::set<std::string> problems;          // places the reading could not follow
};

// `root` is the source tree's root.
source_text_ids ReadTextIdsOfTheSources(const std::string& root);

}  // namespace pls
