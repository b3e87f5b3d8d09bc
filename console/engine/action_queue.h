#pragma once
// Deferred deletion of closed dialogs: PostAction queues a dialog whose window is gone, and the action
// thread deletes it in its next round, 50 ms after it took it. With nothing queued the thread sleeps until
// a post comes, so an idle console is not woken. Stopping joins the thread; what is still queued then
// runs once, because those dialogs' windows are gone too and nothing else would free them.
// Post from the GUI thread (any thread is safe); the thread is the queue's own.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "console/shell/gui_module.h"

namespace pls {

class action_queue {
 public:
  static constexpr int round_ms = 50;

  ~action_queue() { Stop(); }
  void Start();
  // Dropped once the queue is stopping.
  void Post(ISelfDestroyerGUIEngine* action);
  // Joins the thread, then runs what is left.
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  void Run();
  void RunPending();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<ISelfDestroyerGUIEngine*> pending_;
  std::deque<ISelfDestroyerGUIEngine*> working_;  // the action thread's own
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace pls
