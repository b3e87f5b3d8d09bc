/*
 * Turns form errors into text and back, and holds the small parsers the administration handlers
 * share. A handler collects numeric codes, to_text writes them into the redirect's URL field,
 * from_text reads them back, and web_error_text looks up the sentence for each. Lists in form
 * fields and in the error field go through the same split_list, so both accept commas and spaces
 * in any mix. The parsers never fail: text that is not a number becomes 0, and an oversized number
 * is truncated or clamped, depending on the function. The only shared state is the constant table
 * of texts.
 */
#include "server/web_admin/admin_forms.h"

#include <limits>
#include <map>

#include "engine/utils.h"
#include "server/rooms/config_bounds.h"
#include "server/web/basic_authentication.h"
#include "server/web/http_message.h"

namespace pls {

namespace {

// The settings messages take their limits from the bounds constants through this function, so a
// changed bound changes its message as well.
std::string range_text(const number_bounds& bounds) {
  return std::to_string(bounds.least) + " to " + std::to_string(bounds.most);
}

const std::map<uint16_t, std::string>& error_texts() {
  // Built on the first call and kept for the life of the program. C++ makes this initialisation
  // thread-safe and the map is only read afterwards, so callers need no lock. Codes 28 to 38, 52
  // and 53 stand here as plain numbers and in the header as enumerators; a renumbering has to
  // change both places.
  static const std::map<uint16_t, std::string> texts = {
      {0, "Success."},
      {1, "Configuration parameter your want to change is unknown."},
      {2, "Incorrect 'PasswordText' parameter. Should contain at least 4 symbols."},
      {3, "Incorrect 'AddOwnerPassword' parameter. Should contain at least 4 symbols."},
      {4, "Incorrect 'ServerPort' parameter. Should be an integer number in the range 1-65536."},
      {5, "Incorrect 'ServerPortRangeLow' parameter. Should be an integer number in the range 1-65536."},
      {6, "Incorrect 'ServerPortRangeHigh' parameter. Should be an integer number in the range 1-65536."},
      {7, "Incorrect 'UdpRangeLow' parameter. Should be an integer number in the range 1-65536."},
      {8, "Incorrect 'UdpRangeHigh' parameter. Should be an integer number in the range 1-65536."},
      {9, "Incorrect 'MaxConnectionsAcceptable' parameter. Should be an integer number in the range 1-2000."},
      {10, "Incorrect 'TalkTime' parameter. Should be an integer number in the range 0 (no limit) - 120 seconds."},
      {11,
       "Incorrect 'DefaultBanTime' parameter. Should be one of the following: 0 (hour), 1 (day), 2 (halfmonth), "
       "3 (month) or 4 (year)."},
      {12, "Incorrect 'PunishExpireTime' parameter. Should be in the range 1-259200(3 days) seconds."},
      {13, "Incorrect 'BlockMicTime' parameter. Should be in the range 0(unlimited)-120."},
      {14, "Parameter 'ServerPortRangeLow' should be less then or equal parameter 'ServerPortRangeHigh'."},
      {15, "Parameter 'UdpRangeLow' should be less then or equal parameter 'UdpRangeHigh'."},
      {16, "Incorrect 'ServerPortProbing' parameter. Should be one of the following: 'on' or 'off'."},
      {17, "Incorrect 'PreventFlood' parameter. Should be one of the following: 'on' or 'off'."},
      {18, "Incorrect 'NoBotsAllowed' parameter. Should be one of the following: 'on' or 'off'."},
      {19, "Incorrect 'MOTDPresent' parameter. Should be one of the following: 'on' or 'off'."},
      {20, "Incorrect 'NoWebcams' parameter. Should be one of the following: 'on' or 'off'."},
      {21, "Incorrect 'PasswordProtection' parameter. Should be one of the following: 'on' or 'off'."},
      {22, "Incorrect 'NoSpam' parameter. Should be one of the following: 'on' or 'off'."},
      {23, "Incorrect 'TeensOnly' parameter. Should be one of the following: 'on' or 'off'."},
      {24, "Incorrect 'CommandsEnabled' parameter. Should be one of the following: 'on' or 'off'."},
      {25, "Incorrect 'OwnersSetTopic' parameter. Should be one of the following: 'on' or 'off'."},
      {26, "Incorrect 'DisableHyperLinks' parameter. Should be one of the following: 'on' or 'off'."},
      {27, "Incorrect 'DisableTalk' parameter. Should be one of the following: 'on' or 'off'."},
      {28,
       "User nickname is incorrect. Should be non-empty and contain only digits, english letters and underscore "
       "sign."},
      {29,
       "User role is incorrect. Can be one of the following: \"user\", \"friend\", \"operator\", \"opplus\" or "
       "\"owner\"."},
      {30, "Ban action is incorrect. Should be one of the following: \"allow\" or \"deny\"."},
      {31, "IP address is incorrect."},
      {32, "IP mask is incorrect."},
      {33,
       "Expire period is incorrect. Should be one of the following: \"hour\", \"day\", \"halfmonth\", \"month\", "
       "\"year\" or \"no-expire\"."},
      {34, "Both nickname and ip address for new record is not set."},
      {35, "Oplist record you want to update does not exist more or record with the new nickname already exist."},
      {36, "New banlist record could not be added at the specified position."},
      {37, "Banlist record you want to update does not exist more."},
      {38, "Either banlist record to be moved could not be found, or new position for it is incorrect."},
      {39, "Server could not be started due to internal error(s)."},
      {40, "Room could not be registered due to internal error(s)."},
      {41, "Server's name or password is incorrect (empty or too long)."},
      {42, "Server's listener thread was not bound to the specified port."},
      {43, "Central server client could not start."},
      {44, "Central server refused to authorize server with the specified name and password."},
      {45, "Central server refused to register new room with the specified name and password."},
      {46, "Response from central server did not arrive for reasonable time."},
      {47, "Administrator's email is incorrect."},
      {48, "Specified country code is unknown."},
      {49, "Specified server homepage is incorrect."},
      {50, "Specified server description is incorrect."},
      {51, "Specified server profile (email, country code, homepage, comment) is incorrect."},
      {52, "The room did not accept the change. It may be unavailable at the moment."},
      {53, "The change could not be saved: the room's file could not be written. Nothing was changed."},
      {ERR_SETTING_UNKNOWN,
       "The form named a setting that the room's web administration does not change; it was left out."},
      {ERR_BAD_MOTD,
       "The message of the day was not changed: it holds at most " + std::to_string(max_motd_bytes) + " bytes."},
      {ERR_BAD_DEFAULT_BAN_TIME,
       "The default ban time was not changed: it is one of hour, day, half month, month or year."},
      {ERR_BAD_SWITCH, "A switch was not changed: a switch is on or off."},
      {ERR_BAD_TALK_TIME_LIMIT, "The talk time limit was not changed: it is 0 (no limit) or a number of seconds from " +
                                    range_text(talk_time_limit_bounds) + "."},
      {ERR_BAD_BLOCK_MIC_TIME, "The time a microphone stays blocked was not changed: it is a number of seconds from " +
                                   range_text(block_mic_time_bounds) + "."},
      {ERR_BAD_PUNISH_EXPIRE_TIME,
       "The time after which punishments expire was not changed: it is a number of "
       "seconds from " +
           range_text(punish_expire_time_bounds) + "."},
      {ERR_BAD_LINE_BREAKS_COUNT, "The line breaks per message were not changed: it is a number from " +
                                      range_text(line_breaks_count_bounds) + "."},
  };
  return texts;
}

}  // namespace

std::string input_error_list::to_text() const {
  std::string text;
  for (size_t i = 0; i < codes_.size(); ++i) {
    // The separator goes before each code but the first, so one code gives "28", two give "28,
    // 31", and an empty list gives an empty string.
    if (i) text += ", ";
    text += std::to_string(codes_[i]);
  }
  return text;
}

void input_error_list::from_text(const std::string& text) {
  // The parsed codes replace what the list held; they are not appended to it.
  codes_.clear();
  for (const std::string& piece : split_list(text)) {
    uint32_t value = 0;
    for (char c : piece) {
      // Stops at the first character that is not a digit and keeps what was read: "12abc" gives 12
      // and "x" gives 0. The code is stored in either case, so each non-empty piece yields exactly
      // one entry.
      if (c < '0' || c > '9') break;
      // The mask keeps a long run of digits from overflowing: the largest kept value, 16777215,
      // times 10 plus 9 is 167772159, which fits 32 bits. Dropping the bits above the 24th does
      // not disturb the low 16, since multiplying and adding carry only upwards. So 65564 ends as
      // 65564 - 65536 = 28.
      value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFFFu;  // only the low 16 bits are kept
    }
    codes_.push_back(static_cast<uint16_t>(value & 0xFFFF));
  }
}

std::optional<std::string> web_error_text(uint16_t code) {
  auto it = error_texts().find(code);
  // A code can come from a URL that anyone may edit, so an unknown number is an ordinary case and
  // gives none instead of an exception.
  if (it == error_texts().end()) return std::nullopt;
  return it->second;
}

std::string admin_error_page(const std::string& title_word, const std::string& message) {
  // Escaped once here and used twice below, in the TITLE element and in the visible heading.
  std::string title = html_escape(title_word);
  return "<HTML>\r\n<HEAD>\r\n<TITLE>" + title +
         " error</TITLE>\r\n</HEAD>\r\n"
         "<BODY style=\"background:#ffffff;padding:0;margin:0\">\r\n"
         "<DIV style=\"width:100%;height:86px;background:#f1f1f1;padding:0;margin:0;"
         "border-bottom:1px solid #5daa5b;border-top:1px solid;border-left:1px solid;border-right:1px solid\">\r\n"
         "<TABLE style=\"margin:20px 0 0 25px;font:17px Tahoma;color:#595959\"><TR>"
         "<TD style=\"padding:0 0 0 50px\"><SPAN style=\"color:#c43300;margin:0 0 0 20px\">" +
         title +
         " error</SPAN></TD></TR></TABLE>\r\n</DIV>\r\n"
         "<DIV style=\"padding:35px\">\r\n"
         "<DIV style=\"font:16px Tahoma\">Error description:</DIV>\r\n"
         "<DIV style=\"font:12px Tahoma;padding:10px 0 0 0\">" +
         html_escape(message) + "</DIV>\r\n</DIV>\r\n</BODY>\r\n</HTML>\r\n";
}

std::string basic_user_name(http_request& request) {
  auto credentials = basic_credentials(request);
  // Missing credentials and an empty user name give the same empty string, so a caller cannot tell
  // the two apart from this result.
  return credentials ? credentials->first : std::string();
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    // find_first_of looks for either character, not for the pair. In "a, b" the comma ends "a",
    // the space right after it ends an empty piece that the next test skips, and "b" runs to the
    // end of the text.
    size_t end = text.find_first_of(", ", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) pieces.push_back(text.substr(at, end - at));
    // Steps over the separator. After the last piece this is one past the size of the text, which
    // ends the loop.
    at = end + 1;
  }
  return pieces;
}

int64_t leading_number(const std::string& text) {
  size_t at = 0;
  bool negative = false;
  // The increment steps past the sign while the flag is set. Only one "-" is taken: in "--5" the
  // second one stops the digit loop at once and the result is 0.
  if (at < text.size() && text[at] == '-') negative = text[at++] == '-';
  int64_t value = 0;
  // The largest value that may still take another digit: 922337203685477580 - 9 =
  // 922337203685477571. Times 10 plus 9 that is 9223372036854775719, still below the type's
  // maximum.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10 - 9;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Tested before the multiplication, because signed overflow is undefined in C++. With
    // "12345678901234567890" the value is 1234567890123456789 when the last digit comes up, which
    // is over the limit, so the maximum is returned and the remaining text is not read.
    if (value > limit) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    value = value * 10 + (text[at] - '0');
  }
  // A "-" without digits after it gives 0, like any other text that does not begin with a number.
  return negative ? -value : value;
}

}  // namespace pls
