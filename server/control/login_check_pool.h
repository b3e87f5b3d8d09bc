#pragma once
// Checks the passwords of remote console logins on a few threads of its own, so that a hash (a
// 100,000-round PBKDF2, tens of milliseconds) never holds up the thread that answers consoles.
// A login holds a place here only while its hash waits for a thread: what it waits for afterwards (the
// throttle's delay) is its session's business. The places come in lanes, each with its own count in all:
// the open lane for logins from addresses no account keeps, and for each account the places kept for the
// addresses that logged in to it before and, apart from them, for the addresses listed by name. A login
// takes the places of the lane its owner names, so guessers from new addresses fill the open lane at most,
// and the logins of one account (a room's, with its password handed around) never take the places kept
// for another. What one address may have waiting is capped over all the lanes together.
// All lanes have one size, `place_caps::total`: each account's kept lanes hold as many as the open lane.
// The threads take the lanes that hold checks in turn, and within a lane the addresses in turn, one check
// each (the oldest of that address) before a second from any of them: a crowd from one address, or from
// many, delays a check by at most one check per other address of its lane on each of the lane's turns,
// and by one check per other lane between two of them.
// Threads: the owner (the control server's work thread, or the thread that starts and stops it) calls
// every member; the pool's threads run the checks and call `done` with no lock of the pool held.
// mutex_ guards the lanes, the counts and the check.
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/place_caps.h"
#include "platform/ranked_mutex.h"

namespace pls {

class login_check_pool {
 public:
  // Whether `given` is the password `stored` holds; a null `stored` stands for no account (the check
  // costs what a wrong password does all the same).
  using check_function = std::function<bool(const std::string* stored, const std::string& given)>;
  // A check's result, on one of the pool's threads.
  using done_function = std::function<void(uint64_t ticket, bool matches)>;

  // Whose places a login takes.
  struct lane {
    enum class kind : uint8_t {
      open,        // every login's
      listed,      // the account's, for addresses listed by name
      remembered,  // the account's, for addresses that logged in to it
    };
    kind of = kind::open;
    std::string account;  // empty for the open lane

    static lane open() { return {}; }
    static lane listed(std::string account) { return {kind::listed, std::move(account)}; }
    static lane remembered(std::string account) { return {kind::remembered, std::move(account)}; }
    bool kept() const { return of != kind::open; }
    auto operator<=>(const lane&) const = default;
  };

  static constexpr size_t default_threads = 2;
  // Checks that may wait for a thread, per lane in all, and from one address over all lanes. At even 20
  // checks a second on the two threads a lane's full count is through within 13 s: a login that finds a
  // place in a lane of its own is checked within the throttle's longest delay.
  static constexpr place_caps default_places{.total = 256, .per_address = 8};

  explicit login_check_pool(done_function done, size_t threads = default_threads);
  ~login_check_pool();
  login_check_pool(const login_check_pool&) = delete;
  login_check_pool& operator=(const login_check_pool&) = delete;

  // Replaces the check (a test's stand-in that takes as long as the test says); checks that begin
  // afterwards use it.
  void set_check(check_function check);
  // The places of each lane and of each address (tests use other ones); checks queued already stay.
  void set_places(place_caps places);
  // Starts the threads; nothing happens when they run already.
  void start();
  // Drops the queued checks unchecked and joins the threads: `done` is not called once it returns.
  void stop();
  // Queues a check from `address` in `where`; false, with nothing queued, when that lane has no place for
  // it, its address holds its places already, or the pool is stopped.
  bool submit(uint64_t ticket, uint32_t address, const lane& where, const std::string* stored, std::string given);
  // Drops a queued check unchecked (its place is free again); one already running still reports.
  void cancel(uint64_t ticket);
  // Checks queued or running.
  size_t unfinished();
  // Checks queued in a lane (the places taken).
  size_t queued(const lane& which);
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
    lane where;
    uint32_t address = 0;
  };
  void run();
  // Under mutex_: the next check to run, taken out of its lane; false when none waits.
  bool take_next(job& out);
  // Under mutex_: one check of `address` left the queue.
  void release_address(uint32_t address);
  // Under mutex_: a lane that holds nothing any more goes, out of the turns too.
  void drop_if_empty(std::map<lane, lane_queue>::iterator it);

  const done_function done_;
  const size_t threads_wanted_;
  ranked_mutex mutex_{lock_rank::login_checks};
  ranked_condition_variable wake_;
  check_function check_;
  bool running_ = false;
  place_caps places_ = default_places;
  // Only lanes that hold checks, so the accounts that have none cost nothing.
  std::map<lane, lane_queue> lanes_;
  std::deque<lane> lane_turns_;                             // lanes holding checks, the next to be served first
  std::unordered_map<uint32_t, size_t> queued_by_address_;  // over all lanes
  std::unordered_map<uint64_t, position> queued_at_;        // ticket -> its lane and address, for cancel
  size_t queued_total_ = 0;
  size_t checking_ = 0;
  std::vector<std::thread> threads_;  // started and joined by the owner's thread
};

}  // namespace pls
