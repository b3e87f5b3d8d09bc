/*
 * Walks a list of strings with one cursor that Next and Skip share. Replacing or clearing the list
 * sends the cursor back to 0, so it stays within the list.
 */
#include "console/toolkit/controls/string_storage.h"

#include <algorithm>

namespace pls {

CStringStorage::result CStringStorage::Next(size_t count, std::vector<std::wstring>& out, size_t* fetched) {
  if (count == 0) count = 1;
  size_t copied = 0;
  while (copied < count && current_ < strings_.size()) {
    out.push_back(strings_[current_++]);
    ++copied;
  }
  if (fetched) *fetched = copied;
  return copied == count ? ok : fewer;
}

CStringStorage::result CStringStorage::Skip(size_t count) {
  // Capping `count` first keeps a huge one from wrapping the sum: 3 strings, cursor 2 give min(3,
  // 2 + 3) = 3.
  current_ = std::min(strings_.size(), current_ + std::min(count, strings_.size()));
  return ok;
}

CStringStorage::result CStringStorage::Reset() {
  current_ = 0;
  return ok;
}

void CStringStorage::SetStrings(std::vector<std::wstring> strings) {
  strings_ = std::move(strings);
  current_ = 0;
}

void CStringStorage::Clear() {
  strings_.clear();
  current_ = 0;
}

}  // namespace pls
