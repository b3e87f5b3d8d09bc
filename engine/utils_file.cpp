#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "engine/utils.h"

namespace pls {

int64_t read_file(const std::string& path, std::string& out, const char* mode) {
  out.clear();
  FILE* f = fopen(path.c_str(), mode);
  if (f == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return -1;
  }
  // The size is only a hint: the file is read to its end, however long it really is.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  // A read that failed part way must not pass for the whole file: a caller would rewrite it cut short.
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    out.clear();
    return -1;
  }
  if (mode != nullptr && strchr(mode, 'b') == nullptr) {
    // Text mode reads a CR LF line end as LF, whichever system wrote the file.
    size_t w = 0;
    for (size_t r = 0; r < out.size(); ++r) {
      if (out[r] == '\r' && r + 1 < out.size() && out[r + 1] == '\n') continue;
      out[w++] = out[r];
    }
    out.resize(w);
  }
  return static_cast<int64_t>(out.size());
}

std::string file_extension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t from = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find('.', from);
  if (dot == std::string::npos) return std::string();
  return path.substr(dot + 1);
}

namespace {

// Up to and including the last separator; one at position 0 does not count. Empty without one.
bool folder_of(const std::string& path, std::string& folder) {
  size_t at = path.find_last_of("/\\");
  if (at == std::string::npos || at == 0) return false;
  folder = path.substr(0, at + 1);
  return true;
}

std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

void resolve_file_path(const char* override_path, const std::string& default_location, const std::string& default_name,
                       std::string& folder, std::string& path) {
  std::string f;
  if (override_path == nullptr || !folder_of(override_path, f)) {
    if (!folder_of(default_location, f)) f.clear();
  }
  folder = slashes(f);
  path = override_path != nullptr ? slashes(override_path) : folder + default_name;
}

std::string ip_to_text(uint32_t address_network_order) {
  in_addr a{};
  a.s_addr = address_network_order;
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return std::string();
  return text;
}

bool os_version_text(std::string& out) {
  utsname u{};
  if (uname(&u) != 0) return false;
  out = string_format("%s %s %s (Build %s)", u.sysname, u.release, u.machine, u.version);
  return true;
}

}  // namespace pls
