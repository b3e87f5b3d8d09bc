#pragma once
// A container's children in one list with four views kept in step: insertion order, by name (unique,
// case-sensitive), by window handle and by control identifier (both non-unique; the first inserted of
// equal keys is found). The keys are taken when a child is inserted. Does not own the elements: the
// container deletes them. GUI thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/toolkit/core/interfaces.h"

namespace pls {

class ChildList {
 public:
  // False (and nothing inserted) when the name is present already, or for a null element.
  bool insert(IObjectTS* child);
  // Takes the element out of every view; false when it is not in the list.
  bool erase(IObjectTS* child);
  void clear();

  IObjectTS* find(const std::wstring& name) const;
  IObjectTS* find_by_hwnd(HWND hwnd) const;
  IObjectTS* find_by_id(int id) const;
  IObjectTS* at(int index) const;
  int count() const { return static_cast<int>(sequence_.size()); }
  const std::vector<IObjectTS*>& sequence() const { return sequence_; }

 private:
  std::vector<IObjectTS*> sequence_;
  std::map<std::wstring, IObjectTS*> by_name_;
  std::multimap<uintptr_t, IObjectTS*> by_window_;
  std::multimap<uint32_t, IObjectTS*> by_id_;
};

}  // namespace pls
