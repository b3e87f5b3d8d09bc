// ShellExecuteW: hands a URL, file or folder to the desktop's handler. The target reaches xdg-open as
// exactly one argument of a directly executed program, never through a shell, so quotes, spaces and
// "$(...)" in it stay text; the handler runs detached, in its own session, and is never waited for.

#include <cerrno>
#include <cstring>
#include <string>

#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_shell.h"
#include "platform/spawn_detached.h"

namespace {

constexpr const char* opener = "xdg-open";
constexpr INT_PTR done = 42;  // any value above 32 means success

HINSTANCE result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

bool is_open(LPCWSTR operation) {
  return !operation || !*operation || std::wstring(operation) == L"open" || std::wstring(operation) == L"explore";
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int) {
  if (!file || !*file) return result(SE_ERR_FNF);
  // The handler takes one target and nothing else.
  if (!is_open(operation) || (parameters && *parameters)) return result(SE_ERR_NOASSOC);
  std::string target = pls::utf8_from_wide(file);
  if (target.find('\0') != std::string::npos) return result(SE_ERR_FNF);
  // A URL starts with its scheme's letter, so a leading '-' is a relative path; as "./-..." it cannot
  // pass for an option of the handler.
  if (target[0] == '-') target = "./" + target;
  std::string dir = directory && *directory ? pls::utf8_from_wide(directory) : std::string();
  const char* argv[] = {opener, target.c_str(), nullptr};
  pls::spawn_options options;
  options.directory = dir.empty() ? nullptr : dir.c_str();
  int e = pls::spawn_detached(argv, options);
  if (e == 0) return result(done);
  SetLastError(static_cast<DWORD>(e));
  return result(e == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
}
