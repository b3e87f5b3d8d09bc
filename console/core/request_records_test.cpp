/*
 * Checks the bag readers and answer writers by building small bags by hand and comparing the
 * resulting records or keys. The cases lean on the edges: absent keys, flag bytes other than 0 and
 * 1, gaps in the numbering, a pair cut short, and an empty popup setting. No running console or
 * server is needed, since the functions under test work on their arguments alone; the ban test
 * also fixes the process's time zone.
 */
#include "console/core/request_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utility>

#include "console/client/session_info.h"
#include "console/shell/request_codes.h"

namespace pls {
namespace {

// Each value carries its own key, so a list may skip keys, and the bag's count is then lower than
// its highest key.
CParamBag bag_of(std::initializer_list<CParamValue> values) {
  CParamBag bag;
  for (const CParamValue& v : values) bag.Set(v);
  return bag;
}

TEST(request_records, open_session_fills_connection_data_by_kind) {
  // Port 61000 does not fit a signed 16-bit number, so this also covers the conversion back to
  // unsigned.
  const CParamBag remote = bag_of({CParamValue(1, uint8_t{1}), CParamValue(2, uint8_t{3}), CParamValue(3, "h.example"),
                                   CParamValue(4, uint16_t{61000}), CParamValue(5, "admin"), CParamValue(6, "pw")});
  const open_session_request r = ReadOpenSessionRequest(remote);
  EXPECT_TRUE(r.save_session);
  EXPECT_EQ(r.kind, session_kind_remote);
  connect_info expected;
  expected.SetRemote("h.example", 61000, "admin", "pw");
  EXPECT_EQ(r.info, expected);

  // Key 1 is absent and reads as zero, hence no saving. Comparing the whole connection data below
  // shows that the address in key 3 is not taken over for a local session.
  const open_session_request local =
      ReadOpenSessionRequest(bag_of({CParamValue(2, uint8_t{2}), CParamValue(3, "ignored")}));
  EXPECT_FALSE(local.save_session);
  connect_info local_info;
  local_info.kind = session_kind_local;
  EXPECT_EQ(local.info, local_info);

  // A remote room is not opened this way: its connection data stays of kind 0, which a session refuses.
  const open_session_request room = ReadOpenSessionRequest(bag_of({CParamValue(2, uint8_t{4})}));
  EXPECT_EQ(room.info.kind, 0);
  session_info s(session_kind_remote_room, 1);
  EXPECT_NE(s.set_connect_info(room.info), 0);
}

TEST(request_records, operation_records_read_their_keys) {
  // Byte 7 is none of the named save codes and must still come out as keep, while the zero in key
  // 5 must come out as -1, not 0.
  const CParamBag sign_on = bag_of({CParamValue(3, "pw"), CParamValue(4, uint8_t{7}), CParamValue(5, uint8_t{0})});
  const client::sign_on_record r = SignOnRecordOf(sign_on);
  EXPECT_EQ(r.logon_password, "pw");
  EXPECT_EQ(r.save_password, 1);
  EXPECT_EQ(r.sign_on_at_start, -1);
  // Key 4 says what becomes of the password the server keeps: forgotten, kept, or left as it is.
  const std::pair<uint8_t, int32_t> saves[] = {
      {sign_on_save_forget, -1}, {sign_on_save_keep, 1}, {sign_on_save_leave, 0}};
  for (const auto& [key, remember] : saves)
    EXPECT_EQ(SignOnRecordOf(bag_of({CParamValue(3, ""), CParamValue(4, key)})).save_password, remember) << int{key};

  const client::account_change_record a =
      AccountChangeOf(bag_of({CParamValue(3, "old"), CParamValue(4, "new"), CParamValue(5, "a@b.example")}));
  EXPECT_EQ(a.current_password, "old");
  EXPECT_EQ(a.new_password, "new");
  EXPECT_EQ(a.new_email, "a@b.example");

  const client::profile_info p = RegistrationProfileOf(
      bag_of({CParamValue(1, "Room"), CParamValue(2, "pw"), CParamValue(3, "a@b.example"), CParamValue(4, "http://h"),
              CParamValue(5, "about"), CParamValue(6, int32_t{5}), CParamValue(7, "de")}));
  EXPECT_EQ(p, (client::profile_info{"pw", "a@b.example", "http://h", "about", 5, "de"}));
}

TEST(request_records, ban_entry_runs_out_after_its_period) {
  // Pins local time to UTC, so that no daylight-saving change can make the expected 15 days differ
  // from 15 * 86400 seconds. The setting stays in force for the rest of the process.
  setenv("TZ", "UTC0", 1);
  tzset();
  const int64_t now = 1700000000;
  const CParamBag fifteen =
      bag_of({CParamValue(3, int64_t{-2}), CParamValue(4, "spammer"), CParamValue(5, uint8_t{9}),
              CParamValue(6, int32_t{2}), CParamValue(7, "10.0.0.1"), CParamValue(8, "255.255.255.255")});
  const client::ban_entry_ex b = BanEntryOf(fifteen, now);
  // The bag holds the id as a signed number; the conversion to unsigned keeps its bits, so -2
  // becomes the second-highest 64-bit value.
  EXPECT_EQ(b.id, static_cast<uint64_t>(-2));
  EXPECT_EQ(b.entry.nick, "spammer");
  // The byte 9 sent above is reduced to 1, since only zero and non-zero are told apart.
  EXPECT_EQ(b.entry.action, 1);
  EXPECT_EQ(b.entry.period, 2);
  EXPECT_EQ(b.entry.address, "10.0.0.1");
  EXPECT_EQ(b.entry.mask, "255.255.255.255");
  // Period 2 stands for 15 days here, not for two units of time: 1700000000 + 1296000 =
  // 1701296000.
  EXPECT_EQ(b.entry.expiry_time, now + 15 * 86400);

  // Period -1 adds nothing, so the expiry equals the time passed in. The absent key 5 reads as
  // zero and gives action 0.
  const client::ban_entry_ex never = BanEntryOf(bag_of({CParamValue(6, int32_t{-1})}), now);
  EXPECT_EQ(never.entry.expiry_time, now);
  EXPECT_EQ(never.entry.action, 0);
}

TEST(request_records, config_names_run_up_to_the_number_of_values) {
  const CParamBag server = bag_of({CParamValue(1, "a"), CParamValue(2, "b"), CParamValue(3, "c")});
  EXPECT_EQ(ReadConfigNames(server, 1), (std::vector<std::string>{"a", "b", "c"}));
  // The three leading values count towards the limit as well: the bag holds five, so reading from
  // key 4 takes keys 4 and 5.
  const CParamBag room = bag_of({CParamValue(1, int32_t{4}), CParamValue(2, "Lobby"), CParamValue(3, uint8_t{1}),
                                 CParamValue(4, "topic"), CParamValue(5, show_popup_parameter)});
  EXPECT_EQ(ReadConfigNames(room, 4), (std::vector<std::string>{"topic", show_popup_parameter}));
  EXPECT_TRUE(ReadConfigNames(CParamBag(), 1).empty());
  // A gap in the keys leaves the last name unread, as the count says.
  const CParamBag gap = bag_of({CParamValue(1, "a"), CParamValue(3, "c")});
  EXPECT_EQ(ReadConfigNames(gap, 1), (std::vector<std::string>{"a", ""}));
}

TEST(request_records, config_pairs_are_read_while_their_first_key_is_within_the_count) {
  using pairs = std::vector<std::pair<std::string, std::string>>;
  const CParamBag server = bag_of({CParamValue(1, "a"), CParamValue(2, "1"), CParamValue(3, "b"), CParamValue(4, "2")});
  EXPECT_EQ(ReadConfigPairs(server, 1), (pairs{{"a", "1"}, {"b", "2"}}));
  // The count is 3, so key 3 still starts a pair although key 4 is absent; the name is kept with
  // an empty value.
  const CParamBag odd = bag_of({CParamValue(1, "a"), CParamValue(2, "1"), CParamValue(3, "b")});
  EXPECT_EQ(ReadConfigPairs(odd, 1), (pairs{{"a", "1"}, {"b", ""}}));
  const CParamBag room = bag_of({CParamValue(1, int32_t{4}), CParamValue(2, "Lobby"), CParamValue(3, "topic"),
                                 CParamValue(4, "hi"), CParamValue(5, show_popup_parameter), CParamValue(6, "on")});
  EXPECT_EQ(ReadConfigPairs(room, 3), (pairs{{"topic", "hi"}, {show_popup_parameter, "on"}}));
}

TEST(request_records, config_answers) {
  // The last field of each value is its status: the room answer must carry the 1 of the second
  // entry, and the server answer must leave it out, which makes four values instead of six.
  const std::vector<client::config_value> values = {{0, "topic", "hi", 0}, {0, "unknown", "", 1}};
  CParamBag server;
  PutConfigPairs(server, values);
  EXPECT_EQ(server.GetCount(), 4u);
  EXPECT_EQ(server.Get(1).GetString(), "topic");
  EXPECT_EQ(server.Get(2).GetString(), "hi");
  EXPECT_EQ(server.Get(3).GetString(), "unknown");

  CParamBag room;
  PutRoomConfigAnswer(room, 4, "Lobby", values, std::string("on"));
  EXPECT_EQ(room.Get(1).GetInt(), 4);
  EXPECT_EQ(room.Get(2).GetString(), "Lobby");
  EXPECT_EQ(room.Get(3).GetString(), "topic");
  EXPECT_EQ(room.Get(5).GetInt(), 0);
  EXPECT_EQ(room.Get(6).GetString(), "unknown");
  EXPECT_EQ(room.Get(8).GetInt(), 1);
  // Two values of three keys each fill keys 3 to 8, so the popup setting starts at 9.
  EXPECT_EQ(room.Get(9).GetString(), show_popup_parameter);
  EXPECT_EQ(room.Get(10).GetString(), "on");
  // The length shows that a four-byte status is really stored; the zero checked next could not
  // tell it from an absent key.
  EXPECT_EQ(room.Get(11).GetLength(), 4u);
  EXPECT_EQ(room.Get(11).GetInt(), 0);

  // Only the popup setting asked for.
  CParamBag popup_only;
  // An empty string is still a setting that was asked for, so the count is the two leading values
  // plus one group of three.
  PutRoomConfigAnswer(popup_only, 4, "Lobby", {}, std::string(""));
  EXPECT_EQ(popup_only.GetCount(), 5u);
  EXPECT_EQ(popup_only.Get(3).GetString(), show_popup_parameter);
  EXPECT_EQ(popup_only.Get(5).GetInt(), 0);
}

}  // namespace
}  // namespace pls
