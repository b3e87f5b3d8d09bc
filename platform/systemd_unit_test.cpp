/*
 * Checks the unit text in three ways: written and parsed back, refused when it cannot be
 * expressed, and verified by systemd's own tool where that is installed. One table of awkward
 * paths, arguments and environment entries feeds both the round trip and the tool check, so a new
 * row is tested by our reader and by systemd alike.
 */
#include "platform/systemd_unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {
namespace {

struct unit_case {
  const char* name;
  std::string folder;  // below the test's temporary folder; the program is "<folder>/plserver"
  std::vector<std::string> args;
  std::vector<std::string> environment;
};

// Each row aims at characters with a meaning in unit files; "quote", "apostrophe" and "backslash"
// also put them in the program path, which forces the start through env. The last row adds an
// empty argument, which must not vanish.
std::vector<unit_case> unit_cases() {
  return {
      {"plain", "bin", {}, {}},
      {"space", "my server", {"-c"}, {"PLS_LOCAL_APPDATA=/home/a b/data"}},
      {"quote", "say \"hi\"", {"a\"b"}, {"PLS_COMMON_APPDATA=/srv/\"q\""}},
      {"apostrophe", "it's", {"it's"}, {}},
      {"percent", "100%h", {"%n%%"}, {"PLS_LOCAL_APPDATA=/data/%u"}},
      {"dollar", "$HOME${USER}", {"$PATH", "$$"}, {"PLS_LOCAL_APPDATA=/data/$HOME"}},
      {"backslash", "back\\slash", {"a\\nb", "\\"}, {"PLS_LOCAL_APPDATA=C:\\data"}},
      {"semicolon and tab", "semi;colon", {";", "a\tb", ""}, {}},
  };
}

service_config config_for(const std::string& program, const unit_case& c) {
  service_config config;
  config.name = "pelorin_server";
  // The "%" here and the quotes in the description must come back unchanged from the X- keys,
  // although Description= is written with "%%".
  config.display_name = "Pelorin 100% Server";
  config.description = "Chat rooms \"for all\"";
  config.command = {program};
  config.command.insert(config.command.end(), c.args.begin(), c.args.end());
  config.environment = c.environment;
  return config;
}

TEST(systemd_unit, every_command_and_environment_parses_back_to_what_was_written) {
  for (const auto& c : unit_cases()) {
    SCOPED_TRACE(c.name);
    service_config config = config_for("/opt/" + c.folder + "/plserver", c);
    for (systemd_scope scope : {systemd_scope::system, systemd_scope::user}) {
      auto text = format_systemd_unit(config, scope);
      ASSERT_TRUE(text);
      auto back = parse_systemd_unit("pelorin_server", *text);
      ASSERT_TRUE(back) << *text;
      // Compares whole vectors, so an argument split in two or an env launcher left in front would
      // show.
      EXPECT_EQ(back->command, config.command) << *text;
      EXPECT_EQ(back->environment, config.environment) << *text;
      EXPECT_EQ(back->display_name, config.display_name);
      EXPECT_EQ(back->description, config.description);
      EXPECT_NE(text->find("Type=notify\n"), std::string::npos);
      EXPECT_NE(text->find("Restart=on-failure\n"), std::string::npos);
      EXPECT_NE(text->find("KillSignal=SIGTERM\n"), std::string::npos);
      EXPECT_NE(text->find(scope == systemd_scope::system ? "WantedBy=multi-user.target" : "WantedBy=default.target"),
                std::string::npos);
    }
  }
}

TEST(systemd_unit, what_cannot_be_a_unit_is_refused) {
  service_config config;
  config.name = "pelorin_server";
  config.command = {"plserver"};  // not absolute
  EXPECT_FALSE(format_systemd_unit(config, systemd_scope::user));
  // The explicit length keeps the NUL inside the string; built from the literal alone it would be
  // just "a".
  config.command = {"/opt/x/plserver", std::string("a\0b", 3)};
  EXPECT_FALSE(format_systemd_unit(config, systemd_scope::user));
  config.command = {"/opt/x/plserver"};
  // Written as it stands, the line break would start a second directive in the unit.
  config.environment = {"PLS_LOCAL_APPDATA=/a\nExecStartPre=/bin/evil"};
  EXPECT_FALSE(format_systemd_unit(config, systemd_scope::user));
  config.environment = {};
  config.description = "two\nlines";
  EXPECT_FALSE(format_systemd_unit(config, systemd_scope::user));
  // A program that has to go through env(1) cannot have "=" in its path: env would take it for a variable.
  config.description = "";
  config.command = {"/opt/a=\"b\"/plserver"};
  EXPECT_FALSE(format_systemd_unit(config, systemd_scope::user));
}

TEST(systemd_unit, a_line_this_layer_never_writes_is_not_taken_for_a_command) {
  // One fault per line: an open quote, a single "$", a single "%" and an escape that does not
  // exist.
  for (const char* line : {"\"/opt/x\" \"unterminated", "/opt/x $HOME", "/opt/x %h", "/opt/x \"\\q\""}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(systemd_split_command(line));
  }
  // The reader accepts more than quote writes: single quotes, hex escapes (\x20 is a blank) and an
  // escaped semicolon outside quotes.
  auto words = systemd_split_command("/opt/x 'one two' \"three\\x20four\" \\;");
  ASSERT_TRUE(words);
  EXPECT_EQ(*words, (std::vector<std::string>{"/opt/x", "one two", "three four", ";"}));
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // -1 stands for a command that did not exit by itself, for example one ended by a signal, so it
  // never equals success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes protect everything but the single quote itself, which is closed, escaped and
// reopened: it's becomes 'it'\''s'. Needed because std::system hands its text to a shell.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// systemd's own reader: each unit verifies, with its program really at the written path.
TEST(systemd_unit, systemd_analyze_accepts_every_unit) {
  if (run("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  temp_folder folder;
  // Returns the tool's exit code, 0 for an accepted unit. Its output lands in verify.log,
  // overwritten on each call, so a failure message has to read it before the next one.
  auto verify = [&](const std::string& text) {
    std::string unit = folder.file("pelorin_server.service");
    EXPECT_TRUE(write_file_atomic(unit, text));
    return run("systemd-analyze verify --man=no " + shell_quote(unit) + " >" + shell_quote(folder.file("verify.log")) +
               " 2>&1");
  };
  // A plain unit first: where the tool cannot verify anything here, the table says nothing.
  unit_case plain = unit_cases()[0];
  ASSERT_TRUE(make_folders(folder.file(plain.folder)));
  std::string plain_program = folder.file(plain.folder + "/plserver");
  // The tool checks that the program exists and can be executed, so a link to /bin/true stands at
  // the path.
  ASSERT_EQ(::symlink("/bin/true", plain_program.c_str()), 0);
  if (verify(*format_systemd_unit(config_for(plain_program, plain), systemd_scope::system)) != 0)
    GTEST_SKIP() << "systemd-analyze verify does not work on this machine: "
                 << read_whole_file(folder.file("verify.log")).value_or("");
  for (const auto& c : unit_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(make_folders(folder.file(c.folder)));
    // The plain row's link was already made above, and symlink() fails on an existing name, hence
    // the unlink first.
    std::string program = folder.file(c.folder + "/plserver");
    ::unlink(program.c_str());
    ASSERT_EQ(::symlink("/bin/true", program.c_str()), 0);
    auto text = format_systemd_unit(config_for(program, c), systemd_scope::system);
    ASSERT_TRUE(text);
    EXPECT_EQ(verify(*text), 0) << *text << read_whole_file(folder.file("verify.log")).value_or("");
  }
}

}  // namespace
}  // namespace pls
