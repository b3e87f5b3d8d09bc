// Chat commands typed by users of a real room server, resolved against the project's own command
// description enciphered the way the build makes commands.inc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/room_server/commands/commands_file.h"
#include "server/room_server/commands/commands_manager.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/roles_manager.h"
#include "server/testing/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {
namespace {

// Sent by replies() behind whatever the server has already queued for a client, so reading can
// stop there instead of waiting for a timeout.
constexpr const char* end_marker = "-- end of replies --";

// Reads a project file relative to PLS_SOURCE_DIR. With the variable unset the result is empty,
// which later shows up as a failed expectation in shipped_commands. Binary mode keeps the bytes of
// the key file as they are.
std::string source_file(const std::string& relative) {
  const char* source = std::getenv("PLS_SOURCE_DIR");
  std::string text;
  if (source) read_file(std::string(source) + "/" + relative, text, "rb");
  return text;
}

// A description (the shipped one by default), enciphered with the shipped key and loaded as the main
// server loads it.
std::unique_ptr<commands_manager> shipped_commands(const std::string& folder, std::string description = "") {
  // An empty argument means the shipped description, so a test cannot ask for a description with
  // no commands through this helper.
  if (description.empty()) description = source_file("server/room_server/commands/commands.desc");
  std::string bytes;
  // An ASSERT cannot be used in a function that returns a value, so a failure here is only
  // recorded; the check on the loaded commands in SetUp is what stops the test.
  EXPECT_TRUE(encipher_commands(description, source_file("keys/commands_private.der"), bytes));
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before load() reads it.
  std::ofstream(folder + "commands.inc", std::ios::binary) << bytes;
  auto manager = std::make_unique<commands_manager>(folder + "commands.inc", role_names());
  manager->register_actions();
  manager->load();
  return manager;
}

// One connected test user: the client's end of the connection, and the id under which the server's
// own record of it is looked up.
struct user {
  pl10_client client;
  uint64_t cid = 0;
  std::string nick;
};

// Runs each test against a server with one room. Typed lines go straight into execute_command
// under the server's lock, while the answers travel over the connection and are read back at the
// client, so a test sees both the result and what a real user would receive.
class commands_test : public ::testing::Test {
 protected:
  // The initialisers lean on the declaration order of the members: the folder must exist before
  // the commands file is written into it, and the manager before the fixture takes a raw pointer
  // to it. Destruction runs the other way, so the fixture goes before the manager it points to.
  // Moving these members breaks both.
  explicit commands_test(const std::string& description = "")
      : commands_(shipped_commands(files_.path(), description)), fixture_("Lobby", "", commands_.get()) {}

  void SetUp() override {
    // With no commands loaded every later check would fail for the same reason, so the test ends
    // here instead.
    ASSERT_FALSE(commands_->commands().empty());
    fixture_.control().check_config = true;
    room_ = fixture_.start_room("Lobby");
    ASSERT_NE(0, room_);
  }
  // A test that stood the clocks still and stopped on a failure leaves them running again.
  void TearDown() override { clock_set_real(); }

  pls_server& server() { return fixture_.server(); }
  config_file2& room_config() { return *fixture_.rooms().get_room_config("Lobby"); }
  roles_manager& roles() { return *fixture_.rooms().get_room_roles("Lobby"); }

  // A user connected, admitted and joined to the room with a role; `joined` gets the join's own texts.
  user& add(const std::string& nick, int32_t role, std::vector<std::string>* joined = nullptr) {
    // Each user is held by pointer, so the references handed out by add() stay valid when the
    // vector grows with the next user.
    users_.push_back(std::make_unique<user>());
    user& u = *users_.back();
    u.nick = nick;
    EXPECT_TRUE(u.client.connect(fixture_.port()));
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = nick;
    u.client.send(make_login(login));
    // The server accepts the connection on its own time, so its record is polled for. Users are
    // added one at a time and ids are taken to grow, so the record with an id above last_cid_ and
    // a parser is the one just connected.
    wait_until([&] {
      return server().locked([&] {
        if (const auto* queue = server().room_members(0))
          for (const auto& [cid, record] : *queue)
            if (cid > last_cid_ && record->parser) u.cid = cid;
        return u.cid != 0;
      });
    });
    // Raises the bar for the next add(), which must not pick this connection again.
    last_cid_ = u.cid;
    // The ASSERTs inside leave only this lambda, not add(): after a failure add() still goes on
    // and returns the user.
    server().locked([&] {
      pls_connection* c = server().find_connection(u.cid);
      ASSERT_NE(nullptr, c);
      c->nick = nick;
      // The key is the upper-case form of the nick, so it has to be set together with it.
      c->name_key = to_upper_ascii(nick);
      c->ip_text = "127.0.0.1";
      c->client_version = 160;
      c->show_join_quit = true;
      // The login steps are driven by hand: the connection's fields are filled first, then it
      // enters the room, and only then is the join completed with the room it now belongs to.
      ASSERT_TRUE(server().enter_room(*c));
      server().join_complete(*c, false, *server().find_room(c->room));
      // Set last, so that nothing in the join before it can replace the role the test asked for.
      c->role = role;
    });
    // Reading them here also empties the queue, so the first replies() of a test holds nothing
    // from the user's own join.
    std::vector<std::string> texts = replies(u);  // the join's own messages
    if (joined) *joined = texts;
    return u;
  }

  // Types a line as `u`; the result of execute_command.
  bool type(user& u, const std::string& line, bool awaiting_password = false) {
    // The connection is looked up afresh each time, since an earlier command may have closed it; a
    // user who is gone gives false, just like a refused line.
    return server().locked([&] {
      pls_connection* c = server().find_connection(u.cid);
      return c && server().execute_command(line, *c, awaiting_password);
    });
  }

  template <class F>
  auto with(user& u, F&& f) {
    // Runs f on the server's record of the user under the lock and hands the result back by value.
    // There is no check for a missing record, so the user must still be connected.
    return server().locked([&] { return f(*server().find_connection(u.cid)); });
  }

  // The chat texts `u` received since the last call (a marker sent last tells where they end).
  std::vector<std::string> replies(user& u) {
    // The marker goes through the same send_server_text path as the answers, so it arrives behind
    // those already sent. If the connection is gone no marker is sent and the loop below ends when
    // receive() yields nothing.
    server().locked([&] {
      if (pls_connection* c = server().find_connection(u.cid); c && c->parser) c->parser->send_server_text(end_marker);
    });
    std::vector<std::string> texts;
    while (auto p = u.client.receive(5000)) {
      // A kick is reported as a text with its own prefix, and the loop goes on; the reason sits in
      // field 0, whereas chat text is in field 1.
      if (p->id == MESSAGE_KICKED) texts.push_back("kicked: " + p->get_field(0).get_text());
      if (p->id != MESSAGE_CHAT) continue;
      std::string text = p->get_field(1).get_string();
      if (text == end_marker) break;
      // Other users' comings and goings are not replies.
      if (text.rfind("Join: ", 0) == 0 || text.rfind("Quit: ", 0) == 0) continue;
      texts.push_back(text);
    }
    return texts;
  }

  // Every reply to a line typed by `u`.
  std::vector<std::string> replies_of(user& u, const std::string& line) {
    type(u, line);
    return replies(u);
  }

  // The only reply to a line typed by `u`.
  std::string reply(user& u, const std::string& line) {
    type(u, line);
    std::vector<std::string> texts = replies(u);
    // Any other number of texts gives a string such as "<0 replies>", which fails the caller's
    // comparison and shows the count in its message.
    return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " replies>";
  }

  temp_folder files_;
  std::unique_ptr<commands_manager> commands_;
  room_server_fixture fixture_;
  int32_t room_ = 0;
  // The id of the user added last; add() looks only at connections above it.
  uint64_t last_cid_ = 0;
  std::vector<std::unique_ptr<user>> users_;
};

TEST_F(commands_test, an_operator_kicks_a_user_and_the_room_sees_it) {
  user& alice = add("alice", ROLE_OPERATOR);
  user& bob = add("bob", ROLE_USER);
  user& carol = add("carol", ROLE_USER);
  EXPECT_TRUE(type(alice, "/kick bob spam"));
  // The kick is awaited on bob's own connection, before that connection is expected to close.
  auto kicked = bob.client.wait_for(MESSAGE_KICKED);
  ASSERT_TRUE(kicked);
  // The reason bob reads has the operator's nick appended to it.
  EXPECT_EQ("spam (by alice)", kicked->get_field(0).get_text());
  EXPECT_TRUE(bob.client.wait_closed());
  // Carol may have received other texts as well, so the notice is searched for among them instead
  // of being expected alone.
  std::vector<std::string> seen = replies(carol);
  EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "alice kicked bob for \"spam\""));
}

TEST_F(commands_test, levels_guard_commands_and_targets) {
  user& alice = add("alice", ROLE_OPERATOR);
  user& dave = add("dave", ROLE_FRIEND);
  add("olga", ROLE_OPPLUS);
  add("otto", ROLE_OPERATOR);
  EXPECT_EQ(
      "<b>Operation failed!</b> Your current level is: <b>FRIEND</b>. Level required for <b>/kick olga</b> "
      "command is: <b>OPERATOR</b>.",
      reply(dave, "/kick olga"));
  // Alice's own level is enough for /kick, so check_command_level lets the line through; the
  // refusal comes from the command itself, which compares her with the target and names the
  // target's level.
  EXPECT_EQ("OPPLUS level is required for kicking olga", reply(alice, "/kick olga"));
  EXPECT_EQ("User not found!", reply(alice, "/kick nobody"));
  // Alice is passed only to get into the lock. Index 2 is olga because users_ follows the order of
  // the add() calls: alice 0, dave 1, olga 2, otto 3.
  with(alice, [&](pls_connection&) {
    server().find_connection(users_[2]->cid)->owner_listed = true;  // olga is in the owners set
    return 0;
  });
  // A target in the owners set is answered exactly like a nick that is not in the room.
  EXPECT_EQ("User not found!", reply(alice, "/blockmic olga"));
  // Equal roles pass.
  EXPECT_TRUE(type(alice, "/kick otto"));
}

TEST_F(commands_test, setopt_goes_through_the_configuration_check) {
  user& alice = add("alice", ROLE_OPERATOR);
  struct row {
    const char* line;
    const char* reply;
  };
  // The rows run in order on one room and build on each other. Protection cannot be switched on
  // while no password is stored; once it is on, the password cannot be cleared; after it is off
  // again, clearing is still refused. Reordering or removing a row changes the later answers.
  const row rows[] = {
      {"/setopt talk_time 5", "Wrong argument!"},
      {"/setopt talk_time 0", "TALK_TIME is now set to unlimited"},
      {"/setopt talk_time 30", "TALK_TIME is now set to 30"},
      {"/setopt no_bots on", "NO_BOTS is now set to ON"},
      {"/setopt no_bots maybe", "Wrong argument!"},
      {"/setopt password_enabled on", "Room password is clear. Please set the password first!"},
      {"/setopt frobnicate 1", "Wrong argument!"},
      {"/setopt motd", "MOTD was cleared"},
      {"/setopt punish_timeout 120", "PUNISH_TIMEOUT is now set to 120"},
      {"/setopt password secret", "PASSWORD is now set to secret"},
      {"/setopt password_enabled on", "PASSWORD_ENABLED is now set to ON"},
      {"/setopt password", "Password protection is active. Please turn off the protection first!"},
      {"/setopt password_enabled off", "PASSWORD_ENABLED is now set to OFF"},
      // The configuration keeps a stored password when given an empty one.
      {"/setopt password", "Wrong argument!"},
  };
  for (const row& r : rows) EXPECT_EQ(r.reply, reply(alice, r.line)) << r.line;
  // The option names typed are not the configuration keys: talk_time is stored as talk_time_limit
  // and no_bots as deny_bots. The 30 comes from the third row, which followed a refused 5 and an
  // accepted 0.
  EXPECT_EQ(30, room_config().get_int("talk_time_limit", 0));
  EXPECT_EQ("on", room_config().get_value("deny_bots"));
  EXPECT_EQ("<b>Moderator mode is on.</b>  Only operators and friends can send chat in this room.",
            reply(alice, "/setopt moderator on"));
  // The switch must reach the live room as well as produce the notice.
  EXPECT_TRUE(fixture_.rooms().find_room("Lobby")->moderator_mode);
  EXPECT_NE(std::string::npos, reply(alice, "/setopt help").find("<b>/SETOPT punish_timeout</b>"));
  EXPECT_EQ("Topic: new topic", reply(alice, "/topic new topic"));
  // The refusal leaves the topic alone; the /topic without text that follows is what resets it.
  EXPECT_EQ("Too long topic!", reply(alice, "/topic " + std::string(251, 'x')));
  EXPECT_EQ("Topic has been reset", reply(alice, "/topic"));
}

TEST_F(commands_test, the_topic_reaches_the_directory_raw_and_every_notice_escaped) {
  user& alice = add("alice", ROLE_OPERATOR);
  // The topic holds angle brackets, an ampersand and quotes, so each character that needs escaping
  // appears in the expected notice.
  const std::string topic = "<b>cats & \"dogs\"</b>";
  const std::string shown = "Topic: &lt;b&gt;cats &amp; &quot;dogs&quot;&lt;/b&gt;";
  EXPECT_EQ(shown, reply(alice, "/topic " + topic));
  std::vector<std::string> joined;
  add("bob", ROLE_USER, &joined);
  EXPECT_NE(std::find(joined.begin(), joined.end(), shown), joined.end()) << "a later joiner sees it escaped too";
  EXPECT_EQ("Too long topic!", reply(alice, "/topic " + std::string(251, 'x')));
  EXPECT_EQ("Topic has been reset", reply(alice, "/topic"));
  // The central side's log is filtered to its "info " lines, which carry the topic. Three /topic
  // lines were typed but two entries are expected: the raw text and the empty one of the reset.
  std::vector<std::string> sent;
  server().locked([&] {
    for (const std::string& line : fixture_.central().log)
      if (line.rfind("info ", 0) == 0) sent.push_back(line);
  });
  EXPECT_EQ(sent, (std::vector<std::string>{"info " + topic, "info "})) << "a refused topic is not passed on";
}

TEST_F(commands_test, ban_list_commands_edit_the_room_list_and_its_file) {
  user& alice = add("alice", ROLE_OPERATOR);
  // The rule was typed with "Bob" and is echoed as "bob".
  EXPECT_EQ("New rule <b>deny nick bob no-expire</b> was added to banlist",
            reply(alice, "/ban deny nick Bob no-expire"));
  // Flushing first means the check of the file does not depend on when the list would otherwise be
  // written.
  roles().flush_banlist();
  std::string file;
  read_file(roles().folder() + "banlist.adv", file, "rb");
  EXPECT_NE(std::string::npos, to_lower_ascii(file).find("deny nick bob no-expire")) << file;
  // The nick matches in a different case from the one typed.
  EXPECT_TRUE(roles().is_banned("BOB", 0x01020304));
  struct row {
    const char* line;
    const char* reply;
  };
  // Each row is refused for its form: a period of a week, an ip rule without mask and expiry, an
  // address part of 999, and a first word that is neither allow nor deny. The same ip form with a
  // proper address and "expire day" is accepted below.
  const row rows[] = {
      {"/ban deny nick bob expire week", "Failed to add rule! Syntax is incorrect"},
      {"/ban deny ip 1.2.3.4", "Failed to add rule! Syntax is incorrect"},
      {"/ban deny ip 1.2.3.999 255.255.255.255 no-expire", "Failed to add rule! Syntax is incorrect"},
      {"/ban refuse nick bob no-expire", "Failed to add rule! Syntax is incorrect"},
  };
  for (const row& r : rows) EXPECT_EQ(r.reply, reply(alice, r.line)) << r.line;
  EXPECT_EQ("New rule <b>allow ip 10.0.0.0 255.0.0.0 expire day</b> was added to banlist",
            reply(alice, "/ban allow ip 10.0.0.0 255.0.0.0 expire day"));
  std::string list = reply(alice, "/banlist bob");
  // Only the start of the list is pinned, so text after the matching rule does not matter.
  EXPECT_EQ(0u, list.find("<b>Pelorin Server banlist:</b>\n\ndeny nick bob no-expire\n")) << list;
  // The filter ignores case as well, and the removal is shown by the next line, where the same
  // nick finds nothing.
  EXPECT_EQ("Rule <b>deny nick bob no-expire</b> was removed from banlist", reply(alice, "/unban BOB"));
  EXPECT_EQ("No matching rules found", reply(alice, "/unban bob"));
  EXPECT_EQ("<b>Pelorin Server banlist:</b>\n\nNo matching rules found", reply(alice, "/banlist bob"));

  // A rule the control server does not take is reported as not added.
  fixture_.control().ban_answer = false;
  EXPECT_EQ("Failed to add rule <b>deny nick eve no-expire</b> to banlist",
            reply(alice, "/ban deny nick eve no-expire"));
}

TEST_F(commands_test, owner_password_clears_the_ban_list) {
  user& walt = add("walt", ROLE_OWNER);
  EXPECT_EQ("/ADDOWNER password is not set!", reply(walt, "/perform clear_banlist x"));
  // The configuration holds a hash, while the command is given the plain password. Until this is
  // set, the command answers that there is none, whatever was typed.
  room_config().set_value("add_owner_password", password_hash("s3cret", 1000));
  EXPECT_EQ("Invalid password was specified!", reply(walt, "/perform clear_banlist wrong"));
  EXPECT_EQ("Done.", reply(walt, "/perform clear_banlist s3cret"));
  // The right password does not help an action other than clear_banlist: the answer is the usage
  // text.
  EXPECT_EQ("usage: /PERFORM CLEAR_BANLIST", reply(walt, "/perform reload_oplist s3cret"));
}

// A ban list change whose file could not be written is undone by the control server: the sender hears
// that, not that it was done or that nothing matched.
TEST_F(commands_test, ban_list_changes_that_could_not_be_saved_say_so) {
  user& walt = add("walt", ROLE_OWNER);
  room_config().set_value("add_owner_password", password_hash("s3cret", 1000));
  reply(walt, "/ban deny nick bob no-expire");
  // Without the ban in place /unban would answer that nothing matched, and the checks below would
  // say nothing about saving.
  ASSERT_TRUE(roles().is_banned("bob", 0x01020304));
  fixture_.control().ban_list_writable = false;
  const std::string not_saved = "The banlist could not be saved; it is unchanged";
  EXPECT_EQ(not_saved, reply(walt, "/unban bob"));
  EXPECT_EQ(not_saved, reply(walt, "/perform clear_banlist s3cret"));
  // Both failed changes must leave the ban in force in memory, not only in the wording of the
  // answer.
  EXPECT_TRUE(roles().is_banned("bob", 0x01020304));
  // A filter that matches nothing changes nothing, so there is nothing to save.
  EXPECT_EQ("No matching rules found", reply(walt, "/unban carol"));

  fixture_.control().ban_list_writable = true;
  // The same command succeeds once the list can be written, which shows that the failures left
  // nothing behind that blocks a later change.
  EXPECT_EQ("Done.", reply(walt, "/perform clear_banlist s3cret"));
  EXPECT_FALSE(roles().is_banned("bob", 0x01020304));
}

TEST_F(commands_test, switched_off_commands_run_the_disabled_command) {
  user& alice = add("alice", ROLE_OPERATOR);
  room_config().set_value("commands_enabled", "off");
  // There is no bob in the room, yet the answer is not "User not found!": execute_command has
  // swapped the unit, so no action of /kick runs.
  EXPECT_EQ("Chat commands are switched off in this room.", reply(alice, "/kick bob"));
  // help is not restricted.
  EXPECT_NE(std::string::npos, reply(alice, "/help").find("<b>Commands</b>"));
  room_config().set_value("commands_enabled", "on");
  // While the room password is owed only PREPASSWORD commands run.
  EXPECT_FALSE(type(alice, "/version", true));
  // The refused line is dropped in silence; the user gets no text at all.
  EXPECT_EQ(std::vector<std::string>{}, replies(alice));
  EXPECT_NE(std::string::npos, reply(alice, "/help").find("<b>Commands</b>"));
  // A user whose role is not set yet counts as a plain user.
  with(alice, [](pls_connection& c) { return c.role = pls_connection::role_not_set; });
  EXPECT_NE(std::string::npos, reply(alice, "/help").find("<b>Commands</b>"));
  EXPECT_EQ(
      "<b>Operation failed!</b> Your current level is: <b>USER</b>. Level required for <b>/kick x</b> "
      "command is: <b>OPERATOR</b>.",
      reply(alice, "/kick x"));
}

TEST_F(commands_test, typed_passwords_never_reach_a_log) {
  temp_folder logs;
  // Several kinds of log are switched on, since a password would be just as exposed in the debug
  // or error log as in the command log.
  log_to_folder(logs.path(), LOG_COMMANDS | LOG_ERRORS | LOG_DEBUG);
  user& alice = add("alice", ROLE_OPERATOR);
  user& bob = add("bob", ROLE_USER);
  room_config().set_value("add_owner_password", password_hash("ownerpw", 1000));
  // Passwords go through the accepted path and, further down, the refused one, as "command" and
  // "command failed" entries are written in different functions.
  type(alice, "/setopt password hunter2");
  type(alice, "/op bob owner ownerpw");
  type(alice, "/perform clear_banlist ownerpw");  // refused for an operator: logged as a failure
  // Bob is a plain user, so this line is logged by check_command_level and not by execute_command.
  type(bob, "/setopt password hunter3");
  type(alice, "/setopt talk_time 30");
  type(alice, "/op bob friend");
  // However the words are spaced, whatever command (or none) the line then resolves to.
  type(alice, "/setopt  password spaced1");
  type(alice, "/setopt\tpassword tabbed1");
  type(alice, "/setopt password\ttabbed2");
  type(alice, "/setopt \t PASSWORD  spaced2");
  type(alice, "/op\tbob owner tabbed3");
  type(alice, "/perform\tclear_banlist tabbed4");
  // Blanks a client shows as a gap though they are not ASCII white space, and other separators.
  type(alice, "/setopt password\xC2\xA0unicode1");  // U+00A0 in UTF-8
  type(alice, "/setopt\xC2\xA0password unicode2");
  type(alice, "/setopt password\xE3\x80\x80unicode3");  // U+3000
  type(alice, "/setopt password\xA0latin1");            // no-break space in a single-byte code page
  // The literal is split because the c that follows is a hexadecimal digit and would otherwise be
  // read as part of the \x01 escape.
  type(alice,
       "/setopt password\x01"
       "control1");
  type(alice, "/setopt password:glued1");
  type(alice, "/op bob owner\xC2\xA0unicode4");
  // Split for the same reason: the b of bob is a hexadecimal digit and would be taken into \x83.
  type(alice,
       "/op\xE2\x80\x83"
       "bob owner unicode5");                        // U+2003
  type(alice, "/op bob owner\xE2\x80\x8Bunicode6");  // U+200B, an invisible separator
  // This option's name begins with "password" but its value is no secret, so masking by prefix
  // alone would hide too much.
  type(alice, "/setopt password_enabled on");
  // Buffered entries are written out and the files released before they are read back; otherwise a
  // missing secret might only mean a missing entry.
  the_logger().flush_buffer();
  stop_logging_to_files();
  std::string logged;
  // Entries on the room's channel are looked for in a subfolder named after the room, so both
  // folders are searched.
  for (const std::string& folder : {logs.path(), logs.path() + "Lobby/"}) logged += logged_text(folder);
  EXPECT_EQ(std::string::npos, logged.find("hunter2")) << logged;
  EXPECT_EQ(std::string::npos, logged.find("hunter3")) << logged;
  EXPECT_EQ(std::string::npos, logged.find("ownerpw")) << logged;
  for (const char* secret : {"spaced1", "spaced2", "tabbed1", "tabbed2", "tabbed3", "tabbed4", "unicode1", "unicode2",
                             "unicode3", "unicode4", "unicode5", "unicode6", "latin1", "control1", "glued1"})
    EXPECT_EQ(std::string::npos, logged.find(secret)) << secret << "\n" << logged;
  // These checks keep the test from passing on an empty log: the masked lines must be there as
  // "***", and lines without a password must still be readable in full.
  EXPECT_NE(std::string::npos, logged.find("/setopt ***")) << logged;
  EXPECT_NE(std::string::npos, logged.find("/setopt talk_time 30")) << logged;
  EXPECT_NE(std::string::npos, logged.find("/op bob friend")) << logged;
  EXPECT_NE(std::string::npos, logged.find("/op ***")) << logged;
  EXPECT_NE(std::string::npos, logged.find("/setopt password_enabled on")) << "another option stays readable";
}

// A line break typed into a command, a broadcast or a message of the day stays inside its own log line.
TEST_F(commands_test, typed_line_breaks_cannot_forge_a_log_line) {
  temp_folder logs;
  log_to_folder(logs.path(), LOG_MAIN | LOG_COMMANDS | LOG_ERRORS | LOG_DEBUG);
  user& walt = add("walt", ROLE_OWNER);
  room_config().set_bool("spam_protection", false);  // three lines in one second
  // Reads the common folder and the room's one together, so it does not matter which of them an
  // entry went to.
  auto logged_now = [&] { return logged_text(logs.path()) + logged_text(logs.path() + "Lobby/"); };
  // Imitates the start of a real log entry; it would pass for one if it ever stood at the
  // beginning of a line.
  const std::string forged = "[2001/01/01 09:00:00] Server: FAKE";
  size_t handled = 0;
  // The three lines cover a lone line feed, a carriage return with a line feed, and a carriage
  // return at the very end.
  for (const std::string& line :
       {"/help\n" + forged, "/broadcast hello\r\n" + forged, "/setopt motd Welcome\n" + forged + "\r"}) {
    SCOPED_TRACE(line);
    // As a client sends it, through the parser.
    packet text(PACKET_TYPE_TEXT);
    // Field 0 carries the typed text; field 1 is sent empty.
    text.add(0, line);
    text.add(1, std::string());
    ASSERT_TRUE(walt.client.send(text));
    ++handled;
    // The server handles the packet on its own time, so the test waits until the logs hold one
    // "from user walt" per line sent so far: 1, then 2, then 3. Stepping on by one after each hit
    // keeps the search from finding the same one again.
    ASSERT_TRUE(wait_until([&] {
      std::string now = logged_now();
      size_t count = 0;
      for (size_t at = 0; (at = now.find("from user walt", at)) != std::string::npos; ++at) ++count;
      return count == handled;
    }));
  }
  stop_logging_to_files();
  std::string logged = logged_now();
  // The break must show as a backslash and a letter, two visible characters, with the rest of the
  // typed text still behind it on the same line.
  EXPECT_NE(std::string::npos, logged.find("/help\\n" + forged)) << logged;
  EXPECT_NE(std::string::npos, logged.find("/broadcast hello\\r\\n" + forged)) << logged;
  EXPECT_NE(std::string::npos, logged.find("/setopt motd Welcome\\n" + forged + "\\r")) << logged;
  size_t at = 0;
  // Looks at the start of every line after the first. "[2001/01/01" is 11 characters, hence the
  // length given to compare. When the last character is a line feed, the position equals the size,
  // which compare accepts and reports as different.
  while ((at = logged.find('\n', at)) != std::string::npos) {
    ++at;
    EXPECT_NE(0, logged.compare(at, 11, "[2001/01/01")) << logged;
  }
}

TEST_F(commands_test, user_commands_change_their_targets) {
  user& alice = add("alice", ROLE_OPERATOR);
  user& bob = add("bob", ROLE_USER);
  user& fred = add("fred", ROLE_FRIEND);

  // Temporary disables. The calendar stands still from the disable to the list, so the time left is the
  // whole half hour however slowly the machine runs.
  clock_set_manual(clock_ms(), calendar_now());
  // Only the first text is compared, so further texts to alice do not disturb the check.
  EXPECT_EQ("alice temporarily disabled bob with reason \"spam\" for 0 day(s), 00:30:00",
            replies_of(alice, "/punish bob 30 minutes spam").at(0));
  EXPECT_EQ("User was already disabled", reply(alice, "/punish bob hour"));
  std::string list = reply(alice, "/punishlist");
  // The clocks run again before the checks that follow; the list has already been taken.
  clock_set_real();
  EXPECT_EQ(0u, list.find("<b>Temporarily disabled users:</b>\n\nbob [127.0.0.1] 0 day(s), 00:30:00 left")) << list;
  std::vector<std::string> told = replies(bob);
  EXPECT_NE(told.end(), std::find(told.begin(), told.end(),
                                  "You are temporarily disabled from accessing this room. Type anything to see how "
                                  "long you will be disabled."));
  EXPECT_EQ("alice enabled bob", replies_of(alice, "/unpunish bob").at(0));
  EXPECT_EQ("User was not disabled", reply(alice, "/unpunish bob"));
  EXPECT_EQ("<b>Temporarily disabled users:</b>\n\nlist is empty", reply(alice, "/punishlist"));

  // Microphone blocks.
  EXPECT_EQ("bob microphone is not blocked", reply(alice, "/unblockmic bob"));
  EXPECT_EQ("alice blocked bob microphone", replies_of(alice, "/blockmic bob").at(0));
  // The block shows in the server's record of bob, where timed_state becomes positive.
  EXPECT_LT(0, with(bob, [](pls_connection& c) { return c.timed_state; }));
  EXPECT_EQ("alice unblocked bob microphone", reply(alice, "/unblockmic bob"));

  // Lists and addresses (the room's notices so far put aside).
  replies(fred);
  replies(bob);
  EXPECT_EQ("bob: 127.0.0.1", reply(fred, "/ip bob"));
  EXPECT_EQ("<b>Viewers list:</b>\n\n[viewers list is empty]", reply(fred, "/viewers bob"));
  EXPECT_EQ("[watch list is empty]", reply(fred, "/watches bob"));
  // The relation is kept on the watched user: fred's id goes into bob's viewers. The next two
  // lines read it from both ends, /viewers bob giving fred and /watches fred giving bob.
  with(bob, [&](pls_connection& c) { return c.make_sets().viewers[fred.cid] = true; });
  EXPECT_EQ("<b>Viewers list:</b>\n\nfred\n", reply(fred, "/viewers bob"));
  EXPECT_EQ("<b>User watch list:</b>\n\nbob\n", reply(alice, "/watches fred"));
  EXPECT_TRUE(type(fred, "/update bob"));
  // A nick that is not in the room does not make this command fail, unlike those that answer "User
  // not found!".
  EXPECT_TRUE(type(fred, "/update nobody"));

  // Ignore lists and private messages.
  EXPECT_EQ("New item was added to ignore list", reply(bob, "/ignore alice"));
  EXPECT_EQ("This item already exists in your ignore list", reply(bob, "/ignore alice"));
  // The sender gets the usual confirmation even though bob ignores her; only bob's empty list of
  // replies shows that nothing was delivered.
  EXPECT_EQ("Private message to <b>BOB</b>: <i>\"hi\"</i>", reply(alice, "/msg bob hi"));
  EXPECT_EQ(std::vector<std::string>{}, replies(bob));  // bob ignores alice
  EXPECT_EQ("Item was removed from ignore list", reply(bob, "/unignore alice"));
  EXPECT_EQ("This item not exists in your ignore list", reply(bob, "/unignore alice"));
  EXPECT_EQ(1u, with(bob, [&](pls_connection& c) { return c.sets().viewers.count(fred.cid); }))
      << "emptying the ignore list keeps the viewer bob still has";
  // A word in single quotes names a group instead of a nick. Fred, a friend, receives the message
  // and bob, a plain user, does not; a group that cannot be matched is answered like an unknown
  // nick.
  EXPECT_EQ("Private message to <b>'OF'</b>: <i>\"&lt;b&gt;\"</i>", reply(alice, "/msg 'of' <b>"));
  EXPECT_EQ(std::vector<std::string>{"Private message from <b>alice</b>: \"&lt;b&gt;\""}, replies(fred));
  EXPECT_EQ(std::vector<std::string>{}, replies(bob));
  EXPECT_EQ("User not found!", reply(alice, "/m nobody hi"));
  EXPECT_EQ("User not found!", reply(alice, "/msg 'xyz' hi"));
}

TEST_F(commands_test, punish_reads_a_duration_and_a_reason) {
  user& alice = add("alice", ROLE_OPERATOR);
  add("bob", ROLE_USER);
  // The fallback is 600 seconds, which is the 00:10:00 in the rows below.
  room_config().set_value("punish_expire_time", "600");
  struct row {
    const char* words;
    const char* notice;
  };
  // A number and unit within the limits set the time, and what follows is the reason. "90 minutes
  // spam" and "4 days" go over the limit, so the time falls back to ten minutes and the words of
  // the duration are dropped. "2 weeks" and a bare "7" are not read as durations at all and become
  // the reason.
  const row rows[] = {
      {"30 minutes spam", "alice temporarily disabled bob with reason \"spam\" for 0 day(s), 00:30:00"},
      {"90 minutes spam", "alice temporarily disabled bob with reason \"spam\" for 0 day(s), 00:10:00"},
      {"2 weeks", "alice temporarily disabled bob with reason \"2 weeks\" for 0 day(s), 00:10:00"},
      {"2 weeks of spam", "alice temporarily disabled bob with reason \"2 weeks of spam\" for 0 day(s), 00:10:00"},
      {"hour", "alice temporarily disabled bob for 0 day(s), 01:00:00"},
      {"3 days", "alice temporarily disabled bob for 3 day(s), 00:00:00"},
      {"4 days", "alice temporarily disabled bob for 0 day(s), 00:10:00"},
      {"7", "alice temporarily disabled bob with reason \"7\" for 0 day(s), 00:10:00"},
      {"just <b>rude</b>",
       "alice temporarily disabled bob with reason \"just &lt;b&gt;rude&lt;/b&gt;\" for 0 day(s), 00:10:00"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(std::vector<std::string>{r.notice}, replies_of(alice, std::string("/punish bob ") + r.words)) << r.words;
    // Each row must end with bob enabled, or the next one would only hear that he was already
    // disabled.
    EXPECT_EQ("alice enabled bob", reply(alice, "/unpunish bob"));
  }
  // With no words at all the notice leaves out the reason part and uses the fallback time.
  EXPECT_EQ("alice temporarily disabled bob for 0 day(s), 00:10:00", reply(alice, "/punish bob"));
}

TEST_F(commands_test, op_list_changes_follow_the_control_interface) {
  user& alice = add("alice", ROLE_OPERATOR);
  user& bob = add("bob", ROLE_USER);
  EXPECT_EQ("FRIEND bob was added to oplist.", reply(alice, "/op bob friend"));
  // The change takes effect on the connected user at once, without a new login.
  EXPECT_EQ(ROLE_FRIEND, with(bob, [](pls_connection& c) { return c.role; }));
  EXPECT_EQ("Wrong type (USER) was specified.", reply(alice, "/op bob user"));
  EXPECT_EQ("OPPLUS level is required for adding OPPLUS", reply(alice, "/op bob opplus"));
  // The nick holds a letter outside ASCII, given as its two UTF-8 bytes.
  EXPECT_EQ("Wrong nickname! Server accepts standard English characters or numbers only.",
            reply(alice, "/op caf\xc3\xa9 friend"));
  EXPECT_EQ("/ADDOWNER password is not set!", reply(alice, "/op bob owner pw"));

  // The record is put into the list directly, so that /deop has one to remove.
  roles().set_op(oplist_record{"bob", ROLE_FRIEND});
  EXPECT_EQ("bob was removed from oplist", reply(alice, "/deop bob"));
  EXPECT_EQ(ROLE_USER, with(bob, [](pls_connection& c) { return c.role; }));
  EXPECT_EQ("nobody is not in oplist", reply(alice, "/deop nobody"));
  roles().set_op(oplist_record{"boss", ROLE_OPPLUS});
  EXPECT_EQ("OPPLUS level is required for changing boss", reply(alice, "/deop boss"));

  // A refused change leaves the role in memory as it was.
  fixture_.control().oplist_answer = 1;
  // Here bob is again a plain user, so his unchanged role below proves that the refusal came
  // before any change in memory.
  EXPECT_EQ("Failed to add bob to oplist.", reply(alice, "/op bob friend"));
  EXPECT_EQ(ROLE_USER, with(bob, [](pls_connection& c) { return c.role; }));
  // The filter matches the role word as well as the nick: "opplus" finds the record of boss.
  std::string list = reply(alice, "/oplist opplus");
  EXPECT_EQ("<b>Pelorin Server oplist:</b>\n\nopplus boss\n", list);
  EXPECT_EQ("<b>Pelorin Server oplist:</b>\n\noplist is empty", reply(alice, "/oplist zzz"));
  // Two hundred long nicks make the full list too long to send. The filter "nick_19" cuts it to
  // eleven records, 19 and 190 to 199, and then it is shown.
  for (int i = 0; i < 200; ++i)
    roles().set_op(oplist_record{"operator_with_long_nick_" + std::to_string(i), ROLE_FRIEND});
  EXPECT_EQ("Too long list! Please specify display range", reply(alice, "/oplist"));
  EXPECT_EQ(
      0u, reply(alice, "/oplist nick_19").find("<b>Pelorin Server oplist:</b>\n\nfriend operator_with_long_nick_19\n"));
}

TEST_F(commands_test, information_and_room_commands) {
  user& alice = add("alice", ROLE_OPERATOR);
  user& bob = add("bob", ROLE_USER);
  EXPECT_EQ(0u, reply(bob, "/version").find("Pelorin Advanced Server 5.0.341 / "));
  // The seconds are left out of the comparison, so the check holds for the server's first minute.
  EXPECT_EQ(0u, reply(bob, "/uptime").find("Uptime: 0 day(s), 00:00:"));
  EXPECT_EQ("Unknown command. Type /help for the list of commands.", reply(bob, "/frob"));
  EXPECT_EQ("usage: /broadcast text", reply(alice, "/broadcast"));
  EXPECT_TRUE(type(alice, "/broadcast hello all"));
  // Everyone in the room gets the broadcast in bold, the sender included.
  EXPECT_EQ(std::vector<std::string>{"<b>hello all</b>"}, replies(bob));
  EXPECT_EQ(std::vector<std::string>{"<b>hello all</b>"}, replies(alice));
  EXPECT_TRUE(type(bob, "/notify no"));
  EXPECT_FALSE(with(bob, [](pls_connection& c) { return c.show_join_quit; }));
  EXPECT_EQ("Wrong argument!", reply(bob, "/notify maybe"));
  EXPECT_TRUE(type(bob, "/notify on"));
  EXPECT_TRUE(with(bob, [](pls_connection& c) { return c.show_join_quit; }));
  EXPECT_TRUE(type(bob, "/refresh"));
  auto list = bob.client.wait_for(MESSAGE_USER_LIST_EX);
  EXPECT_TRUE(list);
  // Statistics need the room's media state; without it they stop without a word.
  bool has_media = server().locked([&] { return server().find_connection(alice.cid)->media != nullptr; });
  for (const char* line : {"/stats", "/streams"}) {
    bool ran = type(alice, line);
    // Whether the lines run is compared with the state found above, so the test holds with and
    // without media.
    EXPECT_EQ(has_media, ran) << line;
    // Empties the queue, as the content of these texts is not checked.
    replies(alice);
  }
  EXPECT_TRUE(type(alice, "/daily"));
  replies(alice);
  EXPECT_TRUE(type(bob, "/quit"));
  EXPECT_TRUE(bob.client.wait_closed());
}

TEST_F(commands_test, bans_and_disables_count_in_the_daily_statistics) {
  user& alice = add("alice", ROLE_OPERATOR);
  add("bob", ROLE_USER);
  // One ban and one disable, both by alice, give the 1 and 1 for today, the same totals, and alice
  // as leader in both counts.
  reply(alice, "/ban deny nick eve no-expire");
  reply(alice, "/punish bob");
  server().locked([&] { roles().set_op({"alice", ROLE_OPERATOR}); });  // the text reads the op list's role
  EXPECT_EQ(
      "This room has banned 1 users and temporarily disabled 1 users today (1 / 1 total).  The operator alice "
      "has banned the most users [1] and the operator alice has temporarily disabled the most users [1]",
      reply(alice, "/daily"));
}

TEST_F(commands_test, only_bans_the_list_took_count_and_the_leaders_nick_is_escaped) {
  // The nick contains markup, which must come out escaped in the statistics. It is not put on the
  // op list here, so the text calls its bearer a user although the connection's role is operator.
  user& mal = add("<i>mal", ROLE_OPERATOR);
  EXPECT_EQ("New rule <b>deny nick eve no-expire</b> was added to banlist", reply(mal, "/ban deny nick eve no-expire"));
  EXPECT_EQ("Failed to add rule! Syntax is incorrect", reply(mal, "/ban deny nick eve expire week"));
  // Of three attempts one is accepted, one has bad syntax and one is refused by the control side,
  // so the count expected below is 1 and not 3.
  fixture_.control().ban_answer = false;
  EXPECT_EQ("Failed to add rule <b>deny nick fred no-expire</b> to banlist",
            reply(mal, "/ban deny nick fred no-expire"));
  EXPECT_EQ(
      "This room has banned 1 users and temporarily disabled 0 users today (1 / 0 total).  The user &lt;i&gt;mal "
      "has banned the most users [1]",
      reply(mal, "/daily"));
}

// Commands written for the variable actions alone.
class variable_actions_test : public commands_test {
 protected:
  // Replaces the shipped description with three commands: fmt fills a text from its arguments,
  // keep edits a variable step by step, and need stops when its second argument is missing.
  variable_actions_test()
      : commands_test(
            "{\nCOMMAND fmt\nACCESS_LEVEL USER\nNUMARGS 10\nREQUIRE_ARGS 0\n"
            "FORMAT %0 \"[%10|%2|%DEFBANTIME]\\n%9\"\nSHOW_TEXT %0\n}\n"
            "{\nCOMMAND keep\nACCESS_LEVEL USER\nNUMARGS 1\nREQUIRE_ARGS 0\n"
            "SET %1 \"\"\nSET %2 %1\nAPPEND %2 +\nAPPEND %2 %3\nREPLACE %2 x+ matched\n"
            "REPLACE %2 X+ upper\nAPPEND %2 \\n!\nSHOW_TEXT %2\nFORMAT %0 \"\"\nSHOW_TEXT %0\n}\n"
            "{\nCOMMAND need\nACCESS_LEVEL USER\nNUMARGS 2\nREQUIRE_ARGS 0\nNOTNULL %2\nSHOW_TEXT after\n}\n") {}
};

TEST_F(variable_actions_test, texts_flow_through_the_variables) {
  user& bob = add("bob", ROLE_USER);
  // A variable's number is a single digit, so %10 is read as %1 followed by a 0: "a" gives "a0".
  // %2 is "b", %9 is "i", and the ban time is "month" while the room sets none.
  EXPECT_EQ("[a0|b|month]\ni", reply(bob, "/fmt a b c d e f g h i j"));
  room_config().set_value("default_ban_time", "day");
  // Missing arguments become empty texts, which leaves the bare 0, nothing between the bars, and
  // the room's new ban time.
  EXPECT_EQ("[0||day]\n", reply(bob, "/fmt"));
  // SET with an empty value keeps the variable; REPLACE compares case and all.
  EXPECT_EQ("matched\n!", reply(bob, "/keep x"));
  EXPECT_TRUE(type(bob, "/need a b"));
  EXPECT_EQ((std::vector<std::string>{"after"}), replies(bob));
  // The failed NOTNULL makes run_command_actions stop, so "after" is not shown and the user gets
  // only the complaint.
  EXPECT_FALSE(type(bob, "/need a"));
  EXPECT_EQ((std::vector<std::string>{"Argument #2 can not be empty!"}), replies(bob));
}

TEST(commands_unreadable, a_server_without_a_readable_file_answers_every_command_line) {
  temp_folder files;
  // Two hundred equal bytes are no enciphered description, so load() finds nothing it can use.
  std::ofstream(files.file("commands.inc"), std::ios::binary) << std::string(200, 'x');
  commands_manager manager(files.file("commands.inc"), role_names());
  manager.register_actions();
  manager.load();
  // The manager is passed in although it has no commands, so the answer goes through
  // resolve_command and not through the branch for a null pointer.
  room_server_fixture fixture("Lobby", "", &manager);
  ASSERT_NE(0, fixture.start_room("Lobby"));
  pl10_client client;
  ASSERT_TRUE(client.connect(fixture.port()));
  pl10_login_options login;
  login.room = "Lobby";
  client.send(make_login(login));
  pls_connection* user = nullptr;
  wait_until([&] {
    return fixture.server().locked([&] {
      // This client is the only connection, so the waiting one with a parser must be it and no id
      // needs comparing.
      if (const auto* queue = fixture.server().room_members(0))
        for (const auto& [cid, record] : *queue)
          if (record->parser) user = record;
      return user != nullptr;
    });
  });
  ASSERT_NE(nullptr, user);
  fixture.server().locked([&] {
    user->nick = "guest";
    ASSERT_TRUE(fixture.server().enter_room(*user));
    user->logged_in = true;
    // Both lines give false, but for different reasons: the first is an unknown command and is
    // answered, the second is ordinary text.
    EXPECT_FALSE(fixture.server().execute_command("/kick bob", *user, false));
    EXPECT_FALSE(fixture.server().execute_command("not a command", *user, false));
  });
  // The answer is read after the lock is released, from the client's end of the connection.
  auto text = client.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(text);
  EXPECT_EQ("This server does not support commands", text->get_field(1).get_string());
}

}  // namespace
}  // namespace pls
