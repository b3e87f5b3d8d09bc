#pragma once
// Conversions between the console's wide text (std::wstring, one code point per element) and the UTF-8
// that parameter bags, skin files and the registry hold. Free functions, safe on any thread.
#include <string>
#include <string_view>

namespace pls {

// UTF-8 form of the text up to its first NUL. Surrogate pairs left in the text from UTF-16 sources are
// joined; a lone surrogate or a value beyond U+10FFFF becomes U+FFFD, so the conversion never fails.
std::string WideToUtf8(const std::wstring& text);

// The bytes up to the first NUL decoded as strict UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF, no cut sequences); bytes that are not valid UTF-8 are read in the ANSI code page instead, so a
// text written by an older program is kept rather than lost.
std::wstring Utf8ToWide(const std::string& text);

// Strict UTF-8 decoding of all of `bytes`; false (and `out` unspecified) on an invalid sequence.
bool decode_utf8_strict(std::string_view bytes, std::wstring& out);

// The ANSI code page is Windows-1252: the code page that texts from the console's Windows users were
// written in. Its five unassigned bytes map to the C1 controls of the same value, so every byte decodes.
std::wstring ansi_to_wide(std::string_view bytes);
// Characters without a byte in the code page become `default_char`.
std::string wide_to_ansi(std::wstring_view text, char default_char = '?');

}  // namespace pls
