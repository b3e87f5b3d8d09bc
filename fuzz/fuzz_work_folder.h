#pragma once
// A private folder for fuzz targets that must go through real files, on tmpfs when there is one (saves
// flush to disk); made once per process, path ending in '/'.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pls {

inline std::string make_fuzz_work_folder(const std::string& prefix) {
  const char* tmp = getenv("TMPDIR");
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp ? tmp : "/tmp");
  std::string tmpl = base + "/" + prefix + "_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  return tmpl + "/";
}

}  // namespace pls
