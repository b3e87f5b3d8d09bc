/*
 * Puts the 10-byte header in front of message bodies and reads it back. All writers go through
 * write_header, which appends at the end of the stream and restores its byte order, so a caller
 * can build into a stream it is already using.
 */
#include "server/central/snac.h"

namespace pls {

namespace {

void write_header(binary_stream& out, uint16_t family, uint16_t subtype, uint8_t flag1, uint8_t flag2,
                  uint32_t request_id) {
  // The header is big-endian whatever order the stream was left in.
  bool little = out.little_endian;
  out.set_little_endian(false);
  out.write_u16(family);
  out.write_u16(subtype);
  out.write_u8(flag1);
  out.write_u8(flag2);
  out.write_u32(request_id);
  out.set_little_endian(little);
}

}  // namespace

std::string make_snac(uint16_t family, uint16_t subtype, const std::string& body) {
  binary_stream s;
  write_header(s, family, subtype, 0, 0, 0);
  s.write_bytes(body);
  return s.bytes;
}

void build_snac(binary_stream& out, uint16_t family, uint16_t subtype, uint32_t request_id, const binary_stream& body) {
  build_snac_with_flags(out, family, subtype, 0, 0, request_id, body);
}

void build_snac_with_flags(binary_stream& out, uint16_t family, uint16_t subtype, uint8_t flag1, uint8_t flag2,
                           uint32_t request_id, const binary_stream& body) {
  write_header(out, family, subtype, flag1, flag2, request_id);
  out.write_bytes(body.bytes);
}

snac_header read_snac_header(binary_stream& stream) {
  // Unlike write_header, this does not put the old order back: the stream stays big-endian for
  // whatever is read after the header.
  stream.set_little_endian(0);
  snac_header h;
  h.family = stream.read_u16();
  h.subtype = stream.read_u16();
  // Both flag bytes are read as one number, the first on top: 0x80, 0x01 gives 0x8001.
  h.flags = stream.read_u16();
  h.request_id = stream.read_u32();
  return h;
}

}  // namespace pls
