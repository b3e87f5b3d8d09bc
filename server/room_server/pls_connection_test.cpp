/*
 * Checks that append_list_entry, which reuses kept bytes, gives the same result as an entry
 * serialised from scratch. kept_entry goes through that method, fresh_entry builds the expected
 * bytes from user_entry, and the tests compare the two in all three forms for a changing user and
 * for different recipients. The connections have a null server, so a test here must not deliver or
 * close anything.
 */
#include "server/room_server/pls_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

using form = pls_connection::list_entry_form;
constexpr form all_forms[] = {form::entry32, form::entry33, form::entry33_gifts};

sockaddr_in some_peer() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  return a;
}

// The entry as made afresh for the recipient: what every user list carried before the bytes were kept.
std::string fresh_entry(const pls_connection& user, const pls_connection& recipient, form f) {
  std::string out;
  if (f == form::entry32) {
    append_entry32(out, user.user_entry(&recipient, false));
    return out;
  }
  std::string entry;
  append_entry33(entry, user.user_entry(&recipient, true), f == form::entry33_gifts);
  out.append(4, '\0');
  // The length counts the entry alone, so a 40-byte entry gives 44 bytes in all.
  pls_connection::put_u32_at(out, 0, static_cast<uint32_t>(entry.size()));
  return out + entry;
}

std::string kept_entry(const pls_connection& user, const pls_connection& recipient, form f) {
  std::string out;
  user.append_list_entry(out, recipient, f);
  return out;
}

// name_key is set apart from nick because ignoring looks users up by the key, here the upper-case
// name.
struct user_pair {
  user_pair() : user(7, some_peer(), nullptr), recipient(8, some_peer(), nullptr) {
    user.nick = user.login_name = "alice";
    user.name_key = "ALICE";
    user.role = ROLE_USER;
    user.age = 30;
    recipient.nick = "bob";
    recipient.name_key = "BOB";
  }
  pls_connection user;
  pls_connection recipient;
};

TEST(pls_connection, a_kept_list_entry_follows_every_change_of_the_user) {
  // The changes pile up on one user, so each must differ from what the earlier ones left, or the
  // check for changed bytes fails. The role, for example, goes from ROLE_USER to ROLE_OPPLUS and
  // then to ROLE_OWNER.
  const std::vector<std::pair<const char*, std::function<void(pls_connection&)>>> changes = {
      {"nick", [](pls_connection& u) { u.nick = "alice_with_a_longer_name"; }},
      {"age", [](pls_connection& u) { u.age = 41; }},
      {"role only message 33 shows", [](pls_connection& u) { u.role = ROLE_OPPLUS; }},
      {"owner", [](pls_connection& u) { u.role = ROLE_OWNER; }},
      {"microphone", [](pls_connection& u) { u.audio_in_connected = true; }},
      {"camera", [](pls_connection& u) { u.video_in_connected = true; }},
      {"status mode", [](pls_connection& u) { u.status_mode = 2; }},
      {"first gift value", [](pls_connection& u) { u.gift_values[0] = 5; }},
      {"gift value for gift clients only", [](pls_connection& u) { u.gift_values[2] = 9; }},
      {"text", [](pls_connection& u) { u.cs_text_3 = "away"; }},
      {"video versions",
       [](pls_connection& u) {
         u.video_format = capability_video_versions;
         u.video_format_a = 3;
       }},
      {"sticker set", [](pls_connection& u) { u.sticker_set_id = 12; }},
      {"user value", [](pls_connection& u) { u.cs_user_value = 1; }},
      {"disabled", [](pls_connection& u) { u.temporarily_disabled = true; }},
  };
  user_pair p;
  // Fills the kept bytes of all three forms, so that the first change already meets bytes that
  // have to be made again.
  for (form f : all_forms) EXPECT_EQ(kept_entry(p.user, p.recipient, f), fresh_entry(p.user, p.recipient, f));
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // The gifts form is the one compared before and after, since one of the changes is a gift
    // value that the other forms do not show.
    std::string before = kept_entry(p.user, p.recipient, form::entry33_gifts);
    change(p.user);
    for (form f : all_forms) {
      SCOPED_TRACE(static_cast<int>(f));
      EXPECT_EQ(kept_entry(p.user, p.recipient, f), fresh_entry(p.user, p.recipient, f));
    }
    // Guards against a change that shows in no bytes, for which matching the fresh entry would
    // prove nothing.
    EXPECT_NE(kept_entry(p.user, p.recipient, form::entry33_gifts), before);
  }
}

TEST(pls_connection, only_a_recipient_who_ignores_the_user_sees_the_ignored_flag) {
  user_pair p;
  pls_connection other(9, some_peer(), nullptr);
  // The user's record stays as it is, so the flag can come from the recipient's set alone.
  p.recipient.make_sets().ignored.insert(p.user.name_key);
  for (int round = 0; round < 2; ++round) {  // the second round finds the bytes kept by the first
    for (form f : all_forms) {
      SCOPED_TRACE(static_cast<int>(f));
      EXPECT_EQ(kept_entry(p.user, p.recipient, f), fresh_entry(p.user, p.recipient, f));
      // Asked right after the ignoring recipient, so a flagged entry wrongly kept would show up
      // here.
      EXPECT_EQ(kept_entry(p.user, other, f), fresh_entry(p.user, other, f));
    }
    pl10_user_entry seen;
    // read_entry33 is given the nested packet alone, so the four length bytes are cut off first.
    ASSERT_TRUE(read_entry33(kept_entry(p.user, p.recipient, form::entry33).substr(4), seen));
    EXPECT_NE(seen.flags & user_flag_ignored, 0u);
    ASSERT_TRUE(read_entry33(kept_entry(p.user, other, form::entry33).substr(4), seen));
    EXPECT_EQ(seen.flags & user_flag_ignored, 0u);
  }
  // Appended, not replaced: a list holds one after the other.
  std::string list = "head";
  p.user.append_list_entry(list, other, form::entry32);
  p.user.append_list_entry(list, other, form::entry32);
  EXPECT_EQ(list, "head" + fresh_entry(p.user, other, form::entry32) + fresh_entry(p.user, other, form::entry32));
}

}  // namespace

}  // namespace pls
