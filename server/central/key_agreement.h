#pragma once
#include <cstdint>
#include <string>

namespace pls {

// The Diffie-Hellman step of the Central Server login. The server offers [u32 BE][str16 p][str16 g]
// [str16 its public value], each number in MPI form; we answer with our own public value and both
// sides take the AES-256 key from the shared secret. Stateless; any thread.

// Smallest prime we accept: a shorter one gives no protection to the login that follows.
constexpr int min_offer_prime_bits = 1024;
// Largest prime we accept (the library's own Diffie-Hellman limit): the offer's length is the peer's
// choice, and testing and using a prime of tens of thousands of bits would hold the room's thread for
// minutes to hours.
constexpr int max_offer_prime_bits = 10000;

enum class key_agreement_result {
  agreed,
  offer_malformed,  // an MPI that does not parse
  offer_refused,    // prime too short, too long or not prime, generator or public value out of range
  failed,           // the computation itself failed
};

// On agreed: `key` holds the first 32 bytes of the secret buffer and `own_public_mpi` our value in
// MPI form. The secret itself never leaves this function.
key_agreement_result agree_key(const std::string& offer_payload, uint8_t key[32], std::string& own_public_mpi);

// The rule for a secret shorter than the prime: byte k = byte (size - k) + 1 for k from `secret_length`
// to size - 1, in that order. Exposed for tests.
void fill_short_secret(uint8_t* buffer, size_t size, size_t secret_length);

}  // namespace pls
