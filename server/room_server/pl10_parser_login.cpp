// The login road of a chat client: LOGIN, CLIENT_INFO, the Central Server's answer and the agreement.
#include <cstring>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/central/central_events.h"
#include "server/relay/udp_server.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/room_server/service_channels.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

constexpr uint32_t capability_osd_log = capability_osd;
// Four 32-bit words, as request_cookie_match takes them.
constexpr size_t cookie_bytes = 16;
// The ban notice names at most this many owners.
constexpr size_t ban_notice_owners = 3;
// Bits of room_flags that verified_steps turns into a cleared wants_video: by the user's age for
// the first two, by a missing capability_video_versions for the third.
constexpr uint32_t room_flag_no_video_to_15 = 0x1, room_flag_no_video_16_17 = 0x2, room_flag_new_video_only = 0x10;
// Bits of the account flags in the Central Server's answer: the first refuses the user, the second
// lets them in without video.
constexpr uint32_t account_paid_room_only = 0x08, account_no_video = 0x10;

// Begins with a space because the texts it is added to end without one.
std::string room_list_tail() { return std::string(" ( ") + PL10_parser::room_list_page + " )."; }

std::string age_refusal(int age) {
  return string_format(
             "You must be %d years of age or older to join this video chat room.  Please pick another "
             "from the video chat room page",
             age) +
         room_list_tail();
}

// A deciphered text up to its first NUL byte.
std::string c_string(const std::string& text) { return std::string(text.c_str()); }

}  // namespace

// ---------------------------------------------------------------- LOGIN

void PL10_parser::on_login(const packet& message) {
  // Everything LOGIN brings is the client's own claim. The fields are read into locals and stored
  // after the last refusal, so a refused LOGIN leaves the record as it was.
  pls_connection& c = connection_;
  // Asks the server directly instead of using this class's find_room, so the client is told why it
  // is turned away.
  if (!server_.find_room(c.admission_room)) {
    disconnect_with_text("This room is not longer available.", 0);
    return;
  }
  std::string nick = message.get_field(pl10_login::nick).get_string();
  uint8_t attribute = message.get_field(pl10_login::attribute).get_u8();
  uint8_t age = message.get_field(pl10_login::age).get_u8();
  uint8_t wants_audio = message.get_field(pl10_login::wants_audio).get_u8();
  uint8_t wants_video = message.get_field(pl10_login::wants_video).get_u8();
  uint8_t protocol = message.get_field(pl10_login::protocol).get_u8();
  uint32_t capabilities = message.get_field(pl10_login::capabilities).get_u32();
  // A client that names no capabilities gets the default set.
  if (capabilities == 0) capabilities = capability_default;
  if (capabilities & capability_osd_log) LOG(LOG_CONNECTIONS, "got CLIENT_SUPPORT_OSD_DATA");
  uint32_t send_version = 0, receive_version = 0;
  // Without this capability both versions stay 0, whatever the fields hold.
  if (capabilities & capability_video_versions) {
    send_version = message.get_field(pl10_login::video_send_version).get_u32();
    receive_version = message.get_field(pl10_login::video_receive_version).get_u32();
  }
  std::string cid = cid_text(c.cid);
  if (protocol != pl10_login::protocol_value) {
    close();
    LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: deny wrong protocol version for cid %s", cid.c_str());
    return;
  }
  // Checked before the nick is used in the log line and the role and ban lookups below.
  if (!is_valid_nickname(nick)) {
    disconnect_with_text("Wrong nickname! Server accepts standard English characters or numbers only.", 0);
    return;
  }
  LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: connecting %s (%s) %s:%d", nick.c_str(), cid.c_str(),
              c.ip_text.c_str(), c.peer_port());
  // A room entry may have no roles manager; then everybody is a plain user and no ban is checked.
  roles_manager* roles = c.entry->roles.get();
  int32_t role = roles ? roles->get_role(nick) : ROLE_USER;
  if (roles && roles->is_banned(nick, c.peer_address())) {
    // The owner's role outweighs a ban: an owner is warned and the login goes on.
    if (role != ROLE_OWNER) {
      LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: banned user disconnected %s (%s:%d)", cid.c_str(),
                  c.ip_text.c_str(), c.peer_port());
      send_ban_notice();
      return;
    }
    send_server_text("<b>Warning! You are banned from this server</b>");
  }
  c.age = age;
  c.attribute = attribute;
  c.wants_audio = wants_audio;
  c.wants_video = wants_video;
  // Kept apart from nick until verified_steps moves it over. The name in CLIENT_INFO and the one
  // in the Central Server's answer are both compared with it.
  c.login_name = nick;
  c.capabilities = capabilities;
  c.video_format_a = send_version;
  c.video_format_b = receive_version;
  // A punished user is not refused here; the login goes on after the notice.
  if (server_.apply_punish_list(c)) {
    send_server_text(
        "You are temporarily disabled from accessing this room. Type anything to see how long you will be "
        "disabled.");
  }
  c.role = role;
  if (!key_) {
    // Sent when the key maker delivers it (on_key_made).
    key_wanted_ = true;
    return;
  }
  send_key();
}

void PL10_parser::send_key() {
  // From now on on_timer sends keep-alives and counts the unanswered ones.
  key_sent_ = true;
  packet reply(MESSAGE_SERVER_KEY);
  write_rsa_blob(reply, 0, pl10_rsa_blob{sealed_key_.length, sealed_key_.data});
  connection_.DeliverPacket(std::move(reply));
}

void PL10_parser::send_ban_notice() {
  // Needs the room entry, which is used without a null check.
  config_file2* config = connection_.entry->config.get();
  std::string name = config->get_value(config_key::logon_name);
  std::string text = string_format("You are banned from %s.", name.c_str());
  std::vector<std::string> owners;
  if (roles_manager* roles = connection_.entry->roles.get()) {
    oplist_map oplist;
    roles->get_oplist(oplist);
    for (const auto& [key, role] : oplist) {
      // The list holds other roles too. Owners are taken in the map's order until three are found.
      if (role != ROLE_OWNER) continue;
      owners.push_back(markup_escape(to_lower_ascii(key)));
      if (owners.size() == ban_notice_owners) break;
    }
  }
  if (!owners.empty()) {
    std::string list;
    // Two owners ann and bob give "ann, bob"; the separator is left out before the first.
    for (const std::string& owner : owners) list += (list.empty() ? "" : ", ") + owner;
    text += string_format(owners.size() == 1 ? "  The room owner is %s." : "  The room owners are %s.", list.c_str());
  }
  // During the login the room's id is in admission_room, for a user who has entered it is in room.
  // The notice can be sent at either stage.
  server_room* room =
      server_.find_room(connection_.admission_room != 0 ? connection_.admission_room : connection_.room);
  uint32_t extensions = 0;
  std::string email, homepage, country, comment;
  // The email line is left out when the room or its Central Server client is missing, the profile
  // cannot be had or it names no email.
  if (room && room->central && room->central->get_profile_fields(extensions, email, homepage, country, comment) &&
      !email.empty()) {
    text += "  The admin email is <a>mailto:" + markup_escape(email) + "</a>.";
  }
  text += std::string("  Additional information is available at <a>") + room_info_site + "/room-info/" + name + "</a>.";
  disconnect_with_text(text, 0);
}

// ---------------------------------------------------------------- CLIENT_INFO

bool PL10_parser::connection_limit_allows(server_room& room, bool warn_owner) {
  pls_connection& c = connection_;
  // Two bounds apply: the Central Server's user limit and the room's own configured maximum. The
  // range between them, if the maximum is the higher, is kept for paid users.
  uint32_t limit = room.central ? room.central->get_user_limit() : default_user_limit;
  auto most =
      static_cast<uint32_t>(c.entry->config->get_int(config_key::max_connections_acceptable, default_max_connections));
  const auto* members = server_.room_members(c.admission_room);
  // No member map means that nobody has entered yet. This connection is not counted, since both
  // calls come before enter_room.
  size_t n = members ? members->size() : 0;
  int refusal = 0;
  // With a limit of 50 and a maximum of 100, a room of 49 takes everyone, one of 50 to 99 takes
  // paid users, and one of 100 is full. If the maximum is not above the limit, it alone decides.
  if (most > limit) {
    if (n >= most) {
      refusal = 1;
    } else if (n >= limit && c.pro_status != pls_connection::pro_paid) {
      refusal = 2;
    }
  } else if (n >= most) {
    refusal = 1;
  }
  if (refusal == 0) return true;
  // An owner gets in however full the room is. The check runs twice in a login, and warn_owner is
  // set for the first run so the warning appears once.
  if (c.role == ROLE_OWNER) {
    if (warn_owner) send_server_text("<b>Warning! Server connection limit reached</b>");
    return true;
  }
  LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: maximum online users limit exceeded, user disconnected %s (%s:%d)",
              cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
  // Paid priority is mentioned just for refusal 2; at the hard maximum a paid account would not
  // help.
  disconnect_with_text(refusal == 2
                           ? "Server connection limit reached. Get Pelorin Pro to get priority access to full rooms"
                           : "Server connection limit reached",
                       1);
  return false;
}

bool PL10_parser::bot_rules_allow(server_room&) {
  pls_connection& c = connection_;
  // Run twice: first on the edition the client claims, then on the state the Central Server has
  // confirmed. A bot without paid status is closed without a text.
  if (c.pro_status != pls_connection::pro_paid) {
    close();
    return false;
  }
  roles_manager* roles = c.entry->roles.get();
  // nick is filled in verified_steps, after both calls, so during the login the name is
  // login_name.
  std::string name = c.nick.empty() ? c.login_name : c.nick;
  // Where bots are denied, owners and names matching the room's nick rules are still let in.
  if (c.entry->config->get_bool(config_key::deny_bots, false) && c.role != ROLE_OWNER &&
      !(roles && roles->match_nick_rules(name))) {
    LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: bot disconnected (NO_BOTS) %s (%s:%d)", cid_text(c.cid).c_str(),
                c.ip_text.c_str(), c.peer_port());
    close();
    return false;
  }
  return true;
}

void PL10_parser::on_client_info(const packet& message) {
  // Checks what can be checked without deciphering, then hands the four blobs to the key maker.
  // The method returns before they are read; client_info_pending_ marks the wait.
  pls_connection& c = connection_;
  server_room* room = find_room(c.admission_room);
  if (!room) return;
  // While the key maker deciphers one, a second is refused: it would race the first for the key. The
  // first one's answer is dropped, and no later one is read.
  if (client_info_pending_) {
    // With the flag cleared, on_client_info_opened ignores the first answer; with the key gone,
    // the key check below turns away later ones. The running job holds its own share of the key,
    // so dropping it here is harmless.
    client_info_pending_ = false;
    forget_key();
    LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: second client info, user disconnected %s (%s:%d)",
                cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
    close();
    return;
  }
  // Without the key the user was in already (and may be on the way out after a kick).
  if (!room->central || c.logged_in || c.role < 0 || !key_) {
    close();
    return;
  }
  pl10_client_info info;
  if (!read_client_info(message, info)) {
    close();
    return;
  }
  for (const pl10_rsa_blob* blob : {&info.nick, &info.edition, &info.kind, &info.cookie}) {
    // A cipher of exactly the maximum length still passes. All four are checked before the first
    // is handed over.
    if (blob->cipher.size() <= max_client_info_cipher) continue;
    LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: client info too long (%zu bytes), user disconnected %s (%s:%d)",
                blob->cipher.size(), cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
    close();
    return;
  }
  // The RSA steps go to the key maker; its texts come back as an event for this connection, and the road
  // goes on in on_client_info_opened.
  rsa_key_pool::open_job job;
  // A shared pointer, so the key outlives this parser or a forget_key call for as long as the job
  // needs it.
  job.key = key_;
  // The order of the blobs sets the field numbers of the opened packet: nick 0, edition 1, kind 2,
  // cookie 3.
  for (pl10_rsa_blob* blob : {&info.nick, &info.edition, &info.kind, &info.cookie}) {
    job.blobs.push_back(rsa_blob{std::move(blob->cipher), blob->original_length});
  }
  // Copied out because the job runs after info is gone; these two values came in the clear and
  // need no key.
  uint8_t status_flag = info.status_flag;
  uint32_t version = info.client_version;
  pls_server* server = &server_;
  uint64_t cid = c.cid;
  // The callback touches neither the parser nor the connection. It packs the texts into a packet
  // and files it with the server under the cid, so the login goes on as an event and a connection
  // that has gone meanwhile is not reached through a stale pointer.
  job.done = [server, cid, status_flag, version](std::vector<std::string>&& texts) {
    try {
      packet opened(PACKET_TYPE_CLIENT_INFO);
      for (size_t i = 0; i < texts.size(); ++i) opened.add(static_cast<int32_t>(i), texts[i]);
      // Fields 4 and 5 follow the four texts, so a fifth blob would need these two moved, here and
      // in on_client_info_opened.
      opened.add(4, status_flag);
      opened.add(5, version);
      server->insert_packet(opened.serialize(), cid, pls_server::event_client_info_opened, 1);
    } catch (...) {
      // The connection then waits for its login deadline, as for any answer that never comes.
      LOG(LOG_ERRORS, "catch() while passing on a deciphered client info (cid %s)", cid_text(cid).c_str());
    }
  };
  // Set before the job is handed over, because an answer that finds the flag unset is dropped.
  client_info_pending_ = true;
  server_.note_login_progress(c, admission_table::progress::some);
  server_.connection_keys().open_later(std::move(job));
}

void PL10_parser::on_client_info_opened(const packet& opened) {
  // Drops the answer of a connection that has sent a second CLIENT_INFO and is being closed.
  if (!client_info_pending_) return;
  client_info_pending_ = false;
  pls_connection& c = connection_;
  server_room* room = find_room(c.admission_room);
  if (!room) return;
  // What may have changed while the key maker worked.
  if (!room->central || c.logged_in || c.role < 0 || !key_) {
    close();
    return;
  }
  // The role and the ban were looked up for the LOGIN name, so the enciphered name must be the
  // same one. Case does not matter, and whatever follows a NUL in the deciphered text is cut off.
  if (to_upper_ascii(c_string(opened.get_field(0).get_string())) != to_upper_ascii(c.login_name)) {
    close();
    return;
  }
  std::string edition = opened.get_field(1).get_string();
  // Compared exactly, and just a claim so far: on_user_verified may lower it to free.
  if (edition == "PRO") {
    c.pro_status = pls_connection::pro_paid;
  } else if (edition == "FREE") {
    c.pro_status = pls_connection::pro_free;
  } else {
    close();
    return;
  }
  std::string kind = opened.get_field(2).get_string();
  if (kind == "PLAIN") {
    c.client_kind = pls_connection::kind_plain;
  } else if (kind == "BOT") {
    // The claim is checked now and again once the Central Server has confirmed the paid state; only then
    // does the connection leave the flood limits.
    if (!bot_rules_allow(*room)) return;
    c.client_kind = pls_connection::kind_bot;
  } else {
    // on_user_verified turns away a connection of this kind, should an answer still reach it.
    c.client_kind = pls_connection::kind_none;
    close();
    return;
  }
  // Judged on the claimed edition, which spares a full room the Central Server check; the same
  // test runs again once the edition is confirmed.
  if (!connection_limit_allows(*room, true)) return;
  std::string cookie = opened.get_field(3).get_string();
  // The copy below takes 16 bytes, so a shorter text would be read past its end. The cookie is
  // binary and may hold zero bytes, which is why it does not go through c_string.
  if (cookie.size() != cookie_bytes) {
    close();
    return;
  }
  std::memcpy(c.cookie, cookie.data(), cookie_bytes);
  // The words travel in little-endian order: bytes 01 00 00 00 give 1 on any host.
  for (uint32_t& word : c.cookie) word = le32toh(word);
  LOG(LOG_DEBUG, "parser 0x01: incoming client cookie %x%x%x%x for CID %s", c.cookie[0], c.cookie[1], c.cookie[2],
      c.cookie[3], cid_text(c.cid).c_str());
  c.status_flag = opened.get_field(4).get_u8() != 0;
  c.client_version = opened.get_field(5).get_u32();
  LOG(LOG_DEBUG, "parser 0x01: incoming client version %d for CID %s", c.client_version, cid_text(c.cid).c_str());
  // Bots are exempt from the minimum version.
  if (c.client_kind != pls_connection::kind_bot && c.client_version < client_version_min) {
    LOG_CHANNEL(LOG_CONNECTIONS, channel(),
                "Server: do not allow old user (pre-5.0) to this room, user disconnected %s (%s:%d)",
                cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
    disconnect_with_text(
        "You must have Pelorin Video Chat version 5.0 or greater to join this video chat room.  "
        "Please pick another from the video chat room page" +
            room_list_tail(),
        0);
    return;
  }
  // Filed with the Central Server client even while it is not signed on: it goes out once it is.
  room->central->request_cookie_match(c.cid, c.login_name, c.pro_status == pls_connection::pro_paid ? 1 : 0,
                                      c.peer_address(), c.cookie);
  // The login rests here until the answer reaches on_user_verified.
  server_.note_login_progress(c, admission_table::progress::verifying);
}

// ---------------------------------------------------------------- the Central Server's answer

void PL10_parser::take_sticker_sets(const std::string& field, std::set<uint32_t>& ids) {
  // The field is a packet of packets: each item holds a set id in field 0 and its sticker ids from
  // field 1 on. An item {7, 21, 22} files stickers 21 and 22 under set 7 and adds 7, 21 and 22 to
  // ids.
  packet sets;
  if (field.empty() || !sets.parse(field)) return;
  for (int32_t i = 0;; ++i) {
    std::string item = sets.get_field(i).get_string();
    packet set;
    // The first empty or unreadable item ends the list; the sets read before it are kept.
    if (item.empty() || !set.parse(item)) break;
    uint32_t set_id = set.get_field(0).get_u32();
    if (set_id == 0) break;
    LOG(LOG_MAIN, "stickerset init: set hash: %u", set_id);
    // A set without stickers still gets its entry here, and on_sticker then finds nothing in it to
    // send.
    std::set<uint32_t>& stickers = connection_.make_sets().sticker_sets[set_id];
    ids.insert(set_id);
    for (int32_t k = 1;; ++k) {
      uint32_t sticker = set.get_field(k).get_u32();
      // Zero marks the end, so it cannot be used as a sticker id.
      if (sticker == 0) break;
      LOG(LOG_MAIN, "stickerset init: sticker: %u", sticker);
      stickers.insert(sticker);
      ids.insert(sticker);
    }
  }
}

void PL10_parser::on_user_verified(const packet& answer) {
  pls_connection& c = connection_;
  // An exception anywhere in these steps ends in a close, so that a half-entered user does not
  // stay in the room.
  try {
    server_room* room = find_room(c.admission_room);
    if (!room) return;
    std::set<uint32_t> pictures;
    take_sticker_sets(answer.get_field(user_check::sticker_sets).get_string(), pictures);
    // A set id of 0 adds no picture.
    if (uint32_t picture = answer.get_field(user_check::sticker_set_id).get_u32()) pictures.insert(picture);
    server_.request_pictures(*room, c.admission_room, pictures);
    // A second answer for a user who is already in closes the connection; the steps below must run
    // once.
    if (c.logged_in) {
      LOG(LOG_DEBUG, "parser 0x01: already connected CID in serial result verification");
      close();
      return;
    }
    // The answer must be about the name this connection logged in with, or another user's age and
    // flags would be applied to it.
    if (to_upper_ascii(answer.get_field(user_check::nick).get_string()) != to_upper_ascii(c.login_name)) {
      LOG(LOG_DEBUG, "parser 0x01: found wrong nickname in serial result verification");
      close();
      return;
    }
    // No kind means that CLIENT_INFO was not accepted, so there is no claim for this answer to
    // confirm.
    if (c.client_kind == pls_connection::kind_none) {
      LOG(LOG_DEBUG, "parser 0x01: found old connection in serial result verification");
      close();
      return;
    }
    if (answer.get_field(user_check::cookie_valid).get_u8() == 0) {
      LOG(LOG_DEBUG, "parser 0x01: found wrong cookie in serial result verification");
      disconnect_with_text(
          "Your Pelorin client must be signed on to join this chat room!  Go to your contact list "
          "and click the \"sign on\" button.",
          0);
      return;
    }
    // The answer can lower the claimed edition but not raise it. A client that claimed to be paid
    // while its account is signed off is told why; other values leave the claim as it is.
    switch (answer.get_field(user_check::paid_state).get_u32()) {
      case user_check::paid_none: c.pro_status = pls_connection::pro_free; break;
      case user_check::paid_signed_off:
        if (c.pro_status == pls_connection::pro_paid) {
          c.pro_status = pls_connection::pro_free;
          send_server_text(
              "Pelorin Pro users who are signed offline can't see multiple video windows.  To solve this problem "
              "go to your contact list and logon to Pelorin by pressing the \"sign on\" button and then re-enter "
              "the room.");
        }
        break;
      default: break;
    }
    // The claims are confirmed now: a bot must still pass its rules, and a priority slot goes only to a
    // confirmed paid client.
    if (c.client_kind == pls_connection::kind_bot && !bot_rules_allow(*room)) return;
    // The room may have filled while the Central Server was answering. An owner was already warned
    // in the first check, hence false.
    if (!connection_limit_allows(*room, false)) return;
    config_file2* config = c.entry->config.get();
    // The Central Server's age is used, not the one LOGIN claimed. Bots skip the age rules.
    uint8_t age = answer.get_field(user_check::age).get_u8();
    if (c.client_kind != pls_connection::kind_bot) {
      auto refuse = [&](const std::string& text) {
        LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: wrong age, user disconnected %s (%s:%d)",
                    cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
        disconnect_with_text(text, 0);
      };
      // The bound itself passes: 13 is let in and 12 is refused.
      if (age < minimum_age) return refuse(age_refusal(minimum_age));
      // Ages up to 19 count as teens, so 20 is the first one refused. An owner is let in with a
      // warning.
      if (age > teens_only_top_age && config->get_bool(config_key::teens_only, false)) {
        if (c.role != ROLE_OWNER) return refuse("Teens only are allowed here");
        send_server_text("<b>Warning! Teens only mode is on</b>");
      }
      // Unlike the teens-only rule, this one has no exception for owners: 17 is refused, 18
      // passes.
      if (age < adult_age && config->get_bool(config_key::adult_room_cache, false))
        return refuse(age_refusal(adult_age));
    }
    // Waits for the last check, so a bot that is refused above does not become trusted.
    if (c.client_kind == pls_connection::kind_bot) server_.set_trusted(c.cid, true);
    verified_steps(answer, *room);
  } catch (...) {
    LOG_CHANNEL(LOG_CONNECTIONS, channel(), "Server: internal error, user disconnected %s (%s:%d)",
                cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
    close();
  }
}

bool PL10_parser::media_ports(server_room& room) {
  pls_connection& c = connection_;
  // verified_steps goes on without room media and leaves the refusal to this test.
  if (!c.media || !c.media->relay) {
    disconnect_with_text("Internal server error.", 0);
    LOG(LOG_ERRORS, "parser 0x01: internal error - no media core");
    return false;
  }
  uint16_t audio_in = 0, audio_out = 0, video_in = 0;
  // Fills in the three port numbers. The relay gets wants_audio and wants_video as they stand, so
  // the room and account limits must have been applied before.
  if (!c.media->relay->register_link(c.cid, c.wants_audio, c.wants_video, audio_in, audio_out, video_in,
                                     server_.udp_port_allocator(), &c.media->media_traffic, c.peer_address())) {
    disconnect_with_text("Failed to initialize multimedia streams for you.", 0);
    LOG(LOG_ERRORS, "parser 0x01: failed to allocate ports");
    return false;
  }
  // Set once the link is registered; after a failure above, the record claims no link.
  c.media_link = true;
  packet ports(MESSAGE_MEDIA_PORTS);
  ports.add(0, audio_in);
  ports.add(1, audio_out);
  ports.add(2, video_in);
  ports.add(3, pl10_extended_marker);
  ports.add(4, room_media_flags(room.room_flags, c.entry->config->get_int(config_key::room_type_cache, 0)));
  // Fields 5 to 7 carry the room's three media values, each passed through media_value_or_default.
  for (int32_t k = 0; k < 3; ++k) ports.add(5 + k, media_value_or_default(k, room.media_values[k]));
  c.DeliverPacket(std::move(ports));
  return true;
}

void PL10_parser::verified_steps(const packet& answer, server_room& room) {
  pls_connection& c = connection_;
  // Copied before enter_room, so the lookups below do not depend on what that call does to the
  // record.
  int32_t room_id = c.admission_room;
  std::string cid = cid_text(c.cid);
  c.media = server_.get_room_media(room_id, c.entry->name);
  if (c.media) server_.set_connection_stats(c.cid, &c.media->tcp_traffic);
  // Must be asked before enter_room, since afterwards the room has this user as a member.
  bool new_map = server_.room_members(room_id) == nullptr;
  server_.enter_room(c);
  LOG(LOG_DEBUG,
      new_map ? "Server: making new map for room %d, cid %s (%s:%d)" : "Server: adding to room %d map, cid %s (%s:%d)",
      room_id, cid.c_str(), c.ip_text.c_str(), c.peer_port());
  // Kept for the password prompt further down, where the bot is notified again.
  bool bot_channel = uses_bot_channel(c);
  if (bot_channel) {
    // The bot hears on its service channel that it entered the room.
    c.media->channels.subscribe(service_channels::bot_channel, c);
    c.media->channels.notify_subscriber(service_channels::notice_entered, c.entry->name, c.cid);
  }
  if (c.media) server_.record_join(room_id, *c.media, c.pro_status == pls_connection::pro_paid);
  c.cs_value_16 = answer.get_field(user_check::value_16).get_u32();
  c.gift_values[1] = answer.get_field(user_check::gift_value_1).get_u32();
  c.gift_values[2] = answer.get_field(user_check::gift_value_2).get_u32();
  // Attribute and age from LOGIN are replaced by the Central Server's values, which the video
  // rules below then use.
  c.attribute = answer.get_field(user_check::attribute).get_u8();
  c.age = answer.get_field(user_check::age).get_u8();
  c.gift_values[0] = answer.get_field(user_check::gift_value_0).get_u32();
  // Fills gift_values 3 to 5, so the three field numbers from gift_value_3 on must stay
  // consecutive.
  for (int32_t k = 0; k < 3; ++k) c.gift_values[3 + k] = answer.get_field(user_check::gift_value_3 + k).get_u32();
  c.cs_value_9 = answer.get_field(user_check::value_9).get_u32();
  c.video_time_limit = answer.get_field(user_check::video_time_limit).get_u32();
  c.video_delay = answer.get_field(user_check::video_delay).get_u32();
  c.cs_user_value = answer.get_field(user_check::user_value).get_u32();
  c.sticker_set_id = answer.get_field(user_check::sticker_set_id).get_u32();

  std::string key = to_upper_ascii(c.login_name);
  if (const auto* members = server_.room_members(room_id)) {
    for (const auto& [other_cid, other] : *members) {
      // The user's earlier connection gives way to the new one. This connection is skipped by
      // address, and the names are compared in upper case.
      if (other == &c || other->name_key != key) continue;
      // Cleared at once, since the close is just a request: user lists built in the meantime leave
      // the old connection out, and leave_room does not announce its quit.
      other->logged_in = false;
      server_.send_close_request(other_cid, 1);
      break;
    }
  }
  // From here the name is in nick, with its upper-case form as the key for lookups; login_name is
  // done with and emptied.
  c.nick = c.login_name;
  c.name_key = key;
  c.login_name.clear();
  c.cs_text_3 = to_upper_ascii(answer.get_field(user_check::text_3).get_string());
  c.account_flags = answer.get_field(user_check::account_flags).get_u32();
  c.text_sticker_notice = answer.get_field(user_check::client_text).get_string().starts_with("w");
  // The user is in the room's member map by now, so the refusal relies on leave_room to take them
  // out again.
  if (c.account_flags & account_paid_room_only) {
    disconnect_with_text("This room requires Pelorin Pro to enter.", 0);
    LOG(LOG_DEBUG, "parser 0x01: restricted to logon user denied %s", cid.c_str());
    return;
  }
  config_file2* config = c.entry->config.get();
  // These limits just take away what the client asked for. They all have to come before
  // media_ports, which passes both wishes to the relay.
  if (config->get_bool(config_key::audio_room_cache, false)) c.wants_video = 0;
  if (config->get_bool(config_key::deaf_room_cache, false)) c.wants_audio = 0;
  // The two age flags are independent: a user of 15 falls under the first, 16 and 17 under the
  // second, and 18 under neither.
  if ((room.room_flags & room_flag_no_video_to_15) && c.age <= 15) c.wants_video = 0;
  if ((room.room_flags & room_flag_no_video_16_17) && (c.age == 16 || c.age == 17)) c.wants_video = 0;
  if ((room.room_flags & room_flag_new_video_only) && !(c.capabilities & capability_video_versions)) {
    c.wants_video = 0;
    send_server_text(
        "You are using old version of Pelorin Video chat. Please upgrade to transmit your video into the room.");
  }
  if (c.account_flags & account_no_video) c.wants_video = 0;
  if (!media_ports(room)) return;

  roles_manager* roles = c.entry->roles.get();
  // Stored because on_agreement makes the same password decision later, when the answer comes.
  c.owner_listed = roles && roles->is_owner(c.nick);
  bool password = config->get_bool(config_key::password_protected_room, false);
  // The agreement comes before the password: with both set, the client sees the agreement here and
  // on_agreement asks for the password.
  if (config->get_bool(config_key::require_agreement, false)) {
    packet agreement(MESSAGE_MOTD);
    agreement.add(0, uint8_t{1});
    agreement.add(1, motd_text());
    c.DeliverPacket(std::move(agreement));
    // While this is set, awaiting_password is false, so chat lines are not taken as the password.
    agreement_pending_ = true;
    return;
  }
  if (password) {
    // An owner by role whom is_owner does not list joins without the password; a listed owner gets
    // the prompt like anyone else.
    if (c.role == ROLE_OWNER && !c.owner_listed) {
      server_.join_complete(c, true, room);
      send_server_text("<b>Password protection is enabled on your server</b>");
      return;
    }
    std::string motd = motd_text();
    packet prompt(MESSAGE_MOTD);
    prompt.add(0, uint8_t{1});
    // The blank line is put in only when there is a message of the day above the prompt.
    prompt.add(1, motd + (motd.empty() ? "" : "\n\n") + "You must enter chatroom password");
    c.DeliverPacket(std::move(prompt));
    if (bot_channel) c.media->channels.notify_subscriber(service_channels::notice_password, std::string(), c.cid);
    c.password_accepted = false;
    // The prompt uses the agreement's message, so the client must agree first; on_agreement then
    // asks for the password itself.
    agreement_pending_ = true;
    return;
  }
  server_.join_complete(c, true, room);
}

// ---------------------------------------------------------------- AGREEMENT

void PL10_parser::on_agreement() {
  pls_connection& c = connection_;
  // A late AGREEMENT from a user who is in already does no harm and is ignored.
  if (c.logged_in) return;
  // Nothing was put to the client, or it has agreed before. A second AGREEMENT while the password
  // is awaited ends here too.
  if (!agreement_pending_) {
    LOG(LOG_DEBUG, "Antiflood: hack attempt, closing connection %s", cid_text(c.cid).c_str());
    close();
    return;
  }
  // From now on awaiting_password is true, and a chat line from this user counts as the room
  // password.
  agreement_pending_ = false;
  send_server_text("You agreed. You are now logged in");
  bool password = c.entry->config->get_bool(config_key::password_protected_room, false);
  if (!password) {
    // The user has entered the room by this stage, so the lookup uses room, not admission_room. If
    // the room has gone, find_room requests the close.
    if (server_room* room = find_room(c.room)) server_.join_complete(c, false, *room);
    return;
  }
  // The reverse of the owner test in verified_steps; the two must stay in step, or an owner would
  // be treated differently with and without an agreement.
  if (c.role != ROLE_OWNER || c.owner_listed) {
    send_server_text("<b>Please enter chatroom password</b>");
    c.password_accepted = false;
    // Returns without joining: the user stays in the room but not logged in until the password
    // comes as a chat line.
    return;
  }
  if (server_room* room = find_room(c.room)) {
    server_.join_complete(c, true, *room);
    send_server_text("<b>Password protection is enabled on your server</b>");
  }
}

}  // namespace pls
