#pragma once
// Ban rules of a room and their text form in "banlist.adv": the record, the periods with their calendar
// arithmetic, the validation codes, one file line each way, and the index that answers a joining
// user's check without walking the whole list. The list itself lives in roles_manager (under its ban
// list mutex); everything here is free functions or objects owned by one caller.
#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace pls {

enum ban_period : int32_t {
  BAN_NO_EXPIRE = -1,
  BAN_HOUR = 0,
  BAN_DAY = 1,
  BAN_HALFMONTH = 2,
  BAN_MONTH = 3,
  BAN_YEAR = 4,
};

enum ban_action : int32_t {
  BAN_ALLOW = 0,
  BAN_DENY = 1,  // any non-zero action denies
};

// Validation codes of check_ban_record.
constexpr int32_t BAN_OK = 0;
constexpr int32_t BAN_BAD_NICK = 301;
constexpr int32_t BAN_BAD_ADDRESS = 302;
constexpr int32_t BAN_BAD_MASK = 303;
constexpr int32_t BAN_BAD_PERIOD = 304;

// One rule.
struct ban_record {
  int32_t action = BAN_DENY;
  std::string nick;     // empty: the rule names no nick
  std::string address;  // dotted IPv4; empty: the rule names no address
  std::string mask;     // dotted IPv4, applied to both addresses
  int32_t period = BAN_NO_EXPIRE;
  int64_t expiry = 0;  // seconds since 1970 when the rule ends; 0 without expiry
  bool operator==(const ban_record&) const = default;
};

// All bits set: the entry has no id yet.
constexpr uint64_t no_ban_id = ~uint64_t(0);

struct ban_list_item {
  uint64_t id = no_ban_id;
  ban_record record;
};

using ban_list = std::list<ban_list_item>;

// "hour", "day", "halfmonth", "month", "year", "no-expire" (exact case); false for anything else.
bool ban_period_from_name(const std::string& name, int32_t& period);
// "no-expire" for negative periods, the five words for 0..4; false above 4.
bool ban_period_to_name(int32_t period, std::string& name);

// The moment a rule of `period` made at `now` ends, computed on the local calendar (a month ban made
// on 31 January ends on the day the calendar gives for 31 February); 0 without expiry.
int64_t ban_expiry_from(int64_t now, int32_t period);

// 0, or the first failing test: 301 nick, 302 address, 303 mask, 304 period.
int32_t check_ban_record(const ban_record& record);

// The rule's line in the file, without the line feed; false when it has no line (neither nick nor
// address, or a period above 4).
bool ban_file_line(const ban_record& record, std::string& line);

// What the reader makes of one line of the file (already trimmed).
enum class ban_line_result {
  kept,             // `record` holds the rule
  skipped,          // blank or comment: nothing to do
  dropped,          // unreadable: the file is to be rewritten without it
  dropped_quietly,  // an unknown period word: dropped without marking the list changed
  expired,          // the rule has ended: the file is to be rewritten without it
};
ban_line_result parse_ban_line(const std::string& line, int64_t now, ban_record& record);

// Answers "is this user banned" in time independent of the list's length for the usual shapes of rules:
// nick rules are found by the upper-cased nick, address rules by the masked address (one table per
// distinct mask). Each rule carries a rank that orders it as in the list (lower rank, higher
// priority); the owner keeps ranks in list order and updates the matcher with every edit, so no check
// ever pays for a rebuild. Owned by one roles manager, used under its ban list mutex.
class ban_matcher {
 public:
  void clear();
  void add(uint64_t id, uint64_t rank, const ban_record& record);
  // `record` and `rank` as they were added.
  void remove(uint64_t id, uint64_t rank, const ban_record& record);
  // Replaces the contents with `list`, ranked by position.
  void build(const ban_list& list);

  // True when the first rule matching (nick, address) denies; false when it allows or none matches.
  bool is_banned(const std::string& nick, uint32_t address_host_order) const;
  // True when an allow rule without address names the nick.
  bool allows_nick(const std::string& nick) const;

 private:
  struct nick_rule {
    uint64_t rank;
    uint64_t id;
    bool deny;
    bool has_address;     // the rule names an address (matchable or not)
    bool address_usable;  // address and mask both parse
    uint32_t address;     // already masked
    uint32_t mask;
  };
  struct address_rule {
    uint64_t rank;
    uint64_t id;
    bool deny;
  };
  struct mask_table {
    uint32_t mask;
    // Masked address -> the rules of that network, ascending rank.
    std::unordered_map<uint32_t, std::vector<address_rule>> networks;
  };
  static bool usable_address(const ban_record& record, uint32_t& address, uint32_t& mask);

  std::unordered_map<std::string, std::vector<nick_rule>> by_nick_;  // ascending rank
  std::vector<mask_table> by_mask_;
};

// Dotted text to a host-order address with parse_ipv4's rules.
bool ipv4_from_text(const std::string& text, uint32_t& address);

}  // namespace pls
