/*
 * Turns posts of the ban list form into changes of the current room's rules, made through the
 * control server. The constructor registers one lambda for each action name. Add and Update share
 * validate_record, which collects error codes, and both go on to the control server only while
 * that list is empty. A number that cannot be used ends the post as a bad request, while a refused
 * value or change adds a code and ends in a redirect. No rule is kept here between posts.
 */
#include "server/web_admin/banlist_handler.h"

#include <climits>
#include <set>

#include "engine/clock.h"
#include "engine/utils.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"
#include "server/web/http_text.h"

namespace pls {

namespace {

constexpr const char* full_mask = "255.255.255.255";

// The rule of the form's five fields; every check runs, so one post can carry several codes.
ban_record validate_record(const query_string& form, input_error_list& errors) {
  ban_record record;
  // These defaults stand when the form leaves Expire empty. The action set here is replaced by
  // BAN_DENY below unless the form says "allow" or a word that is refused.
  record.action = BAN_ALLOW;
  record.period = BAN_NO_EXPIRE;
  record.expiry = 0;
  std::string nick = form.get("Nick");
  std::string address = form.get("IpAddress");
  // A rule needs something to match on, so at least one of the two must be filled. Both may be,
  // and then both go into the record.
  if (nick.empty() && address.empty()) errors.add(ERR_NO_NICK_NOR_ADDRESS);
  std::string action = form.get("Action");
  if (action.empty() || action == "deny") {
    record.action = BAN_DENY;
  } else if (action != "allow") {
    errors.add(ERR_BAD_BAN_ACTION);
  }
  if (!nick.empty()) {
    if (is_valid_nickname(nick)) {
      record.nick = nick;
    } else {
      errors.add(ERR_BAD_NICK);
    }
  }
  if (!address.empty()) {
    if (is_ipv4_text(address.c_str())) {
      record.address = address;
    } else {
      errors.add(ERR_BAD_IP_ADDRESS);
    }
  }
  // The mask is read only once an address was accepted. A rule by nick alone ignores IpMask, and
  // an empty mask beside an address means that single address.
  if (!record.address.empty()) {
    std::string mask = form.get("IpMask");
    if (mask.empty()) {
      record.mask = full_mask;
    } else if (is_ipv4_text(mask.c_str())) {
      record.mask = mask;
    } else {
      errors.add(ERR_BAD_IP_MASK);
    }
  }
  std::string expire = form.get("Expire");
  if (expire.empty()) return record;
  int32_t period = BAN_NO_EXPIRE;
  if (!ban_period_from_name(expire, period)) {
    errors.add(ERR_BAD_EXPIRE);
    return record;
  }
  record.period = period;
  // The expiry counts from the moment of this post, so an Update that names a period starts it
  // anew. A negative period has no end to compute and stores 0.
  record.expiry = period >= 0 ? ban_expiry_from(calendar_now(), period) : 0;
  return record;
}

}  // namespace

banlist_handler::banlist_handler(pls_control* control, server_manager*)
    : admin_form_handler("banlist_handler", control) {
  add_action({"Add", {{"Nick", "IpAddress"}}, [this](const query_string& form, input_error_list& errors) {
                int64_t where = 0;
                if (form.exists("Where")) {
                  // The range is that of int32_t, so the cast in the call below cannot change the
                  // value. A form without Where uses 0.
                  auto n = form_number(form, "Where", INT32_MIN, INT32_MAX);
                  if (!n) return outcome::bad_request;
                  where = *n;
                }
                ban_record record = validate_record(form, errors);
                if (!errors.empty()) return outcome::redirect;
                int32_t result = this->control()->add_banlist_entries(room(), record, static_cast<int32_t>(where));
                if (result != 0) errors.add(change_refusal(result, ERR_BANLIST_ADD));
                return outcome::redirect;
              }});
  add_action({"Update", {{"Key"}, {"Nick", "IpAddress"}}, [this](const query_string& form, input_error_list& errors) {
                // Keys are parsed as signed numbers from 0 up, so the cast to uint64_t keeps the
                // value.
                auto id = form_number(form, "Key", 0, INT64_MAX);
                if (!id) return outcome::bad_request;
                ban_record record = validate_record(form, errors);
                if (!errors.empty()) return outcome::redirect;
                int32_t result = this->control()->replace_banlist_entry(room(), static_cast<uint64_t>(*id), record);
                if (result > 0) errors.add(change_refusal(result, ERR_BANLIST_UPDATE));
                return outcome::redirect;
              }});
  add_action(
      {"MoveRecord", {{"Key"}, {"Offset", "AbsPosition"}}, [this](const query_string& form, input_error_list& errors) {
         auto id = form_number(form, "Key", 0, INT64_MAX);
         if (!id) return outcome::bad_request;
         // A filled AbsPosition wins: with AbsPosition 3 and Offset -1 the call gets position 3
         // and absolute true, and Offset is not read. With only Offset -1 it gets -1 and false.
         // When both are empty it gets 0 and false.
         bool absolute = !form.get("AbsPosition").empty();
         int64_t position = 0;
         const char* field = absolute ? "AbsPosition" : "Offset";
         if (!form.get(field).empty()) {
           auto n = form_number(form, field, INT32_MIN, INT32_MAX);
           if (!n) return outcome::bad_request;
           position = *n;
         }
         int32_t result = this->control()->move_banlist_entry(room(), static_cast<uint64_t>(*id),
                                                              static_cast<int32_t>(position), absolute);
         if (result > 0) errors.add(change_refusal(result, ERR_BANLIST_MOVE));
         return outcome::redirect;
       }});
  add_action({"Delete", {{"RecordsKeys"}}, [this](const query_string& form, input_error_list& errors) {
                std::string keys = form.get("RecordsKeys");
                if (keys.empty()) return outcome::redirect;
                if (keys == "*") {
                  int32_t result = this->control()->clear_banlist(room());
                  if (result != 0) errors.add(change_refusal(result));
                  return outcome::redirect;
                }
                // All keys are parsed before anything is deleted, so one bad key leaves the whole
                // list as it was. The set folds repeats: 7, 7 and 9 become 7 and 9.
                std::set<uint64_t> ids;
                for (const std::string& piece : split_list(keys)) {
                  auto id = parse_number_in_range(piece, 0, INT64_MAX);
                  if (!id) return outcome::bad_request;
                  ids.insert(static_cast<uint64_t>(*id));
                }
                if (ids.empty()) return outcome::redirect;
                int32_t result = this->control()->delete_banlist_entries(room(), ids);
                if (result != 0) errors.add(change_refusal(result));
                return outcome::redirect;
              }});
}

}  // namespace pls
