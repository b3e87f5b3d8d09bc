#include "engine/rsa_key_pool.h"

#include <algorithm>
#include <optional>

#include "engine/logger.h"
#include "platform/ranked_mutex.h"

namespace pls {

rsa_key_pool::rsa_key_pool(int bits, size_t ready_target, const rsa_key* sealer, int makers, size_t first_ready)
    : bits_(bits),
      ready_target_(ready_target),
      sealer_(sealer),
      makers_(makers < 1 ? 1 : makers),
      target_(std::min(ready_target, std::max<size_t>(first_ready, 1))) {}

rsa_key_pool::~rsa_key_pool() { stop(); }

rsa_key_pool::made_key rsa_key_pool::make() const {
  made_key made;
  made.key = std::make_unique<rsa_key>();
  if (!made.key->generate(bits_)) {
    made.key.reset();
    return made;
  }
  if (sealer_) made.sealed = sealer_->private_encrypt(made.key->public_key());
  return made;
}

std::unique_ptr<rsa_key> rsa_key_pool::take() { return take_sealed().key; }

rsa_key_pool::made_key rsa_key_pool::take_sealed() {
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    if (ready_target_ > 0) start_makers();
    if (ready_.empty()) found_none_ready();
    if (!ready_.empty()) {
      // The makers stop only once the pool is full: the take that ends a full pool wakes them.
      bool was_full = ready_.size() >= target_;
      made_key made = std::move(ready_.back());
      ready_.pop_back();
      if (was_full) wake_makers();
      return made;
    }
  }
  return make();
}

bool rsa_key_pool::take_ready(made_key& out) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (ready_target_ > 0) start_makers();
  if (ready_.empty()) {
    found_none_ready();
    return false;
  }
  bool was_full = ready_.size() >= target_;
  out = std::move(ready_.back());
  ready_.pop_back();
  if (was_full) wake_makers();
  return true;
}

void rsa_key_pool::make_later(std::function<void(made_key&&)> done) {
  made_key made;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    if (ready_target_ > 0 && !is_stopping()) {
      start_makers();
      if (ready_.empty()) {
        // Not counted as a take that found none: its caller looked with take_ready first, which was.
        key_requests_.push_back(std::move(done));
        wake(static_cast<int32_t>(key_requests_.size() - 1) % started_);
        return;
      }
      // Made since the caller looked.
      bool was_full = ready_.size() >= target_;
      made = std::move(ready_.back());
      ready_.pop_back();
      if (was_full) wake_makers();
    }
  }
  if (!made.key) made = make();
  done(std::move(made));
}

void rsa_key_pool::run(open_job& job) {
  std::vector<std::string> texts;
  texts.reserve(job.blobs.size());
  for (const rsa_blob& blob : job.blobs) {
    texts.push_back(blob.length == 0 || !job.key ? std::string() : job.key->private_decrypt(blob));
  }
  if (job.done) job.done(std::move(texts));
}

void rsa_key_pool::open_later(open_job&& job) {
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    if (ready_target_ > 0 && !is_stopping()) {
      start_makers();
      jobs_.push_back(std::move(job));
      // One maker takes it: the first, or the second when the first is busy (it may be making a key).
      wake(static_cast<int32_t>(jobs_.size() - 1) % started_);
      return;
    }
  }
  run(job);
}

void rsa_key_pool::start_makers() {
  if (started_ > 0) return;
  // A pool that starts small starts one maker: the others come when it falls behind.
  const int first = target_ < ready_target_ ? 1 : makers_;
  for (; started_ < first; ++started_) start_thread("key maker", started_);
}

void rsa_key_pool::found_none_ready() {
  // The first use finds none by design; later, a take that finds none means the makers fell behind.
  if (ready_target_ == 0 || is_stopping()) return;
  if (!first_use_seen_) {
    first_use_seen_ = true;
    return;
  }
  if (target_ >= ready_target_ && started_ >= makers_) return;
  target_ = std::min(ready_target_, target_ * 2);
  for (; started_ < makers_; ++started_) start_thread("key maker", started_);
  wake_makers();
}

void rsa_key_pool::wake_makers() {
  for (int k = 0; k < started_; ++k) wake(k);
}

size_t rsa_key_pool::target() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return target_;
}

size_t rsa_key_pool::ready() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return ready_.size();
}

int32_t rsa_key_pool::work(int32_t) {
  while (!is_stopping()) {
    // A taker waits for a job's answer, then for a key it asked for; the other keys are made ahead.
    std::optional<open_job> job;
    {
      std::lock_guard<ranked_mutex> lock(mutex_);
      if (!jobs_.empty()) {
        job.emplace(std::move(jobs_.front()));
        jobs_.pop_front();
      } else if (key_requests_.empty() && ready_.size() >= target_) {
        return idle_wait_ms;
      }
    }
    if (job) {
      run(*job);
      continue;
    }
    made_key made = make();
    std::function<void(made_key &&)> request;
    {
      std::lock_guard<ranked_mutex> lock(mutex_);
      if (!key_requests_.empty()) {
        request = std::move(key_requests_.front());
        key_requests_.pop_front();
      } else if (made.key) {
        ready_.push_back(std::move(made));
        continue;
      }
    }
    const bool failed = !made.key;
    if (failed) LOG(LOG_ERRORS, "key maker: no %d-bit key could be made", bits_);
    // The request gets the failure too: its taker refuses instead of waiting.
    if (request) {
      request(std::move(made));
    } else if (failed) {
      return retry_after_failure_ms;
    }
  }
  return 0;
}

}  // namespace pls
