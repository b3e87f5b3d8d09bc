#pragma once
// Checks the passwords of remote console logins on a few threads of its own, so that a hash (a
// 100,000-round PBKDF2, tens of milliseconds) never holds up the thread that answers consoles. Each
// check carries the time its answer is due and the earliest due runs first: a login that waits out a
// delay is checked while it waits, so logins that fall due together find their results ready, and one
// that is due now goes ahead of those that are not.
// Threads: the owner (the control server's work thread, or the thread that starts and stops it) calls
// every member; the pool's threads run the checks and call `done` with no lock of the pool held.
// mutex_ guards the queue, the counts and the check.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pls {

class login_check_pool {
 public:
  // Whether `given` is the password `stored` holds; a null `stored` stands for no account (the check
  // costs what a wrong password does all the same).
  using check_function = std::function<bool(const std::string* stored, const std::string& given)>;
  // A check's result, on one of the pool's threads.
  using done_function = std::function<void(uint64_t ticket, bool matches)>;

  static constexpr size_t default_threads = 2;

  explicit login_check_pool(done_function done, size_t threads = default_threads);
  ~login_check_pool();
  login_check_pool(const login_check_pool&) = delete;
  login_check_pool& operator=(const login_check_pool&) = delete;

  // Replaces the check (a test's stand-in that takes as long as the test says); checks that begin
  // afterwards use it.
  void set_check(check_function check);
  // Starts the threads; nothing happens when they run already.
  void start();
  // Drops the queued checks unchecked and joins the threads: `done` is not called once it returns.
  void stop();
  // Queues a check; false while the pool is stopped (nothing is queued then).
  bool submit(uint64_t ticket, uint64_t due_ms, const std::string* stored, std::string given);
  // Drops a queued check unchecked; one already running still reports.
  void cancel(uint64_t ticket);
  // Checks queued or running.
  size_t unfinished();
  size_t thread_count() const { return threads_wanted_; }

 private:
  struct job {
    uint64_t ticket = 0;
    bool has_stored = false;
    std::string stored;
    std::string given;
  };
  void run();

  const done_function done_;
  const size_t threads_wanted_;
  std::mutex mutex_;
  std::condition_variable wake_;
  check_function check_;
  bool running_ = false;
  // Queued checks by (due, ticket): the earliest due first, then the oldest.
  std::map<std::pair<uint64_t, uint64_t>, job> queue_;
  std::map<uint64_t, uint64_t> due_of_;  // ticket -> due, for cancel
  size_t checking_ = 0;
  std::vector<std::thread> threads_;  // started and joined by the owner's thread
};

}  // namespace pls
