#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/rsa_key.h"
#include "engine/thread_action.h"
#include "platform/ranked_mutex.h"

namespace pls {

// Fresh key pairs of one size, made ahead on a thread of their own ("key maker") so that a thread that
// needs one at once (the room server's work thread, at every login) does not spend the generation itself.
// With a sealer, the maker also seals each new key's public key with the sealer's private key, so that
// the taker does not spend that RSA step either (the room server's message 24).
// Every key is new, made by rsa_key::generate, handed out once and never kept; when none is ready, take()
// makes (and seals) one on the caller's thread. The maker starts at the first take(), so an owner that
// never takes runs no thread. With a first target below the full one, the pool starts small (one maker,
// `first_ready` keys) and grows on demand: each take() or take_ready() that finds none ready once the
// makers run doubles the target, up to the full one, and starts the other makers (make_later does not
// count: its caller found none with take_ready first), so a server that sees only a few logins
// does not hold a full pool and idle makers. take() and stop() may be called from any thread; the ready keys are
// guarded by `mutex_`. The sealer is only read (from the maker and the takers), and outlives the pool. The maker also
// deciphers blobs with a taken key for its taker (open_later), ahead of making keys: the taker hands the key over for
// the time and uses it no more until the answer came. A taker that must not wait for a key nor make one asks for the
// next one made instead (make_later).
class rsa_key_pool : public thread_action {
 public:
  // Blobs to decipher with `key`, and what to do with the texts, in the blobs' order (an empty text for
  // a blob whose length is 0). `done` runs on the maker thread, or on the caller's when there is no maker.
  struct open_job {
    std::shared_ptr<const rsa_key> key;
    std::vector<rsa_blob> blobs;
    std::function<void(std::vector<std::string>&& texts)> done;
  };

  // A key and its public key sealed with the sealer's private key (empty without a sealer).
  struct made_key {
    std::unique_ptr<rsa_key> key;
    rsa_blob sealed;
  };

  // Keys of `bits` bits; the maker keeps up to `ready_target` of them ready. `makers` threads share the
  // work (keys and jobs) when a taker needs more than one keeps up with.
  // With `first_ready` below `ready_target`, the pool starts at that target with one maker and grows as
  // said above.
  rsa_key_pool(int bits, size_t ready_target, const rsa_key* sealer = nullptr, int makers = 1,
               size_t first_ready = SIZE_MAX);
  ~rsa_key_pool() override;

  // A new key, taken from the ready ones or made here; null when generation failed.
  std::unique_ptr<rsa_key> take();
  // The same with its sealed public key; `key` is null when generation failed.
  made_key take_sealed();
  // A ready key without making one: false (`out` untouched) when none is ready.
  bool take_ready(made_key& out);
  // For a taker that found none ready and must not make one itself: the makers hand it the next key they
  // make, before they refill the pool, to `done` on their thread (a null key when generation failed).
  // Without makers (no ready target, or stopped) the key is made at once on the caller's thread. A request
  // still waiting when the pool stops is dropped unanswered.
  void make_later(std::function<void(made_key&&)> done);
  size_t ready() const;
  // The number of keys the makers keep ready now (grows on demand up to the full target).
  size_t target() const;
  // Queues the job for the maker (run at once on this thread when the pool makes no keys ahead). A job
  // still queued when the pool stops is dropped unrun.
  void open_later(open_job&& job);

  // The maker's pass: makes keys until `ready_target` are ready, then waits for a take().
  int32_t work(int32_t index) override;

  // Milliseconds the maker waits before trying again after a failed generation.
  static constexpr int32_t retry_after_failure_ms = 1000;
  // The maker is woken by take(); this only bounds its wait.
  static constexpr int32_t idle_wait_ms = 60000;

 private:
  // A new key (sealed when there is a sealer); a null key when generation failed.
  made_key make() const;
  static void run(open_job& job);
  // Under mutex_: starts the makers at the first use (one of them while the pool is below its full
  // target), and notes a take that found none ready once they ran: the pool grows.
  void start_makers();
  void found_none_ready();
  void wake_makers();

  const int bits_;
  const size_t ready_target_;
  const rsa_key* const sealer_;
  const int makers_;
  mutable ranked_mutex mutex_{lock_rank::rsa_key_pool};
  size_t target_;    // keys kept ready now: grows up to ready_target_
  int started_ = 0;  // makers running
  bool first_use_seen_ = false;
  std::vector<made_key> ready_;
  std::deque<open_job> jobs_;
  std::deque<std::function<void(made_key&&)>> key_requests_;
};

}  // namespace pls
