#pragma once
// A byte stream over a file or a memory buffer, the one way the zip reader reaches archive bytes and
// writes what it extracts. Memory buffers are not owned and must outlive the stream. Used on one thread.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pls {

class CZipStream {
 public:
  // A file that is already open: never closed by Close, closed when the stream goes.
  static CZipStream from_file(std::FILE* file);
  // A named file, opened by OpenRead / OpenWrite and closed by Close.
  static CZipStream from_path(const std::wstring& path);
  // Read-only memory.
  static CZipStream from_source(std::string_view source);
  // A growable buffer that writes go to; it also serves as the source.
  static CZipStream from_sink(std::string& sink);

  CZipStream(CZipStream&& other) noexcept;
  CZipStream& operator=(CZipStream&&) = delete;
  CZipStream(const CZipStream&) = delete;
  ~CZipStream();

  // Open file: rewinds it; memory: position 0; a path: opens it "rb" / "wb" (truncating). False when
  // there is nothing to open or the file does not open. OpenWrite leaves an open file's position alone.
  bool OpenRead();
  bool OpenWrite();
  // From the start. 0 on success, else non-zero (a memory position is not checked against the size).
  int Seek(uint64_t offset);
  // Relative. 0 on success; memory: 1, with the position kept, when the count passes the end.
  int Skip(uint64_t count);
  // The count of bytes read: up to `count`, fewer at the end.
  size_t Read(void* buffer, size_t count);
  // The count of bytes written: all of them, or fewer when the file or sink fails (0 without one).
  size_t Write(const void* bytes, size_t count);
  // The file's length (the file is rewound) or the source's; 0 without either.
  uint64_t GetSize();
  // Closes the file only when this stream opened it from its path.
  void Close();
  void SetSinkSize(size_t size);
  bool has_sink() const { return sink_ != nullptr; }

 private:
  CZipStream() = default;
  std::string_view source() const { return sink_ ? std::string_view(*sink_) : source_; }
  bool has_source() const { return sink_ != nullptr || source_.data() != nullptr; }

  std::FILE* file_ = nullptr;
  std::wstring path_;
  std::string* sink_ = nullptr;
  std::string_view source_;
  uint64_t position_ = 0;
};

}  // namespace pls
