// Configuration files are edited by hand: any bytes must read (and be checked for damage) without a
// crash, and a save must keep every value that was read. For each input taken as a file's text:
//  - a rewrite of the values just read reads back as the same values, and rewriting that changes nothing;
//  - after one key is removed, one set to bytes of the input and one added, the rewrite reads back as
//    exactly that.
// One input in sixteen also goes through a real store and a real file (CR LF reading, temporary file).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/config_file.h"
#include "fuzz/fuzz_work_folder.h"
#include "platform/atomic_file.h"

namespace pls {

namespace {

const std::string& work_folder() {
  static const std::string folder = make_fuzz_work_folder("fuzz_config");
  return folder;
}

config_values changed(const config_values& values, const std::string& value) {
  config_values out = values;
  if (!out.empty()) out.erase(out.begin());
  if (!out.empty()) out.rbegin()->second = value;
  out["fuzz_added_key"] = value;
  return out;
}

void check_text(const std::string& text) {
  // The start-up check reads the same bytes: it names a line inside the text, or nothing.
  std::string fault = config_text_fault(text);
  if (!fault.empty() && fault.compare(0, 5, "line ") != 0) abort();
  config_values first;
  config_parse_text(text, first);
  std::string rewritten = config_rebuild_text(text, first);
  config_values again;
  config_parse_text(rewritten, again);
  if (again != first) abort();                                      // a save lost or changed a value
  if (config_rebuild_text(rewritten, first) != rewritten) abort();  // a second save changed the file

  config_values expected = changed(first, text.substr(0, 64));
  config_values after;
  config_parse_text(config_rebuild_text(text, expected), after);
  if (after != expected) abort();
}

void check_file(const std::string& text) {
  const std::string path = work_folder() + "pl_room.conf";
  if (!write_file_atomic(path, text, 0600)) abort();
  config_values first;
  {
    config_file2 c;
    c.open(path, false);
    c.export_values(first);
    c.save();
  }
  config_values expected = changed(first, text.substr(0, 64));
  {
    config_file2 c;
    c.open(path, false);
    config_values reread;
    c.export_values(reread);
    if (reread != first) abort();
    if (!first.empty()) c.remove_value(first.begin()->first);
    for (const auto& [key, value] : expected) c.set_value(key, value);
  }
  config_file2 c;
  c.open(path, false);
  config_values after;
  c.export_values(after);
  if (after != expected) abort();
  unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_text(text);
  if (size % 16 == 0) check_file(text);
  return 0;
}

}  // namespace pls
