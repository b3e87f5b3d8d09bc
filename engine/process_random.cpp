#include "engine/process_random.h"

#include <mutex>
#include <random>

namespace pls {

namespace {

std::mutex random_mutex;
std::mt19937 generator;  // default seed 5489 until seeded

}  // namespace

void process_random_seed(uint32_t seed) {
  std::lock_guard<std::mutex> lock(random_mutex);
  generator.seed(seed);
}

uint32_t process_random_next() {
  std::lock_guard<std::mutex> lock(random_mutex);
  return generator();
}

}  // namespace pls
