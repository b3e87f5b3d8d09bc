/*
 * Decodes a client identification record in wire order, switching the stream to little-endian for
 * the closing number and back afterwards.
 */
#include "server/central/client_id_record.h"

namespace pls {

binary_stream& read_client_id_record(binary_stream& stream, client_id_record& record) {
  for (std::string& text : record.texts) text = stream.read_string16();
  record.byte1 = stream.read_u8();
  record.byte2 = stream.read_u8();
  stream.set_little_endian(true);
  record.number = stream.read_u16();
  stream.set_little_endian(false);
  return stream;
}

}  // namespace pls
