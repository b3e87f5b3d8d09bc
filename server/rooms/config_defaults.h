#pragma once
// Values the servers take for a key the settings file leaves out, where the code that reads the key and the
// key schema both need them. Constants only.
#include <cstdint>

namespace pls {

// The certificate of the control and web listeners when SSL_certificate is not set: this file in the
// profile folder, which the server makes at its first start.
inline constexpr char default_certificate_file[] = "cert.pem";
// A room's own port when override_room_port is on and room_port is not set.
inline constexpr uint16_t default_own_room_port = 6010;

}  // namespace pls
