#pragma once
// Zip archives written in memory for tests: stored or deflated entries, a stub in front, a comment, and
// the offsets of the fields that tests change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/skin/zip_reader.h"

namespace pls {

void put16(std::string& s, size_t at, uint16_t v);
void put32(std::string& s, size_t at, uint32_t v);
void append16(std::string& s, uint16_t v);
void append32(std::string& s, uint32_t v);

std::string raw_deflate(const std::string& data);

struct test_entry {
  std::string name;
  std::string data;
  uint16_t method = zip_method_deflate;
  std::string local_extra = "";
};

// An archive written here, with the offsets of the fields that tests change.
struct test_archive {
  std::string bytes;
  std::vector<size_t> central_at;  // each entry's central header
  size_t end_at = 0;               // the end record
};

inline constexpr size_t central_compressed_at = 20;
inline constexpr size_t central_uncompressed_at = 24;
inline constexpr size_t central_method_at = 10;
inline constexpr size_t central_local_offset_at = 42;
inline constexpr size_t end_directory_size_at = 12;

test_archive build_zip(const std::vector<test_entry>& entries, const std::string& stub = "",
                       const std::string& comment = "");

}  // namespace pls
