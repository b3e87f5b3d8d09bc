// Small readers of outside bytes that the engine keeps beside its main paths: character references,
// hexadecimal text, the plain configuration layout (as text and as a file), a number-and-text field and
// the client identification record. Each takes any bytes without reading past them, and each that has
// a writer gives back what the writer wrote.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/config_file.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "fuzz/fuzz_work_folder.h"
#include "platform/atomic_file.h"
#include "server/central/client_id_record.h"

namespace pls {

namespace {

const std::string& work_folder() {
  static const std::string folder = make_fuzz_work_folder("fuzz_members");
  return folder;
}

void check_char_refs(const std::string& text) {
  std::wstring wide = decode_char_refs(text);
  if (wide.size() > text.size()) abort();  // every character comes from at least one byte
  for (wchar_t c : wide)
    if (static_cast<uint32_t>(c) > 0x10FFFF) abort();
  if (decode_char_refs(encode_char_refs(wide)) != wide) abort();
}

void check_hex(const std::string& text) {
  std::string bytes = hex_decode(text);
  if (bytes.size() != (text.size() + 1) / 2) abort();
  if (hex_decode(hex_encode(text)) != text) abort();
}

void check_plain_values(const std::string& text) {
  std::string value = unescape_plain_value(text);
  if (value.size() > text.size()) abort();
  if (unescape_plain_value(escape_plain_value(text)) != text) abort();
}

void check_plain_file(const std::string& text) {
  const std::string path = work_folder() + "plain.conf";
  if (!write_file_atomic(path, text, 0600)) abort();
  config_values first;
  {
    config_file c(path, true);
    if (c.dirty()) abort();
    c.export_values(first);
    for (const auto& [key, value] : first)
      if (key.empty() || key.find('=') != std::string::npos || key.size() > config_file::max_plain_line) abort();
    // Rewritten, short lines read back as they were (escaping may lengthen a line past the limit).
    if (text.size() < config_file::max_plain_line / 2) {
      c.set_value("fuzz_marker", "1");
      c.save();
    }
  }
  if (text.size() < config_file::max_plain_line / 2) {
    config_file again(path, true);
    config_values reread;
    again.export_values(reread);
    reread.erase("fuzz_marker");
    first.erase("fuzz_marker");
    // The layout keeps no blanks at a line's end: a value that ends in one (left there by a dropped
    // lone backslash) reads back without it.
    for (auto* values : {&first, &reread})
      for (auto& [key, value] : *values) value = trim_line(value);
    if (reread != first) abort();
  }
  unlink(path.c_str());
}

void check_text_and_number(const std::string& bytes) {
  packet_field field(0, bytes);
  auto [text, number] = field.get_text_and_number();
  if (text.size() > bytes.size()) abort();
  packet_field built(1, number, text);
  if (built.get_text_and_number() != std::make_pair(text, number)) abort();
}

void check_client_id_record(const std::string& bytes) {
  binary_stream stream(bytes);
  client_id_record record;
  read_client_id_record(stream, record);
  if (stream.little_endian) abort();
  size_t texts = record.texts[0].size() + record.texts[1].size() + record.texts[2].size();
  if (texts > bytes.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_char_refs(text);
  check_hex(text);
  check_plain_values(text);
  check_text_and_number(text);
  check_client_id_record(text);
  if (size % 8 == 0) check_plain_file(text);
  return 0;
}

}  // namespace pls
