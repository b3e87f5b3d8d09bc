#pragma once
#include <atomic>
#include <cstddef>

namespace pls {

// Bytes held together by many connections against one limit (the input of connections that have not
// logged in yet). Connections charge and refund it from whatever thread runs them or frees them, hence
// atomic; the budget itself is shared by the connections and their server.
class byte_budget {
 public:
  explicit byte_budget(size_t limit) : limit_(limit) {}
  // False (nothing taken) when `bytes` more would pass the limit.
  bool take(size_t bytes);
  void give_back(size_t bytes);
  size_t held() const { return held_.load(std::memory_order_relaxed); }
  size_t limit() const { return limit_; }

 private:
  const size_t limit_;
  std::atomic<size_t> held_{0};
};

}  // namespace pls
