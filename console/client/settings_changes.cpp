#include "console/client/settings_changes.h"

#include "console/client/pls_control_client.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {
namespace {

// Fields 2.. of a profile or configuration change: n pairs from field 3, then in a commit's answer f
// pairs (item, u32 code) of the items that failed, and in a configuration answer then m pairs (key, text)
// of the values stored but not in effect.
struct field_pairs {
  std::vector<std::pair<packet_field, packet_field>> changes;
  std::vector<std::pair<packet_field, uint32_t>> failures;
  std::vector<std::pair<packet_field, packet_field>> not_in_effect;
};

field_pairs read_field_pairs(const packet& p, bool with_failures) {
  field_pairs out;
  const uint32_t n = p.get_field(2).get_u32();
  int64_t at = 3;
  for (uint32_t k = 0; k < n && has_field_at(p, at); ++k, at += 2)
    out.changes.emplace_back(field_at(p, at), field_at(p, at + 1));
  if (!with_failures) return out;
  const uint32_t f = field_at(p, at).get_u32();
  for (int64_t j = 0; j < f && has_field_at(p, at + 1 + 2 * j); ++j)
    out.failures.emplace_back(field_at(p, at + 1 + 2 * j), field_at(p, at + 2 + 2 * j).get_u32());
  // An older server ends here: no count follows, and nothing is read as one.
  at += 1 + 2 * int64_t{f};
  if (!has_field_at(p, at)) return out;
  const uint32_t m = field_at(p, at).get_u32();
  for (int64_t j = 0; j < m && has_field_at(p, at + 2 + 2 * j); ++j)
    out.not_in_effect.emplace_back(field_at(p, at + 1 + 2 * j), field_at(p, at + 2 + 2 * j));
  return out;
}

}  // namespace

profile_fields_change decode_profile_change(const packet& p) {
  profile_fields_change out;
  out.read_head(p, control_packet::profile_reply);
  if (!out.carries_changes()) return out;
  const field_pairs pairs = read_field_pairs(p, out.reply);
  for (const auto& [id, value] : pairs.changes) {
    const uint32_t field = id.get_u32();
    if (field >= control_profile_item::password && field <= control_profile_item::extensions)
      out.changes.push_back({field, text_of(value)});
  }
  for (const auto& [id, code] : pairs.failures) out.failed.emplace_back(id.get_u32(), code);
  return out;
}

config_values_change decode_config_change(const packet& p) {
  config_values_change out;
  out.read_head(p, control_packet::config_reply);
  if (!out.carries_changes()) return out;
  const field_pairs pairs = read_field_pairs(p, out.reply);
  for (const auto& [key, value] : pairs.changes) out.changes.emplace_back(text_of(key), text_of(value));
  for (const auto& [key, code] : pairs.failures) out.failed.emplace_back(text_of(key), code);
  for (const auto& [key, why] : pairs.not_in_effect) out.not_in_effect.push_back({text_of(key), text_of(why)});
  return out;
}

}  // namespace pls::client
