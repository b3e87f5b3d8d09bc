#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/thread_action.h"
#include "platform/ranked_mutex.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

class connection;
class packet;

// What the server end of the local console link calls: the control server, which runs the local
// console's control session as connection id 0. Called on the link's work thread.
class ipc_control_target {
 public:
  virtual ~ipc_control_target() = default;
  // One control message from the console (a tagged packet in the first layout).
  virtual void post_ipc_packet(const std::string& message) = 0;
  virtual void on_ipc_opened() = 0;
  virtual void on_ipc_closed() = 0;
};

// What the console end of the link calls: the console's control client. Called on the link's work thread.
class ipc_client_handler {
 public:
  virtual ~ipc_client_handler() = default;
  virtual void on_link_message(const std::string& message) = 0;
  virtual void on_link_up() = 0;
  virtual void on_link_down() = 0;
  // The link went down because the other end sent nothing, not even a ping, within the silence limit.
  virtual void on_link_silent() { on_link_down(); }
};

// The local console link over the shared-memory channel, at either end: the server end is attached to
// the control server, the console end to the console's control client. One thread, "IPC_WORK_THREAD",
// does all the work and is the only one that touches the channel or changes the link; other threads
// only call send_data and close_link (and, at the console end, open_link), which queue work for it.
// The thread sleeps until the other end writes, work is queued, or a keep-alive or the silence limit
// falls due. Keep-alives wake nobody: an idle link wakes each end once a ping period, the console to ping
// and read the pongs, the server to read the pings and answer them.
class ipc_interface : public thread_action {
 public:
  static constexpr int32_t work_thread_index = 1;
  // The console end pings this often while the link is up, well inside the other end's silence limit,
  // and the server end reads that often.
  static constexpr uint64_t ping_period_ms = 150;
  // A buffer that was busy or full is tried again after this long.
  static constexpr int32_t retry_ms = 20;
  // Silence after which the link goes down: no packet at all, pings included.
  static constexpr uint64_t silence_limit_ms = 3000;
  // Tests that watch the thread sleep use a longer period than the link's own; any thread may call it.
  void set_ping_period(uint64_t ms) { ping_period_.store(ms, std::memory_order_relaxed); }
  // The longest message either end takes: the longest answer a console takes over TCP, so whatever a
  // remote console is sent (a snapshot of a long ban list) reaches the local one as well. A frame longer
  // than a channel buffer crosses it as several records, a buffer's worth at a time.
  static constexpr size_t largest_message = control_frame::largest_answer;
  // Messages from this size on are refused.
  static constexpr size_t refused_message_size = largest_message + 1;
  // The framed packet around the longest message: its packet and field headers.
  static constexpr size_t largest_frame_payload = largest_message + 64;

  // Work-item commands.
  static constexpr int32_t send_bye_command = 1;
  static constexpr int32_t send_hello_command = 2;
  static constexpr int32_t packet_command = 3;
  static constexpr int32_t record_command = 4;

  explicit ipc_interface(bool service_mode);
  ~ipc_interface() override;

  // Makes this the server end.
  void attach_control_server(ipc_control_target* control);
  // Makes this a console end (before start_thread).
  void attach_client_handler(ipc_client_handler* handler);

  // Server end: takes the server marker and creates the channel. 0 link created, 1 a link exists already,
  // 2 another server offers a local link, -1 otherwise (console end, the buffers could not be made, or an
  // object of the channel failed the owner check).
  int32_t init();
  // Console end: opens the local server's channel and says hello; false when no server offers a link (no
  // server holds its marker), another console holds it, a link exists already, or an object of the
  // channel failed the owner check.
  bool open_link();
  // The same, telling apart a link another console holds and objects refused by the owner check (another
  // account made or opened them up: trying again does not help, the user has to be told).
  enum class open_result { opened, console_holds_link, refused, failed };
  open_result try_open_link();
  bool start_thread();
  // Stops and joins the thread and closes the link and its channel, without a link-down call. The server
  // end first writes what was queued for its console and then a bye, so the console learns at once that
  // the server closed the link rather than after its silence limit; the console end says nothing.
  void stop();

  // Sends one control message; false when the link is not up, is closing, or the message is too big.
  bool send_data(const std::string& message);
  // Ends the link (a bye) when it is up or being opened; false otherwise.
  bool close_link();

  bool link_exists();
  bool link_up();
  // Server end: writes who holds the link (link_holder_note) where a second server, a script or a console
  // reads it; false without a link. Any thread.
  bool describe_holder(const std::string& note);

  // One pass of the work thread: a step, then the sleep until the next event or due time.
  int32_t work(int32_t index) override;

 protected:
  struct work_item {
    std::string bytes;
    int32_t command = 0;
  };

  virtual void dispatch(work_item& item);
  virtual void on_link_up();
  virtual void on_link_down();

 private:
  friend class connection;

  void queue_work(std::string bytes, int32_t command);
  // The records of one frame as consecutive work, so no other record comes between them.
  void queue_records(std::vector<std::string> records);
  // Wakes the work thread for work queued from another thread; called under link_mutex_.
  void wake_locked();
  // One step over the current link: the milliseconds until something falls due (0: at once, -1: nothing).
  int32_t step(connection& link);
  // Builds the record of a link packet and queues it for the send queue (written at a later step).
  void frame_packet(const packet& p);
  void send_bye();
  void send_hello();
  void on_packet(const std::string& bytes);
  void on_data_packet(const packet& p);
  // Server end, on the stopping thread once the work thread is gone: the queued records and a bye written
  // while the console's buffer takes them, tried bye_attempts times a millisecond apart at most.
  void say_bye_on_stop(connection& link);
  static constexpr int bye_attempts = 20;
  // Link down after a failure; the console end also deletes the link.
  void drop_link();
  void delete_link();

  bool is_server_ = false;
  bool service_mode_;
  ipc_control_target* control_server_ = nullptr;
  ipc_client_handler* client_handler_ = nullptr;
  std::unique_ptr<connection> link_;  // replaced under link_mutex_; used without it on the work thread
  connection* current_ = nullptr;     // work thread: the link of the step running now (null once deleted)
  uint64_t next_ping_ = 0;
  std::atomic<uint64_t> ping_period_{ping_period_ms};
  bool silent_ = false;               // work thread: the link going down now was given up for silence
  std::atomic<bool> halting_{false};  // stop() began: the thread sleeps no more on the channel
  uint64_t now_ = 0;
  ranked_mutex work_mutex_{lock_rank::link_work};
  std::vector<work_item> work_queue_;
  ranked_mutex link_mutex_{lock_rank::link_state};
};

}  // namespace pls
