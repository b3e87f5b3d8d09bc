// The user's own state messages: the status flag, the status mode and its text, the second video format
// and the on-screen text. Each changes the record and tells the room or the user's viewers.
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"

namespace pls {

namespace {

constexpr uint32_t status_mode_off = 0, status_mode_on = 1, status_mode_with_text = 2;
constexpr uint32_t video_format_with_b = 0x20;

}  // namespace

bool PL10_parser::receive_status(const packet& message) {
  pls_connection& c = connection_;
  switch (message.id) {
    case PACKET_TYPE_STATUS_FLAG: {
      if (!c.logged_in) return true;
      bool flag = message.get_field(0).get_u8() != 0;
      if (flag == c.status_flag) return true;
      c.status_flag = flag;
      server_.broadcast_user_info(c);
      return true;
    }
    case PACKET_TYPE_STATUS_MODE: {
      if (!c.logged_in) return true;
      if (message.get_field(0).get_u8() != 0) {
        // On only from off: a second "on" keeps the text it had.
        if (c.status_mode != status_mode_off) return true;
        if (message.get_field(1).get_u8() == pl10_extended_marker) {
          c.status_mode = status_mode_with_text;
          c.status_text = message.get_field(2).get_string();
        } else {
          c.status_mode = status_mode_on;
          c.status_text.clear();
        }
      } else {
        if (c.status_mode == status_mode_off) return true;
        c.status_mode = status_mode_off;
      }
      server_.notify_viewers_status_mode(c);
      server_.broadcast_user_info(c);
      return true;
    }
    case PACKET_TYPE_STATUS_VALUE:
      if (!c.logged_in || !(c.video_format & video_format_with_b)) return true;
      c.video_format_b = message.get_field(0).get_u32();
      server_.broadcast_user_info(c);
      return true;
    case PACKET_TYPE_STATUS_TEXT:
      if (!c.logged_in || !(c.capabilities & capability_osd)) return true;
      c.osd_text = message.get_field(0).get_string();
      server_.notify_viewers_status_text(c);
      return true;
    default: return false;
  }
}

}  // namespace pls
