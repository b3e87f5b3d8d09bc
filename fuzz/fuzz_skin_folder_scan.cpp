// The console scans its skin and language folders at every start, whatever files lie there: any bytes saved
// as an archive, as an archive's document and as a loose document must be scanned in bounded memory and
// time. Run with a memory limit (fuzz/skin_folder_scan.options), so that a small file which makes the scan
// allocate much is a finding, not just a slow input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/shell/engine_fake_testutil.h"
#include "console/shell/wide_text.h"
#include "console/skin/image_engine.h"
#include "console/skin/skin_manager.h"
#include "console/skin/zip_testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

const std::string& folder() {
  // Never destroyed, so the exit handler can still name it.
  static const std::string* path = [] {
    auto* base =
        new std::string(fs::temp_directory_path().string() + "/pls_fuzz_folder_scan_" + std::to_string(getpid()));
    fs::create_directories(*base + "/Skin/loose");
    fs::create_directories(*base + "/DataLanguagePack/loose");
    std::atexit([] {
      std::error_code error;
      fs::remove_all(folder(), error);
    });
    return base;
  }();
  return *path;
}

void save(const std::string& name, const std::string& bytes) {
  std::ofstream(folder() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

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
  const std::wstring base = Utf8ToWide(folder());
  skin.ScanSkinFolder(base + L"/Skin");
  skin.ScanLanguageFolder(base + L"/DataLanguagePack");
  for (const auto& [path, language] : skin.GetSkinList()) {
    if (!fs::exists(WideToUtf8(path))) std::abort();
  }
  return 0;
}

}  // namespace pls
