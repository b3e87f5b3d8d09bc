/*
 * Turns the bytes of an AVI clip into finished pictures, or nothing when a check fails.
 * read_avi_clip cuts the RIFF body into chunks, takes the stream's format from the header list,
 * gathers that stream's coded frames from the "movi" list and decodes them in file order. The
 * order matters: one pixel buffer is carried from frame to frame, and an RLE8 frame may leave
 * parts of it as they were. Until decoding, everything is a view into the caller's bytes; the
 * returned clip owns its pixels.
 */
#include "console/gui/controls/avi_clip.h"

#include <algorithm>
#include <limits>
#include <string>

namespace pls::gui::controls {
namespace {

constexpr uint32_t bi_rgb = 0, bi_rle8 = 1;

// The caller must have checked that four bytes follow `at`. The step through uint8_t keeps a byte
// of 0x80 or more from being sign-extended over the higher ones.
uint32_t le32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t le16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Views into the bytes being read, so a chunk must not outlive them.
struct chunk {
  std::string_view id;
  std::string_view data;
};

// The chunks of a RIFF body; false when one's size runs past the body (a cut or lying file).
bool chunks_of(std::string_view body, std::vector<chunk>& out) {
  size_t at = 0;
  // `at` never passes the end, so the subtraction cannot wrap. Fewer than 8 bytes left over cannot
  // hold a chunk header and are ignored.
  while (body.size() - at >= 8) {
    const uint32_t size = le32(body, at + 4);
    if (size > body.size() - at - 8) return false;
    out.push_back({body.substr(at, 4), body.substr(at + 8, size)});
    at += 8 + size;
    // Chunks start at even offsets and the pad byte is not counted in the size: 5 bytes of data
    // take 8 + 5 + 1 = 14.
    if (size & 1) {
      if (at == body.size()) break;  // the last chunk's pad byte may be missing
      ++at;
    }
  }
  return true;
}

// A "LIST" chunk of the type: its chunks.
bool list_of(const chunk& c, std::string_view type, std::vector<chunk>& out) {
  return c.id == "LIST" && c.data.size() >= 4 && c.data.substr(0, 4) == type && chunks_of(c.data.substr(4), out);
}

struct stream_format {
  int width = 0, height = 0;
  bool top_down = false;
  uint16_t bits = 0;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;
  uint32_t rate = 0, scale = 0, length = 0;
  std::string number;  // the stream's two digits in frame chunk ids
};

// Reads a BITMAPINFOHEADER and, for 8 bits, the colour table behind it. The table starts at the
// header's own stated size, so headers longer than 40 bytes work too.
bool read_bitmap_header(std::string_view strf, stream_format& f) {
  if (strf.size() < 40) return false;
  const uint32_t header_size = le32(strf, 0);
  if (header_size < 40 || header_size > strf.size()) return false;
  const auto w = static_cast<int32_t>(le32(strf, 4)), h = static_cast<int32_t>(le32(strf, 8));
  f.bits = le16(strf, 14);
  f.compression = le32(strf, 16);
  // The range check comes before the sign is dropped below: negating the lowest int32_t would
  // overflow.
  if (w <= 0 || w > max_clip_side || h == 0 || h < -max_clip_side || h > max_clip_side) return false;
  f.width = w;
  f.height = h < 0 ? -h : h;
  f.top_down = h < 0;
  const bool plain = f.compression == bi_rgb && (f.bits == 8 || f.bits == 24 || f.bits == 32);
  // RLE8 must be bottom-up, since decode_rle8 counts its rows from the bottom.
  const bool rle8 = f.compression == bi_rle8 && f.bits == 8 && !f.top_down;
  if (!plain && !rle8) return false;
  if (f.bits == 8) {
    const uint32_t used = le32(strf, 32);
    if (used > 256) return false;
    // A count of 0 means the full 256 colours. A table cut short is accepted as far as it goes:
    // with a count of 0 and 12 bytes present, 3 entries are read and colour_at gives black for the
    // rest.
    const size_t wanted = used ? used : 256;
    const size_t present = std::min(wanted, (strf.size() - header_size) / 4);
    if (present == 0) return false;
    for (size_t i = 0; i < present; ++i) {
      const size_t at = header_size + i * 4;  // B, G, R, reserved
      f.palette.push_back(static_cast<uint32_t>(static_cast<uint8_t>(strf[at + 2])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(strf[at + 1])) << 8 |
                          static_cast<uint8_t>(strf[at]));
    }
  }
  return true;
}

// The first video stream of the header list.
bool read_stream(const std::vector<chunk>& hdrl, stream_format& f) {
  int index = 0;
  for (const chunk& c : hdrl) {
    std::vector<chunk> strl;
    if (!list_of(c, "strl", strl)) continue;
    // Streams of every kind are counted, because frame chunk ids number them by position: a video
    // stream after one sound stream is "01".
    const int this_index = index++;
    std::string_view strh, strf;
    for (const chunk& s : strl) {
      if (s.id == "strh") strh = s.data;
      if (s.id == "strf") strf = s.data;
    }
    // 36 bytes reach just past the length field at offset 32. A missing "strf" stays an empty
    // view, which read_bitmap_header refuses.
    if (strh.size() < 36 || strh.substr(0, 4) != "vids") continue;
    f.scale = le32(strh, 20);
    f.rate = le32(strh, 24);
    f.length = le32(strh, 32);
    if (this_index > 99) return false;
    f.number = {static_cast<char>('0' + this_index / 10), static_cast<char>('0' + this_index % 10)};
    return read_bitmap_header(strf, f);
  }
  return false;
}

// The frame chunks of the stream, in order, looking into "rec " lists.
bool collect_frames(std::string_view movi, const std::string& number, std::vector<std::string_view>& out, int depth) {
  std::vector<chunk> chunks;
  // The depth limit bounds the recursion on nested lists: "movi" is depth 0, and a "rec " list at
  // depth 5 fails the clip.
  if (depth > 4 || !chunks_of(movi, chunks)) return false;
  for (const chunk& c : chunks) {
    std::vector<chunk> inner;
    if (c.id == "LIST") {
      if (c.data.size() >= 4 && c.data.substr(0, 4) == "rec " &&
          !collect_frames(c.data.substr(4), number, out, depth + 1))
        return false;
      continue;
    }
    // Chunks of other streams or kinds are passed over. Both endings are taken whatever the
    // compression; the format header decides how the data is decoded.
    if (c.id.substr(0, 2) == number && (c.id.substr(2) == "db" || c.id.substr(2) == "dc")) out.push_back(c.data);
  }
  return true;
}

uint32_t colour_at(const stream_format& f, uint8_t index) { return index < f.palette.size() ? f.palette[index] : 0; }

bool decode_plain(std::string_view data, const stream_format& f, std::vector<uint32_t>& pixels) {
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
  // bytes. The size check below covers every read in the loops; extra bytes are ignored.
  const size_t stride = ((static_cast<size_t>(f.width) * f.bits + 31) / 32) * 4;
  if (data.size() < stride * static_cast<size_t>(f.height)) return false;
  const size_t step = f.bits / 8;
  for (int y = 0; y < f.height; ++y) {
    const size_t row = static_cast<size_t>(f.top_down ? y : f.height - 1 - y) * stride;
    uint32_t* out = &pixels[static_cast<size_t>(y) * f.width];
    for (int x = 0; x < f.width; ++x) {
      const size_t at = row + static_cast<size_t>(x) * step;
      if (f.bits == 8) {
        out[x] = colour_at(f, static_cast<uint8_t>(data[at]));
      } else {
        // Stored as B, G, R; the fourth byte of a 32-bit pixel is dropped.
        out[x] = static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 16 |
                 static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 8 | static_cast<uint8_t>(data[at]);
      }
    }
  }
  return true;
}

// RLE8 over the previous frame's pixels: runs, absolute runs, line ends, skips and the end mark. Data
// that ends without the end mark ends the frame; a run that leaves the picture fails it.
bool decode_rle8(std::string_view data, const stream_format& f, std::vector<uint32_t>& pixels) {
  int x = 0, y = 0;  // y counts rows from the bottom
  size_t at = 0;
  // Checks nothing itself: callers first make sure that the row exists and the run fits in what is
  // left of it.
  auto put = [&](uint8_t index) {
    pixels[static_cast<size_t>(f.height - 1 - y) * f.width + x++] = colour_at(f, index);
  };
  while (data.size() - at >= 2) {
    const auto count = static_cast<uint8_t>(data[at]);
    const auto code = static_cast<uint8_t>(data[at + 1]);
    at += 2;
    if (count > 0) {
      // The row is tested when something is drawn, not at the line end, so a line end after the
      // top row does no harm.
      if (y >= f.height || count > f.width - x) return false;
      for (int i = 0; i < count; ++i) put(code);
      continue;
    }
    if (code == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code == 1) {  // end of the picture
      return true;
    } else if (code == 2) {  // skip right and up
      if (data.size() - at < 2) return false;
      x += static_cast<uint8_t>(data[at]);
      y += static_cast<uint8_t>(data[at + 1]);
      at += 2;
      // Standing just past the last column or row is allowed; a run drawn from there fails.
      if (x > f.width || y > f.height) return false;
    } else {  // `code` pixels as they are, padded to a word
      // A code of 3 takes 4 bytes. The pad byte may be missing at the end of the data, so the
      // advance is capped to keep `at` within it.
      const size_t padded = code + (code & 1u);
      if (y >= f.height || code > f.width - x || data.size() - at < code) return false;
      for (int i = 0; i < code; ++i) put(static_cast<uint8_t>(data[at + i]));
      at += std::min(padded, data.size() - at);
    }
  }
  return true;
}

}  // namespace

std::optional<avi_clip> read_avi_clip(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "AVI ") return std::nullopt;
  const uint32_t riff_size = le32(bytes, 4);
  // The RIFF size counts from offset 8 and includes the 4 bytes of "AVI ", hence the 4 taken off
  // below. Bytes after the RIFF body are ignored.
  if (riff_size < 4 || riff_size > bytes.size() - 8) return std::nullopt;
  std::vector<chunk> top;
  if (!chunks_of(bytes.substr(12, riff_size - 4), top)) return std::nullopt;

  std::vector<chunk> hdrl;
  std::string_view movi;
  bool have_movi = false;
  for (const chunk& c : top) {
    if (hdrl.empty()) list_of(c, "hdrl", hdrl);
    if (!have_movi && c.id == "LIST" && c.data.size() >= 4 && c.data.substr(0, 4) == "movi") {
      movi = c.data.substr(4);
      have_movi = true;
    }
  }
  if (hdrl.empty() || !have_movi) return std::nullopt;
  uint32_t main_period = 0, main_frames = 0;
  for (const chunk& c : hdrl)
    if (c.id == "avih" && c.data.size() >= 40) {
      main_period = le32(c.data, 0);
      main_frames = le32(c.data, 16);
    }
  stream_format f;
  if (!read_stream(hdrl, f)) return std::nullopt;

  std::vector<std::string_view> coded;
  if (!collect_frames(movi, f.number, coded, 0) || coded.empty()) return std::nullopt;
  // The headers may not promise more frames than the file holds.
  const uint32_t promised = f.length ? f.length : main_frames;
  // A count of 0 in both headers promises nothing, and frames beyond the promised number are kept.
  if (promised > coded.size()) return std::nullopt;
  const uint64_t frame_pixels = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
  // Checked before any pixels are reserved. The side limit alone would let one frame reach 4096 x
  // 4096, four times the budget.
  if (frame_pixels * coded.size() > max_clip_pixels) return std::nullopt;

  avi_clip clip;
  clip.width = f.width;
  clip.height = f.height;
  // The stream runs at rate / scale frames a second: 25 / 2 gives 1000000 * 2 / 25 = 80000 us. The
  // sum is done in 64 bits and capped, as it may not fit in 32.
  if (f.rate && f.scale)
    clip.frame_period_us = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{1000000} * f.scale / f.rate, std::numeric_limits<uint32_t>::max()));
  else
    clip.frame_period_us = main_period;
  // Starts black, which is what an RLE8 first frame shows where it draws nothing.
  std::vector<uint32_t> pixels(frame_pixels, 0);
  for (std::string_view data : coded) {
    const bool ok = f.compression == bi_rle8 ? decode_rle8(data, f, pixels) : decode_plain(data, f, pixels);
    if (!ok) return std::nullopt;
    // A full copy, so a frame can be shown without the ones before it.
    clip.frames.push_back(pixels);
  }
  return clip;
}

}  // namespace pls::gui::controls
