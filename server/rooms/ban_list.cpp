/*
 * Converts ban rules between records and file lines, and indexes them so that a user's nick and
 * address can be checked without walking the list. A file line becomes a record in parse_ban_line,
 * and ban_file_line writes a record back. The matcher files a rule either under its upper-cased
 * nick or under its masked address and keeps each bucket in ascending rank, so a check has only to
 * compare the first match of each kind. Expiry times are computed and written in local time, so a
 * line's meaning depends on the time zone in force.
 */
#include "server/rooms/ban_list.h"

#include <algorithm>
#include <ctime>

#include "engine/utils.h"
#include "server/rooms/config_params.h"
#include "server/rooms/list_file.h"

namespace pls {

namespace {

// Indexed by the ban_period values 0 to 4, so the order must follow the enum and period_count must
// equal the number of words.
const char* const period_words[] = {"hour", "day", "halfmonth", "month", "year"};
constexpr int32_t period_count = 5;

}  // namespace

// Leaves `period` untouched when the word is unknown. The match is case-sensitive; parse_ban_line
// lower-cases its line before it asks.
bool ban_period_from_name(const std::string& name, int32_t& period) {
  if (name == "no-expire") {
    period = BAN_NO_EXPIRE;
    return true;
  }
  for (int32_t i = 0; i < period_count; ++i) {
    if (name == period_words[i]) {
      period = i;
      return true;
    }
  }
  return false;
}

bool ban_period_to_name(int32_t period, std::string& name) {
  if (period < 0) {
    name = "no-expire";
    return true;
  }
  if (period >= period_count) return false;
  name = period_words[period];
  return true;
}

// Adds to one calendar field instead of adding seconds, so a day ban made at noon ends at noon
// even when the clocks change in between. For a half month from 20 January, tm_mday becomes 35,
// which mktime turns into 4 February.
int64_t ban_expiry_from(int64_t now, int32_t period) {
  if (period < 0 || period >= period_count) return 0;
  std::tm t{};
  local_time(now, t);
  switch (period) {
    case BAN_HOUR: t.tm_hour += 1; break;
    case BAN_DAY: t.tm_mday += 1; break;
    case BAN_HALFMONTH: t.tm_mday += 15; break;
    case BAN_MONTH: t.tm_mon += 1; break;
    case BAN_YEAR: t.tm_year += 1; break;
  }
  // The calendar normalises the increased field (31 February becomes early March) and decides whether
  // daylight saving time applies at the new moment.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

bool ipv4_from_text(const std::string& text, uint32_t& address) {
  std::array<uint8_t, 4> octets{};
  if (!parse_ipv4(text, octets)) return false;
  address = (uint32_t(octets[0]) << 24) | (uint32_t(octets[1]) << 16) | (uint32_t(octets[2]) << 8) | octets[3];
  return true;
}

// The order of the tests decides which code a record with several faults gets. A record with
// neither nick nor address reports the nick code, even if its period is bad too.
int32_t check_ban_record(const ban_record& record) {
  if (!record.nick.empty() && !is_valid_nickname(record.nick)) return BAN_BAD_NICK;
  if (record.nick.empty() && record.address.empty()) return BAN_BAD_NICK;
  if (!record.address.empty() && !is_ipv4_text(record.address.c_str())) return BAN_BAD_ADDRESS;
  if (!record.mask.empty() && !is_ipv4_text(record.mask.c_str())) return BAN_BAD_MASK;
  // A rule that names an address matches only through its mask; without one it could never match,
  // so accepting it would report a ban that does nothing.
  if (!record.address.empty() && record.mask.empty()) return BAN_BAD_MASK;
  // Only the upper end is tested, because any negative period means no expiry.
  if (record.period >= period_count) return BAN_BAD_PERIOD;
  return BAN_OK;
}

// Builds the text in a local string, so `line` keeps its old value when the result is false.
bool ban_file_line(const ban_record& record, std::string& line) {
  std::string text = record.action != 0 ? "deny" : "allow";
  if (!record.nick.empty() && !record.address.empty()) {
    text += " nick_ip " + record.nick + " " + record.address + " " + record.mask;
  } else if (!record.nick.empty()) {
    text += " nick " + record.nick;
  } else if (!record.address.empty()) {
    // An empty mask leaves two blanks in a row. The reader gets an empty word from them, so the
    // words behind the mask keep their places.
    text += " ip " + record.address + " " + record.mask;
  } else {
    return false;
  }
  if (record.period < 0) {
    text += " no-expire";
  } else if (record.period < period_count) {
    std::tm t{};
    local_time(record.expiry, t);
    char when[64];
    std::strftime(when, sizeof when, "%m/%d/%Y %H:%M:%S", &t);
    text += " expire ";
    text += period_words[record.period];
    text += " ";
    text += when;
  } else {
    return false;
  }
  line = std::move(text);
  return true;
}

// Fills a local rule and moves it into `record` only at the end, so `record` is unchanged for
// every result but kept. Words left over after a complete rule are ignored.
ban_line_result parse_ban_line(const std::string& trimmed, int64_t now, ban_record& record) {
  // Keywords and period words are compared in lower case, so the whole line is folded. The nick
  // loses its case too, which doesn't affect the matcher because it upper-cases nicks.
  std::string line = to_lower_ascii(trimmed);
  size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  if (line.empty()) return ban_line_result::skipped;

  std::vector<std::string> words;
  split_words(line, words);
  size_t next = 0;
  auto word = [&](std::string& out) {
    if (next >= words.size()) return false;
    out = words[next++];
    return true;
  };

  ban_record rule;
  std::string w;
  word(w);
  if (w == "allow") {
    rule.action = BAN_ALLOW;
  } else if (w == "deny") {
    rule.action = BAN_DENY;
  } else {
    return ban_line_result::dropped;
  }

  if (!word(w)) return ban_line_result::dropped;
  if (w == "nick") {
    if (!word(rule.nick)) return ban_line_result::dropped;
  } else if (w == "ip") {
    if (!word(rule.address) || !word(rule.mask)) return ban_line_result::dropped;
  } else if (w == "nick_ip") {
    if (!word(rule.nick) || !word(rule.address) || !word(rule.mask)) return ban_line_result::dropped;
  } else {
    return ban_line_result::dropped;
  }

  if (!word(w)) return ban_line_result::dropped;
  if (w == "no-expire") {
    rule.period = BAN_NO_EXPIRE;
    rule.expiry = 0;
  } else if (w == "expire") {
    if (!word(w)) return ban_line_result::dropped;
    int32_t period = BAN_NO_EXPIRE;
    // The period word is judged before the date is read, so "expire week" is dropped quietly even
    // with no date behind it. "no-expire" is a known name but negative, and is refused here as
    // well.
    if (!ban_period_from_name(w, period) || period < 0) return ban_line_result::dropped_quietly;
    std::string date_word;
    std::string time_word;
    if (!word(date_word) || !word(time_word)) return ban_line_result::dropped;
    std::tm t{};
    if (!parse_date(date_word, t.tm_mday, t.tm_mon, t.tm_year)) return ban_line_result::dropped;
    if (!parse_time(time_word, t.tm_hour, t.tm_min, t.tm_sec)) return ban_line_result::dropped;
    t.tm_isdst = -1;
    int64_t expiry = static_cast<int64_t>(std::mktime(&t));
    // A rule that ends exactly at `now` has already ended.
    if (expiry <= now) return ban_line_result::expired;
    rule.period = period;
    rule.expiry = expiry;
  } else {
    return ban_line_result::dropped;
  }
  record = std::move(rule);
  return ban_line_result::kept;
}

bool ban_matcher::usable_address(const ban_record& r, uint32_t& address, uint32_t& mask) {
  return !r.address.empty() && ipv4_from_text(r.address, address) && ipv4_from_text(r.mask, mask);
}

void ban_matcher::clear() {
  by_nick_.clear();
  by_mask_.clear();
}

void ban_matcher::add(uint64_t id, uint64_t rank, const ban_record& r) {
  uint32_t address = 0;
  uint32_t mask = 0;
  bool usable = usable_address(r, address, mask);
  if (!r.nick.empty()) {
    std::vector<nick_rule>& rules = by_nick_[to_upper_ascii(r.nick)];
    nick_rule rule{rank, id, r.action != 0, !r.address.empty(), usable, address & mask, mask};
    // Inserts behind the rules of lower or equal rank, so a rule can be added at any position of
    // the list: rank 20 lands between 10 and 30.
    auto at = std::upper_bound(rules.begin(), rules.end(), rank,
                               [](uint64_t value, const nick_rule& x) { return value < x.rank; });
    rules.insert(at, rule);
    return;
  }
  if (!usable) return;  // names no nick and no address it could match: never matches
  auto table = std::find_if(by_mask_.begin(), by_mask_.end(), [&](const mask_table& t) { return t.mask == mask; });
  if (table == by_mask_.end()) {
    by_mask_.push_back(mask_table{mask, {}});
    // push_back may move the tables in memory, so the iterator is taken afresh.
    table = std::prev(by_mask_.end());
  }
  std::vector<address_rule>& rules = table->networks[address & mask];
  auto at = std::upper_bound(rules.begin(), rules.end(), rank,
                             [](uint64_t value, const address_rule& x) { return value < x.rank; });
  rules.insert(at, address_rule{rank, id, r.action != 0});
}

// Finds the bucket by computing the same key as add, so the record must have the nick, address and
// mask it was added with. Within the bucket the id picks the rule.
void ban_matcher::remove(uint64_t id, uint64_t, const ban_record& r) {
  uint32_t address = 0;
  uint32_t mask = 0;
  bool usable = usable_address(r, address, mask);
  if (!r.nick.empty()) {
    auto rules = by_nick_.find(to_upper_ascii(r.nick));
    if (rules == by_nick_.end()) return;
    std::erase_if(rules->second, [&](const nick_rule& x) { return x.id == id; });
    if (rules->second.empty()) by_nick_.erase(rules);
    return;
  }
  if (!usable) return;
  auto table = std::find_if(by_mask_.begin(), by_mask_.end(), [&](const mask_table& t) { return t.mask == mask; });
  if (table == by_mask_.end()) return;
  auto network = table->networks.find(address & mask);
  if (network == table->networks.end()) return;
  std::erase_if(network->second, [&](const address_rule& x) { return x.id == id; });
  // is_banned takes front() of each network it finds, so an empty one must not remain.
  if (network->second.empty()) table->networks.erase(network);
  // Every check walks the masks, so a mask without rules must not stay behind.
  if (table->networks.empty()) by_mask_.erase(table);
}

void ban_matcher::build(const ban_list& list) {
  clear();
  uint64_t rank = 0;
  for (const ban_list_item& item : list) add(item.id, rank++, item.record);
}

bool ban_matcher::is_banned(const std::string& nick, uint32_t address) const {
  bool found = false;
  uint64_t best_rank = 0;
  bool deny = false;
  auto rules = by_nick_.find(to_upper_ascii(nick));
  if (rules != by_nick_.end()) {
    for (const nick_rule& rule : rules->second) {
      // Rules are in ascending rank, so the first that fits is the best for this nick. One whose
      // address or mask doesn't parse is passed over, not treated as a rule for the nick alone.
      if (!rule.has_address || (rule.address_usable && (address & rule.mask) == rule.address)) {
        found = true;
        best_rank = rule.rank;
        deny = rule.deny;
        break;
      }
    }
  }
  for (const mask_table& table : by_mask_) {
    auto network = table.networks.find(address & table.mask);
    if (network == table.networks.end()) continue;
    const address_rule& first = network->second.front();
    // An address rule wins only if it stands earlier in the list. With an allow for alice at rank
    // 0 and a deny for her network at rank 1, the allow stays; with the ranks swapped, the deny
    // takes over.
    if (!found || first.rank < best_rank) {
      found = true;
      best_rank = first.rank;
      deny = first.deny;
    }
  }
  return found && deny;
}

// Rank plays no part here: an allow rule counts even behind a deny rule for the same nick.
bool ban_matcher::allows_nick(const std::string& nick) const {
  auto rules = by_nick_.find(to_upper_ascii(nick));
  if (rules == by_nick_.end()) return false;
  for (const nick_rule& rule : rules->second)
    if (!rule.deny && !rule.has_address) return true;
  return false;
}

}  // namespace pls
