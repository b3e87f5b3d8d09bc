/*
 * Holds the table of configuration keys and applies it to stored values. build_table fills one
 * process-wide map, keyed by scope and lower-case name, and must run before the lookups, which
 * find nothing in an empty table. A value from a session goes through validate, which checks
 * visibility, then flags, then the key's rule, and through commit_value, which stores it without
 * checking again. A file that was just read goes through sanitize instead, which hashes clear
 * passwords, copies the store once and resets what the rules refuse. The small check functions are
 * those rules, and the table holds them as plain function pointers.
 */
#include "server/rooms/config_params.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/rooms/config_bounds.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"

namespace pls {

namespace {

using table_key = std::pair<int32_t, std::string>;

// The scope is part of the key, so one name could exist in both scopes with different entries. A
// map's nodes do not move when others are added, which lets find and fill_defaults hand out
// pointers into it.
std::map<table_key, config_param>& table() {
  static std::map<table_key, config_param> params;
  return params;
}

// Guards build_table against a second run; it is a plain bool, so the first call must not race
// with another.
bool table_built = false;

// Compared with last - first, not with the number of ports: 5000-6000 is just wide enough, while
// 5000-5999 gives 999 and is refused.
constexpr uint32_t min_port_range_span = 1000;

// The decimal-number rule: 1 to 10 ASCII digits, nothing else; values past the signed 32-bit range
// count as 2147483647.
bool read_decimal(const char* text, size_t length, uint32_t& value) {
  // Leading zeros count towards the length, so "0000006005" is 6005 but the same number with one
  // more zero is refused. The limit also keeps the 64-bit sum below from overflowing.
  if (length == 0 || length > max_decimal_digits) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // Clamped before the cast, because a plain cast would wrap: 4294967376 would become 80 and pass
  // as a port.
  value = v > 2147483647u ? 2147483647u : static_cast<uint32_t>(v);
  return true;
}

// Both bounds are inclusive. Null, empty and non-digit text is refused just like a number out of
// range, so a caller cannot tell these cases apart.
bool decimal_in(const char* text, number_bounds bounds) {
  uint32_t value = 0;
  if (!text || !read_decimal(text, std::strlen(text), value)) return false;
  return value >= bounds.least && value <= bounds.most;
}

// The cast is needed because std::isspace is undefined for negative values, which bytes above 0x7F
// are where char is signed.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Turns a session kind into the mask bit it needs: kinds 2, 3 and 4 test bits 1, 2 and 4, and kind
// 1 takes an entry with at least one bit. With mask 3 an entry is seen by kinds 1, 2 and 3 but not
// by 4. An unknown kind sees nothing.
bool session_sees(const config_param& param, int32_t session_kind) {
  switch (session_kind) {
    case 1: return param.access_mask != 0;
    case 2: return (param.access_mask & 1) != 0;
    case 3: return (param.access_mask & 2) != 0;
    case 4: return (param.access_mask & 4) != 0;
    default: return false;
  }
}

// The name is lowered here because find lowers what it looks up. emplace keeps an entry that
// already exists, so a second add with the same scope and name has no effect.
void add(config_scope scope, const char* name, int32_t type, const char* default_value, uint32_t mask,
         bool (*validator)(const char*), uint32_t flags = 0) {
  config_param param;
  param.type = type;
  param.default_value = default_value;
  param.access_mask = mask;
  param.flags = flags;
  param.validator = validator;
  table().emplace(table_key(scope, to_lower_ascii(name)), std::move(param));
}

}  // namespace

// Tests the form only: "9999999999" passes, since read_decimal clamps large values instead of
// refusing them.
bool is_decimal_number(const char* text) {
  uint32_t value = 0;
  return text && read_decimal(text, std::strlen(text), value);
}
bool check_port(const char* text) { return decimal_in(text, port_bounds); }
bool check_log_level(const char* text) { return decimal_in(text, log_level_bounds); }
// Accepts two separate ranges, 0 by itself and talk_time_limit_bounds; the values between them are
// refused, so 0 and 10 pass but 5 does not.
bool check_talk_time_limit(const char* text) {
  return decimal_in(text, {.least = 0, .most = 0}) || decimal_in(text, talk_time_limit_bounds);
}
bool check_block_mic_time(const char* text) { return decimal_in(text, block_mic_time_bounds); }
bool check_punish_expire_time(const char* text) { return decimal_in(text, punish_expire_time_bounds); }
bool check_max_connections(const char* text) { return decimal_in(text, max_connections_bounds); }
bool check_line_breaks_count(const char* text) { return decimal_in(text, line_breaks_count_bounds); }
// The limit is in bytes, so a character outside ASCII uses up more than one of them in UTF-8.
bool check_motd_length(const char* text) { return text && std::strlen(text) <= max_motd_bytes; }

// Letter case is ignored but spaces are not trimmed: "oN" passes and " on" fails. The text is not
// normalised, so a stored value may be "ON" and whoever reads it must compare without case.
bool check_on_off(const char* text) {
  if (!text) return false;
  std::string value = to_lower_ascii(text);
  return value == "on" || value == "off";
}

bool check_ban_period(const char* text) {
  if (!text) return false;
  std::string value = to_lower_ascii(text);
  return value == "hour" || value == "day" || value == "halfmonth" || value == "month" || value == "year";
}

// The first pass finds the single dash and refuses anything else that is not a digit, spaces
// included; then each side is read as a number of its own.
bool parse_number_range(const char* text, uint32_t* first, uint32_t* last) {
  if (!text || !*text) return false;
  size_t length = std::strlen(text);
  size_t dash = std::string::npos;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '-') {
      if (dash != std::string::npos) return false;
      dash = i;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  // Both sides must have text: in "-5" the dash is at 0, and in "5-" it is at 1 with a length of
  // 2.
  if (dash == std::string::npos || dash == 0 || dash + 1 == length) return false;
  uint32_t a = 0;
  uint32_t b = 0;
  // read_decimal takes a length, so the left side needs no terminator. For "5-10" it reads one
  // character at offset 0 and two at offset 2.
  if (!read_decimal(text, dash, a) || !read_decimal(text + dash + 1, length - dash - 1, b)) return false;
  if (a > b) return false;
  // Written only after every check has passed, so a refused text leaves the caller's numbers as
  // they were.
  if (first) *first = a;
  if (last) *last = b;
  return true;
}

// parse_number_range has ensured first <= last, so checking one end against each limit covers
// both, and the unsigned subtraction cannot wrap.
bool check_port_range(const char* text) {
  uint32_t first = 0;
  uint32_t last = 0;
  if (!parse_number_range(text, &first, &last)) return false;
  if (first < 1 || last > 65535) return false;
  return last - first >= min_port_range_span;
}

// Any run of white space separates addresses; a comma does not, it becomes part of the address and
// makes it fail.
bool check_ip_list(const char* text) {
  if (!text) return false;
  std::string list = text;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_space(list[i])) ++i;
    // After trailing blanks the word that starts here is empty, which the `i > start` test below
    // lets through. That is why a blank list is accepted.
    size_t start = i;
    while (i < list.size() && !is_space(list[i])) ++i;
    if (i > start && !is_ipv4_text(list.substr(start, i - start).c_str())) return false;
  }
  return true;
}

// The loop covers the string's whole length, so a zero byte in the middle is refused too instead
// of ending the check early.
bool is_valid_nickname(const std::string& text) {
  if (text.empty() || text.size() > max_nick_length) return false;
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// The nickname check comes first because it refuses empty text, so text[0] below is a real
// character.
bool is_valid_room_name(const std::string& text) {
  if (!is_valid_nickname(text)) return false;
  if (text[0] == '.') return false;  // also rules out "." and ".."
  return text.find_first_of("/\\:") == std::string::npos;
}

// The length follows max_nick_length, but the rest is written by hand and must be changed together
// with is_valid_nickname.
std::string nickname_rule() {
  return "1 to " + std::to_string(max_nick_length) + " visible ASCII characters (no space, no letter outside ASCII)";
}

std::string room_name_rule() {
  return "a room name is " + nickname_rule() + ", without \"/\", \"\\\" or \":\", and does not start with \".\"";
}

bool is_valid_role(int32_t role) { return role >= 0 && role <= 4; }

// Each default should pass its own validator, since sanitize writes it in place of a refused value
// and would otherwise refuse it again at the next load. Mask 3 hides a key from one-room sessions
// and 7 shows it to them as well.
void config_params::build_table() {
  if (table_built) return;
  table_built = true;
  const uint32_t password = PARAM_FLAG_PASSWORD;

  // sanitize recognises an address list by this validator's pointer, so a wrapper around
  // check_ip_list would make it reset to the empty default.
  add(SCOPE_GLOBAL, config_key::remote_allowed_ips, PARAM_TEXT, "", 3, check_ip_list);
  add(SCOPE_GLOBAL, config_key::remote_control_login, PARAM_TEXT, "", 3, nullptr);
  add(SCOPE_GLOBAL, config_key::remote_control_password, PARAM_TEXT, "", 3, nullptr, password);
  // Mask 1 keeps the log folder to the local console; a remote session with full control is told
  // that the key is unknown.
  add(SCOPE_GLOBAL, config_key::log_path, PARAM_TEXT, "log", 1, nullptr);
  add(SCOPE_GLOBAL, config_key::server_port_probing, PARAM_ON_OFF, "on", 3, check_on_off);
  add(SCOPE_GLOBAL, config_key::remote_control_enabled, PARAM_ON_OFF, "off", 3, check_on_off);
  add(SCOPE_GLOBAL, config_key::web_interface_enabled, PARAM_ON_OFF, "off", 3, check_on_off);
  // The temporary string lives until the end of the statement, and add copies its text into the
  // entry.
  add(SCOPE_GLOBAL, config_key::server_port, PARAM_INTEGER, std::to_string(default_server_port).c_str(), 3, check_port);
  add(SCOPE_GLOBAL, config_key::web_server_port, PARAM_INTEGER, std::to_string(default_web_port).c_str(), 3,
      check_port);
  add(SCOPE_GLOBAL, config_key::log_level, PARAM_INTEGER, "0", 3, check_log_level);
  // Joined as "first-last", the form that parse_number_range reads.
  add(SCOPE_GLOBAL, config_key::udp_port_range, PARAM_RANGE,
      (std::to_string(default_udp_port_first) + "-" + std::to_string(default_udp_port_last)).c_str(), 3,
      check_port_range);
  add(SCOPE_GLOBAL, config_key::server_port_range, PARAM_RANGE,
      (std::to_string(default_port_range_first) + "-" + std::to_string(default_port_range_last)).c_str(), 3,
      check_port_range);

  add(SCOPE_ROOM, config_key::add_owner_password, PARAM_TEXT, "", 7, nullptr, password);
  add(SCOPE_ROOM, config_key::default_ban_time, PARAM_TEXT, "month", 7, check_ban_period);
  add(SCOPE_ROOM, config_key::room_password, PARAM_TEXT, "", 7, nullptr, password);
  add(SCOPE_ROOM, config_key::motd, PARAM_TEXT, "", 7, check_motd_length);
  add(SCOPE_ROOM, config_key::spam_protection, PARAM_ON_OFF, "on", 7, check_on_off);
  add(SCOPE_ROOM, config_key::disable_cams, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::only_owners_set_topic, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::commands_enabled, PARAM_ON_OFF, "on", 7, check_on_off);
  add(SCOPE_ROOM, config_key::disable_hyperlinks, PARAM_ON_OFF, "on", 7, check_on_off);
  add(SCOPE_ROOM, config_key::password_protected_room, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::teens_only, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::deny_bots, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::require_agreement, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::disable_talk_controls, PARAM_ON_OFF, "off", 7, check_on_off);
  add(SCOPE_ROOM, config_key::talk_time_limit, PARAM_INTEGER, std::to_string(default_talk_time_limit).c_str(), 7,
      check_talk_time_limit);
  add(SCOPE_ROOM, config_key::block_mic_time, PARAM_INTEGER, std::to_string(default_block_mic_time).c_str(), 7,
      check_block_mic_time);
  add(SCOPE_ROOM, config_key::punish_expire_time, PARAM_INTEGER, std::to_string(default_punish_expire_time).c_str(), 7,
      check_punish_expire_time);
  // Mask 3 here, unlike its neighbours: the connection limit, the two port keys and
  // remote_access_password are hidden from one-room sessions.
  add(SCOPE_ROOM, config_key::max_connections_acceptable, PARAM_INTEGER,
      std::to_string(default_max_connections).c_str(), 3, check_max_connections);
  add(SCOPE_ROOM, config_key::line_breaks_count, PARAM_INTEGER, std::to_string(default_line_breaks_count).c_str(), 7,
      check_line_breaks_count);
  add(SCOPE_ROOM, config_key::override_room_port, PARAM_ON_OFF, "off", 3, check_on_off);
  add(SCOPE_ROOM, config_key::room_port, PARAM_INTEGER, std::to_string(default_own_room_port).c_str(), 3, check_port);
  add(SCOPE_ROOM, config_key::remote_access_password, PARAM_TEXT, "", 3, nullptr, password);
}

// The pointer stays valid after the call, as no code here erases or replaces an entry.
const config_param* config_params::find(const std::string& name, config_scope scope) {
  auto it = table().find(table_key(scope, to_lower_ascii(name)));
  return it == table().end() ? nullptr : &it->second;
}

// Visibility is checked before anything else, so a hidden key gives the same answer as a misspelt
// one: room_port has mask 3, and for session kind 4 the result is unknown_key.
int32_t config_params::validate(const std::string& name, config_scope scope, const char* value, int32_t session_kind) {
  const config_param* param = find(name, scope);
  if (!param || !session_sees(*param, session_kind)) return control_refusal::unknown_key;
  // Comes before the read-only test, so asking about a read-only key still reports that it exists.
  if (!value) return PARAM_OK;
  if (param->flags & PARAM_FLAG_READ_ONLY) return control_refusal::read_only;
  if (param->validator && !param->validator(value)) return control_refusal::breaks_rule;
  return PARAM_OK;
}

// The map receives pointers to the table's own entries under their lower-case names; the caller
// must not free them.
void config_params::fill_defaults(config_scope scope, std::map<std::string, const config_param*>& out,
                                  int32_t session_kind) {
  out.clear();
  for (const auto& [key, param] : table())
    if (key.first == scope && session_sees(param, session_kind)) out.emplace(key.second, &param);
}

uint32_t config_params::peer_flags(const config_param& param) { return param.flags & PARAM_PEER_FLAGS; }

namespace {

// The file's counterpart of validate, with no session involved. A read-only entry counts as
// refused whatever its value is.
bool value_rejected(const config_param& param, const std::string& value) {
  if (param.flags & PARAM_FLAG_READ_ONLY) return true;
  return param.validator && !param.validator(value.c_str());
}

// A clear password from an older file: compared as it is until the store is saved hashed. A damaged
// hash is no clear password: it stays as it is (matching nothing) until its owner sets a new one.
void hash_clear_passwords(config_file& store, config_scope scope, const config_values& values) {
  for (const auto& [key, value] : values) {
    const config_param* param = config_params::find(key, scope);
    // An empty value means that no password is set; hashing it would turn that into a stored
    // password.
    if (!param || !(param->flags & PARAM_FLAG_PASSWORD) || value.empty() || password_is_hashed(value)) continue;
    // Must be caught before the hashing below, which would make the damaged text itself a working
    // password.
    if (password_is_damaged_hash(value)) {
      LOG(LOG_ERRORS,
          "Settings: %s in \"%s\" holds a damaged password hash; kept as it is, no password is accepted for it "
          "until a new one is set",
          key.c_str(), log_text(store.path(), 400).c_str());
      continue;
    }
    std::string hashed = password_hash(value);
    // An empty result is not stored, since it would read as no password at all.
    if (!hashed.empty()) store.set_value(key, hashed);
  }
}

// The rule a rejected value broke, where the value alone does not show it.
const char* rule_of(const config_param& param) {
  // The entry is recognised by its validator's address. The 1000 in the text has to follow
  // min_port_range_span.
  if (param.validator == check_port_range)
    return " (a port range is low-high within 1-65535, and high is at least low + 1000)";
  return "";
}

// Copies the store as it is in memory, so it must run before the first reset. A failed copy is
// logged and does not stop the resets.
void keep_backup(const config_file& store) {
  const std::string path = store.path();
  if (path.empty()) return;
  const std::string backup = path + config_backup_suffix;
  if (store.save_copy(backup))
    LOG(LOG_ERRORS, "Settings: \"%s\" as it was is kept in \"%s\"", log_text(path, 400).c_str(),
        log_text(backup, 400).c_str());
  else
    LOG(LOG_ERRORS, "Settings: cannot keep \"%s\" as it was in \"%s\"", log_text(path, 400).c_str(),
        log_text(backup, 400).c_str());
}

}  // namespace

// `values` is taken before the hashing, so the loop still meets clear passwords in it. They stay
// out of the log line because password entries have neither a validator nor the read-only flag; an
// entry given one could have its value logged.
void config_params::sanitize(config_file& store, config_scope scope) {
  config_values values;
  store.export_values(values);
  // First, so that the backup below never holds a clear password.
  hash_clear_passwords(store, scope, values);
  // One copy per call, taken at the first refused value: a later copy would already contain
  // resets.
  bool backed_up = false;
  for (const auto& [key, value] : values) {
    const config_param* param = find(key, scope);
    if (!param || !value_rejected(*param, value)) continue;
    if (!backed_up) {
      keep_backup(store);
      backed_up = true;
    }
    // An address list meant to restrict must not turn into "everybody" (the empty default) because it
    // was mistyped: it falls back to loopback only.
    std::string reset = param->validator == check_ip_list ? std::string(loopback_only_ip_list) : param->default_value;
    // The size is logged as well because log_text may shorten the value.
    LOG(LOG_ERRORS, "Settings: %s=\"%s\" (%zu bytes) in \"%s\" is not accepted%s; reset to \"%s\"", key.c_str(),
        log_text(value).c_str(), value.size(), log_text(store.path(), 400).c_str(), rule_of(*param), reset.c_str());
    store.set_value(key, reset);
  }
}

// Does not check visibility, so the caller has to ask validate first. A key stored with empty text
// gives that empty text, not the default, and an unknown key gives what the store holds.
std::string config_params::value_for_session(config_file& store, const std::string& name, config_scope scope) {
  const config_param* param = find(name, scope);
  if (param && (param->flags & PARAM_FLAG_PASSWORD)) return "";
  if (store.has_value(name)) return store.get_value(name);
  return param ? param->default_value : "";
}

bool config_params::value_stored(config_file& store, const std::string& name) {
  return store.has_value(name) && !store.get_value(name).empty();
}

// Does not run the validator. Only passwords treat empty text as "no change"; for another key,
// such as motd, it is stored and clears the value.
void config_params::commit_value(config_file& store, const std::string& name, config_scope scope,
                                 const std::string& value) {
  const config_param* param = find(name, scope);
  if (param && (param->flags & PARAM_FLAG_PASSWORD)) {
    if (value.empty()) return;
    std::string hashed = password_hash(value);
    // If hashing gives nothing, the old password stays in force.
    if (!hashed.empty()) store.set_value(name, hashed);
    return;
  }
  store.set_value(name, value);
}

}  // namespace pls
