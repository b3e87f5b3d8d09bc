/*
 * Keeps one MT19937 generator behind a mutex, so that seeding and drawing never overlap and the
 * same seed repeats the same sequence.
 */
#include "engine/process_random.h"
#include "platform/ranked_mutex.h"

#include <mutex>
#include <random>

namespace pls {

namespace {

ranked_mutex random_mutex{lock_rank::process_random};
std::mt19937 generator;  // default seed 5489 until seeded

}  // namespace

void process_random_seed(uint32_t seed) {
  std::lock_guard<ranked_mutex> lock(random_mutex);
  generator.seed(seed);
}

uint32_t process_random_next() {
  std::lock_guard<ranked_mutex> lock(random_mutex);
  return generator();
}

}  // namespace pls
