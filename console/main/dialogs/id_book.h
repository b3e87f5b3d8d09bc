#pragma once
// The ids of what a dialogs module keeps open by id (boxes or popups). Automatic ids come from the ids freed
// below the callers' range, oldest first, then from a counter, and never the id of an open window. An id
// comes free only when a window with it closed, and not while a new request is taking that id over. A
// close report of a window that a new request already replaced is passed over once, so it cannot end the
// new one. Owned by one module; GUI thread only.
#include <algorithm>
#include <deque>
#include <optional>
#include <set>

#include "console/main/dialogs/dialog_codes.h"

namespace pls {

class id_book {
 public:
  // The next automatic id; `is_open(id)` says whether a window of that id is open.
  template <class IsOpen>
  int next(IsOpen is_open) {
    for (;;) {
      int id;
      if (!free_.empty()) {
        id = free_.front();
        free_.pop_front();
      } else {
        id = next_++;
      }
      // A caller may have named an id of this range itself; its window stays.
      if (!is_open(id)) return id;
    }
  }
  // A request took this id (its own or an automatic one): it is no longer free.
  void take(int id) { std::erase(free_, id); }
  // Brackets the closing of the old window of an id a request takes over.
  void begin_takeover(int id) { taking_ = id; }
  void end_takeover() { taking_.reset(); }
  // The next close report of this id belongs to a window already replaced.
  void skip_next_close(int id) { skip_close_.insert(id); }
  // True (once) when this close report is one to pass over.
  bool consume_skip(int id) { return skip_close_.erase(id) != 0; }
  // A window of this id closed.
  void freed(int id) {
    if (static_cast<unsigned>(id) < dialog_codes::first_caller_id && taking_ != id) free_.push_back(id);
  }
  const std::deque<int>& free_ids() const { return free_; }

 private:
  int next_ = 0;
  std::deque<int> free_;
  std::optional<int> taking_;
  std::set<int> skip_close_;
};

}  // namespace pls
