#pragma once
// Text conversions between the layer's wide strings (one wchar_t per code point), UTF-8, UTF-16 and the
// Western code page 1252 the original text files use. Stateless; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "console/gui/base/win_types.h"

namespace pls {

// Three readings of UTF-8 that differ only on bad bytes (overlong forms, encoded surrogates, values beyond
// U+10FFFF, cut sequences, stray continuation bytes):
// - wide_from_utf8: each bad byte becomes U+FFFD; every byte is read, NULs included.
std::wstring wide_from_utf8(std::string_view utf8);
// - wide_from_utf8_strict: nothing when any byte is bad.
std::optional<std::wstring> wide_from_utf8_strict(std::string_view utf8);
// - wide_from_utf8_or_cp1252: the text up to its first NUL, as UTF-8 when all of it is well-formed, else
//   all of it in code page 1252, so a text an older program wrote in that code page (profiles, skins,
//   settings) is kept rather than lost.
std::wstring wide_from_utf8_or_cp1252(std::string_view bytes);

// Encoding joins surrogate pairs left in the text by UTF-16 sources; a lone surrogate or a value beyond
// U+10FFFF becomes U+FFFD, so it never fails. utf8_from_wide reads every unit, NULs included;
// utf8_from_wide_until_nul stops at the first NUL, for text that came from a C string or a buffer.
std::string utf8_from_wide(std::wstring_view wide);
std::string utf8_from_wide_until_nul(std::wstring_view wide);

// File names are bytes, not always UTF-8 (a name made under a Latin-1 locale). wide_from_file_name reads
// each well-formed sequence as its code point and each bad byte B as the lone surrogate U+DC00+B;
// file_name_from_wide turns those back into the bytes, so a listed name opens the file it names.
std::wstring wide_from_file_name(std::string_view bytes);
std::string file_name_from_wide(std::wstring_view wide);

// Code page 1252 (the ANSI code page of the texts the console's Windows users wrote): every byte decodes
// (its five unassigned bytes to the C1 controls of the same value); characters it cannot hold become
// `default_char`.
std::wstring wide_from_cp1252(std::string_view bytes);
std::string cp1252_from_wide(std::wstring_view wide, char default_char = '?');

// Upper case for ASCII letters only: names compare the same whatever the host's locale.
std::wstring ascii_upper(std::wstring_view text);

// UTF-16 little-endian bytes (an odd last byte is dropped, lone surrogates become U+FFFD) and back.
std::wstring wide_from_utf16le(std::string_view bytes);
std::string utf16le_from_wide(std::wstring_view wide);

}  // namespace pls
