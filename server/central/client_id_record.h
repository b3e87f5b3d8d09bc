#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "server/central/binary_stream.h"

namespace pls {

// A client identification record as an authorizer login carries it: three texts (each a 16-bit
// little-endian length and its bytes), two bytes, then a 16-bit little-endian number.
struct client_id_record {
  std::array<std::string, 3> texts;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  uint16_t number = 0;
};

// Reads the record at the stream's cursor; like every read of the stream it never reads past the end
// (missing bytes give shorter texts and zeros). The stream is big-endian again afterwards.
binary_stream& read_client_id_record(binary_stream& stream, client_id_record& record);

}  // namespace pls
