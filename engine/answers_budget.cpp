#include "engine/answers_budget.h"

#include "engine/tcp_server.h"

namespace pls {

answers_budget::answers_budget(tcp_server& server) : server_(server) { server_.count_queued_bytes(); }

bool answers_budget::over() const { return server_.queued_bytes_total() >= bytes_; }

bool answers_budget::hold(uint64_t cid, const std::string& request, std::vector<uint64_t>& to_close) {
  if (!waiting_.holds(cid) && !over()) return false;
  to_close = waiting_.add(cid, request);
  requests_waiting_ = waiting_.bytes();
  return true;
}

void answers_budget::serve(const std::function<void(uint64_t cid, const std::string& request)>& handle) {
  uint64_t cid = 0;
  std::string request;
  while (!over() && waiting_.take(cid, request)) {
    requests_waiting_ = waiting_.bytes();
    handle(cid, request);
  }
}

void answers_budget::close_stalled() {
  if (over()) server_.close_stalled_queues(stalled_reader_ms);
}

void answers_budget::forget(uint64_t cid) {
  waiting_.drop(cid);
  requests_waiting_ = waiting_.bytes();
}

void answers_budget::clear() {
  waiting_.clear();
  requests_waiting_ = 0;
}

}  // namespace pls
