// A user's skin archive is outside input: taken as the built-in archive, every entry asked for as a
// picture (plain and in every state) must never crash, and extracting every entry into the data folder
// must write nothing outside that folder, whatever the entry names say.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/gui/base/text_codec.h"
#include "console/skin/image_engine.h"
#include "fuzz/fuzz_work_folder.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// A parent folder with the data folder inside it: after each input only the data folder may be there.
const fs::path& parent_folder() {
  static const fs::path parent = [] { return fs::path(make_fuzz_work_folder("skin_images")); }();
  return parent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path data_folder = parent_folder() / "data";
  std::error_code ec;
  fs::remove_all(data_folder, ec);
  fs::create_directories(data_folder, ec);

  const std::string archive(reinterpret_cast<const char*>(data), size);
  CImageEngine engine(nullptr);
  engine.SetDataFolder(wide_from_utf8_or_cp1252(data_folder.string()) + L"/");
  std::string xml;
  engine.SetSkinArchive(archive, xml, 1);

  ZipDirectory directory;
  int32_t leading = 0;
  CZipStream source = CZipStream::from_source(archive);
  ReadZipDirectory(source, directory, leading);
  static const wchar_t* const states[] = {L"", L"#GRAYED", L"#DISABLE", L"#OVER", L"#PRESSED", L"#PRES"};
  for (const auto& entry : directory) {
    const std::wstring path = L"skin:" + ZipNameToWide(entry.name);
    for (const wchar_t* state : states) {
      IImageTS* image = engine.GetImage(path + state);
      if (image && (image->GetWidth() < 0 || image->GetWidth() > static_cast<int32_t>(png_max_side))) std::abort();
    }
    const std::wstring file = engine.ResolvePicturePath(path);
    if (!file.empty()) {
      const std::string inside = fs::weakly_canonical(data_folder, ec).string() + "/";
      const std::string got = fs::weakly_canonical(fs::path(utf8_from_wide_until_nul(file)), ec).string();
      if (got.compare(0, inside.size(), inside) != 0) std::abort();
    }
  }
  for (const auto& item : fs::directory_iterator(parent_folder(), ec))
    if (item.path() != data_folder) std::abort();
  return 0;
}

}  // namespace pls
