/*
 * Packs each operation's record into numbered packet fields and replaces the caller's string with
 * the serialized bytes.
 */
#include "console/client/operation_arguments.h"

#include "engine/packet.h"

namespace pls::client {

void write_start_room_argument(const sign_on_record& record, std::string& out) {
  packet p;
  p.add(1, record.logon_password);
  // The cast keeps the bits, so -1 travels as 0xFFFFFFFF and can be cast back.
  p.add(2, static_cast<uint32_t>(record.save_password));
  p.add(3, static_cast<uint32_t>(record.sign_on_at_start));
  out = p.serialize();
}

void write_user_value_list(const std::vector<kick_entry>& list, std::string& out) {
  out.clear();
  if (list.empty()) return;
  packet p;
  p.add(1, static_cast<uint32_t>(list.size()));
  int32_t index = 2;
  for (const kick_entry& entry : list) {
    p.add(index++, entry.nick);
    // Entry k has its nick in field 2 + 2k and one ban byte in 3 + 2k.
    p.add(index++, uint8_t{entry.ban != 0 ? uint8_t{1} : uint8_t{0}});
  }
  out = p.serialize();
}

void write_room_profile_request(const account_change_record& record, std::string& out) {
  packet p;
  p.add(1, record.current_password);
  p.add(2, record.new_password);
  p.add(3, record.new_email);
  out = p.serialize();
}

}  // namespace pls::client
