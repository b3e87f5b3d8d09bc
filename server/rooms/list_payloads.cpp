/*
 * Turns the op list and the ban list into packed bytes, replacing what `out` held; fields have no
 * separators, so a reader finds each entry only by lengths and flags.
 */
#include "server/rooms/list_payloads.h"

#include <algorithm>

namespace pls {

namespace {

constexpr size_t max_nick_in_payload = 255;
constexpr uint8_t period_none = 7;
constexpr uint8_t flag_deny = 0x08;
constexpr uint8_t flag_nick = 0x10;
constexpr uint8_t flag_address = 0x20;

void put_u32_le(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u32_be(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_short_text(std::string& out, const std::string& text) {
  size_t n = std::min(text.size(), max_nick_in_payload);
  out += static_cast<char>(n);
  out.append(text, 0, n);
}

uint32_t address_or_all_ones(const std::string& text) {
  uint32_t address = 0;
  return ipv4_from_text(text, address) ? address : 0xFFFFFFFFu;
}

}  // namespace

void write_oplist_payload(const oplist_map& oplist, std::string& out) {
  out.clear();
  out.reserve(oplist.size() * 20);
  for (const auto& [nick, role] : oplist) {
    put_short_text(out, nick);
    out += static_cast<char>(role);
  }
}

void write_banlist_payload(const ban_list& list, std::string& out) {
  out.clear();
  for (const ban_list_item& item : list) {
    const ban_record& r = item.record;
    // A negative period becomes 7, and so does any period whose low three bits are all set. Period
    // 2 with deny and a nick gives 0x02 | 0x08 | 0x10 = 0x1A.
    uint8_t flags = r.period < 0 ? period_none : static_cast<uint8_t>(r.period & 7);
    if (r.action != 0) flags |= flag_deny;
    // Collected apart because the flags byte goes out first and is complete only after both tests.
    std::string optional;
    if (!r.nick.empty()) {
      flags |= flag_nick;
      put_short_text(optional, r.nick);
    }
    if (!r.address.empty()) {
      flags |= flag_address;
      put_u32_be(optional, address_or_all_ones(r.address));
      put_u32_be(optional, address_or_all_ones(r.mask));
    }
    for (int i = 0; i < 8; ++i) out += static_cast<char>((item.id >> (8 * i)) & 0xFF);
    out += static_cast<char>(flags);
    out += optional;
    // Tests the written bits, not r.period, so the expiry is present exactly when the reader
    // expects it.
    if ((flags & 7) != period_none) put_u32_le(out, static_cast<uint32_t>(r.expiry));
  }
}

}  // namespace pls
