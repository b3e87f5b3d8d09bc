// The console scans its skin and language folders at every start, whatever files lie there: any bytes saved
// as an archive, as an archive's document and as a loose document must be scanned in bounded memory and
// time. Run with a memory limit (fuzz/skin_folder_scan.options), so that a small file which makes the scan
// allocate much is a finding, not just a slow input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/gui/base/text_codec.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/image_engine.h"
#include "console/skin/skin_manager.h"
#include "console/skin/zip_testutil.h"
#include "fuzz/fuzz_work_folder.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// The program's folders for this process; the path ends in '/'.
const std::string& folder() {
  static const std::string path =
      make_fuzz_work_folder("pls_fuzz_folder_scan", {"Skin/loose", "DataLanguagePack/loose"});
  return path;
}

void save(const std::string& name, const std::string& bytes) { save_fuzz_file(folder() + name, bytes); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  save("Skin/raw.skin", bytes);
  save("Skin/wrapped.skin", build_zip({{"document.xml", bytes}}).bytes);
  save("Skin/loose/skin.xml", bytes);
  save("DataLanguagePack/raw.lang", bytes);
  save("DataLanguagePack/loose/lang.xml", bytes);

  CImageEngine images(nullptr);
  testing::fake_engine engine(&images);
  CSkinManager skin(&engine);
  const std::wstring base = wide_from_utf8_or_cp1252(folder());
  skin.ScanSkinFolder(base + L"Skin");
  skin.ScanLanguageFolder(base + L"DataLanguagePack");
  for (const auto& [path, language] : skin.GetSkinList()) {
    if (!fs::exists(utf8_from_wide_until_nul(path))) std::abort();
  }
  return 0;
}

}  // namespace pls
