/*
 * Keeps a node's child handlers, at most one of each kind, and offers a request to them in order
 * until one takes it.
 */
#include "server/web/resource_handler.h"

#include <algorithm>
#include <utility>

namespace pls {

void handlers_tree_node::add_child(std::unique_ptr<resource_handler> handler) {
  if (!handler) return;
  int32_t kind = handler->kind();
  // Erasing destroys the replaced handler, so a pointer obtained from child() dangles afterwards.
  // The new one goes to the end: replacing kind 1 among 1, 2, 3 leaves the order 2, 3, 1.
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [kind](const std::unique_ptr<resource_handler>& c) { return c->kind() == kind; }),
                  children_.end());
  children_.push_back(std::move(handler));
}

resource_handler* handlers_tree_node::child(size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

int32_t handlers_tree_node::index_of(int32_t kind) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->kind() == kind) return static_cast<int32_t>(i);
  }
  return -1;
}

bool handlers_tree_node::offer(http_request& request, http_response& response, uint64_t cid) {
  for (auto& c : children_) {
    // The first child to return true ends the search, so the order of adding decides which of two
    // willing handlers gets the request.
    if (c->handle(request, response, cid)) return true;
  }
  return false;
}

}  // namespace pls
