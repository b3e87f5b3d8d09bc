/*
 * Creates a uniquely named folder for a test and deletes it afterwards, and reads or writes whole
 * files byte for byte.
 */
#include "server/rooms/temp_folder_testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

temp_folder::temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pls_rooms_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

temp_folder::~temp_folder() {
  // Given an error code, remove_all stores a filesystem failure there instead of throwing, since
  // an exception leaving a destructor ends the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put_file_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

