#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/answers_budget.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "platform/ranked_mutex.h"
#include "server/web/http_message.h"
#include "server/web/root_handler.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

// File extensions and the content types the static files are served with.
const std::map<std::string, std::string>& web_mime_types();

// The HTTP(S) server: answers each complete request through its handler tree, keeps connections alive
// up to an idle limit and a request count, and closes them after answers that say "close".
// on_event and on_timer run on the work thread, which alone uses the tree, the request and the
// response; accept_connection may run on another thread. `records` is guarded by records_mutex_, which
// is taken before the base's connections mutex, never while it is held.
class web_server : public tcp_server {
 public:
  static constexpr uint32_t idle_limit_s = 30;
  static constexpr uint32_t idle_check_s = 5;
  static constexpr uint32_t max_requests = 200;
  // What the queues of all connections may hold together (the bound of answers_), shared by the tenants
  // tenant_of names: past it one over its share waits for its own answers.
  static constexpr size_t max_answers_queued = 64 * 1024 * 1024;

  // With a context every connection runs TLS in the server role and request URLs are https. The
  // context is not owned.
  web_server(std::string document_root, SSL_CTX* ssl_context);
  ~web_server() override;

  // Builds the default tree (a root without authentication whose children are the static files of the
  // document root, with a 30 MiB cache and the types of web_mime_types, and a POST dispatcher) and
  // starts the threads. Derived servers build their own tree and hand it to install_tree.
  virtual void build_handlers();

  // A socket from a listener whose accept target is this server: wrapped in TLS when there is a
  // context, and registered.
  void on_accepted_socket(uint16_t listener_id, int handle, const sockaddr_in& remote) override;
  bool accept_connection(tcp_connection_proto* connection) override;
  void on_timer() override;
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

  const std::string& document_root() const { return document_root_; }
  size_t record_count();
  // The bound of the queued answers (max_answers_queued unless a test sets a small one), and the bytes of the
  // requests waiting for their tenant's answers to drain.
  void set_answers_budget(size_t bytes) { answers_.set_bytes(bytes); }
  size_t requests_waiting() const { return answers_.requests_waiting(); }

 protected:
  // Stores the tree and starts the threads.
  void install_tree(std::unique_ptr<root_handler> root);
  // For a server that sets its TLS context per connection: request URLs become https from now on.
  // Before the threads start.
  void use_https_urls() { request_ = http_request(true); }
  // Answers one raw request of a connection.
  void on_request(const std::string& data, uint64_t cid);
  // Sends the 400 or 413 page that ends a connection whose framing failed.
  void refuse_connection(uint64_t cid, int32_t code);
  // Answers a plain HTTP request on the HTTPS port (EV_HTTP_PLAIN_REQUEST) with a 400 in plain text that
  // gives the https address, and ends the connection.
  void refuse_plain_request(const std::string& data, uint64_t cid);
  // Marks the connection closing and queues the close after what is already queued.
  void close_after_output(uint64_t cid);
  // How long the answer just made for connection `cid` waits before it is sent (0: at once). A held
  // answer ends its connection once sent; requests that arrive meanwhile are not answered. Work thread.
  virtual uint64_t answer_delay_ms(uint64_t cid);
  // The tenant whose share of the answers budget the connection's answers take, for its raw `request`:
  // asked before the request may wait and again once it is answered (an answer may have proved who the
  // client is). "" for all of them here. Work thread.
  virtual std::string tenant_of(uint64_t cid, const std::string& request);

  SSL_CTX* ssl_context_;

 private:
  struct connection_record {
    uint64_t last_activity = 0;  // seconds on the monotonic clock
    uint32_t requests = 0;
    bool closing = false;
  };
  struct held_answer {
    uint64_t due_ms = 0;
    std::string bytes;
  };

  // Sends the held answers whose time has come.
  void send_due_answers();
  // Whether a request of `cid` waits for the queued answers to drain, and queues it then.
  bool wait_for_answers(const std::string& data, uint64_t cid);
  // What a request that waited runs.
  answers_budget::request_handler waiting_request_handler();
  // One request to on_request; a handler's exception is logged and closes its connection.
  void answer_request(const std::string& request, uint64_t cid);
  void request_failed(uint64_t cid, const std::exception& e);

  static uint64_t now_s();
  // Adds the keep-alive fields for the n-th request of its connection.
  void apply_keep_alive(uint32_t n);

  std::string document_root_;
  std::unique_ptr<root_handler> root_;
  // Set once the tree is in place; the accept filter runs on the registering thread and reads it.
  std::atomic<bool> tree_ready_{false};
  http_request request_;
  http_response response_;
  traffic_stats traffic_;  // ids and counters of the sockets this server accepts itself
  std::map<uint64_t, connection_record> records_;
  ranked_mutex records_mutex_{lock_rank::web_records};
  std::map<uint64_t, held_answer> held_;               // work thread only
  answers_budget answers_{*this, max_answers_queued};  // work thread
  uint64_t next_idle_check_;
};

}  // namespace pls
