#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pls {

// A folder under the system's temporary folder that lasts for one benchmark's run; removed with
// everything in it when the object goes. path() is "" when it could not be made.
class bench_folder {
 public:
  bench_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pls_bench_XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern + "/";
  }
  ~bench_folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  bench_folder(const bench_folder&) = delete;
  bench_folder& operator=(const bench_folder&) = delete;
  // Ends in "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pls
