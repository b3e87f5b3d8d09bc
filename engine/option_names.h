#pragma once
// Names a program is given that it does not know (an option, a key of its file): refused or reported by
// name, with the known name that was probably meant, so that a typing error never passes for another
// setting or for none. Any thread.
#include <cstddef>
#include <string>
#include <vector>

namespace pls {

// Edits (a letter put in, left out, changed, or two neighbours swapped) that turn one name into the other,
// letter case aside.
size_t name_distance(const std::string& a, const std::string& b);

// The known name one or two edits away from `name` (the nearest, the first of equals); empty when none is.
std::string nearest_known_name(const std::string& name, const std::vector<std::string>& known);

// " (did you mean --period?)" for the nearest known name, or empty when none is near.
std::string did_you_mean(const std::string& name, const std::vector<std::string>& known);

// The refusal of an option a program does not take: "unknown option --pariod (did you mean --period?)".
std::string unknown_option_text(const std::string& option, const std::vector<std::string>& known);

// One refusal per variable of `environment` (name=value texts, ended by a null) whose name starts with
// PLS_, letter case aside, that is none of `known` but one or two edits from one of them: "PLS_ROM is set,
// but nothing reads a variable of that name (did you mean PLS_ROOM?)". A PLS_ variable farther from all of
// them is left alone: it is another program's.
std::vector<std::string> misspelt_variables(const char* const* environment, const std::vector<std::string>& known);

}  // namespace pls
