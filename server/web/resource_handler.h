#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pls {

class http_request;
class http_response;

// Kinds of handler; a tree node holds at most one child of each kind.
enum handler_kind : int32_t {
  HANDLER_ROOT = 0,
  HANDLER_GH = 1,
  HANDLER_POST = 2,
  HANDLER_SSI = 3,
  HANDLER_CONFIG = 4,
  HANDLER_OPLIST = 5,
  HANDLER_BANLIST = 6,
  HANDLER_ORIGIN = 7,
};

// One handler of the web server's tree. Only the server's work thread calls handlers.
class resource_handler {
 public:
  virtual ~resource_handler() = default;
  // True when this handler answered (the response is final); false declines and the caller tries the
  // next one.
  virtual bool handle(http_request& request, http_response& response, uint64_t cid) = 0;
  virtual int32_t kind() const = 0;
};

// The ordered, owned children of a handler.
class handlers_tree_node {
 public:
  // A child of the same kind already present is destroyed; the new one goes to the end.
  void add_child(std::unique_ptr<resource_handler> handler);
  size_t child_count() const { return children_.size(); }
  // Null outside the list.
  resource_handler* child(size_t index) const;
  // -1 when no child has that kind.
  int32_t index_of(int32_t kind) const;
  void clear() { children_.clear(); }
  // Offers the request to the children in order; true when one answered.
  bool offer(http_request& request, http_response& response, uint64_t cid);

 private:
  std::vector<std::unique_ptr<resource_handler>> children_;
};

}  // namespace pls
