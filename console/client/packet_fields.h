#pragma once
// Fields of a control packet read at an index computed from the server's counts, names read as the console
// keeps them, and the opening the op-list and ban-list changes share. Stateless; any thread.
#include <cstdint>
#include <string>

#include "engine/packet.h"

namespace pls::client {

// One beyond the field ids a packet can carry reads as absent instead of wrapping round to another field.
packet_field field_at(const packet& p, int64_t index);
bool has_field_at(const packet& p, int64_t index);
// A room name or nick as the server sent it, bounded as the decoders bound the ones they read.
std::string name_at(const packet& p, int64_t index);
// A text the server sent (a value, a reason), bounded as every server text is.
std::string text_of(const packet_field& f);

// What a change of a list, a profile or a configuration opens with, a push's or a commit's answer's.
struct list_change_head {
  std::string room;
  bool reply = false;
  uint32_t result = 0;  // a commit's answer; 0 for a push

  // Reads the room (field 1) and, when the packet is `reply_id`, the result (field 0).
  void read_head(const packet& p, uint32_t reply_id);
  // A push, or the answer to a commit the server took.
  bool carries_changes() const { return !reply || result == 0; }
};

}  // namespace pls::client
