/*
 * Drives the chat command manager from a description text to a resolved chat line. A helper parses
 * text held in memory and keeps the log of that parse, so the grammar tests can check both the
 * command table and the messages. The resolve tests type lines at such a table and look at the
 * result code, the split variables and the usage. The file tests encipher a description with a
 * fresh key pair and load it back, whole or damaged. The closing tests hold the shipped key, the
 * shipped description and the built file to the same rules.
 */
#include "server/room_server/commands/commands_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/rsa_key.h"
#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/room_server/commands/commands_file.h"

namespace pls {
namespace {

// The values matter to the tests: a block without a level gets the highest one, here 4, and
// "friend" in a block must come out as 1.
const std::map<std::string, int> levels = {{"USER", 0}, {"FRIEND", 1}, {"OPERATOR", 2}, {"OPPLUS", 3}, {"OWNER", 4}};

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// manager opens the path.
void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A manager whose description comes from a text, and the lines it logged while parsing.
class parsed {
 public:
  // Path and key stay empty because parse_description takes the text directly and load() is not
  // called.
  explicit parsed(const std::string& text) : manager_("", levels, "") {
    manager_.register_actions();
    // Logging starts after the actions are registered, so the log holds what parsing wrote and
    // little else.
    log_to_folder(folder_.path(), LOG_DEBUG);
    manager_.parse_description(text);
    // The log is copied before logging stops and before the folder goes away with this object, so
    // tests can search it at leisure.
    log = logged_text(folder_.path());
    stop_logging_to_files();
  }
  commands_manager& manager() { return manager_; }
  // The lookup is exact, so tests must pass the stored upper-case name, such as "SET" for "COMMAND
  // set"; ".default" keeps its lower case. The pointer leads into the manager's table and must not
  // outlive this object.
  const command_entry* entry(const std::string& name) {
    auto it = manager_.commands().find(name);
    return it == manager_.commands().end() ? nullptr : &it->second;
  }
  // A plain command keeps its one unit under the sub name ".default"; an augmented one has a unit
  // for each COMMAND_ARG, such as "MOTD".
  const command_unit* unit(const std::string& name, const std::string& sub = ".default") {
    const command_entry* e = entry(name);
    if (!e) return nullptr;
    auto it = e->units.find(sub);
    return it == e->units.end() ? nullptr : &it->second;
  }
  std::string log;

 private:
  temp_folder folder_;
  commands_manager manager_;
};

TEST(commands_grammar, each_bad_line_logs_its_text_and_is_dropped) {
  struct row {
    const char* name;
    const char* line;
    std::vector<std::string> logged;
  };
  // Rows with two texts show that a refused keyword line is then tried as an action, so it logs a
  // second message. "numargs 2x" is logged as NUMARGS: the first word is matched without regard to
  // case, while an action argument such as "sometimes" is reported as typed.
  const row rows[] = {
      {"unknown action", "FROB %1", {"cmdmgr: unknown action found FROB"}},
      {"keyword without value",
       "NUMARGS",
       {"cmdmgr: command NUMARGS requires argument!", "unknown action found NUMARGS"}},
      {"numeric keyword",
       "numargs 2x",
       {"cmdmgr: command NUMARGS requires numeric argument!", "unknown action found NUMARGS"}},
      {"level not predefined",
       "ACCESS_LEVEL admin",
       {"cmdmgr: ADMIN is not predefined argument for command ACCESS_LEVEL!", "unknown action found ACCESS_LEVEL"}},
      {"unquoted usage", "USAGE three plain words", {"cmdmgr: unknown action found USAGE"}},
      {"too many arguments", "SHOW_TEXT two words", {"cmdmgr: action SHOW_TEXT can handle 1 arguments but got 2"}},
      {"too few arguments", "REPLACE %1 a", {"cmdmgr: action REPLACE requires 3 arguments but got 2"}},
      {"literal where variable", "GET_VERSION text", {"cmdmgr: 0 argument for action GET_VERSION must be variable"}},
      {"variable where predefined",
       "SERVER_PERFORM %1 %2",
       {"cmdmgr: %1 is not predefined argument 0 for command SERVER_PERFORM!"}},
      {"word not predefined",
       "U_FIND %1 sometimes",
       {"cmdmgr: sometimes is not predefined argument 1 for command U_FIND!"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The bad line stands between a valid COMMAND and a valid action, so the block itself stays
    // acceptable and the effect of that one line can be seen.
    parsed p(std::string("{\nCOMMAND test\n") + r.line + "\nSHOW_TEXT ok\n}\n");
    for (const std::string& text : r.logged) EXPECT_NE(std::string::npos, p.log.find(text)) << p.log;
    // Only the good action survives; the bad line adds nothing.
    ASSERT_NE(nullptr, p.unit("TEST"));
    // Must be fatal: the next line indexes the first action and would read past an empty list.
    ASSERT_EQ(1u, p.unit("TEST")->actions.size());
    EXPECT_EQ(SHOW_TEXT, p.unit("TEST")->actions[0].action);
  }
}

TEST(commands_grammar, bad_blocks_log_their_text) {
  struct row {
    const char* name;
    const char* text;
    const char* logged;
  };
  // The two-block rows depend on order: the first block fixes whether a command is plain or
  // augmented, and the second is the one reported. "COMMAND a" and "COMMAND A" name the same
  // command.
  const row rows[] = {
      {"no command", "{\nSHOW_TEXT a\n}", "cmdmgr: found block without of COMMAND specifier!"},
      {"only keywords", "{\nCOMMAND a\nNUMARGS 1\n}", "cmdmgr: found block without of actions!"},
      {"augmented without sub", "{\nCOMMAND a\nMODE COMMAND_ARG\nSHOW_TEXT x\n}",
       "cmdmgr: found block without of COMMAND_ARG specifier!"},
      {"second plain unit", "{\nCOMMAND a\nSHOW_TEXT x\n}\n{\nCOMMAND A\nSHOW_TEXT y\n}",
       "cmdmgr: found one more unit for non-augmented block"},
      {"sub unit for plain",
       "{\nCOMMAND a\nSHOW_TEXT x\n}\n{\nCOMMAND a\nMODE COMMAND_ARG\nCOMMAND_ARG t\nSHOW_TEXT y\n}",
       "cmdmgr: found unit with argument for non-augmented block"},
      {"plain unit for augmented",
       "{\nCOMMAND a\nMODE COMMAND_ARG\nCOMMAND_ARG t\nSHOW_TEXT y\n}\n{\nCOMMAND a\nSHOW_TEXT x\n}",
       "cmdmgr: found unit without argument for augmented block"},
      {"duplicated alias", "{\nCOMMAND a\nSHOW_TEXT x\n}\n{\nCOMMAND b\nALIAS a\nSHOW_TEXT y\n}",
       "cmdmgr: found duplicated alias"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed p(r.text);
    EXPECT_NE(std::string::npos, p.log.find(r.logged)) << p.log;
  }
}

TEST(commands_grammar, blocks_comments_quotes_and_names) {
  // One text holds many cases because they must not disturb each other: lines outside braces, a
  // block restarted by a second brace, a CRLF line end, and a comment glued to a word or set off
  // by blanks. The later KICK block must not replace the first one.
  parsed p(
      "COMMAND outside\nSHOW_TEXT lost\n"
      "{\nCOMMAND dropped\n{\n"  // a second brace drops the unfinished block
      "   {   \n"
      "command kick# comment\n"
      "NUMARGS 2\r\nREQUIRE_ARGS 1\n"
      "USAGE \"usage: /kick nick reason\"\n"
      "SHOW_TEXT \"two words\"\n"
      "SHOW_TEXT \"\"\n"
      "FORMAT %0 \"unclosed\n"
      "ALIAS boot\n"
      "}\n"
      "{\nCOMMAND KICK\nSHOW_TEXT again\n}\n"
      "{\nCOMMAND .default\nACCESS_LEVEL friend\nSHOW_TEXT d\n}\n"
      "{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG topic\nSHOW_TEXT t\n}\n"
      "{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG motd\nSHOW_TEXT m\nFLAGS nolog\nFLAGS prepassword\n}\n"
      "{ # not a brace\nCOMMAND late\nSHOW_TEXT x\n}\n"
      "{\nCOMMAND blank   # blanks before a comment make empty tokens: not a keyword line\nSHOW_TEXT x\n}\n");
  EXPECT_EQ(nullptr, p.entry("OUTSIDE"));
  EXPECT_EQ(nullptr, p.entry("DROPPED"));
  // "{ # not a brace" does not open a block, so the lines after it count as outside and LATE is
  // never made.
  EXPECT_EQ(nullptr, p.entry("LATE"));
  EXPECT_EQ(nullptr, p.entry("BLANK"));
  const command_unit* kick = p.unit("KICK");
  ASSERT_NE(nullptr, kick);
  EXPECT_EQ(2, kick->numargs);
  EXPECT_EQ(1, kick->require_args);
  EXPECT_EQ("usage: /kick nick reason", kick->usage);
  // The unquoted "FORMAT %0 "unclosed" keeps only %0: one argument is too few.
  ASSERT_EQ(2u, kick->actions.size());
  EXPECT_EQ("two words", kick->actions[0].arguments[0].text);
  // An empty pair of quotes is a real argument with empty text, so the action line is kept.
  EXPECT_EQ("", kick->actions[1].arguments[0].text);
  // No level given: the owner's, never everybody's.
  EXPECT_EQ(4, kick->access_level);
  // An alias gets a table entry of its own that carries the same settings as the command.
  ASSERT_NE(nullptr, p.unit("BOOT"));
  EXPECT_EQ(2, p.unit("BOOT")->numargs);
  ASSERT_NE(nullptr, p.unit(".default"));
  EXPECT_EQ(1, p.unit(".default")->access_level);
  ASSERT_NE(nullptr, p.entry("SET"));
  EXPECT_TRUE(p.entry("SET")->augmented);
  ASSERT_NE(nullptr, p.unit("SET", "MOTD"));
  // FLAGS lines add up within a block: nolog (4) and prepassword (1) give 5.
  EXPECT_EQ(uint32_t{NOLOG | PREPASSWORD}, p.unit("SET", "MOTD")->flags);
  // The sub names come out in map order, so MOTD precedes TOPIC although the topic block was read
  // first.
  EXPECT_EQ("usage: /SET MOTD|TOPIC", p.manager().usage_text("set"));
  // For a plain command usage_text does not return the block's USAGE; that text travels in the
  // unit's usage field.
  EXPECT_EQ("<not defined>", p.manager().usage_text("kick"));
}

TEST(commands_grammar, tokens) {
  struct row {
    const char* line;
    std::vector<std::string> tokens;
  };
  // Blanks separate strictly, so two in a row or one at the end yield an empty token. Blanks next
  // to a quoted text yield none, and an unclosed quote drops the rest of the line.
  const row rows[] = {
      {"a  b", {"a", "", "b"}},
      {"a b ", {"a", "b", ""}},
      {"SHOW_TEXT  \" x y \"  tail", {"SHOW_TEXT", " x y ", "tail"}},
      {"\"\"", {""}},
      {"a \"open", {"a"}},
      {"%10 %a %1", {"%10", "%a", "%1"}},
  };
  for (const row& r : rows) EXPECT_EQ(r.tokens, commands_manager_proto::tokenize(r.line)) << r.line;
  // "%10" is a valid token but no variable: a reference is a percent sign and one digit.
  EXPECT_EQ(-1, commands_manager_proto::variable_index("%10"));
  EXPECT_EQ(-1, commands_manager_proto::variable_index("%a"));
  EXPECT_EQ(9, commands_manager_proto::variable_index("%9"));
}

TEST(commands_resolve, lines_and_their_arguments) {
  parsed p(
      "{\nCOMMAND two\nNUMARGS 2\nREQUIRE_ARGS 1\nUSAGE \"two usage\"\nSHOW_TEXT %1\n}\n"
      "{\nCOMMAND one\nNUMARGS 1\nSHOW_TEXT %1\n}\n"
      "{\nCOMMAND none\nSHOW_TEXT x\n}\n"
      "{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG topic\nNUMARGS 1\nSHOW_TEXT t\n}\n"
      "{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG motd\nSHOW_TEXT m\n}\n");
  struct row {
    const char* line;
    int32_t result;
    const char* v1;
    const char* v2;
    const char* usage;
  };
  // The last argument takes the rest of the line: with NUMARGS 2, "a b c" splits into "a" and "b
  // c", and with NUMARGS 1 the second blank of "/one  a" stays in " a". Without REQUIRE_ARGS all
  // NUMARGS arguments are needed, so "/one" ends in usage, while "/two a" passes because it
  // requires one.
  const row rows[] = {
      {"two a b c", 0, "", "", ""},
      {"", 0, "", "", ""},
      {"/Two a b c", 3, "a", "b c", ""},
      {"/two a", 3, "a", "", ""},
      {"/TWO", 2, "", "", "two usage"},
      {"/two  a", 3, "", "a", ""},
      {"/one  a", 3, " a", "", ""},
      {"/one", 2, "", "", ""},
      {"/none a b", 3, "", "", ""},
      {"/set topic hello there", 3, "hello there", "", ""},
      {"/set other", 2, "", "", "usage: /SET MOTD|TOPIC"},
      {"/unknown", 1, "", "", ""},
      {"/", 1, "", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    // A leftover value must not reach the next command. "/none a b" has to clear this one, and
    // "/two a" has to clear the "b c" that the row before left in variable 2.
    p.manager().set_variable(1, "stale");
    // A new unit for each row keeps an earlier row's usage from satisfying the check.
    command_unit unit;
    EXPECT_EQ(r.result, p.manager().resolve_command(r.line, unit));
    if (r.result == 3) {
      EXPECT_EQ(r.v1, p.manager().get_variable(1));
      EXPECT_EQ(r.v2, p.manager().get_variable(2));
    } else if (r.result == 2) {
      EXPECT_EQ(r.usage, unit.usage);
    }
  }
}

TEST(commands_resolve, default_command_takes_unknown_lines) {
  parsed p("{\nCOMMAND .default\nSHOW_TEXT d\n}\n{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG a\nSHOW_TEXT t\n}");
  command_unit unit;
  // The same "/" gives resolve_unknown when no .default block exists.
  EXPECT_EQ(3, p.manager().resolve_command("/", unit));
  EXPECT_EQ("d", unit.actions.at(0).arguments.at(0).text);
  EXPECT_EQ(3, p.manager().resolve_command("/nothing here", unit));
}

TEST(commands_resolve, split_fills_at_most_ten_variables) {
  commands_manager m("", levels, "");
  command_unit unit;
  // Twelve arguments are asked for, more than the variables can hold. The tenth is "10" alone
  // because only the twelfth would take the rest; what lies beyond index 10 is dropped, and a
  // direct set_variable(11) is ignored too.
  unit.numargs = 12;
  unit.require_args = 0;
  EXPECT_TRUE(m.split_arguments("1 2 3 4 5 6 7 8 9 10 11 12 13", unit));
  EXPECT_EQ("10", m.get_variable(10));
  EXPECT_EQ("", m.get_variable(11));
  m.set_variable(11, "x");
  EXPECT_EQ("", m.get_variable(11));
}

// ---------------------------------------------------------------- the file

class commands_file : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no test runs without a key.
    ASSERT_TRUE(key_.generate(512));
    log_to_folder(logs_.path(), LOG_DEBUG);
  }
  // Runs before the fixture's folders are destroyed, so the logger has let go of its file by then.
  void TearDown() override { stop_logging_to_files(); }
  size_t load(const std::string& bytes, const std::string& public_key) {
    write_bytes(files_.file("commands.inc"), bytes);
    // A new manager for each call means the returned count comes from this file alone.
    commands_manager m(files_.file("commands.inc"), levels, public_key);
    m.register_actions();
    m.load();
    return m.commands().size();
  }
  std::string enciphered(const std::string& text) {
    std::string bytes;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(encipher_commands(text, key_.private_key(), bytes));
    return bytes;
  }
  rsa_key key_;
  temp_folder files_, logs_;
};

TEST_F(commands_file, loads_what_the_builder_makes) {
  // Two entries come from one block: KICK and its alias K.
  EXPECT_EQ(2u, load(enciphered("{\nCOMMAND kick\nALIAS k\nSHOW_TEXT x\n}\n"), key_.public_key()));
}

TEST_F(commands_file, bad_files_load_nothing) {
  std::string good = enciphered("{\nCOMMAND kick\nSHOW_TEXT x\n}\n");
  rsa_key other;
  ASSERT_TRUE(other.generate(512));
  std::string long_length = good;
  long_length[1] = 0x10;  // 4096 + ... characters claimed behind a few blocks
  // Padded to 1048577 bytes, exactly one over the limit, so the row tests the boundary itself.
  std::string too_big = good + std::string(commands_manager_proto::max_file_size + 1 - good.size(), '\0');
  std::string cut = good.substr(0, good.size() - 1);
  struct row {
    const char* name;
    std::string bytes;
    std::string key;
  };
  const row rows[] = {
      {"four bytes", good.substr(0, 4), key_.public_key()},
      {"over a megabyte", too_big, key_.public_key()},
      {"another key", good, other.public_key()},
      {"length beyond the blocks", long_length, key_.public_key()},
      {"last block cut", cut, key_.public_key()},
      {"no key", good, ""},
  };
  for (const row& r : rows) EXPECT_EQ(0u, load(r.bytes, r.key)) << r.name;
}

TEST_F(commands_file, missing_file_is_logged) {
  commands_manager m(files_.file("absent.inc"), levels, key_.public_key());
  m.register_actions();
  m.load();
  EXPECT_TRUE(m.commands().empty());
  EXPECT_NE(std::string::npos, logged_text(logs_.path()).find("cmdmgr: unable to open commands description file!"));
}

TEST(commands_key, shipped_public_key_reads_files_of_the_shipped_private_key) {
  // The test run must set PLS_SOURCE_DIR to the source root; without it the test fails instead of
  // being skipped.
  const char* source = std::getenv("PLS_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  std::string private_der;
  ASSERT_GT(read_file(std::string(source) + "/keys/commands_private.der", private_der, "rb"), 0);
  std::string bytes;
  ASSERT_TRUE(encipher_commands("{\nCOMMAND a\nSHOW_TEXT x\n}", private_der, bytes));
  temp_folder folder;
  write_bytes(folder.file("commands.inc"), bytes);
  // No key is passed, so the class's own default key has to match the private key used above.
  commands_manager m(folder.file("commands.inc"), levels);
  m.register_actions();
  m.load();
  EXPECT_EQ(1u, m.commands().size());
  EXPECT_EQ(74u, commands_public_key().size());
}

}  // namespace
}  // namespace pls

namespace pls {
namespace {

TEST(commands_description, shipped_description_loads_cleanly_and_calls_every_action) {
  const char* source = std::getenv("PLS_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  std::string text;
  ASSERT_GT(read_file(std::string(source) + "/server/room_server/commands/commands.desc", text, "rb"), 0);
  parsed p(text);
  // Any "cmdmgr:" text means that parsing complained about a line or block.
  EXPECT_EQ(std::string::npos, p.log.find("cmdmgr:")) << p.log;
  std::set<int32_t> used;
  for (const auto& [name, entry] : p.manager().commands())
    for (const auto& [sub, unit] : entry.units) {
      // -1 is the unit's initial level, so this catches a unit that was never given one.
      EXPECT_LE(0, unit.access_level) << name;
      for (const action_call& call : unit.actions) used.insert(call.action);
    }
  // An action added to the code must also be called somewhere in commands.desc, or this count
  // falls short.
  EXPECT_EQ(size_t{command_action_count}, used.size());
}

}  // namespace
}  // namespace pls

namespace pls {
namespace {

TEST(commands_description, the_build_installs_a_commands_file_the_server_reads) {
  // The path comes from the build, and the default key must decipher what the build step
  // enciphered.
  commands_manager m(BUILT_COMMANDS_INC, levels);
  m.register_actions();
  m.load();
  EXPECT_NE(m.commands().end(), m.commands().find("KICK"));
  EXPECT_NE(m.commands().end(), m.commands().find(".default"));
}

}  // namespace
}  // namespace pls
