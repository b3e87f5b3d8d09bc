#pragma once
// Golden payloads of the control protocol: each vector names a record and the exact bytes the server
// writes for it. The server's codec tests check them; the console's control client decodes the same
// bytes against the same records.
#include <functional>
#include <string>
#include <vector>

namespace pls {

struct payload_vector {
  std::string name;
  std::string bytes;                                     // what the writer must produce
  std::function<std::string()> encode;                   // runs the server's writer on the vector's record
  std::function<bool(const std::string&)> decodes_back;  // the reader gives the vector's record again
};

std::vector<payload_vector> golden_payload_vectors();

// Hex text ("ff ff 01") to bytes; blanks are skipped.
std::string hex_bytes(const std::string& hex);
// Layout-1 field: index and length (both u32 little-endian), then the value.
std::string field_bytes(int32_t index, const std::string& value);
std::string u32_le(uint32_t v);
std::string u64_le(uint64_t v);

}  // namespace pls
