// Skin and language files are whatever the user drops into the program's folders: any bytes saved as a
// loose document, as an archive and inside an archive, scanned, registered and loaded through the skin
// engine facade, must leave lists of the files that exist and descriptions that serialize and parse back.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/shell/engine_fake_testutil.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/console_skin_manager.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/skin/text_utils.h"
#include "console/skin/zip_testutil.h"
#include "fuzz/fuzz_work_folder.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// The program's folders for this process; the path ends in '/'.
const std::string& folder() {
  static const std::string path = make_fuzz_work_folder("pls_fuzz_skin_files", {"Skin/loose", "Lang/loose"});
  return path;
}

void save(const std::string& name, const std::string& bytes) { save_fuzz_file(folder() + name, bytes); }

void check_round_trip(const CParamBag& bag) {
  const std::string bytes = bag.Serialize();
  CParamBag back;
  if (!back.Parse(bytes) || back.Serialize() != bytes) std::abort();
}

void check_list(const skin_file_list& list) {
  for (const auto& [path, language] : list) {
    if (!fs::exists(utf8_from_wide_until_nul(path))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string wrapped = build_zip({{"document.xml", bytes}}).bytes;
  save("Skin/loose/skin.xml", bytes);
  save("Skin/raw.skin", bytes);
  save("Skin/wrapped.skin", wrapped);
  save("Lang/loose/lang.xml", bytes);
  save("Lang/raw.lang", bytes);
  save("Lang/wrapped.lang", wrapped);

  CImageEngine images(nullptr);
  testing::fake_engine engine(&images);
  CSkinEngine skin(nullptr, &engine);
  const std::wstring base = wide_from_utf8_or_cp1252(folder());
  skin.Init(base + L"Skin", base + L"Lang");
  check_list(skin.GetSkinList());
  check_list(skin.GetLanguageList());
  for (const wchar_t* name : {L"Lang/loose/lang.xml", L"Lang/raw.lang", L"Lang/wrapped.lang"}) {
    skin.LoadLanguageFile(base + name);
  }
  for (const wchar_t* name : {L"Skin/loose/skin.xml", L"Skin/raw.skin", L"Skin/wrapped.skin"}) {
    skin.LoadSkinFile(base + name);
  }
  for (const CSkinDescriptionEntry& entry : skin.manager().windows()) {
    check_round_trip(entry.bag);
    if (skin.GetWindowDescription(entry.id) != entry.bag) std::abort();
  }
  check_round_trip(skin.GetBindings());
  return 0;
}

}  // namespace pls
