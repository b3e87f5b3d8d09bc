#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pls {

class thread_action;

// One named polling thread of a thread_action: a copy of it is what the thread runs.
// Written by the starting thread; `thread_id` is set by the running thread itself.
struct action_thread_t {
  thread_action* owner = nullptr;
  const char* name = "";  // static text, used in log lines only
  int32_t index = 0;      // passed to thread_action::work
  uint32_t thread_id = 0;

  virtual ~action_thread_t() = default;

  // Body of every engine thread: calls owner->work(index) and sleeps what it returns until the owner stops.
  void run();
};

// Base of every long-lived engine object that does periodic work on named polling threads.
// The stop flag is read by all of its threads; start_thread and stop are called by the owner's thread.
class thread_action {
 public:
  thread_action() = default;
  thread_action(const thread_action&) = delete;
  thread_action& operator=(const thread_action&) = delete;
  // Owners stop their threads before they are destroyed; as a safety net the destructor joins any
  // thread still running (the derived part is gone by then, so this is no substitute for stop()).
  virtual ~thread_action();

  // One pass of thread `index`; returns the milliseconds to sleep before the next pass (0: at once).
  virtual int32_t work(int32_t index) = 0;
  // Called once on each new thread, before its first pass, with the operating-system thread id.
  virtual void on_thread_started(uint32_t thread_id);

  // Starts a thread named `name` (static text) that runs work(index) in a loop. Ignored once stopped.
  void start_thread(const char* name, int32_t index);

  // Sets the stop flag and joins every thread (each finishes its pass and its sleep). A second call
  // does nothing. Called from one of the object's own threads it only sets the flag; the threads are
  // joined by the next call from outside (or the destructor).
  void stop();

  bool is_stopping() const { return stop_flag_.load(std::memory_order_acquire); }
  size_t thread_count() const;

 private:
  struct running_thread {
    std::shared_ptr<action_thread_t> record;
    std::thread thread;
  };

  bool on_own_thread() const;

  std::atomic<bool> stop_flag_{false};
  mutable std::mutex threads_mutex_;  // guards threads_ between start_thread and stop
  std::vector<running_thread> threads_;
};

// The calling thread's operating-system id.
uint32_t current_thread_id();

}  // namespace pls
