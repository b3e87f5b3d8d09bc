#include "server/central/snac.h"

namespace pls {

std::string make_snac(uint16_t family, uint16_t subtype, const std::string& body) {
  binary_stream s;
  s.write_u16(family);
  s.write_u16(subtype);
  s.write_u8(0);
  s.write_u8(0);
  s.write_u32(0);
  s.write_bytes(body);
  return s.bytes;
}

snac_header read_snac_header(binary_stream& stream) {
  stream.set_little_endian(0);
  snac_header h;
  h.family = stream.read_u16();
  h.subtype = stream.read_u16();
  h.flags = stream.read_u16();
  h.request_id = stream.read_u32();
  return h;
}

}  // namespace pls
