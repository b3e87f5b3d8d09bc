// A chat line's text and format block come from the client as they are: the length rule must hold on any
// bytes (a text it accepts is at most 2,000 bytes, and one of at most 500 bytes always passes), and the
// clamped format block is empty or the same length with its size byte in range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/room_server/chat_rules.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bool ok = is_text_length_ok(bytes);
  if (ok && bytes.size() > max_line_bytes) std::abort();
  if (!ok && bytes.size() <= max_line_characters) std::abort();
  std::string format = clamp_line_format(bytes);
  if (!format.empty()) {
    if (format.size() != bytes.size()) std::abort();
    auto font_size = static_cast<int8_t>(format[8]);
    if (font_size < 8 || font_size > 16) std::abort();
  }
  return 0;
}

}  // namespace pls
