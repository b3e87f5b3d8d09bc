/*
 * Decides which addresses and files may be opened and hands the accepted ones to a program.
 * OpenUrlChecked runs CheckUrl and then splits by kind: mail goes through ShellExecuteW, web
 * through GetDefaultBrowserCommand and spawn_with_argument. ShellOpenChecked has the ShellExecuteW
 * route alone. A refused target returns before any program is looked up or started.
 */
#include "console/engine/url_opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_shell.h"
#include "platform/spawn_detached.h"

namespace pls {

namespace {

bool starts_with_ignoring_case(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    if (c != prefix[i]) return false;
  }
  return true;
}

// Text that stays one harmless argument: no control characters (C0, DEL, C1), nothing outside Unicode.
bool plain_text(const std::wstring& text) {
  for (wchar_t c : text) {
    // Made unsigned so that a negative wchar_t turns into a huge value and fails the Unicode limit
    // below.
    auto u = static_cast<uint32_t>(c);
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) return false;
    if (u > 0x10ffff || (u >= 0xd800 && u <= 0xdfff)) return false;
  }
  return true;
}

bool runnable(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes path.size() so that a trailing colon still yields its empty last entry,
  // which stands for the current folder: "/bin:" tries /bin and then ".".
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = end > start ? path.substr(start, end - start) : std::string(".");
    candidate += "/";
    candidate += program;
    struct stat st {};
    // Folders usually carry the execute bit as well, so the regular-file test keeps a folder of
    // that name from matching.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<checked_url> CheckUrl(const std::wstring& address) {
  if (!plain_text(address) || address.empty() || address[0] == L'-') return std::nullopt;
  if (starts_with_ignoring_case(address, L"mailto:")) {
    // The limit counts characters with "mailto:" included, leaving 1292 for the rest; a longer
    // address is cut, not refused. NUL was already refused as a control character, so the
    // conversion stops at no earlier point.
    return checked_url{url_kind::mail, utf8_from_wide_until_nul(address.substr(0, mail_address_max))};
  }
  if (starts_with_ignoring_case(address, L"http://") || starts_with_ignoring_case(address, L"https://"))
    return checked_url{url_kind::web, utf8_from_wide_until_nul(address)};
  return std::nullopt;
}

std::optional<std::string> CheckShellTarget(const std::wstring& target) {
  // A program could read a leading dash as the start of an option instead of a target.
  if (target.empty() || target[0] == L'-' || !plain_text(target)) return std::nullopt;
  return utf8_from_wide_until_nul(target);
}

bool GetDefaultBrowserCommand(std::vector<std::string>& command) {
  command.clear();
  const char* browsers = std::getenv("BROWSER");
  if (browsers && *browsers) {
    std::string list = browsers;
    // Later names in the list are not tried: with "a:b" and no runnable a, the search goes on to
    // xdg-open.
    std::string first = list.substr(0, list.find(':'));
    // Only a program name: arguments in the variable would be a command line to splice into.
    if (first.find_first_of(" \t%") == std::string::npos && runnable(first)) {
      command.push_back(first);
      return true;
    }
  }
  if (runnable("xdg-open")) {
    command.push_back("xdg-open");
    return true;
  }
  return false;
}

bool spawn_with_argument(const std::string& program, const std::string& argument) {
  const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
  return spawn_detached(argv) == 0;
}

bool OpenUrlChecked(const std::wstring& address, void* owner_window) {
  std::optional<checked_url> url = CheckUrl(address);
  if (!url) return false;
  if (url->kind == url_kind::mail) {
    // ShellExecuteW takes wide text, so the checked and shortened address is converted back
    // instead of passing on the original.
    std::wstring target = wide_from_utf8_or_cp1252(url->argument);
    HINSTANCE r =
        ShellExecuteW(static_cast<HWND>(owner_window), L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success as a value above 32; lower ones are error codes, not handles.
    return reinterpret_cast<INT_PTR>(r) > 32;
  }
  std::vector<std::string> browser;
  if (!GetDefaultBrowserCommand(browser)) return false;
  return spawn_with_argument(browser[0], url->argument);
}

bool ShellOpenChecked(const std::wstring& target, void* owner_window) {
  std::optional<std::string> checked = CheckShellTarget(target);
  if (!checked) return false;
  HINSTANCE r =
      ShellExecuteW(static_cast<HWND>(owner_window), L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

}  // namespace pls
