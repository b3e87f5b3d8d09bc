// Skin and language archives come from users: listing any bytes as an archive and extracting every entry
// it lists must never crash, never read outside the bytes, and never allocate past what the archive can
// hold; an entry that extracts yields exactly the size its directory gives.
#include "console/skin/zip_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  CZipStream source = CZipStream::from_source(archive);
  ZipDirectory directory;
  int32_t leading = 0;
  if (!ReadZipDirectory(source, directory, leading)) return 0;
  if (leading < 0 || static_cast<size_t>(leading) > size) std::abort();
  for (const auto& entry : directory) {
    std::string out;
    CZipStream sink = CZipStream::from_sink(out);
    const bool ok = UnzipEntry(source, entry, leading, sink);
    if (ok && out.size() != entry.uncompressed_size) std::abort();
    if (out.size() > size * 1032 + 1024) std::abort();
    (void)ZipNameToWide(entry.name);
    (void)zip_name_fits_in_folder(entry.name);
  }
  return 0;
}

}  // namespace pls
