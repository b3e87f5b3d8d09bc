// Gifts, room entries, sticker sets and the images they show: the Central Server's messages about them and
// the delivery of fetched images to the gift that waited or the connections that asked.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "server/central/central_messages.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/user_list_views.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// A set flags bit hides the gift's second image.
constexpr uint32_t flag_no_image_b = 0x100;
// In field 1 of a room gift, this value adds an entry and shows the gift. With any other value
// on_room_gift() only takes over the status and reports it.
constexpr uint32_t room_gift_added = 1;
constexpr const char* gift_log_channel = "gift_test";

// The fields of message 56, in their order.
struct gift_notice {
  // The recipient stays empty for a gift to the room.
  std::string recipient, text;
  uint32_t value_1 = 0, value_2 = 0, image_a = 0;
  std::string text_1, text_2;
  uint32_t flags = 0, image_b = 0;
};

// text_2 comes as its own argument, so send_gift() can give the recipient another text without
// copying the notice. The one in g is not read here.
packet gift_message(const gift_notice& g, const std::string& text_2) {
  packet p(MESSAGE_GIFT);
  p.add(0, g.recipient);
  p.add(1, g.text);
  p.add(2, g.value_1);
  p.add(3, g.value_2);
  p.add(4, g.image_a);
  p.add(5, g.text_1);
  p.add(6, text_2);
  p.add(7, g.flags);
  p.add(8, g.image_b);
  return p;
}

// With id 42, flags 0x100 give 0 and flags 0x0ff give 42. An id of 0 means no image, so
// gift_images_missing() does not wait for a hidden one.
uint32_t image_b_of(uint32_t id, uint32_t flags) { return (flags & flag_no_image_b) ? 0 : id; }

// Message 56 to every user of the room that shows gifts; the recipient sees `recipient_text_2` when given.
void send_gift(const std::map<uint64_t, pls_connection*>* members, const gift_notice& g,
               const std::string& recipient_text_2) {
  if (!members) return;
  for (const auto& [cid, c] : *members) {
    if (!c->logged_in || !c->parser || !(c->capabilities & capability_gifts)) continue;
    // The nick must match in case as well, and each connection with that exact nick gets the
    // recipient's text.
    bool own = !recipient_text_2.empty() && c->nick == g.recipient;
    c->DeliverPacket(gift_message(g, own ? recipient_text_2 : g.text_2));
  }
}

}  // namespace

// Takes messages from the Central Server and also gifts replayed by image_received(). True means
// that the message was of a kind handled here, even if its room is gone.
bool pls_server::process_gift_message(int32_t room_id, const packet& message) {
  switch (message.id) {
    case central_message::user_gift: on_user_gift(room_id, message); return true;
    case central_message::room_gift: on_room_gift(room_id, message); return true;
    case central_message::room_entry_ended: on_room_entry_ended(room_id, message); return true;
    case central_message::image:
      // An image sent whole is passed on as chunk 1 of 1, so it takes the same path through the
      // cache as one sent in pieces.
      image_received(room_id, message.get_field(0).get_u32(), message.get_field(1).get_string(),
                     message.get_field(2).get_u8(), 1, 1, message.get_field(3).get_string());
      return true;
    case central_message::image_chunk:
      image_received(room_id, message.get_field(0).get_u32(), message.get_field(1).get_string(),
                     message.get_field(2).get_u8(), message.get_field(3).get_u8(), message.get_field(4).get_u8(),
                     message.get_field(5).get_string());
      return true;
    case central_message::sticker_set_id:
    // Both messages have the same fields, and on_user_value() tells them apart by their id.
    case central_message::user_value: on_user_value(room_id, message); return true;
    case central_message::sticker_sets: on_sticker_sets(room_id, message); return true;
    default: return false;
  }
}

// True tells the caller to stop, because the gift has to wait. Only the first missing image is
// asked for: with images 7 and 9 both unknown, 7 is requested, the replay that follows its arrival
// requests 9, and the replay after that shows the gift.
bool pls_server::gift_images_missing(server_room& room, int32_t room_id, const packet& message, uint32_t image_a,
                                     uint32_t image_b) {
  if (!pictures) return false;
  for (uint32_t id : {image_a, image_b}) {
    if (id == 0 || pictures->has_image(id)) continue;
    // The message comes back with the image and is handled then; one request per image however many wait.
    if (pictures->add_request(id, static_cast<uint32_t>(room_id), picture_request_gift) == picture_cache::added &&
        room.central)
      room.central->request_gift_image(id, message.serialize());
    return true;
  }
  return false;
}

void pls_server::on_user_gift(int32_t room_id, const packet& m) {
  server_room* room = find_room(room_id);
  if (!room) return;
  std::string recipient = m.get_field(0).get_string();
  if (to_upper_ascii(recipient) == to_upper_ascii(room->entry->name))
    LOG_CHANNEL(LOG_DEBUG, gift_log_channel, "gift to this room");
  uint32_t flags = m.get_field(11).get_u32();
  gift_notice g{recipient,
                m.get_field(5).get_string(),
                m.get_field(6).get_u32(),
                m.get_field(7).get_u32(),
                m.get_field(8).get_u32(),
                m.get_field(9).get_string(),
                m.get_field(10).get_string(),
                flags,
                image_b_of(m.get_field(12).get_u32(), flags)};
  // Must come before any effect, since the replay runs this handler from the top. A send placed
  // above it would show the gift twice.
  if (gift_images_missing(*room, room_id, m, g.image_a, g.image_b)) return;
  send_gift(room_members(room_id), g, m.get_field(13).get_string());
  if (recipient.empty()) return;
  std::string key = to_upper_ascii(recipient);
  // Searches the whole server and not just this room. The first signed-on connection with that
  // nick takes the values, and the search ends there.
  for (auto& [cid, c] : connections_) {
    if (!c->logged_in || c->name_key != key) continue;
    // The order is that of gift_values, not of the message: fields 1, 6, 7, 2, 3 and 4.
    const uint32_t values[6] = {m.get_field(1).get_u32(), m.get_field(6).get_u32(), m.get_field(7).get_u32(),
                                m.get_field(2).get_u32(), m.get_field(3).get_u32(), m.get_field(4).get_u32()};
    std::copy(std::begin(values), std::end(values), c->gift_values);
    broadcast_user_info(*c);
    return;
  }
}

void pls_server::on_room_gift(int32_t room_id, const packet& m) {
  server_room* room = find_room(room_id);
  if (!room) return;
  bool added = m.get_field(1).get_u32() == room_gift_added;
  uint32_t flags = m.get_field(10).get_u32();
  gift_notice g{std::string(),
                m.get_field(2).get_string(),
                m.get_field(4).get_u32(),
                m.get_field(6).get_u32(),
                m.get_field(7).get_u32(),
                m.get_field(8).get_string(),
                m.get_field(9).get_string(),
                flags,
                image_b_of(m.get_field(11).get_u32(), flags)};
  // Only an added gift is shown, so only that one waits for images. Other changes are applied at
  // once.
  if (added && gift_images_missing(*room, room_id, m, g.image_a, g.image_b)) return;
  // Set after the wait above, so the status of a delayed gift takes effect when the gift is
  // replayed.
  room->cs_status = static_cast<int32_t>(m.get_field(13).get_u32());
  if (added) {
    room->cs_entries.insert(m.get_field(3).get_u32());
    send_gift(room_members(room_id), g, std::string());
  }
  // Comes last so that the report carries the new status and counts the entry just added.
  if (notification)
    notification->room_state_changed(m.get_field(0).get_string(), static_cast<uint32_t>(room->cs_status),
                                     static_cast<uint32_t>(room->cs_entries.size()));
}

// The status stays as it was; only the number of entries in the report can change.
void pls_server::on_room_entry_ended(int32_t room_id, const packet& m) {
  server_room* room = find_room(room_id);
  if (!room) return;
  room->cs_entries.erase(m.get_field(1).get_u32());
  if (notification)
    notification->room_state_changed(m.get_field(0).get_string(), static_cast<uint32_t>(room->cs_status),
                                     static_cast<uint32_t>(room->cs_entries.size()));
}

// Ends the pending request for an image and passes the result on. A present value of 0 means that
// the Central Server has no such image, and an empty one is then stored in its place. Depending on
// the request's kind, the result goes to the waiting connections or sets off the replay of the
// gift in `carried`.
void pls_server::image_received(int32_t room_id, uint32_t image_id, const std::string& carried, uint8_t present,
                                uint8_t chunk_count, uint8_t chunk_number, const std::string& data) {
  if (!pictures) return;
  uint32_t kind = 0;
  std::string image;
  std::set<uint64_t> waiters;
  if (present != 0) {
    // The cache bounds what it gathers: an image past its limit is dropped there and never completes.
    if (pictures->add_chunk(image_id, data, chunk_number, chunk_count) != picture_cache::done) {
      answer_dropped_waiters();  // a download past the cache's limit is dropped with its waiters
      return;
    }
    if (pictures->complete_upload(image_id, static_cast<uint32_t>(room_id), kind, image, waiters) ==
        picture_cache::not_pending)
      return;
    // Must happen before the waiters or the gift are served: the one path reads the image from the
    // cache, and the other checks there that it is no longer missing.
    pictures->store_image(image_id, image);
  } else {
    if (pictures->complete_upload(image_id, static_cast<uint32_t>(room_id), kind, image, waiters) ==
        picture_cache::not_pending)
      return;
    // Recorded as having no image, so nobody asks the Central Server for it again.
    pictures->store_image(image_id, std::string());
  }
  // Waiters are answered for an absent image too, from the empty one just stored.
  if (kind == picture_request_waiters) {
    send_image_to_waiters(image_id, waiters);
    return;
  }
  // A gift that waited for its image is handled again; without the image it is never shown.
  if (present == 0 || carried.empty()) return;
  packet replay;
  if (!replay.parse(carried)) return;
  // Only these two messages are ever sent along with an image request, so anything else that comes
  // back in `carried` is not run.
  if (replay.id == central_message::user_gift || replay.id == central_message::room_gift)
    process_gift_message(room_id, replay);
}

void pls_server::send_image_to_waiters(uint32_t image_id, const std::set<uint64_t>& waiters) {
  if (waiters.empty() || !pictures) return;
  for (uint64_t cid : waiters) {
    // The request kept cids rather than pointers, because a connection may have closed while the
    // image was on its way.
    pls_connection* c = find_connection(cid);
    if (!c || !c->logged_in) continue;
    // Goes through answer_picture() rather than straight to the client, so a room over its share
    // holds these pictures too.
    answer_picture(*c, image_id, false);
  }
}

void pls_server::answer_dropped_waiters() {
  if (!pictures) return;
  for (const auto& [image_id, cid] : pictures->take_unanswered_waiters()) {
    pls_connection* c = find_connection(cid);
    if (c && c->logged_in && c->parser) send_missing_picture(*c, image_id);
  }
}

// Field 1, which carries the image in send_picture(), is left out.
void pls_server::send_missing_picture(pls_connection& c, uint32_t id) {
  packet reply(MESSAGE_PICTURE);
  reply.add(0, id);
  c.DeliverPacket(std::move(reply));
}

// Sends at once while the room is within its chat share, and otherwise holds the picture for
// later. The number held per user is bounded, so one client cannot make the queue grow without
// end.
void pls_server::answer_picture(pls_connection& c, uint32_t id, bool gift_image) {
  server_room* room = find_room(c.room);
  if (!room || !over_chat_share(c.room)) {
    send_picture(c, id, gift_image);
    return;
  }
  // A reference into the map, which starts at 0 for a cid not yet seen. The increment below
  // therefore changes the stored count.
  size_t& waiting = room->held_pictures_of[c.cid];
  // With a limit of 3, counts 0, 1 and 2 let a picture be held; the fourth finds 3 waiting and
  // closes the connection instead.
  if (waiting >= held_pictures_per_user_) {
    LOG(LOG_CONNECTIONS, "Server: room %s holds %zu pictures of %s for their turn already, disconnected it (%s:%d)",
        room->entry->name.c_str(), waiting, cid_text(c.cid).c_str(), c.ip_text.c_str(), c.peer_port());
    send_close_request(c.cid, 1);
    return;
  }
  ++waiting;
  // Holds the image's id and not its bytes, so a waiting picture takes little memory whatever its
  // size.
  room->held_pictures.push_back({c.cid, id, gift_image});
}

void pls_server::send_picture(pls_connection& c, uint32_t id, bool gift_image) {
  if (!pictures || !c.parser) return;
  if (gift_image) {
    c.parser->send_image(true, id, pictures->get_image(id));
    return;
  }
  packet p(MESSAGE_PICTURE);
  p.add(0, id);
  p.add(1, pictures->get_image(id));
  c.DeliverPacket(std::move(p));
}

// Starts a round of user lists, or notes that one is owed while a round is running or the pace
// after it has not passed. However many calls come in that time, they set one flag and lead to a
// single further round through serve_owed_refreshes().
void pls_server::refresh_user_lists(int32_t room_id) {
  server_room* room = find_room(room_id);
  if (!room) return;
  if (!room->held_lists.empty() || clock_ms() < room->list_pace_end_ms) {
    room->list_refresh_owed = true;
    return;
  }
  start_list_round(room_id, *room);
}

void pls_server::start_list_round(int32_t room_id, server_room& room) {
  // Cleared before the lists go out, so a change that arrives during this round is owed a new one.
  room.list_refresh_owed = false;
  if (const auto* members = room_members(room_id))
    for (const auto& [cid, c] : *members)
      if (c->parser && c->logged_in) room.held_lists.insert(cid);
  serve_owed_lists(room_id, room);
}

// Sends one part of a round and queues an event for the next. With 250 users and a part of 100,
// the parts are 100, 100 and 50, as long as the room stays within its share. The cids left in
// held_lists are what remains of the round.
void pls_server::serve_owed_lists(int32_t room_id, server_room& room) {
  const auto* members = room_members(room_id);
  if (!members) {
    room.held_lists.clear();  // nobody is left to owe a list to
    return;
  }
  // Nothing held means that no round is running. Going on would move the end of the pace although
  // no list was sent.
  if (room.held_lists.empty()) return;
  // Made afresh for each part: between parts the room goes on changing.
  user_list_views views(*members);
  for (size_t sent = 0; sent < user_list_round_part_ && !room.held_lists.empty() && !over_chat_share(room_id);) {
    // The cid leaves the set before its connection is checked, so a user who has gone is dropped,
    // does not count towards the part and cannot stall the loop.
    pls_connection* c = find_connection(room.held_lists.extract(room.held_lists.begin()).value());
    if (!c || c->room != room_id || !c->parser || !c->logged_in) continue;
    if (auto frame = views.frame_for(*c)) c->DeliverFrame(frame);
    ++sent;
  }
  if (room.held_lists.empty()) {
    // Counted from the round's end: however long a round takes, the room's rounds leave the work thread
    // the whole pace between them.
    room.list_pace_end_ms = clock_ms() + user_list_pace_ms;
    return;
  }
  // Over its share, the room keeps the remaining cids and queues nothing. The flag keeps a second
  // event from being queued while one is still outstanding.
  if (over_chat_share(room_id) || room.list_part_queued) return;
  room.list_part_queued = true;
  // The next part goes through the packet queue instead of a longer loop, which gives other work a
  // turn between parts.
  insert_packet(std::string(), traffic_stats::no_cid, event_list_round, room_id);
}

// Starts the rounds that refresh_user_lists() put off. now_ms has to come from the same clock as
// clock_ms(). If a round ended at 10000 and the pace were 2000, a call at 11000 would do nothing
// and one at 12000 would start the next.
void pls_server::serve_owed_refreshes(uint64_t now_ms) {
  for (auto& [id, room] : rooms_)
    if (room.list_refresh_owed && room.held_lists.empty() && now_ms >= room.list_pace_end_ms)
      start_list_round(id, room);
}

// Compares upper-case keys, so the spelling of the nick does not matter. The map is ordered by
// cid, so of several connections with one nick the lowest cid wins.
pls_connection* pls_server::first_logged_in(int32_t room_id, const std::string& nick) {
  const auto* members = room_members(room_id);
  if (!members) return nullptr;
  std::string key = to_upper_ascii(nick);
  for (const auto& [cid, c] : *members)
    if (c->logged_in && c->name_key == key) return c;
  return nullptr;
}

void pls_server::on_user_value(int32_t room_id, const packet& m) {
  server_room* room = find_room(room_id);
  if (!room) return;
  uint32_t value = m.get_field(1).get_u32();
  bool sticker_set = m.id == central_message::sticker_set_id;
  // Comes before the user is looked up, so the picture is requested even if the nick is not in the
  // room. A value of 0 names no set and asks for nothing.
  if (sticker_set && value != 0) request_picture(*room, room_id, value);
  pls_connection* c = first_logged_in(room_id, m.get_field(0).get_string());
  if (!c) return;
  (sticker_set ? c->sticker_set_id : c->cs_user_value) = value;
  broadcast_user_info(*c);
}

// The nested packet's id selects the action: 0 makes this the user's only set, 1 adds it or
// overwrites the one with the same hash, and any other id removes it.
void pls_server::on_sticker_sets(int32_t room_id, const packet& m) {
  std::string nick = m.get_field(0).get_string();
  uint32_t set_hash = m.get_field(1).get_u32();
  LOG(LOG_MAIN, "stickerset change: nickname %s, set hash: %u", nick.c_str(), set_hash);
  server_room* room = find_room(room_id);
  if (!room) return;
  pls_connection* c = first_logged_in(room_id, nick);
  packet nested;
  if (!c || !nested.parse(m.get_field(2).get_string())) return;
  LOG(LOG_MAIN, "stickerset change: action %d", static_cast<int>(nested.id));
  std::set<uint32_t> ids;
  // The ids run from field 0 up to the first 0; only fields that are there are read.
  for (int32_t f = 0; nested.has_field(f); ++f) {
    uint32_t id = nested.get_field(f).get_u32();
    if (id == 0) break;
    LOG(LOG_MAIN, "stickerset change: sticker hash: %u", id);
    ids.insert(id);
  }
  if (nested.id == 0) {
    c->make_sets().sticker_sets = {{set_hash, ids}};
  } else if (nested.id == 1) {
    c->make_sets().sticker_sets[set_hash] = ids;
  } else {
    c->remove_sticker_set(set_hash);
    // A removed set needs no sticker pictures, so only its own hash is left to request.
    ids.clear();
  }
  // The hash also serves as the id of the set's own picture. Set 50 with stickers 7 and 8 requests
  // 7, 8 and 50, while its removal requests 50 alone.
  ids.insert(set_hash);
  request_pictures(*room, room_id, ids);
}

}  // namespace pls
