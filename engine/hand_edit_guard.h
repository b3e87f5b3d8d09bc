#pragma once
#include <string>

#include "platform/atomic_file.h"

namespace pls {

// Guards one file that the server rewrites and a person may edit by hand (its settings and lists): it
// remembers the file as the server last read or wrote it, and before the next replacement keeps a file
// changed on disk since then beside it, so that the replacement loses nothing a person wrote without a
// word. Owned by the store of that file and used under the store's own lock.
class hand_edit_guard {
 public:
  // Copies are named "<file>.edited-YYYYMMDD-HHMMSS" (local time), with "-2", "-3", ... after the time
  // when that name is taken: an earlier copy is never replaced.
  static constexpr const char* copy_marker = ".edited-";
  static constexpr int max_copies_per_second = 99;

  // The file at `path` was just read as `text` (or found missing, `text` empty) or written as `text`.
  void note(const std::string& path, const std::string& text);
  // Before `path` is replaced: when its contents changed on disk since the last note (compared every
  // time, whatever its size and time say), keeps a copy of them beside it, private to this account whatever
  // the edited file's mode (a person's copy of settings holds their secrets), and logs one line naming both, what the
  // replacement writes and `how_to_change` (how to make such a change so that it stays). False when such a file could
  // not be kept: the caller must not replace it then. Without a note of `path` there is nothing to compare with: true.
  bool keep_if_edited(const std::string& path, const std::string& how_to_change);

 private:
  std::string noted_path_;
  file_stamp stamp_;
};

}  // namespace pls
