#pragma once
#include <string>

namespace pls {

// Enciphered configuration values: the plain text, two 0 bytes and padding to a multiple of 16 bytes,
// AES-128 in ECB mode under a key built at run time from engine/secret_key_material.h, stored as
// upper-case hexadecimal. Stateless; safe from any thread.

// True for the empty text (out empty) and whenever the stored form is made. False for a text that
// holds a 0 byte (it could not be read back whole).
bool secret_encrypt(const std::string& plain, std::string& out_hex);

// True for the empty text (out empty) and whenever the deciphered text is not empty. False, with
// `out_plain` unchanged, for a text whose length is not a multiple of 16 or is above 8095 characters,
// or whose byte count is not a whole number of cipher blocks.
bool secret_decrypt(const std::string& hex, std::string& out_plain);

}  // namespace pls
