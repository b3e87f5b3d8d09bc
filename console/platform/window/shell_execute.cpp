// ShellExecuteW: hands a URL, file or folder to the desktop's handler. The target reaches xdg-open as
// exactly one argument of a directly executed program, never through a shell, so quotes, spaces and
// "$(...)" in it stay text; the handler runs detached, in its own session, and is never waited for.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/platform/base/text_codec.h"
#include "console/platform/window/win_shell.h"

namespace {

constexpr const char* opener = "xdg-open";
constexpr INT_PTR done = 42;  // any value above 32 means success

HINSTANCE result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

bool is_open(LPCWSTR operation) {
  return !operation || !*operation || std::wstring(operation) == L"open" || std::wstring(operation) == L"explore";
}

// Starts `argv` in a grandchild that no one waits for; the exec's failure comes back through a pipe
// that closes on a successful exec.
int spawn_detached(const char* const* argv, const char* directory) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    return e;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int e = 0;
    if (directory && chdir(directory) != 0) e = errno;
    if (!e) {
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        if (devnull != STDIN_FILENO) close(devnull);
      }
      execvp(argv[0], const_cast<char* const*>(argv));
      e = errno;
    }
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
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
  int e = spawn_detached(argv, dir.empty() ? nullptr : dir.c_str());
  if (e == 0) return result(done);
  SetLastError(static_cast<DWORD>(e));
  return result(e == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
}
