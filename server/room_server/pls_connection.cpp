/*
 * Builds and queues the frames a chat client is sent, and turns a user's record into the entry
 * other clients see in their user lists. A frame is the marker, a four-byte length that counts
 * marker and length too, then the message; open_frame leaves the length zero and close_frame fills
 * it in once the size is known. Deliveries and closes go to the server addressed by cid, so no
 * socket is touched here. List entries are kept serialised per form and compared by value before
 * reuse. The rarely used sets live from the first write until an erase leaves them all empty.
 */
#include "server/room_server/pls_connection.h"

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/stream_framer.h"
#include "engine/tcp_connection_proto.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

uint32_t now_seconds() { return static_cast<uint32_t>(calendar_now()); }

}  // namespace

// Members are initialised in the order the header declares them, so connect_time must stay
// declared before created_time and spam_second, which copy it.
pls_connection::pls_connection(uint64_t cid_in, const sockaddr_in& peer_in, pls_server* server_in)
    : cid(cid_in),
      server(server_in),
      peer(peer_in),
      ip_text(address_text(peer_in)),
      connect_time(now_seconds()),
      created_time(connect_time),
      spam_second(connect_time) {}

// Defined here because the header just forward-declares PL10_parser, and a unique_ptr needs the
// complete type to delete its object.
pls_connection::~pls_connection() = default;

const pls_connection::user_sets pls_connection::no_sets_;

bool pls_connection::user_sets::empty() const {
  return watching.empty() && video_deadlines.empty() && ignored.empty() && viewers.empty() && sticker_sets.empty();
}

pls_connection::user_sets& pls_connection::make_sets() {
  if (!sets_) sets_ = std::make_unique<user_sets>();
  return *sets_;
}

// The member pointer picks the container, so the five removers share one rule: without sets there
// is nothing to erase, and the erase that empties the last container frees them all. With one
// ignored name and nothing else stored, removing it returns true and leaves sets_ null; removing
// it again returns false.
template <class Container, class Key>
bool pls_connection::remove_from(Container user_sets::*container, const Key& key) {
  if (!sets_ || !((*sets_).*container).erase(key)) return false;
  if (sets_->empty()) sets_.reset();
  return true;
}

bool pls_connection::remove_watching(const std::string& key) { return remove_from(&user_sets::watching, key); }

bool pls_connection::remove_video_deadline(const std::string& key) {
  return remove_from(&user_sets::video_deadlines, key);
}

bool pls_connection::remove_ignored(const std::string& key) { return remove_from(&user_sets::ignored, key); }

bool pls_connection::remove_viewer(uint64_t viewer_cid) { return remove_from(&user_sets::viewers, viewer_cid); }

bool pls_connection::remove_sticker_set(uint32_t set_hash) { return remove_from(&user_sets::sticker_sets, set_hash); }

std::string pls_connection::frame_of(const packet& message) {
  return stream_framer::make_frame(pl10_marker, pl10_marker_length, message.serialize_indexed());
}

std::string pls_connection::begin_frame(uint32_t id) {
  std::string frame;
  begin_frame(frame, id);
  return frame;
}

std::string pls_connection::end_frame(std::string&& frame) {
  end_frame(frame);
  return std::move(frame);
}

void pls_connection::begin_frame(std::string& frame, uint32_t id) {
  frame.clear();
  open_frame(frame, id);
}

// Start 0 fits a buffer that holds this one frame, which begin_frame ensures by clearing it first.
void pls_connection::end_frame(std::string& frame) { close_frame(frame, 0); }

// The start is an offset rather than a pointer, so it stays good when later appends reallocate the
// buffer.
size_t pls_connection::open_frame(std::string& bytes, uint32_t id) {
  size_t start = bytes.size();
  bytes.append(pl10_marker, pl10_marker_length);
  bytes.append(4, '\0');
  begin_indexed(bytes, id);
  return start;
}

void pls_connection::close_frame(std::string& bytes, size_t start) {
  // The length runs to the end of the buffer, so nothing foreign may be appended before this call.
  // A frame opened at offset 100 in a buffer that now ends at 150 gets the length 50.
  put_u32_at(bytes, start + pl10_marker_length, static_cast<uint32_t>(bytes.size() - start));
}

std::string* pls_connection::gathering_buffer() { return server->corked_buffer(cid); }

// Overwrites four bytes that must exist already. The low byte goes first whatever the host's
// order: 0x01020304 is stored as 04 03 02 01.
void pls_connection::put_u32_at(std::string& bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<char>(value >> (8 * k));
}

void pls_connection::DeliverFramed(std::string&& frame) {
  try {
    server->send_data(std::move(frame), cid);
  } catch (...) {
    LOG(LOG_ERRORS, "catch() in pls_connection::DeliverFramed()");
  }
}

void pls_connection::DeliverFramed(const std::string& frame) {
  try {
    server->send_data(frame, cid);
  } catch (...) {
    LOG(LOG_ERRORS, "catch() in pls_connection::DeliverFramed()");
  }
}

void pls_connection::DeliverPacket(packet message) {
  try {
    server->send_data(frame_of(message), cid);
  } catch (...) {
    LOG(LOG_ERRORS, "catch() in pls_connection::DeliverPacket()");
  }
}

std::shared_ptr<const std::string> pls_connection::shared_frame_of(const packet& message) {
  return std::make_shared<const std::string>(frame_of(message));
}

// Exceptions from the server reach the caller here and in DeliverNotice, unlike in DeliverPacket
// and DeliverFramed, which log them and go on.
void pls_connection::DeliverFrame(const std::shared_ptr<const std::string>& frame) { server->send_shared(frame, cid); }

void pls_connection::DeliverNotice(const std::shared_ptr<const std::string>& frame) {
  server->send_coalesced(frame, cid);
}

// Empty data stands for the close request. A frame from open_frame holds at least its marker and
// length, so it cannot be taken for one.
void pls_connection::Close() { server->send_data(std::string(), cid); }

void pls_connection::start_video_deadline(const std::string& other) {
  // A zero limit stores no deadline. Otherwise the map keeps an absolute second: a stream opened
  // at 1000 with a limit of 60 gets 1060, and opening it again replaces that value.
  if (video_time_limit != 0) make_sets().video_deadlines[other] = now_seconds() + video_time_limit;
  LOG(LOG_DEBUG, "Open video stream %s->%s for %d seconds", nick.c_str(), other.c_str(),
      static_cast<int>(video_time_limit));
}

void pls_connection::stop_video_deadline(const std::string& other) {
  if (video_time_limit != 0) remove_video_deadline(other);
  LOG(LOG_DEBUG, "Close video stream %s->%s", nick.c_str(), other.c_str());
}

// The ignored bit is the one that depends on the recipient; the others come from this user's own
// fields. That is what lets one set of kept bytes serve all recipients who do not ignore the user.
uint32_t pls_connection::user_flags(const pls_connection* recipient, bool extended) const {
  uint32_t f = 0;
  if (audio_in_connected) f |= user_flag_audio_in;
  if (video_in_connected) f |= user_flag_video_in;
  if (attribute == 2) f |= user_flag_attribute;
  // A role not set yet counts as a plain user. A friend or an owner gets this bit as well as its
  // own.
  if (role != ROLE_USER && role != role_not_set) f |= user_flag_not_user;
  if (role == ROLE_FRIEND) f |= user_flag_friend;
  if (role == ROLE_OWNER) f |= user_flag_owner;
  if (temporarily_disabled) f |= user_flag_disabled;
  if (client_kind == kind_bot) f |= user_flag_bot;
  if (status_flag) f |= user_flag_status;
  if (recipient && recipient->sets().ignored.count(name_key)) f |= user_flag_ignored;
  if (timed_state != 0) f |= user_flag_mic_blocked;
  if (pro_status == pro_paid) f |= user_flag_paid;
  if (owner_listed) f |= user_flag_owner_listed;
  if (status_mode != 0) f |= user_flag_status_mode;
  if (most_watched) f |= user_flag_most_watched;
  if (cs_value_9 & 1) f |= user_flag_cs_value;
  if (extended && role == ROLE_OPPLUS) f |= user_flag_opplus;
  return f;
}

// The target may be a reused entry still holding another user's values, as in append_list_entry,
// so a field added to the entry must be assigned here too.
void pls_connection::fill_user_entry(pl10_user_entry& e, const pls_connection* recipient, bool extended) const {
  e.nick = nick;
  e.flags = user_flags(recipient, extended);
  e.age = age;
  for (int k = 0; k < 6; ++k) e.gift_values[k] = gift_values[k];
  e.cs_text_3 = cs_text_3;
  e.video_format = video_format;
  e.video_format_a = video_format_a;
  e.video_format_b = video_format_b;
  e.cs_value_16 = cs_value_16;
  e.sticker_set_id = sticker_set_id;
  e.cs_user_value = cs_user_value;
}

pl10_user_entry pls_connection::user_entry(const pls_connection* recipient, bool extended) const {
  pl10_user_entry e;
  fill_user_entry(e, recipient, extended);
  return e;
}

struct pls_connection::list_entry_cache {
  // The entry (with message 33's flags, as nobody in particular sees them) the bytes were made from.
  pl10_user_entry source;
  // Per form; empty until made (no form of an entry is empty).
  std::string bytes[3];
};

namespace {

// The message 33 forms reserve four bytes and then fill in the size of what follows them: a
// 40-byte entry gets the length 40. close_frame differs in counting its own head.
void write_list_entry(std::string& out, const pl10_user_entry& e, pls_connection::list_entry_form form) {
  if (form == pls_connection::list_entry_form::entry32) {
    // Message 32 has no room for the flag bit only message 33 carries: append_entry32 leaves it out.
    append_entry32(out, e);
    return;
  }
  size_t length_at = out.size();
  out.append(4, '\0');
  append_entry33(out, e, form == pls_connection::list_entry_form::entry33_gifts);
  pls_connection::put_u32_at(out, length_at, static_cast<uint32_t>(out.size() - length_at - 4));
}

}  // namespace

void pls_connection::append_list_entry(std::string& frame, const pls_connection& recipient,
                                       list_entry_form form) const {
  // This entry carries a flag meant for one recipient, so it must not end up among the kept bytes.
  if (recipient.sets().ignored.count(name_key)) {
    write_list_entry(frame, user_entry(&recipient, form != list_entry_form::entry32), form);
    return;
  }
  // The entry's values now, compared whole with those the kept bytes were made from: whatever changed
  // them (a role, the microphone, a gift, a nick) is seen without a hook at every place that writes one.
  thread_local pl10_user_entry current;
  // Filled with the extended bits whatever the form, so the three forms share one source and
  // asking for another form does not discard the rest.
  fill_user_entry(current, nullptr, true);
  if (!list_entry_cache_) list_entry_cache_ = std::make_unique<list_entry_cache>();
  list_entry_cache& cache = *list_entry_cache_;
  // A new cache holds a default entry. Should the user's values equal it, the bytes are still
  // empty and get made below.
  if (!(cache.source == current)) {
    cache.source = current;
    for (std::string& bytes : cache.bytes) bytes.clear();
  }
  std::string& bytes = cache.bytes[static_cast<int>(form)];
  if (bytes.empty()) {
    // Written piecewise in a scratch buffer, then kept at its own size: the bytes stay for as long as the
    // user does, the slack of growing them need not.
    thread_local std::string scratch;
    scratch.clear();
    write_list_entry(scratch, cache.source, form);
    bytes.assign(scratch);
  }
  frame.append(bytes);
}

}  // namespace pls
