/*
 * Builds an AVI file in a string from the inside out: the stream's headers and frames become
 * chunks, these go into the "hdrl" and "movi" lists, and both go into the RIFF chunk. Sizes come
 * from the finished data, so the nesting is sound even when the spec's values are not.
 */
#include "console/gui/controls/avi_clip_testutil.h"

namespace pls::gui::testing {
namespace {

void put_le(std::string& s, uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// The size leaves out the pad byte: 5 bytes of data are written as size 5 and take 14 bytes in
// all.
std::string riff_chunk(const char* id, const std::string& data) {
  std::string out(id, 4);
  put_le(out, static_cast<uint32_t>(data.size()));
  out += data;
  if (data.size() % 2) out.push_back('\0');
  return out;
}
std::string riff_list(const char* type, const std::string& data) {
  return riff_chunk("LIST", std::string(type, 4) + data);
}

}  // namespace

std::string make_avi(const clip_spec& spec) {
  const uint32_t frames = static_cast<uint32_t>(spec.frames.size());
  // Goes into both headers, as the reader falls back to the main one when the stream's count is 0.
  const uint32_t claimed = spec.claimed_frames < 0 ? frames : static_cast<uint32_t>(spec.claimed_frames);
  std::string avih;
  // A rate of 0 is divided as 1, so such a spec can still be written.
  for (uint32_t v : {1000000u * spec.scale / (spec.rate ? spec.rate : 1), 0u, 0u, 0x10u, claimed, 0u, 1u, 0u,
                     static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height), 0u, 0u, 0u, 0u})
    put_le(avih, v);
  std::string strh("vids", 4);
  strh += spec.rle8 ? std::string("mrle", 4) : std::string("DIB ", 4);
  for (uint32_t v : {0u, 0u, 0u, spec.scale, spec.rate, 0u, claimed, 0u, 0xFFFFFFFFu, 0u}) put_le(strh, v);
  put_le(strh, 0, 2), put_le(strh, 0, 2), put_le(strh, spec.width, 2), put_le(strh, spec.height, 2);
  std::string strf;
  put_le(strf, 40);
  put_le(strf, static_cast<uint32_t>(spec.width));
  // A height of -2 is stored as 0xFFFFFFFE, which the reader turns back into a signed number.
  put_le(strf, static_cast<uint32_t>(spec.top_down ? -spec.height : spec.height));
  put_le(strf, 1, 2), put_le(strf, static_cast<uint32_t>(spec.bits), 2);
  for (uint32_t v : {spec.rle8 ? 1u : 0u, 0u, 0u, 0u, static_cast<uint32_t>(spec.palette.size()), 0u}) put_le(strf, v);
  for (uint32_t c : spec.palette) put_le(strf, c);  // B, G, R, 0 in the file's byte order
  std::string hdrl = riff_chunk("avih", avih) + riff_list("strl", riff_chunk("strh", strh) + riff_chunk("strf", strf));
  std::string movi;
  // There is one stream, so its number is 00.
  for (const std::string& f : spec.frames) movi += riff_chunk(spec.rle8 ? "00dc" : "00db", f);
  return riff_chunk("RIFF", std::string("AVI ", 4) + riff_list("hdrl", hdrl) + riff_list("movi", movi));
}

std::string rgb24_frame(int width, const std::vector<std::vector<uint32_t>>& rows_top_first) {
  const size_t stride = ((static_cast<size_t>(width) * 24 + 31) / 32) * 4;
  std::string out;
  for (auto row = rows_top_first.rbegin(); row != rows_top_first.rend(); ++row) {
    std::string line;
    for (uint32_t p : *row) line += {static_cast<char>(p), static_cast<char>(p >> 8), static_cast<char>(p >> 16)};
    // Pads the row to the stride: 3 pixels make 9 bytes, filled up to 12.
    line.resize(stride, '\0');
    out += line;
  }
  return out;
}

}  // namespace pls::gui::testing
