#pragma once
// Text conversions between the layer's wide strings (one wchar_t per code point), UTF-8, UTF-16 and the
// Western code page 1252 the original text files use. Stateless; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "console/gui/base/win_types.h"

namespace pls {

// Malformed input becomes U+FFFD per bad byte. Encoding joins surrogate pairs left in the text by UTF-16
// sources; a lone surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);
// Nothing when the bytes are not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<std::wstring> wide_from_utf8_strict(std::string_view utf8);

// Code page 1252; characters it cannot hold become `default_char`.
std::wstring wide_from_cp1252(std::string_view bytes);
std::string cp1252_from_wide(std::wstring_view wide, char default_char = '?');

// Upper case for ASCII letters only: names compare the same whatever the host's locale.
std::wstring ascii_upper(std::wstring_view text);

// UTF-16 little-endian bytes (an odd last byte is dropped, lone surrogates become U+FFFD) and back.
std::wstring wide_from_utf16le(std::string_view bytes);
std::string utf16le_from_wide(std::wstring_view wide);

}  // namespace pls

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_WINDOWS_1252 = 1252;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// The usual conversion calls; the ANSI code page is 1252. A length of -1 means NUL-terminated (the NUL is
// converted and counted); a zero output size asks for the length needed.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, LPWSTR dst, int dst_len);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR src, int src_len, LPSTR dst, int dst_len,
                        LPCSTR default_char, BOOL* used_default);
