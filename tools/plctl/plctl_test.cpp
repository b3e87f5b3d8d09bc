#include "tools/plctl/plctl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "console/client/crypto_context.h"
#include "console/client/session_info.h"
#include "console/client/store_key.h"
#include "engine/packet.h"
#include "platform/atomic_file.h"
#include "platform/ipc_name.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The store's sealing and opening, done by hand under the program's key.
void store_cipher(crypto_context& c) {
  uint8_t key[store_key_size];
  store_key_builder(default_store_key_text, key);
  EXPECT_TRUE(c.set_cipher("bf-ecb", key, store_key_size));
  EXPECT_TRUE(c.set_digest("sha1"));
}

class plctl_test : public ::testing::Test {
 protected:
  std::string store() const { return profile.path() + "Pelorin Server/session.dat"; }

  // Runs the real program in its own process with the per-user folder inside `profile`.
  program_result run(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in_path = scratch.file("in"), out_path = scratch.file("out"), err_path = scratch.file("err");
    write_text_file(in_path, input);
    pid_t pid = start_program(PLCTL_PATH, args, in_path, out_path, err_path, [&] {
      setenv("PLS_LOCAL_APPDATA", profile.path().c_str(), 1);
      return true;
    });
    return finish_program(pid, 20000, out_path, err_path);
  }

  // Every line of the control client's log files.
  std::string logged() {
    std::string text;
    const std::string folder = profile.path() + "Pelorin Server/console_logs";
    if (!std::filesystem::is_directory(folder)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) text += file_bytes(entry.path().string());
    return text;
  }

  // The store's plaintext (the container and its digest); empty when it does not open.
  std::string opened_store() {
    crypto_context c;
    store_cipher(c);
    std::string plain;
    c.decrypt(file_bytes(store()), plain);
    return plain;
  }

  temp_folder profile;
  temp_folder scratch;
};

TEST_F(plctl_test, a_saved_remote_server_is_listed_by_the_next_process_without_its_password) {
  program_result saved = run({"sessions", "save-remote", "10.0.0.5", "6005", "admin", "pw-secret-42"});
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_EQ(saved.out, "$_rfc_10.0.0.5:6005\n");

  struct stat st {};
  ASSERT_EQ(stat(store().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string plain = opened_store();
  EXPECT_NE(plain.find("admin"), std::string::npos);
  EXPECT_EQ(plain.find("pw-secret-42"), std::string::npos);
  EXPECT_EQ(file_bytes(store()).find("pw-secret-42"), std::string::npos);

  program_result listed = run({"sessions", "list"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "$_rfc_10.0.0.5:6005\tremote\t10.0.0.5:6005\tlogin=admin\tpassword=none\n");
  // The client's own lines go to its log file, not to the terminal.
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(logged().find("Control client: session store loaded"), std::string::npos) << logged();
}

TEST_F(plctl_test, an_empty_store_written_by_one_run_reads_back_in_the_next) {
  ASSERT_EQ(run({"sessions", "list"}).code, 0);
  ASSERT_TRUE(std::filesystem::exists(store()));
  EXPECT_EQ(file_bytes(store()), "");
  program_result again = run({"sessions", "list"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(logged().find("can't be decrypted"), std::string::npos) << logged();
  EXPECT_NE(logged().find("Control client: session store loaded"), std::string::npos) << logged();
}

TEST_F(plctl_test, help_prints_the_whole_usage) {
  for (const char* flag : {"--help", "-h", "help"}) {
    program_result r = run({flag});
    EXPECT_EQ(r.code, 0) << flag;
    EXPECT_EQ(r.err, "");
    for (const char* part :
         {"sessions save-remote", "--local", "--remote HOST:PORT", "oplist get ROOM",
          "ROLE: USER FRIEND OPERATOR OPPLUS OWNER", "config get ROOM KEY", "register NAME", "Exit codes: 0 done"})
      EXPECT_NE(r.out.find(part), std::string::npos) << flag << ": " << part;
  }
}

TEST_F(plctl_test, an_unknown_role_is_refused_before_any_connection) {
  for (const char* role : {"BOSS", "OPERATR", "5", ""}) {
    program_result r = run({"--local", "oplist", "set", "Lobby", "alice", role});
    EXPECT_EQ(r.code, 1) << role;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("plctl: unknown role ") + role + " (roles: USER FRIEND OPERATOR OPPLUS OWNER)\n");
  }
}

TEST_F(plctl_test, the_password_is_kept_only_when_asked_and_can_come_from_standard_input) {
  program_result saved =
      run({"sessions", "save-remote", "server.example", "65535", "admin", "-", "--save-password"}, "pw-secret-42\n");
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_NE(opened_store().find("pw-secret-42"), std::string::npos);
  program_result listed = run({"sessions", "list"});
  EXPECT_EQ(listed.out,
            "$_rfc_server.example:65535\tremote\tserver.example:65535\tlogin=admin\tpassword=kept\n"
            "\t[] save_session=on\n");
  // Saving the same server again replaces it.
  ASSERT_EQ(run({"sessions", "save-remote", "server.example", "65535", "root", "x"}).code, 0);
  listed = run({"sessions", "list"});
  EXPECT_EQ(listed.out, "$_rfc_server.example:65535\tremote\tserver.example:65535\tlogin=root\tpassword=none\n");
}

TEST_F(plctl_test, one_flipped_byte_is_logged_lists_nothing_and_leaves_the_file_as_it_was) {
  ASSERT_EQ(run({"sessions", "save-remote", "10.0.0.5", "6005", "admin", "pw"}).code, 0);
  std::string bytes = file_bytes(store());
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() / 3] ^= 0x40;
  ASSERT_TRUE(write_text_file(store(), bytes));
  program_result listed = run({"sessions", "list"});
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out, "");
  EXPECT_NE(logged().find("Control client: session store file can't be decrypted"), std::string::npos);
  EXPECT_EQ(file_bytes(store()), bytes);
}

TEST_F(plctl_test, three_records_with_one_bad_give_two_sessions) {
  packet container;
  container.add(1, uint32_t{3});
  int32_t index = 2;
  for (const char* name : {"alpha", "", "gamma"}) {
    session_info s(session_kind_settings, 0);
    s.set_name(name);
    std::string record = "damaged";
    s.serialize(record);
    container.add(index++, record.empty() ? std::string("damaged") : record);
  }
  crypto_context c;
  store_cipher(c);
  std::string plain = container.serialize(), digest, sealed;
  ASSERT_TRUE(c.digest(plain, digest));
  ASSERT_TRUE(c.encrypt(plain + digest, sealed));
  ASSERT_TRUE(make_folders(profile.path() + "Pelorin Server"));
  ASSERT_TRUE(write_file_atomic(store(), sealed, 0600));
  program_result listed = run({"sessions", "list"});
  EXPECT_EQ(listed.out, "alpha\tsettings\ngamma\tsettings\n");
}

TEST_F(plctl_test, remove_takes_a_saved_session_away) {
  ASSERT_EQ(run({"sessions", "save-remote", "10.0.0.5", "6005", "admin", "pw"}).code, 0);
  EXPECT_EQ(run({"sessions", "remove", "$_RFC_10.0.0.5:6005"}).code, 0);
  EXPECT_EQ(run({"sessions", "list"}).out, "");
  program_result missing = run({"sessions", "remove", "nothing"});
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.err.find("plctl: no saved session named nothing"), std::string::npos);
}

// A host name that gives no address is said as such, not as a bad login. "a..b" is refused by the resolver
// itself, so no name server is asked.
TEST_F(plctl_test, a_host_that_gives_no_address_is_named_with_what_to_check) {
  const program_result r = run({"--remote", "a..b:6005", "--login", "a", "--password", "b", "login"});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err,
            "plctl: the session cannot start: \"a..b\" gives no IPv4 address; check the host in --remote "
            "HOST:PORT\n");
  // An address that resolves but that no connection may go to (the broadcast address, which a socket
  // without SO_BROADCAST is refused) is not called a name that gives no address.
  const program_result broadcast =
      run({"--remote", "255.255.255.255:6005", "--login", "a", "--password", "b", "login"});
  EXPECT_EQ(broadcast.code, 4);
  EXPECT_EQ(broadcast.err,
            "plctl: the session cannot start: no connection to 255.255.255.255:6005 could be begun (the system "
            "refused it at once: no route to that address, or one no connection goes to); check the host in "
            "--remote HOST:PORT and this machine's network\n");
}

TEST_F(plctl_test, bad_command_lines_fail_with_one_line) {
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"sessions"},
      {"sessions", "frobnicate"},
      {"sessions", "save-remote", "h", "70000", "a", "p"},
      {"sessions", "save-remote", "h", "0", "a", "p"},
      {"sessions", "save-remote", "h", "6005x", "a", "p"},
      {"sessions", "save-remote", "h", "6005", "a"},
      {"sessions", "save-remote", "h", "6005", "a", "p", "--other"},
      {"sessions", "remove"},
      {"sessions", "remove", "a", "b"},
  };
  for (const auto& args : rows) {
    program_result r = run(args);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("plctl: "), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(run({"sessions", "list"}).out, "");
}

// An option plctl does not take is refused by name with the one it was probably meant to be, before any
// connection; one that takes no value is a flag, so a mistyped flag is no option "that needs a value".
// Dropped, --pariod turned a timed ban into one without end. The local link is one no server holds.
TEST_F(plctl_test, a_misspelt_option_is_refused_naming_the_nearest_before_any_connection) {
  const std::string link = "plctl-test-" + std::to_string(::getpid());
  ASSERT_EQ(::setenv("PLS_IPC_NAMESPACE", link.c_str(), 1), 0);
  struct row {
    std::vector<std::string> args;
    const char* refusal;
  };
  const row rows[] = {
      {{"--local", "banlist", "add", "Lobby", "--nick", "gooduser", "--pariod", "5"},
       "unknown option --pariod (did you mean --period?)"},
      {{"--locl", "rooms"}, "unknown option --locl (did you mean --local?)"},
      {{"--local", "banlist", "add", "Lobby", "--nick", "x", "--alow"},
       "unknown option --alow (did you mean --allow?)"},
      {{"--local", "banlist", "add", "Lobby", "--nik", "baduser"}, "unknown option --nik (did you mean --nick?)"},
      {{"--local", "room", "start", "Lobby", "--autostrat"}, "unknown option --autostrat (did you mean --autostart?)"},
      {{"--local", "room", "add", "Cellar", "--room-pasword", "pw"},
       "unknown option --room-pasword (did you mean --room-password?)"},
      {{"--remote", "127.0.0.1:1", "--logn", "a", "--password", "b", "rooms"},
       "unknown option --logn (did you mean --login?)"},
      {{"--local", "watch", "--fr", "5"}, "unknown option --fr (did you mean --for?)"},
      {{"--local", "rooms", "--bogus"}, "unknown option --bogus"},
      {{"register", "R1", "pw", "--emial", "e@x"}, "unknown option --emial (did you mean --email?)"},
      {{"sessions", "save-remote", "h", "6005", "a", "p", "--save-pasword"},
       "unknown option --save-pasword (did you mean --save-password?)"},
      {{"sessions", "list", "--verbose"}, "unknown option --verbose"},
      {{"link", "--locl"}, "unknown option --locl (did you mean --local?)"},
      {{"--hepl"}, "unknown option --hepl (did you mean --help?)"},
  };
  for (const row& r : rows) {
    const program_result result = run(r.args);
    EXPECT_EQ(result.code, 1) << r.refusal;
    EXPECT_EQ(result.out, "") << r.refusal;
    EXPECT_EQ(result.err, std::string("plctl: ") + r.refusal + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(store()));
  ::unsetenv("PLS_IPC_NAMESPACE");
}

// A variable a letter or two from one plctl reads is refused by name before any connection: misspelt,
// PLS_IPC_NAMESPACE would send the command to the server of the default link.
// (The link it names here is one no server holds, so that a command that got through reaches none.)
TEST_F(plctl_test, a_misspelt_variable_is_refused_with_the_one_meant) {
  ASSERT_EQ(::setenv("PLS_IPC_NAMESPACE", ("plctl-test-" + std::to_string(::getpid())).c_str(), 1), 0);
  ASSERT_EQ(::setenv("PLS_IPC_NAMESPCE", "mine", 1), 0);
  const program_result result = run({"--local", "banlist", "add", "Lobby", "--nick", "x"});
  ::unsetenv("PLS_IPC_NAMESPCE");
  ::unsetenv("PLS_IPC_NAMESPACE");
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "plctl: PLS_IPC_NAMESPCE is set, but nothing reads a variable of that name (did you mean "
            "PLS_IPC_NAMESPACE?)\n");
  EXPECT_FALSE(std::filesystem::exists(store()));
}

// A PLS_IPC_NAMESPACE longer than the link's names take is refused with its bound before anything is done:
// no server's link can be found under it, and plctl blamed another console.
TEST_F(plctl_test, a_link_name_too_long_for_the_link_is_refused_with_its_bound) {
  const std::string tag(max_ipc_namespace_length + 1, 'x');
  ASSERT_EQ(::setenv("PLS_IPC_NAMESPACE", tag.c_str(), 1), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--local", "rooms"}, {"link"}}) {
    const program_result result = run(args);
    EXPECT_EQ(result.code, 1) << args[0];
    EXPECT_EQ(result.err, "plctl: PLS_IPC_NAMESPACE is " + std::to_string(tag.size()) +
                              " characters long; the local console link's names take at most " +
                              std::to_string(max_ipc_namespace_length) +
                              " (they are file names, of at most 255 bytes): choose a shorter one\n");
  }
  ::unsetenv("PLS_IPC_NAMESPACE");
  EXPECT_FALSE(std::filesystem::exists(store()));
}

// An option plctl takes, given to a command it does not go with, is refused by name with the ones that
// command takes, before any connection: dropped, the room would be added without the password meant.
TEST_F(plctl_test, an_option_of_another_command_is_refused_naming_those_the_command_takes) {
  const std::string link = "plctl-test-" + std::to_string(::getpid());
  ASSERT_EQ(::setenv("PLS_IPC_NAMESPACE", link.c_str(), 1), 0);
  struct row {
    std::vector<std::string> args;
    const char* refusal;
  };
  const row rows[] = {
      {{"--local", "room", "add", "Cellar", "--logon-password", "pw"},
       "--logon-password does not go with room add (it takes --room-password)"},
      {{"--local", "room", "start", "Cellar", "--room-password", "pw"},
       "--room-password does not go with room start (it takes --logon-password, --save-password, "
       "--forget-password, --autostart)"},
      {{"--local", "banlist", "add", "Lobby", "--nick", "x", "--for", "5"},
       "--for does not go with banlist add (it takes --nick, --ip, --mask, --period, --allow, --deny)"},
      {{"--local", "rooms", "--nick", "x"}, "--nick does not go with rooms (it takes no option of its own)"},
      {{"--local", "banlist", "remove", "Lobby", "3", "--period", "2"},
       "--period does not go with banlist remove (it takes no option of its own)"},
      {{"register", "R1", "pw", "--email", "e@x", "--allow"},
       "--allow does not go with register (it takes --email, --homepage, --description, --location, --flags, "
       "--cs)"},
  };
  for (const row& r : rows) {
    const program_result result = run(r.args);
    EXPECT_EQ(result.code, 1) << r.refusal;
    EXPECT_EQ(result.out, "") << r.refusal;
    EXPECT_EQ(result.err, std::string("plctl: ") + r.refusal + "\n");
  }
  ::unsetenv("PLS_IPC_NAMESPACE");
}

// A word a command does not take is refused by name (usage, exit 1) before any connection: dropped, the ban
// of "banlist add Lobby extra" was stored and plctl said nothing. Too few words get the command's usage. The
// local link is one no server holds, so a command that got through would end with exit 4 instead.
TEST_F(plctl_test, a_word_a_command_does_not_take_is_refused_by_name_before_any_connection) {
  const std::string link = "plctl-test-" + std::to_string(::getpid());
  ASSERT_EQ(::setenv("PLS_IPC_NAMESPACE", link.c_str(), 1), 0);
  struct row {
    std::vector<std::string> args;
    const char* refusal;
  };
  const row rows[] = {
      {{"--local", "banlist", "add", "Lobby", "extra", "--nick", "x"},
       "a word banlist add does not take: \"extra\" (usage: banlist add ROOM [--nick N] [--ip A] [--mask M] "
       "[--period N] [--allow])"},
      {{"--local", "rooms", "extra"}, "a word rooms does not take: \"extra\" (usage: rooms)"},
      {{"--local", "config", "set", "Lobby", "KEY", "40", "extra", "more"},
       "words config set does not take: \"extra\", \"more\" (usage: config set ROOM KEY VALUE)"},
      {{"--local", "stats", "Lobby", "extra"}, "a word stats does not take: \"extra\" (usage: stats [ROOM])"},
      {{"--local", "login", "now"}, "a word login does not take: \"now\" (usage: login)"},
      {{"--local", "watch", "5"}, "a word watch does not take: \"5\" (usage: watch [--for SECONDS])"},
      {{"--local", "room", "stop", "Lobby", "Cellar"},
       "a word room stop does not take: \"Cellar\" (usage: room stop NAME)"},
      {{"--local", "oplist", "remove", "Lobby", "alice", "bob"},
       "a word oplist remove does not take: \"bob\" (usage: oplist remove ROOM NICK)"},
      {{"--local", "banlist", "remove", "Lobby", "3", "4"},
       "a word banlist remove does not take: \"4\" (usage: banlist remove ROOM ID)"},
      {{"register", "R1", "pw", "extra", "--email", "e@x"},
       "a word register does not take: \"extra\" (usage: register NAME PASSWORD --email E)"},
      {{"--local", "room", "add"}, "usage: room add NAME [--room-password P]"},
      {{"--local", "config", "get", "Lobby"}, "usage: config get ROOM KEY"},
      {{"--local", "room", "rename", "Lobby"}, "room add|remove|start|stop NAME"},
      {{"--local", "oplist"}, "oplist get ROOM | set ROOM NICK ROLE | remove ROOM NICK"},
      {{"sessions", "list", "mine"}, "a word sessions list does not take: \"mine\" (usage: plctl sessions list)"},
      {{"sessions", "remove", "a", "b"},
       "a word sessions remove does not take: \"b\" (usage: plctl sessions remove NAME)"},
      {{"sessions", "save-remote", "h", "6005", "a", "p", "extra"},
       "a word sessions save-remote does not take: \"extra\" (usage: plctl sessions save-remote HOST PORT LOGIN "
       "PASSWORD [--save-password])"},
      {{"link", "now"}, "a word link does not take: \"now\" (usage: plctl link)"},
  };
  for (const row& r : rows) {
    const program_result result = run(r.args);
    EXPECT_EQ(result.code, 1) << r.refusal;
    EXPECT_EQ(result.out, "") << r.refusal;
    EXPECT_EQ(result.err, std::string("plctl: ") + r.refusal + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(store()));
  ::unsetenv("PLS_IPC_NAMESPACE");
}

// A number that is not one, or lies outside its range, is refused (usage, exit 1) before anything is sent,
// with its option named: cut or read as 0 it would be another value. Port 1 has no listener, so a command
// that got through would end without a connection (exit 2) instead.
TEST_F(plctl_test, a_bad_number_is_refused_naming_its_option_before_any_connection) {
  struct row {
    std::vector<std::string> args;
    const char* refusal;
  };
  const row rows[] = {
      {{"--timeout", "abc", "rooms"}, "--timeout: \"abc\" is not a number from 1 to 2147483647"},
      {{"--timeout", "0", "rooms"}, "--timeout: \"0\" is not a number from 1 to 2147483647"},
      {{"--timeout", "4294967297", "rooms"}, "--timeout: \"4294967297\" is not a number from 1 to 2147483647"},
      {{"watch", "--for", "ten"}, "--for: \"ten\" is not a number from 0 to 2147483647"},
      {{"watch", "--for", "-1"}, "--for: \"-1\" is not a number from 0 to 2147483647"},
      {{"banlist", "add", "R1", "--nick", "x", "--period", "5"}, "--period: \"5\" is not a number from -1 to 4"},
      {{"banlist", "add", "R1", "--nick", "x", "--period", "day"}, "--period: \"day\" is not a number from -1 to 4"},
      {{"banlist", "remove", "R1", "12abc"},
       "banlist remove ID: \"12abc\" is not a number from 0 to 9223372036854775807"},
      {{"register", "R1", "pw", "--email", "e@x", "--cs", "127.0.0.1:1", "--flags", "-1"},
       "--flags: \"-1\" is not a number from 0 to 4294967295"},
      // An address's port, by the same rule (the --remote below replaces the one before).
      {{"--remote", "127.0.0.1:99999", "rooms"}, "--remote takes HOST:PORT: \"99999\" is not a number from 1 to 65535"},
      {{"--remote", "server.example:abc", "rooms"},
       "--remote takes HOST:PORT: \"abc\" is not a number from 1 to 65535"},
      {{"--remote", "127.0.0.1:0", "rooms"}, "--remote takes HOST:PORT: \"0\" is not a number from 1 to 65535"},
      {{"--remote", "server.example", "rooms"},
       "--remote takes HOST:PORT (PORT a number from 1 to 65535), not \"server.example\""},
      {{"--remote", ":6005", "rooms"}, "--remote takes HOST:PORT (PORT a number from 1 to 65535), not \":6005\""},
      {{"register", "R1", "pw", "--email", "e@x", "--cs", "127.0.0.1:70000"},
       "--cs takes HOST:PORT: \"70000\" is not a number from 1 to 65535"},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"--remote", "127.0.0.1:1", "--login", "a", "--password", "b"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const program_result result = run(args);
    EXPECT_EQ(result.code, 1) << r.refusal;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("plctl: ") + r.refusal + "\n");
  }
}

}  // namespace
}  // namespace pls
