#pragma once
// CStringStorage: the list of strings an edit offers for completion, as a reference-counted enumerator
// (Next, Skip, Reset). The GUI layer has no completion object of its own, so the edit only keeps the
// list; a future completion source reads it through this enumerator. GUI thread only.
#include <cstddef>
#include <string>
#include <vector>

namespace pls {

class CStringStorage {
 public:
  // Answers of Next, Skip and Clone.
  enum result { ok = 0, fewer = 1, no_copy = 2 };

  CStringStorage() = default;
  CStringStorage(const CStringStorage&) = delete;
  CStringStorage& operator=(const CStringStorage&) = delete;

  unsigned AddRef() { return ++references_; }
  // Counts down, never below 0. The storage is a member of its edit and goes with it: a count of 0 frees
  // nothing, so a caller that releases once too often cannot free the edit's memory.
  unsigned Release() { return references_ > 0 ? --references_ : 0; }

  // Copies up to `count` strings (0 counts as 1) from the current one on, advancing; `fetched` (may be
  // null) gets how many. ok when all `count` were copied, else fewer.
  result Next(size_t count, std::vector<std::wstring>& out, size_t* fetched);
  // Moves on by `count`, not beyond the end.
  result Skip(size_t count);
  result Reset();
  // No copies: callers get nothing and this answer.
  result Clone(CStringStorage** out) {
    if (out) *out = nullptr;
    return no_copy;
  }

  void SetStrings(std::vector<std::wstring> strings);
  void Clear();
  const std::vector<std::wstring>& strings() const { return strings_; }

 private:
  unsigned references_ = 1;
  std::vector<std::wstring> strings_;
  size_t current_ = 0;
};

}  // namespace pls
