#pragma once
// Case-insensitive text comparisons of list entries, as list and combo boxes search and sort them, and
// the search by typed letters both lists share. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace pls::gui::controls {

bool starts_with_nocase(const std::wstring& text, const std::wstring& prefix);
bool equals_nocase(const std::wstring& a, const std::wstring& b);
bool less_nocase(const std::wstring& a, const std::wstring& b);

// Finding an entry by typing its start, as desktop lists do: the letters typed without a pause make the
// prefix searched for ("germ" finds "Germany"); after a pause the next letter starts a new prefix. The
// same letter typed again and again steps through the entries that start with it.
class typed_search {
 public:
  // A pause this long (ms, on the GUI layer's clock) ends what was typed.
  static constexpr uint64_t pause_ms = 1000;

  // The entry that `typed` at `now` leads to among `count` entries whose texts `text_of` gives, the entry
  // `current` selected (-1: none); -1 when no entry fits, and the selection stays.
  int next(wchar_t typed, uint64_t now, int current, int count, const std::function<std::wstring(int)>& text_of);

 private:
  std::wstring typed_;
  uint64_t last_ = 0;
};

}  // namespace pls::gui::controls
