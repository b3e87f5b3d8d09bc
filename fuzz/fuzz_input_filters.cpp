// The edits' input filters get whatever the user types or pastes. Whatever the wide text, each filter
// keeps only characters it allows, never lengthens the text, and says "unchanged" exactly when it is.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/shell/input_filters.h"

namespace pls {

namespace {

bool ascii_alnum(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

template <typename Allowed>
void check(bool (*filter)(wchar_t*), const std::wstring& input, Allowed allowed) {
  std::wstring buffer = input + L'\0' + L"#end";
  const bool unchanged = filter(buffer.data());
  if (buffer.compare(input.size() + 1, std::wstring::npos, L"#end") != 0) std::abort();
  const std::wstring out(buffer.c_str());
  if (out.size() > input.size()) std::abort();
  if (unchanged != (out == input)) std::abort();
  for (size_t i = 0; i < out.size(); ++i)
    if (!allowed(out, i)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Any wide characters, a nul ending the text as it ends an edit's buffer.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
  text.resize(std::wcslen(text.c_str()));

  check(FilterNickChars, text, [](const std::wstring& s, size_t i) { return ascii_alnum(s[i]) || s[i] == L'_'; });
  check(FilterPrintableAscii, text, [](const std::wstring& s, size_t i) { return s[i] >= 32 && s[i] <= 126; });
  check(FilterHostChars, text, [](const std::wstring& s, size_t i) {
    wchar_t c = s[i];
    return ascii_alnum(c) || c == L'-' || c == L'.' || c == L':' || c == L'_';
  });
  check(FilterEmailChars, text, [](const std::wstring& s, size_t i) {
    wchar_t c = s[i];
    size_t at = s.find(L'@');
    if (c == L'@') return i == at;  // one at sign at most
    if (c == L'.' && at != std::wstring::npos && i > at + 1 && s[i - 1] == L'.') return false;
    return ascii_alnum(c) || c == L'_' || c == L'-' || c == L'.';
  });
  // A filtered text passes its filter unchanged.
  std::wstring again = text;
  FilterEmailChars(again.data());
  again.resize(std::wcslen(again.c_str()));
  if (!FilterEmailChars(again.data())) std::abort();
  return 0;
}

}  // namespace pls
