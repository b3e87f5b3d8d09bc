#pragma once
#include <cstdint>

namespace pls {

// The key of the saved-session store "session.dat": 21 bytes built from 42 hexadecimal digits of a
// text, starting at its 17th character. A file written under one key cannot be read under another.
// It keeps the file's contents out of plain sight; it is no secret. Stateless; any thread.
inline constexpr uint32_t store_key_size = 21;

// The program's own key text, the default of every store.
inline constexpr const char* default_store_key_text =
    "795B72930CD97B203EAB9D3E58E91F79B1D8A5ADDD523EBD9CDBC970FD598E0BD2";

// The value of two hexadecimal digits ("0"-"9", "A"-"F"); the first other character ends the reading
// early and keeps the value so far ("4z" gives 4, "z4" gives 0).
uint8_t hex_pair_value(const char* two);

// Fills `out` from `text`, which must hold at least 16 + 42 characters.
void store_key_builder(const char* text, uint8_t out[store_key_size]);

}  // namespace pls
