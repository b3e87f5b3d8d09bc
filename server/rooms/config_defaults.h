#pragma once
// Values the servers take for a key the settings file leaves out, where the code that reads the key and the
// key schema both need them. Constants only.
#include <cstdint>

namespace pls {

// The certificate of the control and web listeners when SSL_certificate is not set: this file in the
// profile folder, which the server makes at its first start.
inline constexpr char default_certificate_file[] = "cert.pem";
// The ports the server listens on, and the range it probes, when its configuration does not say.
inline constexpr uint16_t default_server_port = 6005;
inline constexpr uint16_t default_web_port = 5999;
inline constexpr uint16_t default_port_range_first = 6000;
inline constexpr uint16_t default_port_range_last = 10000;
// A room's own port when override_room_port is on and room_port is not set.
inline constexpr uint16_t default_own_room_port = 6010;
// The defaults of the schema's number keys, which the room server also takes for a room without the key.
inline constexpr int default_talk_time_limit = 30;
inline constexpr int default_block_mic_time = 900;
inline constexpr int default_punish_expire_time = 3600;
inline constexpr int default_max_connections = 2000;
inline constexpr int default_line_breaks_count = 5;
// The relay's ports when udp_port_range is not set.
inline constexpr int default_udp_port_first = 5000;
inline constexpr int default_udp_port_last = 15000;

}  // namespace pls
