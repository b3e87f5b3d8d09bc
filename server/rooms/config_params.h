#pragma once
// The schema of the configuration keys that consoles and the web administration may read and change:
// scope, kind of value, default, which sessions see it, flags and the rule a new value must pass.
// Filled once by build_table before any server thread starts; read-only (and lock-free) afterwards.
#include <cstdint>
#include <map>
#include <string>

#include "server/control_protocol/control_protocol.h"

namespace pls {

class config_file;

// Kinds of value.
enum config_param_type : int32_t {
  PARAM_TEXT = 1,
  PARAM_ON_OFF = 2,
  PARAM_INTEGER = 3,
  PARAM_RANGE = 4,
};

// Scopes: the global `pl_server.conf` and a room's `pl_room.conf`.
enum config_scope : int32_t {
  SCOPE_GLOBAL = 1,
  SCOPE_ROOM = 2,
};

// Flag bits.
constexpr uint32_t PARAM_FLAG_READ_ONLY = 2;
// A password that is only compared: stored hashed, never handed to a console or a web page, and an
// empty committed value leaves the stored one unchanged. This server's own bit: peers never see it.
constexpr uint32_t PARAM_FLAG_PASSWORD = 0x100;
// The bits of the flags word that consoles and web pages know; everything else stays in the process.
constexpr uint32_t PARAM_PEER_FLAGS = PARAM_FLAG_READ_ONLY;

// Beside a configuration file whose values the schema resets: the file as it was.
constexpr const char* config_backup_suffix = ".bak";

// Result of config_params::validate for an accepted value; the others are control_refusal's, as they go
// to a console.
constexpr int32_t PARAM_OK = 0;

struct config_param {
  config_param() = default;
  // An on/off entry: its default is "on" for true and "off" for false.
  config_param(uint32_t access_mask, bool default_on, uint32_t flags, bool (*validator)(const char* value))
      : type(PARAM_ON_OFF),
        default_value(default_on ? "on" : "off"),
        access_mask(access_mask),
        flags(flags),
        validator(validator) {}

  int32_t type = PARAM_TEXT;
  std::string default_value;
  uint32_t access_mask = 0;  // 1 local console, 2 remote full control, 4 one room / web administration
  uint32_t flags = 0;
  bool (*validator)(const char* value) = nullptr;  // null: every value is accepted
};

class config_params {
 public:
  // Fills the table with the 34 parameters. Called once at start; later calls change nothing.
  static void build_table();

  // The descriptor of (name, scope), the name compared without letter case; null when unknown.
  static const config_param* find(const std::string& name, config_scope scope);

  // 0 accepted; 101 unknown or hidden from the session kind; 102 read-only; 103 rejected by the
  // validator. A null value only asks whether the key exists and is visible (0 or 101).
  // Session kinds: 1 any session, 2 local full control, 3 remote full control, 4 one room.
  static int32_t validate(const std::string& name, config_scope scope, const char* value, int32_t session_kind);

  // Replaces `out` with every parameter of the scope that the session kind sees, in table order.
  static void fill_defaults(config_scope scope, std::map<std::string, const config_param*>& out, int32_t session_kind);

  // The flags word for anything sent to a console or a web page: the descriptor's flags with this
  // server's own bits masked out.
  static uint32_t peer_flags(const config_param& param);

  // Resets unacceptable values of a just-read store to their defaults, and turns clear passwords from
  // older files into their hashed form; the store's next save writes the changes. Each reset value is
  // logged, and before the first one the store as read (passwords already hashed) is copied to its
  // path + config_backup_suffix, so what a person wrote is not lost.
  static void sanitize(config_file& store, config_scope scope);

  // The value to show a session for a visible key: the stored value, else the default; always empty
  // for a password.
  static std::string value_for_session(config_file& store, const std::string& name, config_scope scope);

  // Whether a password (or any key) has a non-empty stored value: what a session may learn of a password.
  static bool value_stored(config_file& store, const std::string& name);

  // Stores a value that validate accepted: a password is hashed, and an empty password leaves the
  // stored one unchanged. Unknown keys are stored as given.
  static void commit_value(config_file& store, const std::string& name, config_scope scope, const std::string& value);
};

// "a-b" with 1 to 10 digits on each side and a <= b; either output may be null.
bool parse_number_range(const char* text, uint32_t* first, uint32_t* last);
// Empty or blank text, or dotted IPv4 addresses separated by white space.
bool check_ip_list(const char* text);
// What an address list that is not accepted becomes: loopback only, never the empty list that admits all.
inline constexpr const char* loopback_only_ip_list = "127.0.0.1";

// The longest nickname a user (and so an op list or ban entry) can have, in bytes.
inline constexpr size_t max_nick_length = 39;
// 1 to max_nick_length bytes, each a visible ASCII character (0x21..0x7E).
bool is_valid_nickname(const std::string& text);
// The rule is_valid_nickname checks, in the words a refusal gives the user ("1 to 39 visible ...").
std::string nickname_rule();
// A nickname that can also be a folder name: no "/", "\" or ":", not starting with ".".
bool is_valid_room_name(const std::string& text);
// The rule is_valid_room_name checks, in the words a refusal of a name gives the user.
std::string room_name_rule();
// 0 (USER) to 4 (OWNER).
bool is_valid_role(int32_t role);

// The validators of the table, shared with callers that check the same kinds of value.
bool is_decimal_number(const char* text);
bool check_port(const char* text);
bool check_log_level(const char* text);
bool check_talk_time_limit(const char* text);
bool check_block_mic_time(const char* text);
bool check_punish_expire_time(const char* text);
bool check_max_connections(const char* text);
bool check_line_breaks_count(const char* text);
bool check_motd_length(const char* text);
bool check_on_off(const char* text);
bool check_ban_period(const char* text);
bool check_port_range(const char* text);

}  // namespace pls
