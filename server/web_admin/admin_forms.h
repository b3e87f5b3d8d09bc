#pragma once
// What the administration pages and handlers share: numbered input errors that travel back to the page
// in the URL field "$InputErrors", their English texts, the built-in error page and the room name of a
// request's Basic credentials.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pls {

class http_request;

inline constexpr const char* input_errors_variable = "$InputErrors";

// Ordered error codes, duplicates allowed. Lives for one action.
class input_error_list {
 public:
  void clear() { codes_.clear(); }
  void add(uint16_t code) { codes_.push_back(code); }
  bool empty() const { return codes_.empty(); }
  size_t size() const { return codes_.size(); }
  uint16_t at(size_t index) const { return codes_[index]; }
  const std::vector<uint16_t>& codes() const { return codes_; }
  // "28, 31"; empty for no code.
  std::string to_text() const;
  // Pieces split at commas and spaces; each piece's leading decimal number, truncated to 16 bits
  // (0 without digits).
  void from_text(const std::string& text);

 private:
  std::vector<uint16_t> codes_;
};

// Input error codes the handlers report.
enum : uint16_t {
  ERR_BAD_NICK = 28,
  ERR_BAD_ROLE = 29,
  ERR_BAD_BAN_ACTION = 30,
  ERR_BAD_IP_ADDRESS = 31,
  ERR_BAD_IP_MASK = 32,
  ERR_BAD_EXPIRE = 33,
  ERR_NO_NICK_NOR_ADDRESS = 34,
  ERR_OPLIST_UPDATE = 35,
  ERR_BANLIST_ADD = 36,
  ERR_BANLIST_UPDATE = 37,
  ERR_BANLIST_MOVE = 38,
  // Ours: an op list addition, a removal from either list, or a settings change, that the control server
  // refused because the room was not available.
  ERR_CHANGE_REFUSED = 52,
  // Ours: the same changes when the room's file could not be written and the change was undone; the
  // room may well be online, so 52's text would send the administrator looking in the wrong place.
  ERR_CHANGE_NOT_SAVED = 53,
  // Ours: a settings form's value the room's rule refuses, one code per field, or a field that names no
  // setting the room's administration changes (those names travel in unknown_settings_variable). The
  // other values of the form are stored.
  ERR_SETTING_UNKNOWN = 54,
  ERR_BAD_MOTD = 55,
  ERR_BAD_DEFAULT_BAN_TIME = 56,
  ERR_BAD_SWITCH = 57,
  ERR_BAD_TALK_TIME_LIMIT = 58,
  ERR_BAD_BLOCK_MIC_TIME = 59,
  ERR_BAD_PUNISH_EXPIRE_TIME = 60,
  ERR_BAD_LINE_BREAKS_COUNT = 61,
};

// The names of the settings a form named that the room's administration does not change, space-separated,
// for ERR_SETTING_UNKNOWN's text.
inline constexpr const char* unknown_settings_variable = "$UnknownSettings";

// The text of a code; none for a code outside the table. Thread-safe (a constant table).
std::optional<std::string> web_error_text(uint16_t code);

// The 401 page's message: which credentials a room's administration takes.
inline constexpr const char* admin_login_text =
    "You are not authorized. The user name is the name of the room, the password its remote access password "
    "(remote_access_password in pl_room.conf of the room).";

// The built-in HTML error page: "<title word> error" and the message. Both are HTML-escaped.
std::string admin_error_page(const std::string& title_word, const std::string& message);

// The user name of the request's Basic credentials (for the administration: the room name); empty
// without valid credentials.
std::string basic_user_name(http_request& request);

// Pieces of a list split at commas and spaces, empty ones skipped.
std::vector<std::string> split_list(const std::string& text);

// The leading decimal number of a text (an optional "-" first), clamped to the type's range; 0 when
// the text does not begin with a number.
int64_t leading_number(const std::string& text);

}  // namespace pls
