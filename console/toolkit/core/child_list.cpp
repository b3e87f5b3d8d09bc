/*
 * Keeps one set of element pointers in four views, so a child can be found by position, name,
 * window or identifier. insert and erase change the views together, and the name decides whether a
 * child is accepted.
 */
#include "console/toolkit/core/child_list.h"

#include <algorithm>

namespace pls {
namespace {

// Matches the pointer as well as the key, since several children may share a window handle or
// identifier.
template <class M, class K>
void erase_value(M& m, const K& key, IObjectTS* child) {
  auto [first, last] = m.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->second == child) {
      m.erase(it);
      return;
    }
  // The key may have changed since insertion: look through the whole view.
  for (auto it = m.begin(); it != m.end(); ++it)
    if (it->second == child) {
      m.erase(it);
      return;
    }
}

}  // namespace

bool ChildList::insert(IObjectTS* child) {
  if (!child) return false;
  // The name goes in first because it is the one view that can refuse; a duplicate leaves the
  // others untouched.
  if (!by_name_.emplace(child->GetName(), child).second) return false;
  sequence_.push_back(child);
  by_window_.emplace(reinterpret_cast<uintptr_t>(child->GetHwnd()), child);
  by_id_.emplace(static_cast<uint32_t>(child->GetCtrlId()), child);
  return true;
}

bool ChildList::erase(IObjectTS* child) {
  auto it = std::find(sequence_.begin(), sequence_.end(), child);
  if (it == sequence_.end()) return false;
  sequence_.erase(it);
  // Searched by pointer, so a child renamed since insertion is still found.
  for (auto n = by_name_.begin(); n != by_name_.end(); ++n)
    if (n->second == child) {
      by_name_.erase(n);
      break;
    }
  // The child is asked for its keys here, so it must be erased before it is deleted.
  erase_value(by_window_, reinterpret_cast<uintptr_t>(child->GetHwnd()), child);
  erase_value(by_id_, static_cast<uint32_t>(child->GetCtrlId()), child);
  return true;
}

void ChildList::clear() {
  sequence_.clear();
  by_name_.clear();
  by_window_.clear();
  by_id_.clear();
}

IObjectTS* ChildList::find(const std::wstring& name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

IObjectTS* ChildList::find_by_hwnd(HWND hwnd) const {
  auto it = by_window_.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == by_window_.end() ? nullptr : it->second;
}

IObjectTS* ChildList::find_by_id(int id) const {
  // The same cast as in insert, so an identifier of -1 is 0xFFFFFFFF on both sides.
  auto it = by_id_.find(static_cast<uint32_t>(id));
  return it == by_id_.end() ? nullptr : it->second;
}

IObjectTS* ChildList::at(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return sequence_[static_cast<size_t>(index)];
}

}  // namespace pls
