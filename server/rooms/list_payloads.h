#pragma once
// The control protocol's op list and ban list payloads: plain byte lists that consoles and the web
// administration decode. Free functions; the caller holds whatever lock guards the list.
#include <string>

#include "server/rooms/ban_list.h"
#include "server/rooms/roles_manager.h"

namespace pls {

// Per entry in map order: nick length (byte), the nick's bytes, role (byte). No count, no terminator.
// Nicks longer than 255 bytes are cut to 255 so the length byte stays true.
void write_oplist_payload(const oplist_map& oplist, std::string& out);

// Per item in list order: id (8 bytes LE); flags (bits 0-2 period, 7 for none; bit 3 deny; bit 4 nick
// follows; bit 5 address and mask follow); [nick length, nick]; [address, mask: 4 bytes each, network
// order, FF FF FF FF when not an address]; [expiry, u32 LE, unless the period is none].
void write_banlist_payload(const ban_list& list, std::string& out);

}  // namespace pls
