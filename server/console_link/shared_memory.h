#pragma once
// The transport of the local console link: two named shared buffers, one per direction (server to
// console "SC", console to server "CS"), each guarded by a named mutex, plus a marker that says a server
// (or a console) holds the link. Neither side ever waits for the other: a busy mutex means "try again at
// the next step". Behind each buffer lies a wake-up word (link_signal.h): the writer bumps it after every
// write, and the reading side's thread sleeps on it until then.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ipc_name.h"
#include "platform/named_marker.h"
#include "platform/named_mutex.h"
#include "platform/shm_region.h"

namespace pls {

// One side's handles on the channel; the same class serves the server (creates the objects, reads CS,
// writes SC) and the console (opens them, reads SC, writes CS). Used only by the link's work thread once
// created.
class shared_memory {
 public:
  static constexpr uint32_t link_buffer_size = 0x500000;
  // Bytes after each buffer's records that hold its wake-up word (the object is this much larger).
  static constexpr uint32_t signal_area_size = 64;
  // Results of read_records and write_records besides the byte counts.
  static constexpr int32_t failed = -1;
  static constexpr int32_t busy = -2;  // mutex busy, or (write) the buffer is full
  static constexpr int32_t too_big = -3;

  // Object names; the "Global\" forms belong to a server that runs as a service.
  static constexpr const char* server_marker_name = "PlsLocalServerStarted";
  static constexpr const char* service_server_marker_name = "Global\\PlsLocalServerStarted";
  static constexpr const char* console_marker_name = "PlsLocalClientStarted";

  shared_memory(bool is_server, bool service_mode);
  ~shared_memory();
  shared_memory(const shared_memory&) = delete;
  shared_memory& operator=(const shared_memory&) = delete;

  // Takes this side's marker; false when another server (or console) holds it. A server that finds
  // another server's marker logs which server holds it; one that takes its marker while a server of the
  // other kind (the service, or one in console or daemon mode) holds that kind's logs that server too.
  bool initialize();
  // Server: writes who holds the link into its marker (link_holder.h); false when nothing is held.
  bool describe_holder(const std::string& note);
  // Server: removes what an earlier, dead server left and creates both buffers and mutexes. Console:
  // opens the server's objects, the service's first. 0, or -1 when anything is missing.
  int32_t create(uint32_t size);
  // Moves the payloads of every record in this side's incoming buffer to `dest` and clears the buffer:
  // the payload bytes copied (0: nothing), `failed` or `busy`.
  int32_t read_records(unsigned char* dest, size_t capacity);
  // Appends `bytes`, one or more whole records, to this side's outgoing buffer: `size`, `failed`, `busy`
  // (also when it does not fit now) or `too_big`. `wake_reader` false leaves the other side asleep: it
  // finds the records at its next read.
  int32_t write_records(const void* bytes, size_t size, bool wake_reader = true);

  // The wake-up word of this side's incoming buffer, which its thread sleeps on (null while not open).
  uint32_t* incoming_signal();
  // Wakes this side's own thread from that sleep: for work that did not come through the buffer.
  void raise_incoming();

  // Closes both pairs (SC first); a server also removes the objects it made.
  void close();
  void close_marker();

  bool is_server() const { return is_server_; }
  // The last initialize or create met an object that fails the owner check (ipc_object_distrust): the
  // link is refused, and the reason was logged.
  bool refused() const { return refused_; }

 private:
  struct pair_names {
    const char* buffer;
    const char* mutex;
  };
  // One direction's buffer and its mutex.
  struct direction {
    shm_region buffer;
    named_mutex mutex;
    pair_names names{nullptr, nullptr};
    bool created = false;
  };

  static pair_names sc_names(bool global);
  static pair_names cs_names(bool global);

  bool open_pair(direction& d, pair_names names);
  // Server, once its marker is taken: logs the server of the other kind that holds a link.
  void name_other_kind_of_holder();
  // Logs why the link is refused (once while the reason stays the same); false.
  bool refuse(const std::string& why);
  void close_pair(direction& d);
  // Takes `d`'s mutex without waiting: 0, `busy` or `failed` (an abandoned mutex is released again).
  int32_t lock(direction& d);
  int32_t unlock(direction& d, int32_t result);
  uint32_t* signal_of(direction& d);

  direction cs_;
  direction sc_;
  named_marker marker_;
  bool is_server_;
  bool service_mode_;
  bool refused_ = false;
  uint32_t buffer_size_ = 0;
};

// PLS_IPC_NAMESPACE's bound (platform/ipc_name.h) holds for the link's names only while they stay short.
static_assert(std::string_view(shared_memory::server_marker_name).size() <= max_ipc_base_name);
static_assert(std::string_view(shared_memory::console_marker_name).size() <= max_ipc_base_name);

}  // namespace pls
