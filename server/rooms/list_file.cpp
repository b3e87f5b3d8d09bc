/*
 * Cuts list text into bounded, trimmed lines, loads whole files with a reason on failure, saves
 * them through an atomic write, and splits a line into words.
 */
#include "server/rooms/list_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/utils.h"
#include "platform/atomic_file.h"

namespace pls {

void for_each_list_line(const std::string& text, const std::function<void(const std::string&)>& line) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    // The line feed counts towards the limit and stays in its piece until trim_line. A line of
    // 2500 characters gives pieces of 1022, 1022 and 456.
    while (end < text.size() && end - pos < list_line_max) {
      if (text[end++] == '\n') break;
    }
    line(trim_line(text.substr(pos, end - pos)));
    pos = end;
  }
}

bool read_list_file(const std::string& path, std::string& text, std::string* problem) {
  text.clear();
  if (problem) problem->clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (problem && errno != ENOENT) *problem = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool ok = !std::ferror(f);
  // Saved at once, because fclose may change errno.
  int error = errno;
  std::fclose(f);
  if (!ok) {
    text.clear();
    if (problem) *problem = error == EISDIR ? std::string("it is a folder") : std::string(std::strerror(error));
  }
  return ok;
}

bool replace_file(const std::string& path, const std::string& text) { return write_file_atomic(path, text); }

void split_words(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t start = 0;
  // Going one past the end pushes the last word; an empty line gives one empty word.
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || std::isspace(static_cast<unsigned char>(line[i]))) {
      words.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace pls
