#pragma once
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when the object dies.
// For tests only.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  // The folder, ending with "/".
  const std::string& path() const { return path_; }
  // path() + name.
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Whole-file helpers for tests: the bytes of a file ("" when missing), and a plain overwrite.
std::string file_bytes(const std::string& path);
void put_file_bytes(const std::string& path, const std::string& bytes);
