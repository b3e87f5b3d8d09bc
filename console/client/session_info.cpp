/*
 * Keeps a control session's state behind one mutex and turns it into numbered packet fields and
 * back. Getters copy values out under the lock, so callers hold no pointer into the object. The
 * session's fixed kind decides which connection data it accepts and how that data is written, as a
 * packet nested in one field of the outer one. After it the settings are flattened into a run of
 * counts, names and values, which deserialize walks in the order serialize wrote them. The default
 * section, stored under the empty name, exists from construction on and is relied on when
 * passwords are saved.
 */
#include "console/client/session_info.h"

#include <memory>

#include "engine/logger.h"
#include "engine/packet.h"

namespace pls {

namespace {

// Fields of the saved form.
constexpr int32_t field_kind = 1;
// serialize reaches these numbers by counting up from field_kind while deserialize uses them by
// name, so a field added or moved here must change in both, and records already saved would read
// differently.
constexpr int32_t field_name = 2;
constexpr int32_t field_connect = 3;
constexpr int32_t field_section_count = 4;
constexpr int32_t field_first_section = 5;

// For a session of any other kind, set_connect_info answers 1 and get_connect_info answers false.
bool is_connecting_kind(int32_t kind) {
  return kind == session_kind_local || kind == session_kind_remote || kind == session_kind_remote_room;
}

// The highest field index present, so that counts read from the bytes cannot drive loops past them.
int32_t last_index(const packet& p) { return p.fields.empty() ? 0 : p.fields.rbegin()->first; }

// Every section and every setting a session writes leaves at least one field in the bytes (a section
// its key count; a setting its key or value, bar one empty pair per section), so reading never takes
// more steps than twice the fields present, however far apart a forged record spreads them.
size_t step_budget(const packet& p) { return 2 * p.fields.size() + 2; }

}  // namespace

session_info::session_info(int32_t kind, int32_t id) : id_(id), kind_(kind) {
  if (kind == session_kind_local) connect_.kind = session_kind_local;
  // The default section must exist before any call: set_setting creates no section, and
  // password_kept looks this one up with at(), which throws if it is missing.
  settings_[""];
}

void session_info::add_ref() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++refcount_;
}

void session_info::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refcount_ > 0) {
    --refcount_;
    return;
  }
  LOG(LOG_MAIN, "Control client: unexpected release!");
}

int32_t session_info::get_refcount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refcount_;
}

std::string session_info::get_name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

void session_info::set_name(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = name;
}

int32_t session_info::get_state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::string session_info::get_finish_reason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finish_reason_;
}

// Any state may follow any other; nothing is checked here. Finishing with a null reason leaves the
// previous finish reason in place, and so does starting a new connection.
void session_info::set_state(int32_t state, const char* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
  if (state == session_state_finished && reason != nullptr) finish_reason_ = reason;
  // Each login is told its own delay, after it is sent.
  if (state == session_state_connecting || state == session_state_login_sent) login_delay_ms_ = 0;
}

// Call it after set_state has moved to session_state_login_sent, because that move sets the delay
// back to 0.
void session_info::set_login_delay(uint32_t ms, bool from_address) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_delay_ms_ = ms;
  login_delay_from_address_ = from_address;
}

std::string session_info::login_delay_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (login_delay_ms_ == 0) return std::string();
  // Whole seconds, rounded up: a delay of 1.5 s is not called "1 s".
  const uint32_t seconds = (login_delay_ms_ + 999) / 1000;
  return std::string("the server delays logins after failed ones ") +
         (login_delay_from_address_ ? "from this address" : "to this account") + ": " + std::to_string(seconds) + " s";
}

// The output is cleared before the checks, so a caller that ignores a false result sees empty
// connection data, not what it passed in.
bool session_info::get_connect_info(connect_info& out) const {
  out.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_connecting_kind(kind_) || connect_.kind != kind_) return false;
  out = connect_;
  return true;
}

// The kind is checked before the state, so data of the wrong kind gives 1 even while the session
// is connected.
int32_t session_info::set_connect_info(const connect_info& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_connecting_kind(kind_) || info.kind != kind_) return 1;
  if (state_ != session_state_finished) return -1;
  connect_ = info;
  return 0;
}

// Needs remote connection data stored first, since it looks at connect_.kind and not at kind_.
// Unlike set_connect_info it works in any state, so a login can be changed while connected.
bool session_info::set_credentials(const std::string& login, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connect_.kind != session_kind_remote) return false;
  connect_.login = login;
  connect_.password = password;
  return true;
}

bool session_info::has_section(const std::string& section) const {
  if (section.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.count(section) != 0;
}

// Appends to the output without clearing it, unlike get_settings.
void session_info::get_sections(std::vector<std::string>& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, keys] : settings_)
    if (!name.empty()) out.push_back(name);
}

// False when the name is already there in any letter case, and for the empty name, which the
// constructor has taken.
bool session_info::add_section(const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.try_emplace(section).second;
}

bool session_info::remove_section(const std::string& section) {
  if (section.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.erase(section) != 0;
}

bool session_info::has_setting(const std::string& key, const std::string& section) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto s = settings_.find(section);
  return s != settings_.end() && s->second.count(key) != 0;
}

bool session_info::get_setting(const std::string& key, std::string& value, const std::string& section) const {
  value.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  auto s = settings_.find(section);
  if (s == settings_.end()) return false;
  auto k = s->second.find(key);
  if (k == s->second.end()) return false;
  value = k->second;
  return true;
}

bool session_info::get_settings(std::list<std::pair<std::string, std::string>>& out, const std::string& section) const {
  out.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  auto s = settings_.find(section);
  if (s == settings_.end()) return false;
  for (const auto& kv : s->second) out.push_back(kv);
  return true;
}

bool session_info::set_setting(const std::string& key, const std::string& value, const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto s = settings_.find(section);
  if (s == settings_.end()) return false;
  // A key already present in another letter case keeps its first spelling; only its value is
  // replaced.
  s->second[key] = value;
  return true;
}

bool session_info::remove_setting(const std::string& key, const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto s = settings_.find(section);
  return s != settings_.end() && s->second.erase(key) != 0;
}

// The section itself stays, so a second call gives 0 and not -1. Clearing the default section also
// drops the flag that keeps a password, so the next serialize leaves the password out.
int32_t session_info::clear_section(const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto s = settings_.find(section);
  if (s == settings_.end()) return -1;
  auto count = static_cast<int32_t>(s->second.size());
  s->second.clear();
  return count;
}

// Called with the lock held.
bool session_info::password_kept() const {
  const char* flag = kind_ == session_kind_remote ? save_session_setting : save_password_setting;
  const section_map& defaults = settings_.at("");
  auto k = defaults.find(flag);
  return k != defaults.end() && k->second == setting_on;
}

// Called with the lock held. Empty unless the connection data is of the session's remote kind.
std::string session_info::inner_connect_packet() const {
  // The two kinds number their fields differently and write the port in different widths, 32 bits
  // for remote and 16 for a room. read_inner_connect_packet must read the same width, or the port
  // comes back as 0. A password that is not kept leaves its field out, and reads back empty.
  packet inner;
  if (kind_ == session_kind_remote && connect_.kind == kind_) {
    inner.add(1, connect_.address);
    inner.add(2, uint32_t{connect_.port});
    inner.add(3, connect_.login);
    if (password_kept()) inner.add(4, connect_.password);
  } else if (kind_ == session_kind_remote_room && connect_.kind == kind_) {
    inner.add(1, connect_.room);
    if (password_kept()) inner.add(2, connect_.room_password);
    inner.add(3, connect_.room_server_address);
    inner.add(4, uint16_t{connect_.room_server_port});
  } else {
    return {};
  }
  return inner.serialize();
}

bool session_info::serialize(std::string& out) const {
  out.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (name_.empty()) return false;
  packet outer;
  // The index moves on even when an empty text leaves no field, so positions stay fixed: with no
  // connection data field 3 is absent and the section count is still field 4. A section with 2
  // keys takes 6 indexes: name, key count and two pairs.
  int32_t index = field_kind;
  outer.add(index++, static_cast<uint8_t>(kind_));
  outer.add(index++, name_);
  outer.add(index++, inner_connect_packet());
  outer.add(index++, static_cast<uint32_t>(settings_.size()));
  for (const auto& [section, keys] : settings_) {
    outer.add(index++, section);
    outer.add(index++, static_cast<uint32_t>(keys.size()));
    for (const auto& [key, value] : keys) {
      outer.add(index++, key);
      outer.add(index++, value);
    }
  }
  out = outer.serialize();
  return true;
}

// The caller passes only the two remote kinds; whatever is not session_kind_remote is read as a
// room.
bool session_info::read_inner_connect_packet(int32_t kind, const std::string& bytes, connect_info& out) {
  packet inner;
  if (!inner.parse(bytes)) return false;
  if (kind == session_kind_remote) {
    // A port field that does not fit 16 bits is damage, not a port to cut down.
    const packet_field port = inner.get_field(2);
    if (port.get_u32() > 0xFFFF) return false;
    out.SetRemote(inner.get_field(1).value, static_cast<uint16_t>(port.get_u32()), inner.get_field(3).value,
                  inner.get_field(4).value);
  } else {
    out.SetRemoteRoom(inner.get_field(3).value, inner.get_field(4).get_u16(), inner.get_field(1).value,
                      inner.get_field(2).value);
  }
  return true;
}

bool session_info::deserialize(const std::string& data, int32_t id, session_info** out) {
  *out = nullptr;
  packet outer;
  if (!outer.parse(data)) return false;
  const std::string name = outer.get_field(field_name).value;
  if (name.empty()) return false;
  const int32_t kind = outer.get_field(field_kind).get_u8();
  const std::string connect_bytes = outer.get_field(field_connect).value;
  connect_info connect;
  const bool remote = kind == session_kind_remote || kind == session_kind_remote_room;
  if (remote && !connect_bytes.empty() && !read_inner_connect_packet(kind, connect_bytes, connect)) return false;

  // Until the end the unique_ptr owns the session; its release(), not the session's own, then
  // hands the object to the caller with a reference count of 1. The private fields are set without
  // the lock because no other thread can know the object yet.
  auto session = std::make_unique<session_info>(kind, id);
  session->name_ = name;
  if (remote) session->connect_ = connect;
  // Counts are trusted only as far as the fields present: past the last field every read is empty.
  const int32_t last = last_index(outer);
  // One budget is shared by all sections and keys. The last index alone would not do: a single
  // field at 0x7FFFFFFE would let a forged count run through about a billion empty pairs.
  size_t steps = step_budget(outer);
  uint32_t sections = outer.get_field(field_section_count).get_u32();
  auto field = [&outer](int64_t index) { return outer.get_field(static_cast<int32_t>(index)); };
  int64_t i = field_first_section;
  for (; sections > 0 && i <= last && steps > 0; --sections) {
    --steps;
    // An absent name field reads as empty and so selects the default section, which is how that
    // section's settings return.
    section_map& keys = session->settings_[field(i).value];
    uint32_t count = field(i + 1).get_u32();
    i += 2;
    for (; count > 0 && i <= last && steps > 0; --count, i += 2) {
      --steps;
      keys[field(i).value] = field(i + 1).value;
    }
  }
  *out = session.release();
  return true;
}

}  // namespace pls
