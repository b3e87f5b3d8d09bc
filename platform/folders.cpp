/*
 * Works out where data lives from environment variables, the password database and fixed defaults,
 * and where the program lives from /proc/self/exe. For the data folders a base is chosen first and
 * created by existing_base, then app_data_folder adds the product folder below it. An empty string
 * stands for failure and is passed on from step to step, so no later step builds a path on a
 * missing base.
 */
#include "platform/folders.h"

#include "platform/atomic_file.h"

#include <pwd.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <vector>

namespace pls {

std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string with_slash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

namespace {

std::string home_folder() {
  std::string home = env_value("HOME");
  if (!home.empty()) return home;
  // A service started without HOME still has a password entry.
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when no entry matches and then leaves `found` null, so both are
  // tested. The strings of `pw` lie in `buf`; returning a std::string copies the path before the
  // buffer goes.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// Like the shell's "create when missing" lookup: the base itself is made when absent.
std::string existing_base(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  std::string folder = with_slash(path);
  return make_folders(folder, mode) ? folder : std::string();
}

// The per-user base is made as the base directory rules ask: for its account alone.
constexpr unsigned user_folder_mode = 0700;
// Every account's server reads the machine-wide identity.
constexpr unsigned common_folder_mode = 0755;

}  // namespace

std::string local_app_data_base() {
  std::string over = env_value("PLS_LOCAL_APPDATA");
  if (!over.empty()) return existing_base(over, user_folder_mode);
  std::string xdg = env_value("XDG_DATA_HOME");
  // The base directory rules ignore a relative value.
  if (!xdg.empty() && xdg.front() == '/') return existing_base(xdg, user_folder_mode);
  std::string home = home_folder();
  // Without this test the path would be ".local/share", relative to the working directory.
  if (home.empty()) return {};
  return existing_base(with_slash(home) + ".local/share", user_folder_mode);
}

std::string common_app_data_base() {
  std::string over = env_value("PLS_COMMON_APPDATA");
  if (!over.empty()) return existing_base(over, common_folder_mode);
  return existing_base("/var/lib", common_folder_mode);
}

std::string app_data_folder(const std::string& base, const std::string& name, unsigned mode) {
  // with_slash leaves an empty base empty, so going on would make the folder in the working
  // directory.
  if (base.empty() || name.empty()) return {};
  std::string folder = with_slash(base) + name + "/";
  return make_folders(folder, mode) ? folder : std::string();
}

std::string user_data_folder() { return app_data_folder(local_app_data_base(), product_folder_name, user_folder_mode); }

std::string common_data_folder() {
  return app_data_folder(common_app_data_base(), product_folder_name, common_folder_mode);
}

std::string program_path() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink adds no terminator and cuts a long path without saying so. A result that fills all
  // PATH_MAX bytes offered may be cut, so it counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size() - 1) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string program_folder() {
  std::string path = program_path();
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string account_home_folder() {
  passwd entry{};
  passwd* account = nullptr;
  std::vector<char> buffer(16384);
  // Asks for the effective uid, where home_folder asks for the real one and prefers $HOME; in a
  // set-user-ID process the two can differ.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &account) != 0 || !account) return {};
  std::string home = account->pw_dir ? account->pw_dir : "";
  if (home.empty() || home[0] != '/') return {};
  return home.back() == '/' ? home : home + "/";
}

}  // namespace pls
