/*
 * Converts bytes to Base64 text and back. Encoding packs three bytes into a 24-bit number and cuts
 * it into four 6-bit indexes into the alphabet; decoding looks the indexes up in the inverse table
 * and reverses the steps, with separate handling of an incomplete last group on both sides.
 */
#include <array>

#include "engine/utils.h"

namespace pls {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for a character outside the alphabet; built once, thread-safe by static initialisation.
const std::array<int8_t, 256>& decode_table() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

}  // namespace

std::string base64_encode(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  // The exact output size, rounded up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and so gives "TWFu".
    uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2];
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  if (size - i == 1) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out += "==";
  } else if (size - i == 2) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(const std::string& bytes) { return base64_encode(bytes.data(), bytes.size()); }

std::string base64_decode(const std::string& text) {
  const auto& table = decode_table();
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string out;
  // The 2 covers the most an incomplete last group can add.
  out.reserve((text.size() - i) / 4 * 3 + 2);
  uint32_t group = 0;
  int have = 0;
  for (; i < text.size(); ++i) {
    int v = table[static_cast<unsigned char>(text[i])];
    // Characters gathered before the stop are still turned into bytes after the loop.
    if (v < 0) break;
    group = group << 6 | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      have = 0;
    }
  }
  // Two characters carry 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >> 4 is
  // 77, "M". Three carry 18 bits with 2 of filler. A single one has only 6 bits, too few for a
  // byte, and adds nothing.
  if (have == 2) {
    out.push_back(static_cast<char>(group >> 4));
  } else if (have == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

}  // namespace pls
