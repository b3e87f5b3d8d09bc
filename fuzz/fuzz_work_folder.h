#pragma once
// A private folder for fuzz targets that must go through real files, on tmpfs when there is one (saves
// flush to disk); made once per process, path ending in '/'. It is removed when the process exits
// normally: the handler is registered while the caller's static object is being built, so it runs after
// that object's destructor.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace pls {

inline std::vector<std::string>& fuzz_work_folders() {
  static auto* folders = new std::vector<std::string>;  // never destroyed: the exit handler reads it
  return *folders;
}

inline std::string make_fuzz_work_folder(const std::string& prefix) {
  const char* tmp = getenv("TMPDIR");
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp ? tmp : "/tmp");
  std::string tmpl = base + "/" + prefix + "_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  fuzz_work_folders().push_back(tmpl);
  std::atexit([] {
    std::error_code ignored;
    for (const std::string& folder : fuzz_work_folders()) std::filesystem::remove_all(folder, ignored);
    fuzz_work_folders().clear();
  });
  return tmpl + "/";
}

// A work folder as above with `subfolders` made inside it.
inline std::string make_fuzz_work_folder(const std::string& prefix, std::initializer_list<const char*> subfolders) {
  const std::string folder = make_fuzz_work_folder(prefix);
  for (const char* sub : subfolders) std::filesystem::create_directories(folder + sub);
  return folder;
}

// Writes `bytes` as the whole file at `path`.
inline void save_fuzz_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace pls
