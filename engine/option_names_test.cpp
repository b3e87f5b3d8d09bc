#include "engine/option_names.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

TEST(option_names, an_unknown_option_names_the_known_one_at_most_two_edits_away) {
  const std::vector<std::string> known = {"--local", "--period", "--allow", "--nick", "--port", "--pro"};
  const struct {
    const char* option;
    const char* text;
  } rows[] = {
      {"--pariod", "unknown option --pariod (did you mean --period?)"},  // a letter changed
      {"--alow", "unknown option --alow (did you mean --allow?)"},       // one left out
      {"--nik", "unknown option --nik (did you mean --nick?)"},
      {"--locla", "unknown option --locla (did you mean --local?)"},  // two neighbours swapped
      {"--LOCAL", "unknown option --LOCAL (did you mean --local?)"},  // letter case aside
      {"--prot", "unknown option --prot (did you mean --port?)"},     // the first of equals
      {"--bogus", "unknown option --bogus"},
      {"--", "unknown option --"},
  };
  for (const auto& r : rows) EXPECT_EQ(unknown_option_text(r.option, known), r.text) << r.option;
}

}  // namespace
}  // namespace pls
