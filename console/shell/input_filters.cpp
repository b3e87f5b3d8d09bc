#include "console/shell/input_filters.h"

#include "console/gui/window/win_window.h"

namespace pls {

namespace {

bool ascii_alnum(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Keeps the characters `allowed` accepts, moving them to the front; true when none was removed.
template <typename Allowed>
bool keep_only(wchar_t* text, Allowed allowed) {
  if (!text) return true;
  wchar_t* out = text;
  const wchar_t* in = text;
  for (; *in; ++in)
    if (allowed(*in)) *out++ = *in;
  *out = 0;
  return out == in;
}

bool email_char(wchar_t c) { return ascii_alnum(c) || c == L'_' || c == L'-' || c == L'.'; }

}  // namespace

bool FilterNickChars(wchar_t* text) {
  return keep_only(text, [](wchar_t c) { return ascii_alnum(c) || c == L'_'; });
}

bool FilterPrintableAscii(wchar_t* text) {
  return keep_only(text, [](wchar_t c) { return c >= 32 && c <= 126; });
}

bool FilterHostChars(wchar_t* text) {
  return keep_only(text, [](wchar_t c) { return ascii_alnum(c) || c == L'-' || c == L'.' || c == L':' || c == L'_'; });
}

// The whole text is filtered in place in one pass: the output never overtakes the input, so no copy and
// no length limit is needed.
bool FilterEmailChars(wchar_t* text) {
  if (!text || !*text) return true;
  wchar_t* out = text;
  const wchar_t* in = text;
  for (; *in && *in != L'@'; ++in)
    if (email_char(*in)) *out++ = *in;
  if (*in == L'@') {
    *out++ = *in++;
    bool last_kept_dot = false;
    for (; *in; ++in) {
      if (!email_char(*in)) continue;
      if (*in == L'.' && last_kept_dot) continue;
      last_kept_dot = *in == L'.';
      *out++ = *in;
    }
  }
  *out = 0;
  return out == in;
}

bool IsWinXPOrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return false;
  return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion != 0);
}

}  // namespace pls
