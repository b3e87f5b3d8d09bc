#pragma once
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/ranked_mutex.h"
#include "server/control/control_records.h"

namespace pls {

// The TLS contexts of the remote consoles and the web administration: the current one, which new
// connections take, and older ones still held by connections made before a new certificate, each freed
// with its last holder (being current counts as one). It owns every context it holds.
// Any thread. Its mutex is a leaf, held only over the table: the web server's accept path, on the
// listener group's thread, takes a context here without waiting for the control server's lock, which
// that server holds while it moves listeners.
class tls_context_table {
 public:
  tls_context_table() = default;
  ~tls_context_table();
  tls_context_table(const tls_context_table&) = delete;
  tls_context_table& operator=(const tls_context_table&) = delete;

  // `context` becomes the current one; the old current one loses the table's hold.
  void make_current(SSL_CTX* context);
  bool has_current();
  // A hold on the current context for a new connection: its id and the context; false when there is none.
  bool acquire(uint32_t& id, SSL_CTX*& context);
  // Gives back a hold; unknown ids are ignored.
  void release(uint32_t id);
  // Every hold of a connection is gone (the connections were dropped): the older contexts are freed and
  // the current one keeps the table's hold alone.
  void drop_connection_holds();
  // For tests: the contexts held now.
  size_t size();

 private:
  void release_locked(uint32_t id);

  ranked_mutex mutex_{lock_rank::tls_context_table};
  uint32_t current_ = 0;
  uint32_t next_ = 1;
  std::map<uint32_t, ssl_context_entry> entries_;
};

}  // namespace pls
