// The chat client's command line, through the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/net_testutil.h"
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

// An option the client does not take ends it with a line naming that option and the one meant, then the
// usage, before it connects (port 1 has no listener: one that got through would end in exit 1).
TEST(pl10_client_command, a_misspelt_option_is_refused_naming_the_nearest) {
  const struct {
    std::vector<std::string> args;
    const char* refusal;
  } rows[] = {
      {{"--prot", "1"}, "Error: unknown option --prot (did you mean --port?)\n"},
      {{"--port", "1", "--nik", "bob"}, "Error: unknown option --nik (did you mean --nick?)\n"},
      {{"--port", "1", "--bott"}, "Error: unknown option --bott (did you mean --bot?)\n"},
      {{"--port", "1", "--no-logn"}, "Error: unknown option --no-logn (did you mean --no-login?)\n"},
      {{"--port", "1", "--bogus", "x"}, "Error: unknown option --bogus\n"},
      {{"--port", "1", "--room"}, "Error: --room needs a value\n"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = {"--seconds", "0"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const program_result run = run_program(PL10_CLIENT_PATH, args, 10000);
    EXPECT_EQ(run.code, 2) << r.refusal;
    EXPECT_EQ(run.out, "") << r.refusal;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), r.refusal);
    EXPECT_NE(run.err.find("usage: pl10_client --port N"), std::string::npos) << run.err;
  }
}

// Typed lines against a listener that takes the connection and says nothing (no login is sent): what the
// client sends shows in its transcript ("> "), what it refuses on its standard error.
TEST(pl10_client_command, a_line_that_is_no_message_or_has_too_many_words_says_how_a_chat_line_looks) {
  uint16_t port = 0;
  const int listener = listen_loopback(port);
  ASSERT_GE(listener, 0);
  temp_folder scratch;
  const std::string input = scratch.file("in");
  ASSERT_TRUE(write_text_file(input,
                              "hello everyone\n"
                              "6 hello everyone\n"
                              "6 \"hi\" to \"you\"\n"
                              "6 \"hello \\\"bob\\\"\"\n"
                              "6 \"hello\" b\n"
                              "6 \"open\n"
                              "6 hi\n"));
  const program_result run =
      run_program("/bin/sh", {"-c", std::string("exec '") + PL10_CLIENT_PATH + "' --no-login --port " +
                                        std::to_string(port) + " <'" + input + "'"});
  ::close(listener);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "unknown command: hello everyone\n"
            "  a chat line is message 6 with its text in double quotes: 6 \"hello everyone\"; pl10_client --help "
            "lists the commands\n"
            "not sent: the text of a chat line is one value, in double quotes when it has spaces: 6 \"hello "
            "everyone\"\n"
            "  (a second value is the line's format; pl10_client --help)\n"
            "not sent: the text of a chat line is one value, in double quotes when it has spaces: 6 \"hi to you\"\n"
            "  (a second value is the line's format; pl10_client --help)\n"
            "not sent, a double quote is not closed: 6 \"open\n"
            "  (a text with spaces goes in double quotes, with \\\" and \\\\ inside them)\n");
  // Only the well-formed lines went out: a quoted text, a quoted text with its format, a single word.
  EXPECT_EQ(run.out,
            "> 6 TEXT line=\"hello \"bob\"\"\n"
            "> 6 TEXT line=\"hello\" format=\"b\"\n"
            "> 6 TEXT line=\"hi\"\n");
}

}  // namespace
}  // namespace pls
