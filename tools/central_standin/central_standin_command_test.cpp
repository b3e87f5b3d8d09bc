// The stand-in's command line, through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testutil.h"

namespace pls {
namespace {

// A number that is not one, or lies outside its option's range, ends the program with its usage before it
// listens anywhere: a port cut to 16 bits would listen on another port without a word.
TEST(central_standin_command, a_bad_number_is_refused_with_the_usage_naming_its_option) {
  struct row {
    const char* option;
    const char* value;
  };
  const row rows[] = {{"--auth-port", "70000"},       {"--auth-port", "abc"},  {"--auth-port", "0"},
                      {"--bos-port", "65536"},        {"--bos-port", "-1"},    {"--bos-port", "6005x"},
                      {"--silent-stage", "x"},        {"--close-stage", "7"},  {"--refuse-reason", "65536"},
                      {"--session-id", "4294967296"}, {"--session-id", "12z"}, {"--user-limit", "-5"},
                      {"--registration-refusal", ""}};
  for (const row& r : rows) {
    const program_result run = run_program(CENTRAL_STANDIN_PATH, {"--any-room", r.option, r.value}, 10000);
    EXPECT_EQ(run.code, 2) << r.option << " " << r.value;
    EXPECT_EQ(run.out, "") << r.option << " " << r.value;
    EXPECT_EQ(run.err.rfind(std::string("central_standin: ") + r.option + ": \"" + r.value + "\" is not a number", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("usage: central_standin"), std::string::npos) << run.err;
  }
}

// An option the stand-in does not take, or a word --registration does not know, ends it with a line naming
// it (and the option meant), then the usage, before it listens anywhere.
TEST(central_standin_command, a_misspelt_option_or_word_is_refused_by_name) {
  const struct {
    std::vector<std::string> args;
    const char* refusal;
  } rows[] = {
      {{"--auth-prot", "1"}, "central_standin: unknown option --auth-prot (did you mean --auth-port?)\n"},
      {{"--any-rom"}, "central_standin: unknown option --any-rom (did you mean --any-room?)\n"},
      {{"--refuse-nik", "bob"}, "central_standin: unknown option --refuse-nik (did you mean --refuse-nick?)\n"},
      {{"--bogus"}, "central_standin: unknown option --bogus\n"},
      {{"--registration", "yes"}, "central_standin: --registration takes on or off, not \"yes\"\n"},
      {{"--room"}, "central_standin: --room needs a value\n"},
  };
  for (const auto& r : rows) {
    const program_result run = run_program(CENTRAL_STANDIN_PATH, r.args, 10000);
    EXPECT_EQ(run.code, 2) << r.refusal;
    EXPECT_EQ(run.out, "") << r.refusal;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), r.refusal);
    EXPECT_NE(run.err.find("usage: central_standin"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pls
