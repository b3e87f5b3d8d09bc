#include "console/client/settings_changes.h"

#include <gtest/gtest.h>

#include "console/client/pls_control_client.h"
#include "console/client/server_texts.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {
namespace {

using field_list = std::vector<std::pair<packet_field, packet_field>>;

void put(packet& p, int32_t index, packet_field field) {
  field.index = index;
  p.add_field(std::move(field));
}

// A profile or configuration push or commit answer in the server's layout: n (item, value) pairs from
// field 3, then in an answer the count of refused items and (item, code) pairs. `claimed` overrides the
// pair count the packet states.
packet change_packet(uint32_t id, bool reply, uint32_t result, const field_list& pairs,
                     const std::vector<std::pair<packet_field, uint32_t>>& failed = {}, int64_t claimed = -1) {
  packet p(id);
  if (reply) p.add(0, result);
  p.add(1, std::string("Lobby"));
  p.add(2, static_cast<uint32_t>(claimed >= 0 ? claimed : static_cast<int64_t>(pairs.size())));
  int32_t f = 3;
  for (const auto& [item, value] : pairs) {
    put(p, f++, item);
    put(p, f++, value);
  }
  if (reply) {
    p.add(f++, static_cast<uint32_t>(failed.size()));
    for (const auto& [item, code] : failed) {
      put(p, f++, item);
      p.add(f++, code);
    }
  }
  return p;
}

packet_field u32(uint32_t v) { return packet_field(0, v); }
packet_field text(const std::string& v) { return packet_field(0, v); }

TEST(settings_changes, a_profile_change_keeps_the_known_fields_and_a_taken_commits_refusals) {
  struct row {
    const char* what;
    packet p;
    bool reply;
    uint32_t result;
    std::vector<profile_field> changes;
    std::vector<std::pair<uint32_t, uint32_t>> failed;
  };
  const uint32_t push = control_packet::profile_change, answer = control_packet::profile_reply;
  const row rows[] = {
      {"a push",
       change_packet(push, false, 0, {{u32(control_profile_item::password), text("")}, {u32(3), text("http://x")}}),
       false,
       0,
       {{control_profile_item::password, ""}, {3, "http://x"}},
       {}},
      {"a push with field ids the profile does not have",
       change_packet(push, false, 0,
                     {{u32(0), text("a")}, {u32(control_profile_item::extensions), text("5")}, {u32(99), text("b")}}),
       false,
       0,
       {{control_profile_item::extensions, "5"}},
       {}},
      {"a taken commit with a refusal",
       change_packet(answer, true, 0, {{u32(4), text("de")}}, {{u32(5), 14}}),
       true,
       0,
       {{4, "de"}},
       {{5, 14}}},
      {"a refused commit carries nothing",
       change_packet(answer, true, 6, {{u32(4), text("de")}}, {{u32(5), 14}}),
       true,
       6,
       {},
       {}},
      {"a count beyond the packet",
       change_packet(push, false, 0, {{u32(2), text("a@b")}}, {}, 1000),
       false,
       0,
       {{2, "a@b"}},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const profile_fields_change c = decode_profile_change(r.p);
    EXPECT_EQ(c.room, "Lobby");
    EXPECT_EQ(c.reply, r.reply);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.changes, r.changes);
    EXPECT_EQ(c.failed, r.failed);
  }
}

TEST(settings_changes, a_configuration_change_reads_keys_and_values_as_bounded_texts) {
  const uint32_t push = control_packet::config_change, answer = control_packet::config_reply;
  const std::string long_value(max_server_text_bytes + 100, 'v');
  const config_values_change pushed = decode_config_change(
      change_packet(push, false, 0, {{text("log_level"), text("3")}, {text("motd"), text(long_value)}}));
  EXPECT_FALSE(pushed.reply);
  ASSERT_EQ(pushed.changes.size(), 2u);
  EXPECT_EQ(pushed.changes[0], std::make_pair(std::string("log_level"), std::string("3")));
  EXPECT_EQ(pushed.changes[1].second.size(), max_server_text_bytes);
  EXPECT_TRUE(pushed.failed.empty());

  const config_values_change taken = decode_config_change(
      change_packet(answer, true, 0, {{text("server_port"), text("6005")}}, {{text("talk_time_limit"), 52}}));
  EXPECT_TRUE(taken.reply);
  EXPECT_EQ(taken.changes, (std::vector<std::pair<std::string, std::string>>{{"server_port", "6005"}}));
  EXPECT_EQ(taken.failed, (std::vector<std::pair<std::string, uint32_t>>{{"talk_time_limit", 52}}));

  const config_values_change refused =
      decode_config_change(change_packet(answer, true, 14, {{text("server_port"), text("6005")}}));
  EXPECT_EQ(refused.result, 14u);
  EXPECT_TRUE(refused.changes.empty());
  EXPECT_TRUE(refused.failed.empty());

  // Counts beyond the packet stop at the last field there is.
  const config_values_change overstated =
      decode_config_change(change_packet(push, false, 0, {{text("log_level"), text("3")}}, {}, 1000));
  EXPECT_EQ(overstated.changes, (std::vector<std::pair<std::string, std::string>>{{"log_level", "3"}}));
  // A count of failures beyond the packet stops at the last field there is.
  packet lying = change_packet(answer, true, 0, {}, {{text("a"), 1}});
  lying.fields[3] = packet_field(3, uint32_t{1000000});
  EXPECT_EQ(decode_config_change(lying).failed, (std::vector<std::pair<std::string, uint32_t>>{{"a", 1}}));
}

// After its refused keys a commit's answer names the values stored but not in effect, with the server's
// texts; an older server's answer ends before them and has none.
TEST(settings_changes, a_configuration_answer_reads_the_values_not_in_effect_after_the_refused_keys) {
  const uint32_t answer = control_packet::config_reply;
  packet told = change_packet(answer, true, 0, {{text("web_server_port"), text("5999")}}, {{text("motd"), 103}});
  told.add(8, uint32_t{1});  // after the value (3, 4) and the refused key (5: count, 6, 7)
  told.add(9, std::string("web_server_port"));
  told.add(10, std::string("the web port cannot be bound"));
  const config_values_change taken = decode_config_change(told);
  EXPECT_EQ(taken.failed, (std::vector<std::pair<std::string, uint32_t>>{{"motd", 103}}));
  ASSERT_EQ(taken.not_in_effect.size(), 1u);
  EXPECT_EQ(taken.not_in_effect[0].key, "web_server_port");
  EXPECT_EQ(taken.not_in_effect[0].text, "the web port cannot be bound");

  EXPECT_TRUE(decode_config_change(change_packet(answer, true, 0, {{text("web_server_port"), text("5999")}}))
                  .not_in_effect.empty());
  // A count beyond the packet stops at the last pair there is.
  told.fields[8] = packet_field(8, uint32_t{1000000});
  EXPECT_EQ(decode_config_change(told).not_in_effect.size(), 1u);
}

}  // namespace
}  // namespace pls::client
