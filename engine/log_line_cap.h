#pragma once
// Lines of one kind that a load writes for entries of a file (a key no setting reads, a ban line not
// understood, a room that cannot be loaded): a file with a hundred thousand such entries would write as
// many lines, megabytes of log at each start. The first few are written, the rest only counted, for one
// closing line that says how many more there were.
// Owned by one pass over one file; not thread-safe.
#include <cstddef>

namespace pls {

class log_line_cap {
 public:
  // Enough to show the owner what is wrong and where; the rest are usually more of the same.
  static constexpr size_t default_lines = 20;

  explicit log_line_cap(size_t lines = default_lines) : lines_(lines) {}

  // True while the entry's line is to be written; past the cap false, and the entry counted.
  bool take() {
    if (written_ < lines_) {
      ++written_;
      return true;
    }
    ++left_out_;
    return false;
  }
  // Entries past the cap, whose lines were not written: the closing line's count (0: no closing line).
  size_t left_out() const { return left_out_; }

 private:
  size_t lines_;
  size_t written_ = 0;
  size_t left_out_ = 0;
};

}  // namespace pls
