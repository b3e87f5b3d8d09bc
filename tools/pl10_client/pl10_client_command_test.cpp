// The chat client's command line, through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testutil.h"

namespace pls {
namespace {

// A number that is not one, or lies outside its option's range, ends the program with its usage before it
// connects: a value cut to its field would be sent as another one. Port 1 has no listener, so a value that
// got through would end in "cannot connect" (exit 1) instead.
TEST(pl10_client_command, a_bad_number_is_refused_with_the_usage_naming_its_option) {
  struct row {
    const char* option;
    const char* value;
  };
  const row rows[] = {{"--port", "70000"}, {"--port", "abc"},   {"--port", "0"},      {"--age", "256"},
                      {"--age", "-1"},     {"--audio", "2"},    {"--video", "x"},     {"--caps", "0x1ffffffff"},
                      {"--caps", "2q"},    {"--seconds", "-1"}, {"--seconds", "1.5"}, {"--version", "300"}};
  for (const row& r : rows) {
    std::vector<std::string> args = {"--port", "1", "--seconds", "0"};
    args.insert(args.end(), {r.option, r.value});
    const program_result run = run_program(PL10_CLIENT_PATH, args, 10000);
    EXPECT_EQ(run.code, 2) << r.option << " " << r.value;
    EXPECT_EQ(run.out, "") << r.option << " " << r.value;
    EXPECT_EQ(run.err.rfind(std::string("Error: ") + r.option + ": \"" + r.value + "\" is not a number", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("usage: pl10_client --port N"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pls
