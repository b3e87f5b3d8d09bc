#pragma once
#include <cstdint>

namespace pls {

// The material from which the key of enciphered configuration values is built (see secret_value.cpp):
// byte i of the key is (next value of a std::mt19937 seeded with secret_key_seed) % 255, XOR
// secret_key_table[i]. Every program that reads or writes the same configuration files (server,
// console, installer plug-in) must build with these same values: changing them makes every stored
// secret unreadable. They keep a value out of plain sight in the file; they are not a secret key.
inline constexpr uint32_t secret_key_seed = 0x8dcaaefeu;
inline constexpr uint8_t secret_key_table[16] = {0xe8, 0xec, 0x98, 0x33, 0x11, 0xea, 0xa0, 0xa8,
                                                 0xc5, 0xad, 0x9e, 0xea, 0xfa, 0x82, 0xa5, 0x72};

}  // namespace pls
