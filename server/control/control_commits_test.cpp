// Snapshots, commits and the control interface, seen from two test consoles over real TLS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "engine/clock_testutil.h"
#include "engine/hand_edit_guard.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/packet.h"
#include "server/control/control_payloads.h"
#include "server/control/main_server_link.h"
#include "server/control/pls_control_connection.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

class control_commits_test : public control_server_test {
 protected:
  // The whole server with the room's op list saved at every change (as after a list taken from the
  // Central Server's cache), and two full consoles logged in.
  void SetUp() override {
    write_profile("remote_control_enabled=on\n");
    std::filesystem::create_directories(folder_.file("Lobby"));
    ASSERT_TRUE(write_text_file(folder_.file("Lobby/pl_room.conf"), "oplist_require_cache=on\n"));
    launch();
    packet reply;
    ASSERT_TRUE(full_login(a_, reply));
    ASSERT_TRUE(full_login(b_, reply));
  }
  packet snapshot(test_console& console, uint8_t kind, const std::string& room) {
    packet p(108);
    p.add(1, kind);
    p.add(2, room);
    packet reply;
    EXPECT_TRUE(console.send(p));
    EXPECT_TRUE(console.wait_for(109, reply));
    return reply;
  }
  roles_manager& roles() { return *server_->rooms_manager()->get_room_roles("Lobby"); }
  uint32_t start_counter() {
    control_room_record r;
    EXPECT_TRUE(control().room_copy("Lobby", r));
    return r.start_counter;
  }

  test_console a_, b_;
};

TEST_F(control_commits_test, op_list_snapshot_once_then_a_commit_reaches_the_other_holder_and_the_file) {
  std::vector<oplist_error> errors;
  EXPECT_EQ(control().add_oplist_entries("Lobby", {{"alice", ROLE_OPERATOR}}, errors), 1) << "offline room";
  EXPECT_EQ(control().add_oplist_entries("Nowhere", {{"alice", ROLE_OPERATOR}}, errors), -1);
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  ASSERT_EQ(control().add_oplist_entries("Lobby", {{"alice", ROLE_OPERATOR}, {"carol", ROLE_FRIEND}}, errors), 0);
  EXPECT_TRUE(errors.empty());

  packet first = snapshot(a_, 2, "Lobby");
  EXPECT_EQ(first.get_field(0).get_u32(), 0u);
  std::vector<oplist_record> listed;
  read_oplist_payload(first.get_field(3).get_string(), listed);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].nick, "ALICE");
  packet second = snapshot(a_, 2, "Lobby");
  EXPECT_EQ(second.get_field(0).get_u32(), 10u);
  EXPECT_TRUE(second.get_field(3).get_string().empty());
  EXPECT_EQ(snapshot(b_, 2, "Lobby").get_field(0).get_u32(), 0u);
  EXPECT_EQ(snapshot(b_, 2, "Nowhere").get_field(0).get_u32(), 4u);

  packet commit(120);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{2});
  commit.add(3, std::string("bob"));
  commit.add(4, uint32_t{ROLE_OPERATOR});
  commit.add(5, std::string("eve"));
  commit.add(6, uint32_t{5});
  commit.add(7, uint32_t{2});
  commit.add(8, std::string("alice"));
  commit.add(9, std::string("Carol"));
  ASSERT_TRUE(a_.send(commit));

  packet result;
  ASSERT_TRUE(a_.wait_for(121, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  EXPECT_EQ(result.get_field(2).get_u32(), 1u);
  EXPECT_EQ(result.get_field(3).get_string(), "BOB");
  EXPECT_EQ(result.get_field(4).get_u32(), uint32_t{ROLE_OPERATOR});
  EXPECT_EQ(result.get_field(5).get_u32(), 2u);
  EXPECT_EQ(result.get_field(6).get_string(), "ALICE");
  EXPECT_EQ(result.get_field(7).get_string(), "CAROL");
  EXPECT_EQ(result.get_field(8).get_u32(), 1u) << "one refused change";
  EXPECT_EQ(result.get_field(9).get_string(), "EVE");
  EXPECT_EQ(result.get_field(10).get_u32(), 202u);

  packet pushed;
  ASSERT_TRUE(b_.wait_for(120, pushed));
  EXPECT_FALSE(pushed.has_field(0));
  EXPECT_EQ(pushed.get_field(3).get_string(), "BOB");
  EXPECT_EQ(pushed.get_field(6).get_string(), "ALICE");
  EXPECT_EQ(pushed.get_field(7).get_string(), "CAROL");
  EXPECT_FALSE(pushed.has_field(8)) << "the push carries no error list";
  EXPECT_FALSE(a_.wait_for(120, pushed, 200)) << "the committer gets only its result";

  EXPECT_EQ(roles().get_role("bob"), ROLE_OPERATOR);
  EXPECT_EQ(roles().get_role("alice"), ROLE_USER);
  std::string file;
  ASSERT_GT(read_file(folder_.file("Lobby/oplist.adv"), file, "rb"), 0);
  EXPECT_NE(file.find("OPERATOR bob"), std::string::npos) << file;
  EXPECT_EQ(file.find("alice"), std::string::npos) << file;

  // An empty nick travels as an absent field; the fields after it keep their places.
  packet empty_nick(120);
  empty_nick.add(1, std::string("Lobby"));
  empty_nick.add(2, uint32_t{1});
  empty_nick.add(3, std::string());
  empty_nick.add(4, uint32_t{ROLE_FRIEND});
  empty_nick.add(5, uint32_t{0});
  ASSERT_TRUE(a_.send(empty_nick));
  ASSERT_TRUE(a_.wait_for(121, result));
  EXPECT_EQ(result.get_field(2).get_u32(), 0u);
  EXPECT_EQ(result.get_field(3).get_u32(), 0u);
  EXPECT_EQ(result.get_field(4).get_u32(), 1u);
  EXPECT_EQ(result.get_field(6).get_u32(), 201u);
  EXPECT_FALSE(b_.wait_for(120, pushed, 200)) << "nothing accepted, nothing pushed";

  // The interface's changes take the same road: both holders hear of them.
  ASSERT_EQ(control().add_oplist_entries("Lobby", {{"dave", ROLE_OPPLUS}, {"", ROLE_FRIEND}}, errors), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 201u);
  for (test_console* console : {&a_, &b_}) {
    ASSERT_TRUE(console->wait_for(120, pushed));
    EXPECT_EQ(pushed.get_field(2).get_u32(), 1u);
    EXPECT_EQ(pushed.get_field(3).get_string(), "DAVE");
  }
  EXPECT_EQ(control().update_oplist_entry("Lobby", "dave", {"Dave", ROLE_OWNER}), 0);
  EXPECT_EQ(roles().get_role("DAVE"), ROLE_OWNER) << "a rename by letter case only sets the role";
  EXPECT_EQ(control().update_oplist_entry("Lobby", "dave", {"frank", ROLE_FRIEND}), 0);
  EXPECT_EQ(roles().get_role("DAVE"), ROLE_USER);
  EXPECT_EQ(roles().get_role("FRANK"), ROLE_FRIEND);
}

TEST_F(control_commits_test, op_list_commit_to_an_offline_room_is_refused_whole) {
  ASSERT_EQ(snapshot(a_, 2, "Lobby").get_field(0).get_u32(), 0u);
  packet commit(120);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{1});
  commit.add(3, std::string("bob"));
  commit.add(4, uint32_t{ROLE_OPERATOR});
  commit.add(5, uint32_t{0});
  ASSERT_TRUE(a_.send(commit));
  packet result;
  ASSERT_TRUE(a_.wait_for(121, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 6u);
  EXPECT_EQ(result.get_field(1).get_string(), "Lobby");
  EXPECT_EQ(roles().get_role("bob"), ROLE_USER);
}

// One ban record of a 124 commit at base field b.
void add_ban_record(packet& p, int32_t b, uint32_t position, uint64_t id, const std::string& nick,
                    const std::string& address, const std::string& mask, int32_t period) {
  p.add(b, position);
  p.add(b + 1, id);
  p.add(b + 2, uint64_t{0});
  p.add(b + 3, uint8_t{1});
  p.add(b + 4, nick);
  p.add(b + 5, address);
  p.add(b + 6, mask);
  p.add(b + 7, static_cast<uint32_t>(period));
  p.add(b + 8, uint64_t{0});
}

TEST_F(control_commits_test, ban_list_commit_stores_full_masks_and_shifts_past_refused_records) {
  // The ban list of an offline room can be edited.
  ASSERT_EQ(snapshot(a_, 4, "Lobby").get_field(0).get_u32(), 0u);
  ASSERT_EQ(snapshot(b_, 4, "Lobby").get_field(0).get_u32(), 0u);
  packet commit(124);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{3});
  add_ban_record(commit, 3, 0, 77, "Troll", "", "", 9);                  // bad period
  add_ban_record(commit, 12, 1, 78, "", "10.1.2.3", "", BAN_NO_EXPIRE);  // no mask
  add_ban_record(commit, 21, 2, 79, "Mallory", "", "", BAN_DAY);
  commit.add(30, uint32_t{0});
  ASSERT_TRUE(a_.send(commit));

  packet result;
  ASSERT_TRUE(a_.wait_for(125, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  ASSERT_EQ(result.get_field(2).get_u32(), 2u);
  EXPECT_EQ(result.get_field(3).get_u32(), 0u) << "moved up past the refused record";
  EXPECT_EQ(result.get_field(4).get_u64(), 78u);
  EXPECT_EQ(result.get_field(9).get_string(), "255.255.255.255");
  EXPECT_EQ(result.get_field(12).get_u32(), 1u);
  EXPECT_EQ(result.get_field(16).get_string(), "mallory");
  EXPECT_NE(result.get_field(20).get_u64(), 0u) << "a day ban has its end";
  EXPECT_EQ(result.get_field(21).get_u32(), 0u) << "no removals";
  EXPECT_EQ(result.get_field(22).get_u32(), 1u);
  EXPECT_EQ(result.get_field(23).get_u64(), 77u);
  EXPECT_EQ(result.get_field(24).get_u32(), 304u);

  packet pushed;
  ASSERT_TRUE(b_.wait_for(124, pushed));
  EXPECT_EQ(pushed.get_field(2).get_u32(), 2u);
  EXPECT_FALSE(pushed.has_field(22));
  std::vector<ban_list_item> bans;
  roles().get_banlist_page(bans, 0, 10);
  ASSERT_EQ(bans.size(), 2u);
  EXPECT_EQ(bans[0].record.mask, "255.255.255.255");
  EXPECT_EQ(bans[1].record.nick, "mallory");

  // A clear with one record: the list holds just that record.
  packet again(124);
  again.add(1, std::string("Lobby"));
  again.add(2, uint32_t{1});
  add_ban_record(again, 3, 5, 80, "Zed", "", "", BAN_NO_EXPIRE);
  again.add(12, uint32_t{0xFFFFFFFF});
  ASSERT_TRUE(a_.send(again));
  ASSERT_TRUE(a_.wait_for(125, result));
  EXPECT_EQ(result.get_field(3).get_u32(), 0u);
  EXPECT_EQ(result.get_field(12).get_u32(), 0xFFFFFFFFu);
  EXPECT_EQ(result.get_field(13).get_u32(), 0u) << "the error count follows the clear mark";
  roles().get_banlist_page(bans, 0, 10);
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].record.nick, "zed");
}

// A long ban list goes to the console whole in one answer, though it is longer than what a chat client may
// have waiting: a console's bound is made for the largest answer it takes.
TEST_F(control_commits_test, a_ban_list_snapshot_longer_than_a_chat_clients_bound_reaches_the_console_whole) {
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  constexpr int bans = 200000;
  const std::string long_nick(30, 'n');  // a nick has up to 39 letters
  for (int i = 0; i < bans; ++i)
    roles().append_ban(
        ban_record{BAN_DENY, long_nick + std::to_string(i), "10.1.2.3", "255.255.255.0", BAN_NO_EXPIRE, 0});
  packet request(108);
  request.add(1, uint8_t{4});
  request.add(2, std::string("Lobby"));
  ASSERT_TRUE(a_.send(request));
  packet reply;
  ASSERT_TRUE(a_.wait_for(109, reply, 60000));
  EXPECT_EQ(reply.get_field(0).get_u32(), 0u);
  const std::string payload = reply.get_field(3).get_string();
  EXPECT_GT(payload.size(), tcp_connection_proto::default_send_queue_limit);
  EXPECT_LT(payload.size(), control_frame::largest_answer);
  ban_list listed;
  read_banlist_payload(payload, listed);
  EXPECT_EQ(listed.size(), static_cast<size_t>(bans));
}

// Nothing bounds the length of a ban list, but a console takes no answer longer than its bound: a
// snapshot past it is answered as failed, and the session goes on.
TEST_F(control_commits_test, a_ban_list_snapshot_longer_than_any_console_takes_is_answered_failed) {
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  const std::string long_nick(max_nick_length - 6, 'n');
  ban_record rule{BAN_DENY, "", "10.1.2.3", "255.255.255.0", BAN_YEAR, calendar_now() + 3600};
  // The longest rule a console adds takes 61 bytes of a snapshot.
  const int bans = static_cast<int>(control_frame::largest_answer / 61) + 1000;
  for (int i = 0; i < bans; ++i) {
    rule.nick = long_nick + std::to_string(100000 + i);
    roles().append_ban(rule);
  }
  packet reply = snapshot(a_, 4, "Lobby");
  EXPECT_EQ(reply.get_field(0).get_u32(), 1u);
  EXPECT_EQ(reply.get_field(3).get_string(), "");
  // The session is still there and answers.
  reply = snapshot(a_, 2, "Lobby");
  EXPECT_EQ(reply.get_field(0).get_u32(), 0u);
}

// An op list from the Central Server (254-byte nicks, and no count of its own) can change more than a
// console takes in one frame: the change reaches the consoles that follow the list in pushes that each
// stay within the bound, the sessions go on, and together the pushes carry the whole list.
TEST_F(control_commits_test, an_op_list_change_longer_than_a_console_takes_arrives_in_pieces_that_carry_it_whole) {
  ASSERT_EQ(control().create_room("Big"), 0);
  ASSERT_TRUE(start_room(a_, "Big", "pw"));
  for (test_console* console : {&a_, &b_}) ASSERT_EQ(snapshot(*console, 2, "Big").get_field(0).get_u32(), 0u);
  oplist_map sent;
  const std::string long_nick(250, 'n');
  // Each entry takes 20 bytes of a push besides its nick.
  const size_t entries = control_frame::largest_answer / (long_nick.size() + 4 + 20) + 2000;
  for (size_t i = 0; i < entries; ++i) sent[long_nick + std::to_string(1000 + i)] = ROLE_OPERATOR;
  control().oplist_received("Big", sent, 7, "");

  for (test_console* console : {&a_, &b_}) {
    oplist_map heard;
    size_t pushes = 0;
    packet p;
    while (heard.size() < sent.size() && console->wait_for(120, p, 20000)) {
      ++pushes;
      EXPECT_LE(p.serialize().size() + 4, control_frame::largest_answer) << "push " << pushes;
      const uint32_t set = p.get_field(2).get_u32();
      for (uint32_t k = 0; k < set; ++k)
        heard[p.get_field(static_cast<int32_t>(3 + 2 * k)).get_string()] =
            static_cast<int32_t>(p.get_field(static_cast<int32_t>(4 + 2 * k)).get_u32());
    }
    EXPECT_GT(pushes, 1u);
    EXPECT_EQ(heard, sent);
    // The session is still there and answers.
    EXPECT_EQ(snapshot(*console, 1, "Big").get_field(0).get_u32(), 0u);
  }
}

TEST_F(control_commits_test, ban_list_interface_moves_replaces_and_removes) {
  for (const char* nick : {"one", "two", "three"})
    ASSERT_EQ(control().add_banlist_entries("Lobby", ban_record{BAN_DENY, nick, "", "", BAN_NO_EXPIRE, 0}, -1), 0);
  EXPECT_EQ(control().add_banlist_entries("Lobby", ban_record{BAN_DENY, "", "", "", BAN_NO_EXPIRE, 0}, 0), 1);
  EXPECT_EQ(control().add_banlist_entries("Nowhere", ban_record{BAN_DENY, "x", "", "", BAN_NO_EXPIRE, 0}, 0), -1);
  auto nicks = [&] {
    std::vector<ban_list_item> bans;
    roles().get_banlist_page(bans, 0, 10);
    std::string out;
    for (const ban_list_item& b : bans) out += b.record.nick + " ";
    return out;
  };
  auto id_of = [&](const std::string& nick) {
    std::vector<ban_list_item> bans;
    roles().get_banlist_page(bans, 0, 10);
    for (const ban_list_item& b : bans)
      if (b.record.nick == nick) return b.id;
    return no_ban_id;
  };
  EXPECT_EQ(nicks(), "one two three ");
  EXPECT_EQ(control().move_banlist_entry("Lobby", id_of("two"), 0, false), 0);
  EXPECT_EQ(nicks(), "one two three ");
  EXPECT_EQ(control().move_banlist_entry("Lobby", id_of("three"), -100, false), 0);
  EXPECT_EQ(nicks(), "three one two ");
  EXPECT_EQ(control().move_banlist_entry("Lobby", id_of("three"), -1, true), 0);
  EXPECT_EQ(nicks(), "one two three ");
  EXPECT_EQ(control().move_banlist_entry("Lobby", 999999, 1, true), 1);

  uint64_t two = id_of("two");
  EXPECT_EQ(control().replace_banlist_entry("Lobby", two, ban_record{BAN_ALLOW, "deux", "", "", BAN_HOUR, 0}), 0);
  EXPECT_EQ(nicks(), "one deux three ");
  EXPECT_EQ(id_of("deux"), two) << "a replaced entry keeps its id";

  std::vector<std::string> lines;
  EXPECT_EQ(control().remove_banlist_matches("Lobby", "THREE", lines), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(nicks(), "one deux ");
  EXPECT_EQ(control().delete_banlist_entries("Lobby", {id_of("one"), 12345}), 0);
  EXPECT_EQ(nicks(), "deux ");
  EXPECT_EQ(control().clear_banlist("Lobby"), 0);
  EXPECT_EQ(nicks(), "");
}

TEST_F(control_commits_test, configuration_commit_pushes_accepted_values_and_never_a_password) {
  packet commit(118);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{3});
  commit.add(3, std::string("motd"));
  commit.add(4, std::string("Welcome"));
  commit.add(5, std::string("remote_access_password"));
  commit.add(6, std::string("room-Secret-1"));
  commit.add(7, std::string("no_such_key"));
  commit.add(8, std::string("1"));
  ASSERT_TRUE(a_.send(commit));
  packet result;
  ASSERT_TRUE(a_.wait_for(119, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  EXPECT_EQ(result.get_field(2).get_u32(), 3u);
  EXPECT_EQ(result.get_field(3).get_string(), "motd");
  EXPECT_EQ(result.get_field(5).get_string(), "remote_access_password");
  EXPECT_EQ(result.get_field(6).get_string(), "");
  // Beside the blank value: a password is stored now.
  EXPECT_EQ(result.get_field(7).get_string(), "remote_access_password_set");
  EXPECT_EQ(result.get_field(8).get_string(), "on");
  EXPECT_EQ(result.get_field(9).get_u32(), 1u);
  EXPECT_EQ(result.get_field(10).get_string(), "no_such_key");
  EXPECT_EQ(result.get_field(11).get_u32(), 101u);

  packet pushed;
  ASSERT_TRUE(b_.wait_for(118, pushed));
  EXPECT_EQ(pushed.get_field(2).get_u32(), 3u);
  EXPECT_EQ(pushed.get_field(4).get_string(), "Welcome");
  EXPECT_EQ(pushed.get_field(6).get_string(), "") << "password values go out empty";
  EXPECT_EQ(pushed.get_field(7).get_string(), "remote_access_password_set");
  EXPECT_EQ(pushed.get_field(8).get_string(), "on");
  for (const packet* p : {&result, &pushed})
    for (const auto& field : p->fields) EXPECT_EQ(field.second.get_string().find("room-Secret-1"), std::string::npos);

  config_file2* store = server_->rooms_manager()->get_room_config("Lobby");
  EXPECT_EQ(store->get_value("motd"), "Welcome");
  std::string stored = store->get_value("remote_access_password");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("room-Secret-1"), std::string::npos) << "stored hashed";

  // An empty password keeps the stored one.
  std::vector<config_error> errors;
  EXPECT_TRUE(control().set_room_config("Lobby", {{"remote_access_password", ""}}, errors));
  EXPECT_EQ(store->get_value("remote_access_password"), stored);
  EXPECT_FALSE(control().set_room_config("Nowhere", {{"motd", "x"}}, errors));

  // log_path is the local console's alone.
  packet global(118);
  global.add(1, std::string());
  global.add(2, uint32_t{1});
  global.add(3, std::string("log_path"));
  global.add(4, std::string("/tmp"));
  ASSERT_TRUE(a_.send(global));
  ASSERT_TRUE(a_.wait_for(119, result));
  EXPECT_EQ(result.get_field(2).get_u32(), 0u);
  EXPECT_EQ(result.get_field(5).get_u32(), 101u);

  std::vector<std::pair<std::string, std::string>> values = {
      {"motd", ""}, {"remote_access_password", "x"}, {"odd", "7"}};
  EXPECT_TRUE(control().get_room_config("Lobby", values));
  EXPECT_EQ(values[0].second, "Welcome");
  EXPECT_EQ(values[1].second, "") << "never handed out";
  EXPECT_EQ(values[2].second, "7") << "unknown keys stay";
  EXPECT_TRUE(control().restore_room_config("Lobby", values));
  EXPECT_EQ(store->get_value_or("motd", ""), values[0].second);
}

// A room's configuration never carries its remote-access password, only whether one is stored.
TEST_F(control_commits_test, a_room_configuration_says_whether_a_remote_access_password_is_stored) {
  // The room's settings as a console gets them at its login (Lobby is the one room: field 6 + 3).
  auto login_config = [&]() {
    test_console console;
    packet reply;
    EXPECT_TRUE(full_login(console, reply));
    EXPECT_EQ(reply.get_field(5).get_u32(), 1u);
    return reply.get_field(9).get_string();
  };
  auto find = [](const std::string& payload, const std::string& name) -> std::optional<config_entry> {
    std::vector<config_entry> entries;
    read_config_entries_payload(payload, entries);
    for (const config_entry& e : entries)
      if (e.name == name) return e;
    return std::nullopt;
  };
  const std::string before = login_config();
  std::optional<config_entry> flag = find(before, "remote_access_password_set");
  ASSERT_TRUE(flag.has_value());
  EXPECT_EQ(flag->value, "off");
  EXPECT_EQ(flag->flags & PARAM_FLAG_READ_ONLY, PARAM_FLAG_READ_ONLY);
  ASSERT_TRUE(find(before, "remote_access_password").has_value());

  std::vector<config_error> errors;
  ASSERT_TRUE(control().set_room_config("Lobby", {{"remote_access_password", "room-Secret-2"}}, errors));
  const std::string after = login_config();
  ASSERT_TRUE(find(after, "remote_access_password_set").has_value());
  EXPECT_EQ(find(after, "remote_access_password_set")->value, "on");
  ASSERT_TRUE(find(after, "remote_access_password").has_value());
  EXPECT_EQ(find(after, "remote_access_password")->value, "");
  EXPECT_EQ(after.find("room-Secret-2"), std::string::npos);
  const std::string stored = server_->rooms_manager()->get_room_config("Lobby")->get_value("remote_access_password");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(after.find(stored), std::string::npos) << "not even hashed";

  // The flag is the server's to say: a console cannot set it.
  packet commit(118);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{1});
  commit.add(3, std::string("remote_access_password_set"));
  commit.add(4, std::string("off"));
  ASSERT_TRUE(a_.send(commit));
  packet result;
  ASSERT_TRUE(a_.wait_for(119, result));
  EXPECT_EQ(result.get_field(2).get_u32(), 0u);
  EXPECT_EQ(result.get_field(3).get_u32(), 1u);
  EXPECT_EQ(result.get_field(4).get_string(), "remote_access_password_set");
  EXPECT_FALSE(server_->rooms_manager()->get_room_config("Lobby")->has_value("remote_access_password_set"));
}

TEST_F(control_commits_test, profile_commit_refuses_account_values_and_applies_the_rest) {
  packet commit(116);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{1});
  commit.add(3, uint32_t{3});
  commit.add(4, std::string("http://example.org"));
  ASSERT_TRUE(a_.send(commit));
  packet result;
  ASSERT_TRUE(a_.wait_for(117, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 5u) << "the room is not online";

  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  control().room_start_result("Lobby", start_counter(), room_online, 0);
  packet full(116);
  full.add(1, std::string("Lobby"));
  full.add(2, uint32_t{5});
  full.add(3, uint32_t{2});
  full.add(4, std::string("admin@example.org"));
  full.add(5, uint32_t{3});
  full.add(6, std::string("http://example.org"));
  full.add(7, uint32_t{4});
  full.add(8, std::string("DEU"));
  full.add(9, uint32_t{6});
  full.add(10, std::string("123456789012"));
  full.add(11, uint32_t{6});
  full.add(12, std::string(""));
  ASSERT_TRUE(a_.send(full));
  ASSERT_TRUE(a_.wait_for(117, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 0u);
  ASSERT_EQ(result.get_field(2).get_u32(), 2u) << "homepage and the empty extensions (the later pair wins)";
  EXPECT_EQ(result.get_field(3).get_u32(), 3u);
  EXPECT_EQ(result.get_field(5).get_u32(), 6u);
  EXPECT_EQ(result.get_field(7).get_u32(), 2u);
  EXPECT_EQ(result.get_field(8).get_u32(), 2u);
  EXPECT_EQ(result.get_field(9).get_u32(), 402u) << "the e-mail changes through the account change only";
  EXPECT_EQ(result.get_field(10).get_u32(), 4u);
  EXPECT_EQ(result.get_field(11).get_u32(), 404u);
  packet pushed;
  ASSERT_TRUE(b_.wait_for(116, pushed));
  EXPECT_EQ(pushed.get_field(4).get_string(), "http://example.org");
  room_profile_record profile;
  ASSERT_TRUE(control().get_room_profile("Lobby", profile));
  EXPECT_EQ(profile.homepage, "http://example.org");
  EXPECT_TRUE(profile.email.empty());
}

TEST_F(control_commits_test, deferred_reports_reach_consoles_and_stale_ones_are_dropped) {
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  ASSERT_EQ(snapshot(b_, 1, "Lobby").get_field(0).get_u32(), 0u);
  uint32_t counter = start_counter();
  statistics_record stale;
  stale.values[0] = 111;
  std::string lobby = "Lobby";
  control().room_statistics_changed(&lobby, counter - 1, stale);
  statistics_record fresh;
  fresh.values[0] = 222;
  fresh.values[5] = 99;
  control().room_statistics_changed(&lobby, counter, fresh);
  control().room_statistics_changed(nullptr, 0, fresh);
  control().room_user_changed("Lobby", counter, {{"ann", user_record{"ann", 20, 0, 0}}, {"gone", user_record{}}});

  // The room server reports its own statistics too: look for ours.
  statistics_record room_seen, server_seen;
  packet statistics;
  while ((room_seen.values[0] == 0 || server_seen.values[0] == 0) && a_.wait_for(113, statistics)) {
    statistics_record got;
    read_statistics_payload(statistics.get_field(2).get_string(), got);
    if (statistics.get_field(1).get_string() == "Lobby" && got.values[0] != 0) room_seen = got;
    if (!statistics.has_field(1) && got.values[0] != 0) server_seen = got;
  }
  EXPECT_EQ(room_seen.values[0], 222u) << "the stale report was dropped";
  EXPECT_EQ(server_seen.values[0], 222u);
  EXPECT_EQ(server_seen.values[5], 2u) << "the server's own count of remote sessions";

  packet users;
  ASSERT_TRUE(b_.wait_for(114, users));
  EXPECT_EQ(users.get_field(2).get_u32(), 1u);
  EXPECT_EQ(users.get_field(4).get_u32(), 1u);
  EXPECT_EQ(users.get_field(5).get_string(), "gone");
  EXPECT_FALSE(a_.wait_for(114, users, 200)) << "only holders of the user list";
  control_room_record record;
  ASSERT_TRUE(control().room_copy("Lobby", record));
  EXPECT_EQ(record.info.user_count, 1u);
  std::vector<user_record> listed;
  EXPECT_EQ(control().get_room_users("Lobby", listed), 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].age, 20);
}

TEST_F(control_commits_test, expired_bans_are_pushed_to_the_ban_list_holders) {
  // A ban made two hours ago for an hour has ended by now.
  {
    manual_clock_guard clock(clock_ms(), calendar_now() - 7200);
    ASSERT_EQ(control().add_banlist_entries("Lobby", ban_record{BAN_DENY, "old", "", "", BAN_HOUR, 0}, 0), 0);
  }
  ASSERT_EQ(control().add_banlist_entries("Lobby", ban_record{BAN_DENY, "kept", "", "", BAN_HOUR, 0}, 1), 0);
  ASSERT_EQ(snapshot(b_, 4, "Lobby").get_field(0).get_u32(), 0u);
  std::vector<ban_list_item> bans;
  roles().get_banlist_page(bans, 0, 10);
  ASSERT_EQ(bans.size(), 2u);
  control().hourly_task();
  packet pushed;
  ASSERT_TRUE(b_.wait_for(124, pushed));
  EXPECT_EQ(pushed.get_field(2).get_u32(), 0u);
  EXPECT_EQ(pushed.get_field(3).get_u32(), 1u);
  EXPECT_EQ(pushed.get_field(4).get_u64(), bans[0].id);
  EXPECT_FALSE(a_.wait_for(124, pushed, 200)) << "a console that never asked for the ban list";
}

// Rules added in one commit end in one hour: more of them than a console takes in one change reach the
// consoles that follow the list in several changes, and every one is heard of.
TEST_F(control_commits_test, more_bans_ending_at_once_than_a_console_takes_arrive_in_several_changes) {
  const size_t ending = control_frame::largest_ban_change + 500;
  {
    manual_clock_guard clock(clock_ms(), calendar_now() - 7200);
    for (size_t i = 0; i < ending; ++i)
      roles().append_ban(ban_record{BAN_DENY, "old" + std::to_string(i), "", "", BAN_HOUR, calendar_now() + 3600});
  }
  ASSERT_EQ(snapshot(b_, 4, "Lobby").get_field(0).get_u32(), 0u);
  control().hourly_task();
  std::set<uint64_t> removed;
  size_t changes = 0;
  packet pushed;
  while (removed.size() < ending && b_.wait_for(124, pushed, 10000)) {
    ++changes;
    const uint32_t count = pushed.get_field(3).get_u32();
    EXPECT_LE(count, control_frame::largest_ban_change) << "change " << changes;
    for (uint32_t k = 0; k < count; ++k) removed.insert(pushed.get_field(static_cast<int32_t>(4 + k)).get_u64());
  }
  EXPECT_EQ(removed.size(), ending);
  EXPECT_EQ(changes, 2u);
  std::vector<ban_list_item> left;
  roles().get_banlist_page(left, 0, 10);
  EXPECT_TRUE(left.empty());
}

// A removal the server makes for plctl --local or the web admin is not bounded by a console's commit: a
// longer one reaches the consoles that follow the list in several changes, each within what a console
// takes, and the console ends with the list the server keeps.
TEST_F(control_commits_test, a_removal_longer_than_a_console_takes_reaches_a_following_console_in_several_changes) {
  const size_t removing = control_frame::largest_ban_change + 500;
  const std::vector<std::pair<const char*, std::function<int32_t(const std::set<uint64_t>&)>>> callers = {
      {"matches",
       [&](const std::set<uint64_t>&) {
         std::vector<std::string> lines;
         return control().remove_banlist_matches("Lobby", "gone", lines);
       }},
      {"ids", [&](const std::set<uint64_t>& ids) { return control().delete_banlist_entries("Lobby", ids); }},
  };
  ASSERT_EQ(snapshot(b_, 4, "Lobby").get_field(0).get_u32(), 0u);
  for (const auto& [name, remove] : callers) {
    SCOPED_TRACE(name);
    roles().append_ban(ban_record{BAN_DENY, "kept0", "", "", BAN_NO_EXPIRE, 0});
    for (size_t i = 0; i < removing; ++i)
      roles().append_ban(ban_record{BAN_DENY, "gone" + std::to_string(i), "", "", BAN_NO_EXPIRE, 0});
    roles().append_ban(ban_record{BAN_DENY, "kept1", "", "", BAN_NO_EXPIRE, 0});
    std::vector<ban_list_item> before;
    roles().get_banlist_page(before, 0, static_cast<int32_t>(removing + 2));
    ASSERT_EQ(before.size(), removing + 2);
    std::set<uint64_t> gone;
    for (size_t k = 1; k <= removing; ++k) gone.insert(before[k].id);

    ASSERT_EQ(remove(gone), 0);
    std::set<uint64_t> removed;
    size_t changes = 0;
    packet pushed;
    while (removed.size() < removing && b_.wait_for(124, pushed, 10000)) {
      ++changes;
      EXPECT_EQ(pushed.get_field(2).get_u32(), 0u);
      const uint32_t count = pushed.get_field(3).get_u32();
      EXPECT_LE(count, control_frame::largest_ban_change) << "change " << changes;
      for (uint32_t k = 0; k < count; ++k) removed.insert(pushed.get_field(static_cast<int32_t>(4 + k)).get_u64());
    }
    EXPECT_EQ(removed, gone);
    EXPECT_EQ(changes, 2u);
    // The session goes on: it answers (the room's information the first time, "held already" after).
    const uint32_t answered = snapshot(b_, 1, "Lobby").get_field(0).get_u32();
    EXPECT_TRUE(answered == 0u || answered == 10u) << answered;
    // The list laid over with every change is the one the server keeps: the two rules kept.
    std::vector<uint64_t> followed, kept;
    for (const ban_list_item& item : before)
      if (removed.count(item.id) == 0) followed.push_back(item.id);
    std::vector<ban_list_item> left;
    roles().get_banlist_page(left, 0, 10);
    for (const ban_list_item& item : left) kept.push_back(item.id);
    EXPECT_EQ(followed, kept);
    EXPECT_EQ(kept, (std::vector<uint64_t>{before.front().id, before.back().id}));
    roles().clear_banlist();
  }
}

// A console commits no more than a console takes in one change; a longer commit (from a console of the
// room's administrator, say) would be pushed to the owner's console as a change that ends its session: it
// is refused and changes nothing.
TEST_F(control_commits_test, a_ban_list_commit_longer_than_a_console_takes_is_refused_and_reaches_nobody) {
  for (int i = 0; i < 3; ++i)
    roles().append_ban(ban_record{BAN_DENY, "kept" + std::to_string(i), "", "", BAN_NO_EXPIRE, 0});
  ASSERT_EQ(snapshot(a_, 4, "Lobby").get_field(0).get_u32(), 0u);
  ASSERT_EQ(snapshot(b_, 4, "Lobby").get_field(0).get_u32(), 0u);
  packet commit(124);
  commit.add(1, std::string("Lobby"));
  commit.add(2, uint32_t{0});
  const uint32_t removals = static_cast<uint32_t>(control_frame::largest_ban_change) + 1;
  commit.add(3, removals);
  for (uint32_t k = 0; k < removals; ++k) commit.add(static_cast<int32_t>(4 + k), uint64_t{1000000} + k);
  ASSERT_TRUE(a_.send(commit));
  packet result;
  ASSERT_TRUE(a_.wait_for(125, result));
  EXPECT_EQ(result.get_field(0).get_u32(), 1u);
  packet pushed;
  EXPECT_FALSE(b_.wait_for(124, pushed, 500)) << "pushed with " << pushed.get_field(3).get_u32() << " removals";
  std::vector<ban_list_item> bans;
  roles().get_banlist_page(bans, 0, 10);
  EXPECT_EQ(bans.size(), 3u);
  EXPECT_EQ(snapshot(b_, 1, "Lobby").get_field(0).get_u32(), 0u) << "the other session goes on";
}

TEST_F(control_commits_test, trusted_addresses_and_statistics_through_the_interface) {
  in_addr loopback{htonl(INADDR_LOOPBACK)}, other{};
  inet_pton(AF_INET, "10.9.8.7", &other);
  EXPECT_TRUE(control().is_trusted_address(loopback.s_addr));
  EXPECT_FALSE(control().is_trusted_address(other.s_addr)) << "no list: loopback alone";
  std::vector<config_error> errors;
  ASSERT_TRUE(control().set_room_config("", {{"remote_allowed_ips", "10.1.1.1 10.9.8.7"}}, errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(control().is_trusted_address(loopback.s_addr));
  EXPECT_TRUE(control().is_trusted_address(other.s_addr));
  ASSERT_TRUE(control().set_room_config("", {{"remote_allowed_ips", "10.1.1.1"}}, errors));
  EXPECT_TRUE(control().is_trusted_address(loopback.s_addr));
  EXPECT_FALSE(control().is_trusted_address(other.s_addr));

  statistics_record out;
  out.values[0] = 5;
  EXPECT_EQ(control().get_statistics("Lobby", out), 1);
  EXPECT_EQ(out, statistics_record{});
  EXPECT_EQ(control().get_statistics("", out), 0);
  EXPECT_EQ(out.values[5], 2u) << "two remote consoles";
  EXPECT_EQ(control().get_statistics("Nowhere", out), -1);
}

// One value committed with 118; its 119.
packet commit_setting(test_console& console, const std::string& room, const std::string& key,
                      const std::string& value) {
  packet commit(118);
  commit.add(1, room);
  commit.add(2, uint32_t{1});
  commit.add(3, key);
  commit.add(4, value);
  packet result;
  EXPECT_TRUE(console.send(commit));
  EXPECT_TRUE(console.wait_for(119, result));
  return result;
}

// One nick's role committed with 120; its 121.
packet commit_role(test_console& console, const std::string& room, const std::string& nick, int32_t role) {
  packet commit(120);
  commit.add(1, room);
  commit.add(2, uint32_t{1});
  commit.add(3, nick);
  commit.add(4, static_cast<uint32_t>(role));
  commit.add(5, uint32_t{0});
  packet result;
  EXPECT_TRUE(console.send(commit));
  EXPECT_TRUE(console.wait_for(121, result));
  return result;
}

// One deny rule for a nick committed with 124; its 125.
packet commit_ban(test_console& console, const std::string& room, const std::string& nick) {
  packet commit(124);
  commit.add(1, room);
  commit.add(2, uint32_t{1});
  add_ban_record(commit, 3, 0, 90, nick, "", "", BAN_NO_EXPIRE);
  commit.add(12, uint32_t{0});
  packet result;
  EXPECT_TRUE(console.send(commit));
  EXPECT_TRUE(console.wait_for(125, result));
  return result;
}

std::string file_text(const std::string& path) {
  std::string text;
  read_file(path, text, "rb");
  return text;
}

// What a kill -9 right after an answer would find: each commit is in its file once it is answered.
TEST_F(control_commits_test, every_commit_is_on_disk_when_it_is_answered) {
  EXPECT_EQ(commit_setting(a_, "Lobby", "motd", "Saved at once").get_field(0).get_u32(), 0u);
  EXPECT_NE(file_text(folder_.file("Lobby/pl_room.conf")).find("Saved at once"), std::string::npos);
  EXPECT_EQ(commit_setting(a_, "", "udp_port_range", "5000-16000").get_field(0).get_u32(), 0u);
  EXPECT_NE(file_text(folder_.file("pl_server.conf")).find("udp_port_range=5000-16000"), std::string::npos);
  EXPECT_EQ(commit_ban(a_, "Lobby", "Troll").get_field(0).get_u32(), 0u);
  EXPECT_NE(file_text(folder_.file("Lobby/banlist.adv")).find("troll"), std::string::npos);

  // A room that follows the Central Server's op list: the change waits for its confirmation, so the file
  // holds the local list in the form the next sign-on hands to the Central Server.
  packet result;
  ASSERT_TRUE(a_.room_operation(2, "Hall", "", result));
  ASSERT_EQ(result.get_field(0).get_u32(), 0u);
  std::string start;
  write_start_room_payload({"hall-pw", 1, 1}, start);
  packet op(106);
  op.add(1, uint8_t{6});
  op.add(2, std::string("Hall"));
  op.add(3, start);
  ASSERT_TRUE(a_.send(op));
  ASSERT_TRUE(wait_until([&] {
    control_room_record r;
    return control().room_copy("Hall", r) && r.info.state == room_connecting;
  }));
  // Remembered logon password and start at launch, stored with the start.
  EXPECT_NE(file_text(folder_.file("Hall/pl_room.conf")).find("logon_password="), std::string::npos);
  EXPECT_NE(file_text(folder_.file("pl_server.conf")).find("rooms_active=Hall"), std::string::npos);
  EXPECT_EQ(commit_role(a_, "Hall", "bob", ROLE_OPERATOR).get_field(0).get_u32(), 0u);
  EXPECT_NE(file_text(folder_.file("Hall/oplist.adv")).find("OPERATOR bob"), std::string::npos);
  EXPECT_EQ(file_text(folder_.file("Hall/oplist.adv")).find("REVISION"), std::string::npos);
  EXPECT_NE(file_text(folder_.file("Hall/pl_room.conf")).find("oplist_require_cache=on"), std::string::npos);
}

// The names in `folder` of the copies kept of `file`, in name order.
std::vector<std::string> kept_copies(const std::string& folder, const std::string& file) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(file + hand_edit_guard::copy_marker, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A person edits a file of the running server by hand, then a console changes what that file holds: the
// edited file is kept beside it and named in the log, and the file holds the server's values with the
// change.
TEST_F(control_commits_test, a_file_edited_by_hand_is_kept_beside_it_when_a_commit_replaces_it) {
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));  // an op list change needs the room running
  struct edit_case {
    const char* name;
    const char* file;  // in the profile folder
    const char* edited;
    std::function<uint32_t()> commit;
    const char* written;  // what the new file holds
    const char* how;      // the way of changing it the log line gives
  };
  const std::vector<edit_case> cases = {
      {"room settings", "Lobby/pl_room.conf", "oplist_require_cache=on\nmotd=Written by hand\n",
       [&] { return commit_setting(a_, "Lobby", "motd", "Through the console").get_field(0).get_u32(); },
       "motd=Through the console", "plctl --local config set"},
      {"server settings", "pl_server.conf", "# a note written by hand\n",
       [&] { return commit_setting(a_, "", "udp_port_range", "5000-16000").get_field(0).get_u32(); },
       "udp_port_range=5000-16000", "plctl --local config set"},
      {"ban list (made by hand)", "Lobby/banlist.adv", "deny nick handmade no-expire\n",
       [&] { return commit_ban(a_, "Lobby", "Troll").get_field(0).get_u32(); }, "troll", "banlist add|remove"},
      {"op list (made by hand)", "Lobby/oplist.adv", "OPERATOR handmade\n",
       [&] { return commit_role(a_, "Lobby", "bob", ROLE_OPERATOR).get_field(0).get_u32(); }, "OPERATOR bob",
       "oplist set|remove"},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.file(c.file);
    const std::filesystem::path where(path);
    const std::string folder = where.parent_path().string();
    const std::string file = where.filename().string();
    std::string edited = c.edited;
    if (file == "pl_server.conf") edited = file_text(path) + edited;
    ASSERT_TRUE(write_text_file(path, edited));

    EXPECT_EQ(c.commit(), 0u);
    const std::vector<std::string> copies = kept_copies(folder, file);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(file_text(folder + "/" + copies[0]), edited) << "the copy holds the edit as it was written";
    const std::string now = file_text(path);
    EXPECT_NE(now.find(c.written), std::string::npos) << now;
    const std::string line = log();
    EXPECT_NE(line.find("\"" + path +
                        "\" was changed on disk since the server last read or wrote it: that version "
                        "is kept as \"" +
                        folder + "/" + copies[0] + "\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(c.how), std::string::npos);
  }

  // A second edit, the same second: a copy of its own, and the first one stays as it was.
  const std::string room_conf = folder_.file("Lobby/pl_room.conf");
  const std::string first_copy = kept_copies(folder_.file("Lobby"), "pl_room.conf")[0];
  ASSERT_TRUE(write_text_file(room_conf, file_text(room_conf) + "motd=Second hand edit\n"));
  EXPECT_EQ(commit_setting(a_, "Lobby", "motd", "Again").get_field(0).get_u32(), 0u);
  const std::vector<std::string> copies = kept_copies(folder_.file("Lobby"), "pl_room.conf");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(file_text(folder_.file("Lobby/" + first_copy)).find("Written by hand"), std::string::npos);
  const std::string second_copy = copies[0] == first_copy ? copies[1] : copies[0];
  EXPECT_NE(file_text(folder_.file("Lobby/" + second_copy)).find("Second hand edit"), std::string::npos);

  // What the server wrote itself is no hand edit: the next commit keeps nothing.
  EXPECT_EQ(commit_setting(a_, "Lobby", "motd", "Once more").get_field(0).get_u32(), 0u);
  EXPECT_EQ(kept_copies(folder_.file("Lobby"), "pl_room.conf").size(), 2u);
}

// A room's settings saved by hand at 0644 with its password in them, then a commit: the new file is the
// server account's alone because it holds a password, and so is the copy of the edit, which holds it too.
TEST_F(control_commits_test, the_copy_of_a_hand_edit_with_passwords_is_private_whatever_the_edit_s_mode) {
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  ASSERT_EQ(commit_setting(a_, "Lobby", "remote_access_password", "room secret").get_field(0).get_u32(), 0u);
  const std::string path = folder_.file("Lobby/pl_room.conf");
  ASSERT_NE(file_text(path).find("remote_access_password="), std::string::npos) << file_text(path);
  const std::string edited = file_text(path) + "motd=Written by hand\n";
  ASSERT_TRUE(write_text_file(path, edited));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(commit_setting(a_, "Lobby", "motd", "Through the console").get_field(0).get_u32(), 0u);
  const std::vector<std::string> copies = kept_copies(folder_.file("Lobby"), "pl_room.conf");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(file_text(folder_.file("Lobby/" + copies[0])), edited);
  EXPECT_EQ(file_mode(folder_.file("Lobby/" + copies[0])), 0600);
  EXPECT_EQ(file_mode(path), 0600) << file_text(path);
}

// Two values committed together with 118; its 119.
packet commit_settings(test_console& console, const std::string& room, const config_values& values) {
  packet commit(118);
  commit.add(1, room);
  commit.add(2, static_cast<uint32_t>(values.size()));
  int32_t f = 3;
  for (const auto& [key, value] : values) {
    commit.add(f++, key);
    commit.add(f++, value);
  }
  packet result;
  EXPECT_TRUE(console.send(commit));
  EXPECT_TRUE(console.wait_for(119, result));
  return result;
}

// The keys a configuration answer names as stored but not in effect, with the server's texts: after the
// accepted values (from field 3) and the refused keys.
std::vector<std::pair<std::string, std::string>> not_in_effect(const packet& answer) {
  int32_t at = 3 + 2 * static_cast<int32_t>(answer.get_field(2).get_u32());
  at += 1 + 2 * static_cast<int32_t>(answer.get_field(at).get_u32());
  std::vector<std::pair<std::string, std::string>> out;
  const uint32_t n = answer.get_field(at).get_u32();
  for (uint32_t k = 0; k < n; ++k)
    out.emplace_back(answer.get_field(at + 1 + 2 * static_cast<int32_t>(k)).get_string(),
                     answer.get_field(at + 2 + 2 * static_cast<int32_t>(k)).get_string());
  return out;
}

// The web administration turned on at a port another program listens on: the value is stored (ok), and
// the answer says that its port cannot be bound, what holds it and the setting that decides it.
TEST_F(control_commits_test, turning_on_the_web_port_another_program_holds_says_so_in_the_answer) {
  uint16_t held = 0;
  const int holder = listen_loopback(held);
  ASSERT_GE(holder, 0);
  const std::string me = file_text("/proc/self/comm").substr(0, file_text("/proc/self/comm").find('\n'));

  packet answer = commit_settings(a_, "", {{"web_interface_enabled", "on"}, {"web_server_port", std::to_string(held)}});
  EXPECT_EQ(answer.get_field(0).get_u32(), 0u) << "the value is stored";
  auto notices = not_in_effect(answer);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "web_server_port");
  const std::string& why = notices[0].second;
  EXPECT_NE(why.find("the web port (web_server_port in \"" + folder_.file("pl_server.conf") + "\") cannot be bound"),
            std::string::npos)
      << why;
  EXPECT_NE(why.find("port " + std::to_string(held) + " on 127.0.0.1: address already in use (held by " + me +
                     ", pid " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << why;
  EXPECT_NE(file_text(folder_.file("pl_server.conf")).find("web_server_port=" + std::to_string(held)),
            std::string::npos);
  EXPECT_NE(log().find("the web port (web_server_port in"), std::string::npos) << "logged as the main port is";

  // Once the other program lets the port go, committing it again binds it at once and says nothing more.
  ::close(holder);
  answer = commit_settings(a_, "", {{"web_server_port", std::to_string(held)}});
  EXPECT_EQ(answer.get_field(0).get_u32(), 0u);
  EXPECT_TRUE(not_in_effect(answer).empty());
  EXPECT_TRUE(listening_in_this_process(held));
  // Other settings answer as before: an empty list.
  EXPECT_TRUE(not_in_effect(commit_setting(a_, "Lobby", "motd", "Hello")).empty());
}

TEST_F(control_commits_test, an_account_change_answer_reaches_only_a_waiting_requester) {
  // Answers with nobody waiting reach nobody.
  for (uint64_t cid = 0; cid < 64; ++cid) control().account_change_result("Lobby", cid, 1);
  packet result;
  ASSERT_TRUE(a_.room_operation(9, "Lobby", "", result));
  EXPECT_EQ(result.get_field(1).get_u8(), 9) << "the only answer is the one to the request made";
  EXPECT_FALSE(b_.wait_for(107, result, 200));
}

// The room's folder on a small file system of its own, filled up once the server runs; two consoles.
class full_disk_test : public control_server_test {
 protected:
  void SetUp() override {
    write_profile("remote_control_enabled=on\n");
    room_folder_ = folder_.file("Lobby");
    std::filesystem::create_directories(room_folder_);
    if (mount("tmpfs", room_folder_.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here";
    mounted_ = true;
    launch();
    packet reply;
    ASSERT_TRUE(full_login(a_, reply));
    ASSERT_TRUE(full_login(b_, reply));
  }
  void TearDown() override {
    control_server_test::TearDown();
    if (mounted_) umount2(room_folder_.c_str(), MNT_DETACH);
  }
  // Takes every free block of the room's file system.
  void fill_up() {
    std::string chunk(4096, 'x');
    FILE* f = std::fopen((room_folder_ + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  // The console fetches a list of the room, so that the server pushes it the list's changes.
  void hold(test_console& console, uint8_t kind) {
    packet p(108);
    p.add(1, kind);
    p.add(2, std::string("Lobby"));
    packet reply;
    ASSERT_TRUE(console.send(p));
    ASSERT_TRUE(console.wait_for(109, reply));
    // 10: held already (a full console gets the settings with its login).
    ASSERT_TRUE(reply.get_field(0).get_u32() == 0 || reply.get_field(0).get_u32() == 10)
        << reply.get_field(0).get_u32();
  }
  // What the server holds now: the message of the day, bob's and carol's roles, the ban list's nicks.
  std::string held() {
    std::string text = server_->rooms_manager()->get_room_config("Lobby")->get_value("motd");
    roles_manager* roles = server_->rooms_manager()->get_room_roles("Lobby");
    text += " bob=" + std::to_string(roles->get_role("bob")) + " carol=" + std::to_string(roles->get_role("carol"));
    std::vector<ban_list_item> bans;
    roles->get_banlist_page(bans, 0, -1);
    for (const ban_list_item& b : bans) text += " ban=" + b.record.nick;
    return text;
  }

  std::string room_folder_;
  bool mounted_ = false;
  test_console a_, b_;
};

// A commit answered "disk operations failed" changed nothing: the other console hears nothing, the old
// values stay in memory, and neither the next save nor a restart brings the change back.
TEST_F(full_disk_test, commits_that_cannot_be_written_answer_disk_failed_and_change_nothing) {
  ASSERT_TRUE(start_room(a_, "Lobby", "pw"));
  for (uint8_t kind : {2, 4, 5}) hold(b_, kind);
  // Commits that are written reach the other console.
  ASSERT_EQ(commit_setting(a_, "Lobby", "motd", "Before").get_field(0).get_u32(), 0u);
  ASSERT_EQ(commit_role(a_, "Lobby", "carol", ROLE_FRIEND).get_field(0).get_u32(), 0u);
  ASSERT_EQ(commit_ban(a_, "Lobby", "Old").get_field(0).get_u32(), 0u);
  packet pushed;
  for (uint32_t push : {118u, 120u, 124u}) ASSERT_TRUE(b_.wait_for(push, pushed)) << push;
  const std::string before = "Before bob=0 carol=1 ban=old";
  ASSERT_EQ(held(), before);
  fill_up();

  EXPECT_EQ(commit_setting(a_, "Lobby", "motd", "Lost").get_field(0).get_u32(), 14u);
  EXPECT_EQ(commit_ban(a_, "Lobby", "Troll").get_field(0).get_u32(), 14u);
  EXPECT_EQ(commit_role(a_, "Lobby", "bob", ROLE_OPERATOR).get_field(0).get_u32(), 14u);
  packet removal(120);
  removal.add(1, std::string("Lobby"));
  removal.add(2, uint32_t{0});
  removal.add(3, uint32_t{1});
  removal.add(4, std::string("carol"));
  packet removed;
  ASSERT_TRUE(a_.send(removal));
  ASSERT_TRUE(a_.wait_for(121, removed));
  EXPECT_EQ(removed.get_field(0).get_u32(), 14u);
  // The same through the interface the room server and the web pages use.
  std::vector<config_error> config_errors;
  ASSERT_TRUE(control().set_room_config("Lobby", {{"motd", "Lost too"}}, config_errors));
  ASSERT_EQ(config_errors.size(), 1u);
  EXPECT_EQ(config_errors[0].code, 14u);
  std::vector<oplist_error> op_errors;
  EXPECT_EQ(control().add_oplist_entries("Lobby", {{"dave", ROLE_OPERATOR}}, op_errors), 2);
  EXPECT_EQ(control().add_banlist_entries("Lobby", ban_record{BAN_DENY, "eve", "", "", BAN_NO_EXPIRE, 0}, 0), 2);
  EXPECT_EQ(control().clear_banlist("Lobby"), 2);
  // A restore of defaults that was undone answers false for a room that is there (the web page tells the two
  // apart by asking for the room).
  std::vector<std::pair<std::string, std::string>> restored = {{"motd", ""}};
  EXPECT_FALSE(control().restore_room_config("Lobby", restored));
  EXPECT_TRUE(control().room_exists("Lobby"));

  EXPECT_EQ(held(), before);
  // The rules in force are the old ones too, after a clear that was undone as well.
  roles_manager* roles = server_->rooms_manager()->get_room_roles("Lobby");
  EXPECT_TRUE(roles->is_banned("old", htonl(0x0A000001)));
  EXPECT_FALSE(roles->is_banned("troll", htonl(0x0A000001)));
  for (uint32_t push : {118u, 120u, 124u}) EXPECT_FALSE(b_.wait_for(push, pushed, 300)) << push;
  // The server's own file is elsewhere and still takes its commits.
  EXPECT_EQ(commit_setting(a_, "", "udp_port_range", "5000-16000").get_field(0).get_u32(), 0u);
  the_logger().flush_buffer();
  std::string logged = log();
  EXPECT_NE(logged.find("the settings of room Lobby could not be written"), std::string::npos) << logged;
  // Each line says what the system answered.
  EXPECT_NE(logged.find("the ban list of room Lobby could not be written (No space left on device); the change is "
                        "undone"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("the op list of room Lobby could not be written (No space left on device); the change is "
                        "undone"),
            std::string::npos);
  EXPECT_NE(logged.find("pl_room.conf\" (No space left on device); the change is undone"), std::string::npos);

  // With room again, commits go through and reach the other console; the save and the restart keep only those.
  std::filesystem::remove(room_folder_ + "/filler");
  EXPECT_EQ(commit_setting(a_, "Lobby", "motd", "After").get_field(0).get_u32(), 0u);
  ASSERT_TRUE(wait_until([&] { return b_.wait_for(118, pushed, 100) && pushed.get_field(1).get_string() == "Lobby"; }));
  EXPECT_EQ(pushed.get_field(4).get_string(), "After");
  stop_server();
  const std::string conf = file_text(room_folder_ + "/pl_room.conf");
  EXPECT_NE(conf.find("motd=After"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("Lost"), std::string::npos) << conf;
  EXPECT_EQ(file_text(room_folder_ + "/banlist.adv").find("troll"), std::string::npos);
  EXPECT_NE(file_text(room_folder_ + "/banlist.adv").find("old"), std::string::npos);
  EXPECT_EQ(file_text(room_folder_ + "/oplist.adv").find("bob"), std::string::npos);
  EXPECT_NE(file_text(room_folder_ + "/oplist.adv").find("FRIEND carol"), std::string::npos);
  launch();
  EXPECT_EQ(held(), "After bob=0 carol=1 ban=old");
}

// The whole profile on a small file system of its own, filled up once the server runs.
class full_profile_disk_test : public control_server_test {
 protected:
  void SetUp() override {
    if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=512k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here";
    mounted_ = true;
    write_profile("remote_control_enabled=on\n");
    launch();
    packet reply;
    ASSERT_TRUE(full_login(a_, reply));
  }
  void TearDown() override {
    control_server_test::TearDown();
    if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
  }
  void fill_up() {
    std::string chunk(4096, 'x');
    FILE* f = std::fopen(folder_.file("filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  uint32_t operation(uint8_t code, const std::string& room, const std::string& argument = "") {
    packet result;
    EXPECT_TRUE(a_.room_operation(code, room, argument, result));
    return result.get_field(0).get_u32();
  }

  bool mounted_ = false;
  test_console a_;
};

// A room operation is answered once the server's file lists the change: a crash right after a 0 keeps it.
// An add or a removal that cannot be written answers 14 and changes nothing, so a retry starts afresh.
TEST_F(full_profile_disk_test, a_room_add_or_removal_that_cannot_be_written_changes_nothing) {
  ASSERT_EQ(operation(2, "Hall"), 0u);
  ASSERT_EQ(operation(2, "Porch"), 0u);
  ASSERT_EQ(operation(3, "Porch"), 0u);
  fill_up();
  EXPECT_EQ(operation(2, "Annex"), 14u);
  EXPECT_EQ(operation(2, "Annex"), 14u) << "the retry is an add again, not \"nothing to do\"";
  EXPECT_EQ(operation(2, "Porch"), 14u);
  EXPECT_EQ(operation(3, "Lobby"), 14u);
  std::string start;
  write_start_room_payload({room_password, 1, 1}, start);  // remembered and started at launch
  EXPECT_EQ(operation(6, "Hall", start), 14u);

  // Neither the rooms manager nor the consoles' list holds the failed changes; the add left no folder.
  control_room_record record;
  EXPECT_FALSE(server_->rooms_manager()->has_room("Annex"));
  EXPECT_FALSE(control().room_copy("Annex", record));
  EXPECT_FALSE(std::filesystem::exists(folder_.file("Annex")));
  EXPECT_FALSE(server_->rooms_manager()->has_room("Porch"));
  EXPECT_FALSE(control().room_copy("Porch", record));
  EXPECT_TRUE(std::filesystem::exists(folder_.file("Porch/pl_room.conf"))) << "a removed room keeps its files";
  EXPECT_TRUE(server_->rooms_manager()->has_room("Lobby"));
  EXPECT_TRUE(control().room_copy("Lobby", record));
  the_logger().flush_buffer();
  std::string logged = log();
  EXPECT_NE(logged.find("room \"Annex\" not added: its files could not be written"), std::string::npos) << logged;
  EXPECT_NE(logged.find("room \"Lobby\" not removed"), std::string::npos) << logged;

  // With room again, the next save writes the change that was answered 0 and none of the others.
  std::filesystem::remove(folder_.file("filler"));
  stop_server();
  config_values saved;
  std::string text;
  ASSERT_TRUE(config_read_file(folder_.file("pl_server.conf"), text, saved));
  EXPECT_EQ(saved["rooms_available"], "Hall Lobby");
  // A start is not a room add: its change waits in memory for the next save.
  EXPECT_EQ(saved["rooms_active"], "Hall");
  EXPECT_FALSE(std::filesystem::exists(folder_.file("Annex")));
}

// The main server's room ports as the control server asks for them.
class recording_ports : public main_server_link {
 public:
  uint16_t add_room_port(uint16_t port, const std::string& room) override {
    calls.push_back("add " + std::to_string(port) + " " + room);
    return port;
  }
  void remove_room_port(uint16_t port, const std::string& room) override {
    calls.push_back("remove " + std::to_string(port) + " " + room);
  }
  void request_main_listener_update() override { calls.push_back("main"); }
  std::string update_web_listener() override {
    calls.push_back("web");
    return std::string();
  }
  std::vector<std::string> calls;
};

class control_interface_test : public ::testing::Test {
 protected:
  void SetUp() override {
    config_params::build_table();
    write_text_file(folder_.file("pl_server.conf"), "rooms_available=Alpha\n");
    manager_ = std::make_unique<server_manager>(folder_.path(), folder_.file("pl_server.conf"), true);
    control_ = std::make_unique<pls_control_server>(folder_.path(), manager_.get(), nullptr);
    control_->set_main_server_context(listener_status{}, &ports_, &room_server_);
  }
  void TearDown() override {
    control_.reset();
    manager_.reset();
  }
  temp_folder folder_;
  recording_ports ports_;
  queued_events_server room_server_;
  std::unique_ptr<server_manager> manager_;
  std::unique_ptr<pls_control_server> control_;
};

TEST_F(control_interface_test, a_room_port_change_binds_once_and_switching_off_releases_it) {
  std::vector<config_error> errors;
  ASSERT_TRUE(control_->set_room_config("Alpha", {{"override_room_port", "on"}, {"room_port", "7001"}}, errors));
  EXPECT_TRUE(errors.empty());
  control_room_record alpha;
  ASSERT_TRUE(control_->room_copy("Alpha", alpha));
  EXPECT_EQ(alpha.info.port_state, own_port_bound);
  EXPECT_EQ(alpha.info.port, 7001);
  ASSERT_TRUE(control_->set_room_config("Alpha", {{"room_port", "7001"}}, errors));
  EXPECT_EQ(ports_.calls, std::vector<std::string>{"add 7001 Alpha"}) << "the same port again changes nothing";
  std::vector<packet> posted = room_server_.queued(997);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].get_field(0).get_u8(), 2);
  EXPECT_EQ(posted[0].get_field(1).get_u16(), 7001);
  EXPECT_EQ(posted[0].get_field(2).get_string(), "Alpha");

  ASSERT_TRUE(control_->set_room_config("Alpha", {{"override_room_port", "off"}}, errors));
  ASSERT_TRUE(control_->room_copy("Alpha", alpha));
  EXPECT_EQ(alpha.info.port_state, own_port_none);
  EXPECT_EQ(alpha.info.port, 0);
  EXPECT_EQ(ports_.calls.back(), "remove 7001 Alpha");

  ASSERT_TRUE(control_->set_room_config("Alpha", {{"room_port", "not a port"}}, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 103u);
  ASSERT_TRUE(control_->set_room_config("", {{"server_port", "6100"}}, errors));
  EXPECT_EQ(ports_.calls.back(), "main");
}

TEST_F(control_interface_test, op_list_from_the_central_server_and_reloads_reach_the_room_server) {
  roles_manager* roles = manager_->get_room_roles("Alpha");
  EXPECT_TRUE(control_->oplist_received("Nowhere", {}, 1, ""));
  control_->oplist_received("Alpha", {}, 0, "");
  std::vector<packet> posted = room_server_.queued(997);
  ASSERT_EQ(posted.size(), 1u) << "posted even without changes: the room re-applies the roles";
  EXPECT_EQ(posted[0].get_field(0).get_u8(), 5);
  EXPECT_EQ(posted[0].get_field(2).get_u32(), 0u);

  // A reload of a file that holds what memory holds tells nobody anything.
  control_->reload_oplist("Alpha");
  EXPECT_EQ(room_server_.queued(997).size(), 1u);
  ASSERT_TRUE(write_text_file(roles->folder() + "oplist.adv", "OWNER zoe\n"));
  control_->reload_oplist("Alpha");
  posted = room_server_.queued(997);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].get_field(3).get_string(), "ZOE");
  EXPECT_EQ(posted[1].get_field(4).get_u8(), 1);
  EXPECT_EQ(posted[1].get_field(5).get_u32(), uint32_t{ROLE_OWNER});
}

TEST_F(control_interface_test, an_account_change_is_answered_once_and_forgotten_with_its_console) {
  // The local console's session, driven through the link's entry points.
  control_->allow_remote_connections();
  control_->on_ipc_opened();
  control_->post_ipc_packet(local_console_hello());
  control_->post_ipc_packet(packet(102).serialize());
  ASSERT_EQ(control_->start_room("Alpha", {"logon-1", 1, 0}), 0);
  control_->room_start_result("Alpha", 1, room_online, 0);
  auto request_change = [&](const std::string& new_password) {
    std::string change;
    write_account_change_request({"logon-1", new_password, ""}, change);
    packet op(106);
    op.add(1, uint8_t{10});
    op.add(2, std::string("Alpha"));
    op.add(3, change);
    size_t before = room_server_.queued(997).size();
    control_->post_ipc_packet(op.serialize());
    return wait_until([&] { return room_server_.queued(997).size() > before; });
  };
  auto logon_password = [&] {
    control_room_record r;
    control_->room_copy("Alpha", r);
    return r.info.logon_password;
  };

  // The room server answers through the profile result with the requester's id as the key.
  ASSERT_TRUE(request_change("logon-2"));
  EXPECT_EQ(room_server_.queued(997).back().get_field(7).get_u64(), local_console_cid);
  control_->room_profile_result("Alpha", local_console_cid, 1);
  EXPECT_EQ(logon_password(), "logon-2");
  // A second answer finds nothing waiting and changes nothing.
  control_->account_change_result("Alpha", local_console_cid, 1);
  EXPECT_EQ(logon_password(), "logon-2");

  // A request whose console went away is dropped with its session.
  ASSERT_TRUE(request_change("logon-3"));
  control_->on_ipc_closed();
  control_->account_change_result("Alpha", local_console_cid, 1);
  EXPECT_EQ(logon_password(), "logon-2");
  control_->stop();
}

TEST_F(control_interface_test, room_operations_answer_by_state) {
  EXPECT_EQ(control_->stop_room("Alpha"), 1);
  EXPECT_EQ(control_->start_room("Alpha", {"", 0, 0}), 2) << "no logon password";
  EXPECT_EQ(control_->start_room("Nowhere", {"pw", 0, 0}), -1);
  EXPECT_EQ(control_->start_room("Alpha", {"pw", 1, 0}), 0);
  EXPECT_EQ(control_->start_room("Alpha", {"pw", 0, 0}), 1);
  control_room_info info;
  info.name = "alpha";
  ASSERT_TRUE(control_->get_room_info(info));
  EXPECT_EQ(info.state, room_connecting);
  EXPECT_EQ(info.name, "Alpha");
  std::vector<profile_error> errors;
  std::string homepage = "http://x";
  EXPECT_EQ(control_->set_room_profile("Alpha", nullptr, nullptr, &homepage, nullptr, nullptr, nullptr, errors), 1)
      << "not online yet";
  EXPECT_EQ(control_->delete_room("Alpha"), 1);
  EXPECT_EQ(control_->stop_room("Alpha"), 0);
  EXPECT_EQ(manager_->get_room_config("Alpha")->get_secret("logon_password"), "pw") << "remembered";
  std::vector<control_room_info> rooms;
  control_->get_rooms(rooms);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].state, room_offline);
}

}  // namespace
}  // namespace pls
