#pragma once
// Reads zip archives (skin and language files): lists the central directory of an archive in memory or in
// a file, and extracts one stored or deflated entry into memory or a file. No zip64, no multi-disk
// archives, no encryption; the CRC is not checked, the sizes are. Archives come from users, so every
// extraction is bounded: by a cap on the entry, and optionally by a budget shared across extractions.
// Used on one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "console/skin/zip_stream.h"

namespace pls {

inline constexpr uint16_t zip_method_stored = 0;
inline constexpr uint16_t zip_method_deflate = 8;

// One central-directory entry, as stored.
struct ZipEntryInfo {
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t time = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t name_length = 0;
  uint16_t extra_length = 0;
  uint16_t comment_length = 0;
  uint16_t disk_number = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  // From the start of the archive proper, in front of which the leading bytes stand.
  uint32_t local_header_offset = 0;
  // The name's bytes as stored, whole (no conversion).
  std::string name;
};

using ZipDirectory = std::vector<ZipEntryInfo>;

// No skin or language file comes near this; an entry that claims more is refused before anything is read.
inline constexpr uint64_t zip_entry_max_bytes = 64ull << 20;

// The bounds of one extraction.
struct ZipExtractLimits {
  // An entry whose directory claims more is refused before anything is read.
  uint64_t max_bytes = zip_entry_max_bytes;
  // When not 0: the extraction stops, successfully, once this many bytes came out (a shorter entry is
  // extracted whole, with the usual checks).
  uint64_t prefix = 0;
  // When set: every byte that comes out is taken from it, and the extraction fails once it is spent, so
  // one budget bounds the work of many extractions.
  uint64_t* budget = nullptr;
};

// The entries in central-directory order, and the count of bytes that stand in front of the archive
// proper (a stub), which every stored offset is counted after. True when the whole directory was read and
// no two entries whose data lies inside the archive share bytes (shared data would let a small archive
// cost its reader many times its size); on failure the entries read so far stay and are to be discarded.
// Closes the stream when done.
bool ReadZipDirectory(CZipStream& stream, ZipDirectory& directory, int32_t& leading_bytes);

// Writes the entry's bytes to the destination (a sink is emptied first and grows as bytes come out). True
// only when the entry's data lies inside the archive, its size is within the limits, it inflates without
// error to exactly the directory's uncompressed size (or to the limits' prefix) and yields at least one
// byte. Closes both streams when done; a destination keeps what was written before a failure.
bool UnzipEntry(CZipStream& source, const ZipEntryInfo& entry, int32_t leading_bytes, CZipStream& destination,
                const ZipExtractLimits& limits = {});

// An entry name as text: UTF-8, or the ANSI code page when it is not valid UTF-8.
std::wstring ZipNameToWide(const std::string& name);

// True when the name may become a path under a folder: not empty, no NUL, no "\", no leading "/", no
// ".." part.
bool zip_name_fits_in_folder(const std::string& name);

// Extracts the entry to folder + "/" + its name, creating the folders on the way; false for a name that
// zip_name_fits_in_folder refuses, without touching the file system.
bool UnzipEntryToFolder(CZipStream& source, const ZipEntryInfo& entry, int32_t leading_bytes,
                        const std::string& folder);

}  // namespace pls
