/*
 * Counts holds on SSL_CTX objects by id. make_current stores a context with a count of 1, the
 * table's own hold; acquire adds one to the current entry, and release takes one off, freeing the
 * context at zero. Ids start at 1, so a current_ of 0 means no context was set yet.
 */
#include "server/control/tls_context_table.h"

#include <openssl/ssl.h>

namespace pls {

tls_context_table::~tls_context_table() {
  for (auto& [id, entry] : entries_) SSL_CTX_free(entry.context);
}

void tls_context_table::make_current(SSL_CTX* context) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  // With one connection on id 1 its count is 2; this takes it to 1, and the context lives on until
  // that connection releases it.
  if (current_ != 0) release_locked(current_);
  const uint32_t id = next_++;
  entries_[id] = ssl_context_entry{context, 1};
  current_ = id;
}

bool tls_context_table::has_current() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return entries_.count(current_) != 0;
}

bool tls_context_table::acquire(uint32_t& id, SSL_CTX*& context) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  id = 0;
  context = nullptr;
  auto it = entries_.find(current_);
  if (it == entries_.end()) return false;
  ++it->second.count;
  id = it->first;
  context = it->second.context;
  return true;
}

void tls_context_table::release(uint32_t id) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  release_locked(id);
}

void tls_context_table::release_locked(uint32_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (--it->second.count > 0) return;
  SSL_CTX_free(it->second.context);
  entries_.erase(it);
}

void tls_context_table::drop_connection_holds() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first == current_) {
      it->second.count = 1;
      ++it;
    } else {
      SSL_CTX_free(it->second.context);
      // erase hands back the next entry, as the erased iterator is no longer valid.
      it = entries_.erase(it);
    }
  }
}

size_t tls_context_table::size() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace pls
