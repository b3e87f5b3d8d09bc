// Stream framer fed in chunks whose sizes come from the input itself: the first byte picks the mode and
// marker, then each chunk is a length byte followed by that many stream bytes. The same bytes are then fed
// in one piece. Every delivered packet must be well formed and the framer never holds more than it got.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/stream_framer.h"

namespace pls {

namespace {

struct sink : pls_connection_proto {
  int32_t mode;
  size_t delivered = 0;
  size_t bytes = 0;
  explicit sink(int32_t m) : mode(m) {}
  void on_message(packet& message) override {
    ++delivered;
    for (const auto& [index, field] : message.fields) {
      if (field.index != index) abort();
      bytes += field.value.size();
    }
    if (bytes > (size_t{1} << 31)) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t mode = data[0] & 1;
  static const char pl10[] = "PL10";
  static const char plsl[] = "PLSL";
  sink owner(mode);
  stream_framer framer(&owner, mode ? pl10 : plsl, 4, mode);
  size_t fed = 0;
  size_t pos = 1;
  while (pos < size) {
    size_t chunk = data[pos++];
    if (chunk > size - pos) chunk = size - pos;
    framer.feed(data + pos, chunk);
    fed += chunk;
    pos += chunk;
    // The framer never holds more than it was given.
    if (framer.buffered() > fed) abort();
  }
  // Whole-stream feeding of the same bytes must not crash either and keeps the same bound.
  std::string whole;
  pos = 1;
  while (pos < size) {
    size_t chunk = data[pos++];
    if (chunk > size - pos) chunk = size - pos;
    whole.append(reinterpret_cast<const char*>(data + pos), chunk);
    pos += chunk;
  }
  sink owner2(mode);
  stream_framer framer2(&owner2, mode ? pl10 : plsl, 4, mode);
  framer2.feed(whole.data(), whole.size());
  if (framer2.buffered() > whole.size()) abort();
  return 0;
}

}  // namespace pls
