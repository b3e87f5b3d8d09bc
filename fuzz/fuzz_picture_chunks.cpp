// Picture downloads as the Central Server drives them: requests, waiters and chunks in any order, with
// any numbers, counts and sizes. A download never holds more than the cap, a finished one hands over
// exactly the chunks since its last chunk 1, and the images stored read back as they were stored.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "fuzz/fuzz_work_folder.h"
#include "server/rooms/picture_cache.h"

namespace pls {
namespace {

// Reads the operations' fields from the input; past its end every field reads as zero.
struct byte_reader {
  const uint8_t* at;
  const uint8_t* end;
  bool more() const { return at < end; }
  uint8_t u8() { return at < end ? *at++ : 0; }
  uint32_t u16() { return static_cast<uint32_t>(u8()) | static_cast<uint32_t>(u8()) << 8; }
  std::string bytes(size_t n) {
    n = std::min(n, static_cast<size_t>(end - at));
    std::string out(reinterpret_cast<const char*>(at), n);
    at += n;
    return out;
  }
};

constexpr uint32_t rooms = 4;
constexpr uint32_t images = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One cache for the whole run: opening the SQLite file per input would be all the run measures.
  static const std::string folder = make_fuzz_work_folder("fuzz_picture_chunks");
  static picture_cache cache(folder, 0);
  std::map<uint32_t, std::string> pending;  // what each download should hold so far
  std::map<uint32_t, std::string> stored;
  byte_reader in{data, data + size};
  while (in.more()) {
    const uint8_t op = in.u8();
    const uint32_t image = 1 + in.u8() % images;
    const uint32_t room = in.u8() % rooms;
    switch (op % 6) {
      case 0: cache.reset_room_requests(room); break;
      case 1:
        // A request the cache takes starts the download afresh: one of the image before it went with its
        // room's requests (a reset or a drop), and what it held went with it.
        if (cache.add_request(image, room, in.u8() % 3) == picture_cache::added) pending.erase(image);
        break;
      case 2: {
        const uint64_t cid = in.u8();
        cache.add_waiter(image, cid, in.u8() % 3);
        break;
      }
      case 3: {
        const uint32_t number = in.u8() % 4;
        const uint32_t count = in.u8() % 4;
        // A few chunks may be as large as the whole cap allows, so the cap itself is met.
        const size_t length = (in.u8() & 0x80) ? picture_cache::max_image_bytes / 2 + in.u16() : in.u8();
        // Its first bytes come from the input, the rest is filler, so a large chunk leaves the operations
        // behind it in place.
        std::string chunk = in.bytes(std::min<size_t>(length, 64));
        chunk.resize(length, 'x');
        const uint32_t answer = cache.add_chunk(image, chunk, number, count);
        if (answer == picture_cache::not_pending) {
          pending.erase(image);
          break;
        }
        std::string& kept = pending[image];
        kept = number == 1 ? chunk : kept + chunk;
        if (kept.size() > picture_cache::max_image_bytes) std::abort();
        break;
      }
      case 4: {
        uint32_t kind = 0;
        std::string whole;
        std::set<uint64_t> waiters;
        if (cache.complete_upload(image, room, kind, whole, waiters) == picture_cache::done) {
          auto it = pending.find(image);
          if (whole != (it == pending.end() ? std::string() : it->second)) std::abort();
          if (whole.size() > picture_cache::max_image_bytes) std::abort();
          if (!stored.count(image) && !cache.has_image(image)) stored[image] = whole;
          cache.store_image(image, whole);
        }
        pending.erase(image);
        break;
      }
      case 5: cache.drop_requests(room); break;
    }
  }
  for (const auto& [image, bytes] : stored)
    if (cache.get_image(image) != bytes) std::abort();
  // The next input starts with no downloads under way.
  for (uint32_t room = 0; room < rooms; ++room) cache.drop_requests(room);
  return 0;
}

}  // namespace pls
