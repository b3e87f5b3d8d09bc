#pragma once
// The packets of the local console link and their wire form in a channel buffer: a record around a
// "PLSL" frame around the packet (first layout). Only LINK_DATA has a field: the control message.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/packet.h"

namespace pls {

inline constexpr uint32_t LINK_DATA = 100;
inline constexpr uint32_t LINK_PING = 101;
inline constexpr uint32_t LINK_PONG = 102;
inline constexpr uint32_t LINK_HELLO_REPLY = 103;
inline constexpr uint32_t LINK_HELLO = 104;
inline constexpr uint32_t LINK_BYE = 105;
inline constexpr uint32_t LINK_HELLO_CONFIRM = 106;

inline constexpr const char* link_frame_marker = "PLSL";
inline constexpr uint32_t link_frame_marker_length = 4;
// The framer's mode for packets in the first layout.
inline constexpr int32_t link_frame_mode = 0;

// The record that carries `p` through a channel buffer.
std::string make_link_record(const packet& p);
// The records that carry `p` through a channel buffer of `buffer_size` bytes: its frame cut into pieces
// that each fit an empty buffer, in order; the other end's framer joins them again.
std::vector<std::string> make_link_records(const packet& p, size_t buffer_size);

}  // namespace pls
