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

// Only a PLS_ variable near one the program reads is taken for a misspelling of it; the program's own and
// another program's pass.
TEST(option_names, a_pls_variable_near_a_known_one_is_named_and_others_pass) {
  const std::vector<std::string> known = {"PLS_LOCAL_APPDATA", "PLS_IPC_NAMESPACE"};
  const char* const environment[] = {"PLS_LOCAL_APPDTA=/tmp/u",
                                     "PLS_IPC_NAMESPACE=mine",
                                     "pls_ipc_namespace=x",
                                     "PLS_BENCH_RUNS=3",
                                     "HOME=/root",
                                     "PLS_LOCAL_APPDATAX",
                                     nullptr};
  EXPECT_EQ(misspelt_variables(environment, known),
            (std::vector<std::string>{
                "PLS_LOCAL_APPDTA is set, but nothing reads a variable of that name (did you mean PLS_LOCAL_APPDATA?)",
                "pls_ipc_namespace is set, but nothing reads a variable of that name (did you mean PLS_IPC_NAMESPACE?)",
                "PLS_LOCAL_APPDATAX is set, but nothing reads a variable of that name (did you mean "
                "PLS_LOCAL_APPDATA?)"}));
}

}  // namespace
}  // namespace pls
