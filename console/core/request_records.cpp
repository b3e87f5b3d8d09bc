/*
 * Translates between the numbered values of a request bag and the records the control client
 * takes, in both directions. The readers pull each field from its fixed key and normalise flag
 * bytes on the way, without rejecting anything: a missing key simply yields an empty or zero
 * field. The two writers number their output with a running key, so the order of the values given
 * decides where each one lands.
 */
#include "console/core/request_records.h"

#include "console/client/session_info.h"
#include "console/core/ban_expiry.h"
#include "console/shell/request_codes.h"

namespace pls {
namespace {

std::string text(const CParamBag& bag, int key) { return bag.Get(key).GetString(); }
// Gives 1 or -1 and never 0, so a missing or zero byte becomes an explicit no.
int32_t yes_or_no(const CParamBag& bag, int key) { return bag.Get(key).GetByte() != 0 ? 1 : -1; }
int value_count(const CParamBag& bag) { return static_cast<int>(bag.GetCount()); }

}  // namespace

open_session_request ReadOpenSessionRequest(const CParamBag& bag) {
  open_session_request r;
  r.save_session = bag.Get(1).GetByte() != 0;
  r.kind = bag.Get(2).GetByte();
  if (r.kind == session_kind_local) {
    r.info.kind = session_kind_local;
  } else if (r.kind == session_kind_remote) {
    // The cast restores ports above 32767, which a signed short holds as negative numbers: -4536
    // becomes 61000 again.
    r.info.SetRemote(text(bag, 3), static_cast<uint16_t>(bag.Get(4).GetShort()), text(bag, 5), text(bag, 6));
  }
  return r;
}

client::sign_on_record SignOnRecordOf(const CParamBag& bag) {
  const uint8_t save = bag.Get(4).GetByte();
  // Only the leave and forget codes are singled out; any other byte, such as 7, counts as keep and
  // gives 1.
  const int32_t remember = save == sign_on_save_leave ? 0 : save == sign_on_save_forget ? -1 : 1;
  return {text(bag, 3), remember, yes_or_no(bag, 5)};
}

client::account_change_record AccountChangeOf(const CParamBag& bag) {
  return {text(bag, 3), text(bag, 4), text(bag, 5)};
}

client::profile_info RegistrationProfileOf(const CParamBag& bag) {
  client::profile_info p;
  p.password = text(bag, 2);
  p.email = text(bag, 3);
  p.homepage = text(bag, 4);
  p.comment = text(bag, 5);
  p.extensions = bag.Get(6).GetUInt();
  p.country_code = text(bag, 7);
  return p;
}

client::ban_entry_ex BanEntryOf(const CParamBag& bag, int64_t now) {
  client::ban_entry_ex ban;
  ban.id = static_cast<uint64_t>(bag.Get(3).GetInt64());
  ban.entry.nick = text(bag, 4);
  ban.entry.action = bag.Get(5).GetByte() != 0 ? 1 : 0;
  ban.entry.period = bag.Get(6).GetInt();
  ban.entry.address = text(bag, 7);
  ban.entry.mask = text(bag, 8);
  ban.entry.expiry_time = BanExpiryTime(now, ban.entry.period);
  return ban;
}

std::vector<std::string> ReadConfigNames(const CParamBag& bag, int first_key) {
  std::vector<std::string> names;
  for (int key = first_key; key <= value_count(bag); ++key) names.push_back(text(bag, key));
  return names;
}

std::vector<std::pair<std::string, std::string>> ReadConfigPairs(const CParamBag& bag, int first_key) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // With three values from key 1, the second pass starts at key 3 and pairs it with the absent key
  // 4, giving an empty value.
  for (int key = first_key; key <= value_count(bag); key += 2) pairs.emplace_back(text(bag, key), text(bag, key + 1));
  return pairs;
}

// The status in `flags` is not written, unlike in the room answer.
void PutConfigPairs(CParamBag& bag, const std::vector<client::config_value>& values) {
  int key = 1;
  for (const client::config_value& v : values) {
    bag.Set(CParamValue(key++, v.key));
    bag.Set(CParamValue(key++, v.value));
  }
}

void PutRoomConfigAnswer(CParamBag& bag, int32_t session_id, const std::string& room,
                         const std::vector<client::config_value>& values, const std::optional<std::string>& popup) {
  bag.Set(CParamValue(1, session_id));
  bag.Set(CParamValue(2, room));
  int key = 3;
  auto put = [&](const std::string& name, const std::string& value, uint32_t status) {
    bag.Set(CParamValue(key++, name));
    bag.Set(CParamValue(key++, value));
    bag.Set(CParamValue(key++, status));
  };
  for (const client::config_value& v : values) put(v.key, v.value, v.flags);
  // Tests presence, not content: an empty setting still adds its three values.
  if (popup) put(show_popup_parameter, *popup, 0);
}

}  // namespace pls
