// The local console over the real shared-memory link, with snapshots far larger than a remote frame.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/clock.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/console_link/link_testutil.h"
#include "server/console_link/shared_memory.h"
#include "server/control/control_payloads.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

// A long-lived room's ban list of 100,000 rules, each of the longest form a console, a page or a chat
// command can add (a nick of 39 letters, an address, a mask and an end): its snapshot is longer than the
// link's buffer and reaches the local console whole.
TEST_F(control_server_test, a_ban_list_snapshot_of_100000_of_the_longest_rules_reaches_the_local_console) {
  constexpr int rules = 100000;
  const int64_t end = calendar_now() + 300 * 24 * 3600;
  std::string file;
  for (int i = 0; i < rules; ++i) {
    ban_record r;
    r.nick = "banned_nick_" + std::to_string(i);
    r.nick += std::string(max_nick_length - r.nick.size(), 'x');
    r.address =
        "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    r.mask = "255.255.255.255";
    r.period = BAN_YEAR;
    r.expiry = end;
    std::string line;
    ASSERT_TRUE(ban_file_line(r, line));
    file += line + "\n";
  }
  write_profile("remote_control_enabled=on\n");
  std::filesystem::create_directories(folder_.file("Lobby"));
  ASSERT_TRUE(write_text_file(folder_.file("Lobby/banlist.adv"), file));
  launch();

  test_console_end local;
  ASSERT_TRUE(wait_until([&] { return local.link.open_link(); }, 20000));
  ASSERT_TRUE(local.client.wait_events(1));
  ASSERT_TRUE(local.link.send_data(local_console_hello()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 101).empty(); }));
  ASSERT_TRUE(local.link.send_data(packet(102).serialize()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 103).empty(); }));

  packet fetch(108);
  fetch.add(1, uint8_t{4});
  fetch.add(2, std::string("Lobby"));
  ASSERT_TRUE(local.link.send_data(fetch.serialize()));
  // Megabytes cross the link a block per step: a loaded or instrumented build takes many seconds.
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 109).empty(); }, 120000));
  packet reply = link_messages(local.client, 109)[0];
  EXPECT_EQ(reply.get_field(0).get_u32(), 0u);
  EXPECT_EQ(reply.get_field(2).get_text(), "Lobby");
  const std::string payload = reply.get_field(3).get_string();
  EXPECT_GT(payload.size(), static_cast<size_t>(shared_memory::link_buffer_size));
  ban_list listed;
  read_banlist_payload(payload, listed);
  ASSERT_EQ(listed.size(), static_cast<size_t>(rules));
  EXPECT_EQ(listed.front().record.nick, "banned_nick_0" + std::string(max_nick_length - 13, 'x'));
  EXPECT_EQ(listed.back().record.period, BAN_YEAR);
  EXPECT_TRUE(local.link.link_up());
}

// A log folder the next start would refuse (one every account may write, a link) is refused when the local
// console commits it, and the stored values stay; a folder of this account alone is taken. The start judges
// the folder only while log files are written, and so does the commit: a path named while `log_level` is 0 is
// taken, and turning log files on over it is refused.
TEST_F(control_server_test, a_log_path_the_start_would_refuse_is_refused_by_the_commit) {
  write_profile("");
  launch();
  test_console_end local;
  ASSERT_TRUE(wait_until([&] { return local.link.open_link(); }, 20000));
  ASSERT_TRUE(local.client.wait_events(1));
  ASSERT_TRUE(local.link.send_data(local_console_hello()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 101).empty(); }));
  ASSERT_TRUE(local.link.send_data(packet(102).serialize()));
  ASSERT_TRUE(wait_until([&] { return !link_messages(local.client, 103).empty(); }));

  temp_folder outside;
  const std::string open_folder = outside.file("open");
  ASSERT_TRUE(make_folders(open_folder) && ::chmod(open_folder.c_str(), 0777) == 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), outside.file("link").c_str()), 0);
  const std::string own = outside.file("own");
  ASSERT_TRUE(make_folders(own));
  const std::string conf = folder_.file("pl_server.conf");
  const struct {
    std::vector<std::pair<std::string, std::string>> values;  // committed together
    bool taken;
    std::string stored;  // a line the file holds afterwards
  } rows[] = {
      {{{"log_path", open_folder}}, false, "log_level=2\n"},
      {{{"log_path", outside.file("link")}}, false, "log_level=2\n"},
      {{{"log_path", own}}, true, "log_path=" + own + "\n"},
      {{{"log_level", "0"}}, true, "log_level=0\n"},
      {{{"log_path", open_folder}}, true, "log_path=" + open_folder + "\n"},
      {{{"log_level", "1"}}, false, "log_level=0\n"},
      {{{"log_level", "3"}, {"log_path", outside.file("link")}}, false, "log_path=" + open_folder + "\n"},
  };
  size_t answers = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.values.front().first + "=" + r.values.front().second);
    const std::string before = file_bytes(conf);
    packet commit(118);
    commit.add(1, std::string());
    commit.add(2, static_cast<uint32_t>(r.values.size()));
    int32_t f = 3;
    for (const auto& [key, value] : r.values) {
      commit.add(f++, key);
      commit.add(f++, value);
    }
    ASSERT_TRUE(local.link.send_data(commit.serialize()));
    ASSERT_TRUE(wait_until([&] { return link_messages(local.client, 119).size() > answers; }));
    const packet answer = link_messages(local.client, 119)[answers++];
    EXPECT_EQ(answer.get_field(0).get_u32(), 0u);
    EXPECT_NE(file_bytes(conf).find(r.stored), std::string::npos) << file_bytes(conf);
    if (r.taken) {
      EXPECT_EQ(answer.get_field(2).get_u32(), r.values.size());
      continue;
    }
    EXPECT_EQ(answer.get_field(2).get_u32(), 0u);
    ASSERT_EQ(answer.get_field(3).get_u32(), r.values.size());
    std::set<std::string> refused;
    for (size_t i = 0; i < r.values.size(); ++i) {
      refused.insert(answer.get_field(static_cast<int32_t>(4 + 2 * i)).get_string());
      EXPECT_EQ(answer.get_field(static_cast<int32_t>(5 + 2 * i)).get_u32(), control_refusal::breaks_rule);
    }
    for (const auto& [key, value] : r.values) EXPECT_TRUE(refused.count(key)) << key;
    EXPECT_EQ(file_bytes(conf), before);
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside.file("link/open")));
}

}  // namespace
}  // namespace pls
