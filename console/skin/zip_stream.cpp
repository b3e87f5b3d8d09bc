/*
 * Moves archive bytes through one interface over three backings: a C FILE, a caller's string, or a
 * read-only view. Methods look for an open file first and fall back to memory. A file keeps its
 * own position, while memory uses position_, which reads and writes share. A stream made from a
 * path has no backing until OpenRead or OpenWrite succeeds; before that Seek and Skip fail and
 * Read and Write return 0.
 */
#include "console/skin/zip_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/gui/base/text_codec.h"

namespace pls {

namespace {
constexpr mode_t extracted_file_mode = 0600;
}  // namespace

CZipStream CZipStream::from_file(std::FILE* file) {
  CZipStream s;
  s.file_ = file;
  return s;
}

CZipStream CZipStream::from_path(const std::wstring& path) {
  CZipStream s;
  s.path_ = path;
  return s;
}

// has_source judges by the data pointer, not the length, so a view whose pointer is null is
// swapped for an empty one with a real pointer.
CZipStream CZipStream::from_source(std::string_view source) {
  CZipStream s;
  // An empty view still marks a (empty) source.
  s.source_ = source.data() ? source : std::string_view("", 0);
  return s;
}

CZipStream CZipStream::from_sink(std::string& sink) {
  CZipStream s;
  s.sink_ = &sink;
  return s;
}

// The old stream gives up its FILE, so just one destructor closes it. The memory pointers are
// plainly copied because neither stream owns that memory.
CZipStream::CZipStream(CZipStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      sink_(other.sink_),
      source_(other.source_),
      position_(other.position_) {}

CZipStream::~CZipStream() {
  if (file_) std::fclose(file_);
}

bool CZipStream::OpenRead() {
  if (file_) return std::fseek(file_, 0, SEEK_SET) == 0;
  if (has_source()) {
    position_ = 0;
    return true;
  }
  if (path_.empty()) return false;
  file_ = std::fopen(utf8_from_wide_until_nul(path_).c_str(), "rb");
  return file_ != nullptr;
}

bool CZipStream::OpenWrite() {
  if (file_) return true;
  if (sink_) {
    position_ = 0;
    return true;
  }
  if (path_.empty()) return false;
  // What the console extracts lands in the user's own data folder: only this account reads it, whatever
  // the umask (fopen would leave the mode to it).
  int fd =
      ::open(utf8_from_wide_until_nul(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, extracted_file_mode);
  if (fd < 0) return false;
  // The mode given to open applies only to a file it creates; fchmod also tightens one that
  // already existed. Once fdopen succeeds the FILE owns fd, so fd is closed by hand only on
  // failure.
  if (::fchmod(fd, extracted_file_mode) != 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
    ::close(fd);
    return false;
  }
  return true;
}

int CZipStream::Seek(uint64_t offset) {
  if (file_) {
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
  }
  if (has_source()) {
    position_ = offset;
    return 0;
  }
  return -1;
}

int CZipStream::Skip(uint64_t count) {
  if (file_) {
    if (count > static_cast<uint64_t>(INT64_MAX)) return -1;
    return fseeko(file_, static_cast<off_t>(count), SEEK_CUR);
  }
  if (!has_source()) return 1;
  const uint64_t size = source().size();
  // Testing the position first keeps size - position_ from wrapping. With 10 bytes and position 4,
  // a count of 6 moves to 10 and a count of 7 returns 1.
  if (position_ > size || count > size - position_) return 1;
  position_ += count;
  return 0;
}

size_t CZipStream::Read(void* buffer, size_t count) {
  if (file_) return std::fread(buffer, 1, count, file_);
  if (!has_source()) return 0;
  const std::string_view bytes = source();
  if (position_ >= bytes.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - position_));
  std::memcpy(buffer, bytes.data() + position_, n);
  position_ += n;
  return n;
}

size_t CZipStream::Write(const void* bytes, size_t count) {
  if (file_) return std::fwrite(bytes, 1, count, file_);
  if (!sink_ || count == 0) return 0;
  const uint64_t end = position_ + count;
  if (end > sink_->max_size()) return 0;
  // Grows only when the write passes the end: 10 bytes, position 8 and count 5 give end 13. A
  // write inside the buffer keeps the tail after it.
  if (sink_->size() < end) sink_->resize(static_cast<size_t>(end));
  std::memcpy(sink_->data() + position_, bytes, count);
  position_ = end;
  return count;
}

uint64_t CZipStream::GetSize() {
  if (file_) {
    if (fseeko(file_, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file_);
    std::fseek(file_, 0, SEEK_SET);
    // A failed ftello returns -1 and is reported as 0, like an empty file.
    return end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  return has_source() ? source().size() : 0;
}

void CZipStream::Close() {
  // A stream from from_file has an empty path, which is how its FILE is left for the destructor.
  if (file_ && !path_.empty()) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void CZipStream::SetSinkSize(size_t size) {
  if (sink_) sink_->resize(size);
}

}  // namespace pls
