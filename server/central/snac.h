#pragma once
#include <cstdint>
#include <string>

#include "server/central/binary_stream.h"

namespace pls {

// The 10-byte SNAC header: family, subtype, two flag bytes and a request id, all big-endian.
struct snac_header {
  uint16_t family = 0;
  uint16_t subtype = 0;
  uint16_t flags = 0;
  uint32_t request_id = 0;
};

constexpr size_t snac_header_size = 10;

// Header (flags 0, request id 0) followed by the body.
std::string make_snac(uint16_t family, uint16_t subtype, const std::string& body);
// The header with the request id given (flags 0), then every byte of `body`, appended to `out`.
void build_snac(binary_stream& out, uint16_t family, uint16_t subtype, uint32_t request_id, const binary_stream& body);
// The same with the two flag bytes given.
void build_snac_with_flags(binary_stream& out, uint16_t family, uint16_t subtype, uint8_t flag1, uint8_t flag2,
                           uint32_t request_id, const binary_stream& body);
// Reads the header big-endian from the stream's cursor (missing bytes read as 0).
snac_header read_snac_header(binary_stream& stream);

}  // namespace pls
