#pragma once
#include <cstdint>

namespace pls {

// The process-wide Mersenne twister (MT19937) that draws random delays (the Central Server reconnect back-off).
// Holds the generator's default seed until process_random_seed is called. Thread-safe.
void process_random_seed(uint32_t seed);
uint32_t process_random_next();

}  // namespace pls
