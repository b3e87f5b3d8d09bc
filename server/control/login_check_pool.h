#pragma once
// Checks the passwords of remote console logins on a few threads of its own, so that a hash (a
// 100,000-round PBKDF2, tens of milliseconds) never holds up the thread that answers consoles.
// A login holds a place here only while its hash waits for a thread: what it waits for afterwards (the
// throttle's delay) is its session's business. The places come in two lanes, each with its own count in
// all and per address: the kept lane for a login from an address the account knows (it logged in from
// there before, or the address is allowed by name), the open lane for every other. Guessers from new
// addresses fill the open lane at most, never the kept one. The threads take the lanes in turn while both
// hold checks, and within a lane the addresses in turn, one check each (the oldest of that address) before
// a second from any of them: a crowd from one address, or from many, delays a check by at most one check
// per other address of its lane, and by as many of the other lane.
// Threads: the owner (the control server's work thread, or the thread that starts and stops it) calls
// every member; the pool's threads run the checks and call `done` with no lock of the pool held.
// mutex_ guards the lanes, the counts and the check.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pls {

class login_check_pool {
 public:
  // Whether `given` is the password `stored` holds; a null `stored` stands for no account (the check
  // costs what a wrong password does all the same).
  using check_function = std::function<bool(const std::string* stored, const std::string& given)>;
  // A check's result, on one of the pool's threads.
  using done_function = std::function<void(uint64_t ticket, bool matches)>;

  enum class lane { open, kept };

  static constexpr size_t default_threads = 2;
  // Checks that may wait for a thread, per lane, in all and from one address. At even 20 checks a second
  // on the two threads a lane's full count is through within 13 s, 26 s with the other lane full beside
  // it: a login that finds a place is checked within the throttle's longest delay.
  static constexpr size_t default_places = 256;
  static constexpr size_t default_places_per_address = 8;

  explicit login_check_pool(done_function done, size_t threads = default_threads);
  ~login_check_pool();
  login_check_pool(const login_check_pool&) = delete;
  login_check_pool& operator=(const login_check_pool&) = delete;

  // Replaces the check (a test's stand-in that takes as long as the test says); checks that begin
  // afterwards use it.
  void set_check(check_function check);
  // The places of each lane (tests use other ones); checks queued already stay.
  void set_places(size_t total, size_t per_address);
  // Starts the threads; nothing happens when they run already.
  void start();
  // Drops the queued checks unchecked and joins the threads: `done` is not called once it returns.
  void stop();
  // Queues a check from `address` in `where`; false, with nothing queued, when that lane has no place for
  // it (in all or from its address) or the pool is stopped.
  bool submit(uint64_t ticket, uint32_t address, lane where, const std::string* stored, std::string given);
  // Drops a queued check unchecked (its place is free again); one already running still reports.
  void cancel(uint64_t ticket);
  // Checks queued or running.
  size_t unfinished();
  // Checks queued in a lane (the places taken).
  size_t queued(lane which);
  size_t thread_count() const { return threads_wanted_; }

 private:
  struct job {
    uint64_t ticket = 0;
    bool has_stored = false;
    std::string stored;
    std::string given;
  };
  struct lane_queue {
    std::unordered_map<uint32_t, std::deque<job>> by_address;  // oldest first
    std::deque<uint32_t> turns;  // addresses with a check queued, the next to be served first
    size_t size = 0;
  };
  struct position {
    lane where = lane::open;
    uint32_t address = 0;
  };
  void run();
  // Under mutex_: the next check to run, taken out of its lane; false when none waits.
  bool take_next(job& out);
  lane_queue& queue_of(lane which) { return lanes_[which == lane::kept ? 1 : 0]; }
  void clear_queues();

  const done_function done_;
  const size_t threads_wanted_;
  std::mutex mutex_;
  std::condition_variable wake_;
  check_function check_;
  bool running_ = false;
  size_t places_ = default_places;
  size_t places_per_address_ = default_places_per_address;
  lane_queue lanes_[2];
  lane last_served_ = lane::kept;                     // the open lane goes first when both wait
  std::unordered_map<uint64_t, position> queued_at_;  // ticket -> its lane and address, for cancel
  size_t checking_ = 0;
  std::vector<std::thread> threads_;  // started and joined by the owner's thread
};

}  // namespace pls
