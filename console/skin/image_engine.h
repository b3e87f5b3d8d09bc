#pragma once
// The console's one source of pictures. Pictures are named by picture paths (picture_path.h) and come
// from the skin sources (the user's skin, then the built-in one: a zip archive in memory or a folder of
// loose files), from files or from the program's resources; they are decoded, given the states and colour
// groups their path names, and cached by the exact path. It also hands out a skin's XML, extracts single
// skin files into a per-user data folder for controls that need a real file, and fills rectangles with
// translucent colours. Made once by the GUI engine, which owns it; GUI thread only, no locks.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/gui/draw/win_draw.h"
#include "console/skin/image_ts.h"
#include "console/skin/zip_reader.h"

namespace pls {

// Buffers are byte strings; the flag "built_in" is non-zero for the built-in source, 0 for the user's.
// Int results are 1 for success and 0 for failure.
class IImageEngine {
 public:
  virtual ~IImageEngine() = default;
  // The cached picture, loaded when needed; null when it cannot be found or read. The engine keeps it.
  virtual IImageTS* GetImage(const std::wstring& path) = 0;
  virtual int ExtractZipEntry(const std::string& zip, const std::wstring& entry, std::string& out) = 0;
  virtual int ExtractZipFileEntry(const std::wstring& zip_path, const std::wstring& entry, std::string& out) = 0;
  virtual int ExtractZipEntryToFile(const std::string& zip, const std::wstring& entry,
                                    const std::wstring& out_path) = 0;
  virtual int ExtractZipFileEntryToFile(const std::wstring& zip_path, const std::wstring& entry,
                                        const std::wstring& out_path) = 0;
  // The number naming the only numbered entry, else -1.
  virtual int32_t GetSingleNumberedEntry(const std::string& zip) = 0;
  // The first ".xml" entry that extracts.
  virtual int ExtractXmlFromZip(const std::string& zip, std::string& out) = 0;
  // Makes the archive a source (whenever its directory reads) and extracts its ".xml" entry.
  virtual int SetSkinArchive(const std::string& zip, std::string& out, int built_in) = 0;
  virtual void SetSkinFolder(const std::wstring& folder, int built_in) = 0;
  // A file-system path of the named skin file (extracted below the data folder for an archive), or empty.
  virtual std::wstring ResolvePicturePath(const std::wstring& path) = 0;
  // A file of the user source, else of the built-in source.
  virtual int ReadSkinEntry(const std::wstring& name, std::string& out) = 0;
  virtual void SetDataFolder(const std::wstring& folder) = 0;
  virtual void AddHsbGroup(const std::wstring& name, float hue_shift, float saturation_factor, float value_factor) = 0;
  virtual void RemoveHsbGroup(const std::wstring& name) = 0;
  virtual void ClearHsbGroups() = 0;
  // Changes a group; its cached pictures are loaded afresh at their next request.
  virtual void SetHsbGroup(const std::wstring& name, float hue_shift, float saturation_factor, float value_factor) = 0;
  virtual void GetHsbGroup(const std::wstring& name, float& hue_shift, float& saturation_factor,
                           float& value_factor) = 0;
  // Colour with top byte 0: a solid COLORREF; otherwise the top byte is the opacity. Always 0.
  virtual int FillClipped(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) = 0;
};

// One picture source: an archive in memory, a folder, or nothing.
struct SkinSource {
  std::wstring folder;
  std::string archive;
  ZipDirectory directory;
  int32_t leading_bytes = 0;
  bool is_archive() const { return !archive.empty(); }
  bool is_folder() const { return archive.empty() && !folder.empty(); }
};

struct HsbGroup {
  float hue_shift = 0;
  float saturation_factor = 1;
  float value_factor = 1;
};

// Files larger than this are not read whole into memory: no skin file comes near it.
inline constexpr uint64_t skin_file_max_bytes = 64ull << 20;
// A skin or language document is far smaller (the built-in skin's is 330 KB). It also bounds the bytes
// inflated while looking for an archive's document.
inline constexpr uint64_t skin_xml_max_bytes = 16ull << 20;
// What is read of a document to register it: its root element's start tag stands within this.
inline constexpr uint64_t skin_xml_start_bytes = 64ull << 10;

class CImageEngine final : public IImageEngine {
 public:
  explicit CImageEngine(HMODULE module);
  ~CImageEngine() override;

  IImageTS* GetImage(const std::wstring& path) override;
  int ExtractZipEntry(const std::string& zip, const std::wstring& entry, std::string& out) override;
  int ExtractZipFileEntry(const std::wstring& zip_path, const std::wstring& entry, std::string& out) override;
  int ExtractZipEntryToFile(const std::string& zip, const std::wstring& entry, const std::wstring& out_path) override;
  int ExtractZipFileEntryToFile(const std::wstring& zip_path, const std::wstring& entry,
                                const std::wstring& out_path) override;
  int32_t GetSingleNumberedEntry(const std::string& zip) override;
  int ExtractXmlFromZip(const std::string& zip, std::string& out) override;
  int SetSkinArchive(const std::string& zip, std::string& out, int built_in) override;
  void SetSkinFolder(const std::wstring& folder, int built_in) override;
  std::wstring ResolvePicturePath(const std::wstring& path) override;
  int ReadSkinEntry(const std::wstring& name, std::string& out) override;
  void SetDataFolder(const std::wstring& folder) override { data_folder_ = folder; }
  void AddHsbGroup(const std::wstring& name, float hue_shift, float saturation_factor, float value_factor) override;
  void RemoveHsbGroup(const std::wstring& name) override;
  void ClearHsbGroups() override { groups_.clear(); }
  void SetHsbGroup(const std::wstring& name, float hue_shift, float saturation_factor, float value_factor) override;
  void GetHsbGroup(const std::wstring& name, float& hue_shift, float& saturation_factor, float& value_factor) override;
  int FillClipped(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) override;

  const std::wstring& DataFolder() const { return data_folder_; }

 private:
  std::unique_ptr<CImageTS> LoadImage(const std::wstring& path);
  bool ReadEntry(const std::wstring& name, std::string& out, bool built_in);
  std::wstring ResolveIn(const SkinSource& source, const std::wstring& name);
  SkinSource& source(int built_in) { return built_in ? built_in_ : user_; }

  SkinSource user_;
  SkinSource built_in_;
  std::wstring data_folder_;
  HMODULE module_;
  std::unordered_map<std::wstring, std::unique_ptr<CImageTS>> cache_;
  // Pictures replaced after their group changed: controls may still draw them, so they live as long as
  // the engine.
  std::vector<std::unique_ptr<CImageTS>> stale_;
  std::map<std::wstring, HsbGroup> groups_;
};

// Null when it cannot be made.
std::unique_ptr<IImageEngine> CreateImageEngine(HMODULE module);

// Reads a whole file into the buffer; false for a missing, empty or too large file, or a short read.
bool ReadWholeFile(const std::wstring& path, std::string& out);

// The first skin_xml_start_bytes of the archive's first ".xml" entry that extracts; every byte inflated is
// taken from the budget, which the caller shares across the files of one scan.
bool ExtractXmlStart(const std::string& zip, std::string& out, uint64_t& budget);

}  // namespace pls
