/*
 * Hands closed dialogs from the posting threads to one thread that destroys them a round later.
 * Post fills pending_ under the mutex; RunPending destroys what working_ holds, then swaps
 * pending_ in for the next round. working_ has no lock, so Stop joins the thread before touching
 * it.
 */
#include "console/engine/action_queue.h"

#include <chrono>

namespace pls {

void action_queue::Start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void action_queue::Post(ISelfDestroyerGUIEngine* action) {
  if (!action) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopping_) return;
  pending_.push_back(action);
  posted_.notify_one();
}

void action_queue::RunPending() {
  // The mutex is not held while actions run, so a DestroySelf that posts another action does not
  // deadlock.
  while (!working_.empty()) {
    ISelfDestroyerGUIEngine* action = working_.front();
    working_.pop_front();
    action->DestroySelf();
  }
  std::lock_guard<std::mutex> guard(mutex_);
  working_.swap(pending_);
}

void action_queue::Run() {
  while (!stopping_) {
    RunPending();
    std::unique_lock<std::mutex> guard(mutex_);
    if (stopping_) break;
    // Actions taken wait one round; with none taken or queued the thread waits for a post.
    if (working_.empty() && pending_.empty())
      posted_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
    else
      posted_.wait_for(guard, std::chrono::milliseconds(round_ms), [this] { return stopping_.load(); });
  }
}

void action_queue::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  posted_.notify_one();
  if (thread_.joinable()) thread_.join();
  // Actions queued before the stop still free their dialogs, once.
  std::deque<ISelfDestroyerGUIEngine*> left;
  // working_ was taken earlier than pending_, so it goes first and the order of posting is kept.
  left.swap(working_);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto* a : pending_) left.push_back(a);
    pending_.clear();
  }
  for (auto* a : left) a->DestroySelf();
}

}  // namespace pls
