/*
 * Runs the skin engine against small archives built in memory and registered as module resources,
 * and against loose files in a temporary folder. Each test picks one of three fake modules, which
 * decides whether the built-in skin and language can be found, then calls init() and looks at
 * texts, windows and pictures. The fixture gives the engine a fake owner with a real image engine,
 * so that a test can also see which picture source a load has set.
 */
#include "console/skin/console/skin_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "console/skin/console/console_skin_manager.h"
#include "console/skin/description_format.h"
#include "console/skin/image_engine.h"
#include "console/skin/skin_testutil.h"
#include "console/skin/text_utils.h"
#include "console/skin/zip_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// The bytes live in a function-local static, because the resource entries below hold raw pointers
// into them.
const std::string& builtin_skin() {
  static const std::string bytes =
      build_zip({{"skin_test.xml", R"(<?xml version="1.0" encoding="UTF-8"?><skin default_font="Arial">
        <pictureset><picture id="popup_close" path="popup\close.png"/></pictureset>
        <dialog id="mainwindow" text_id="title"/></skin>)"},
                 {"popup/close.png", "not read here"}})
          .bytes;
  return bytes;
}
const std::string& builtin_language() {
  static const std::string bytes =
      build_zip({{"lang_test.xml", R"(<?xml version="1.0" encoding="UTF-8"?><lang><stringset>
        <string id="ok" text="OK"/><string id="title" text="Console"/><string id="close" text="Close"/>
        <string id="files" text="%d files in %s"/></stringset></lang>)"}})
          .bytes;
  return bytes;
}
const std::string not_a_zip = "these bytes are no archive";

// Three modules: both archives, the skin alone, and a "SKIN" that is no archive.
void register_modules() {
  // Each fixture calls this, but the modules are registered once for the whole process; the entry
  // arrays are static for the same reason as the bytes they point to.
  static bool done = false;
  if (done) return;
  done = true;
  static const gui::resource_entry both[] = {
      {L"SKIN", MAKEINTRESOURCEW(118), builtin_skin().data(), builtin_skin().size()},
      {L"LANG", MAKEINTRESOURCEW(119), builtin_language().data(), builtin_language().size()}};
  gui::register_resources(L"skin_engine_test_both", both, 2);
  static const gui::resource_entry skin_only[] = {
      {L"SKIN", MAKEINTRESOURCEW(118), builtin_skin().data(), builtin_skin().size()}};
  gui::register_resources(L"skin_engine_test_skin_only", skin_only, 1);
  static const gui::resource_entry broken[] = {
      {L"SKIN", MAKEINTRESOURCEW(118), not_a_zip.data(), not_a_zip.size()},
      {L"LANG", MAKEINTRESOURCEW(119), builtin_language().data(), builtin_language().size()}};
  gui::register_resources(L"skin_engine_test_broken", broken, 2);
}

// Members are destroyed in reverse order, so the skin goes first, while the engine and the image
// engine it was given pointers to still exist.
struct facade_fixture {
  explicit facade_fixture(const wchar_t* module) {
    // Must run before GetModuleHandleW below, which looks the module up by its registered name.
    register_modules();
    skin = std::make_unique<CSkinEngine>(GetModuleHandleW(module), &engine);
  }
  void init() {
    // The fixture creates neither folder, so a test that writes nothing runs Init with both
    // missing.
    skin->Init(wide_from_utf8_or_cp1252(root.file("Skin")), wide_from_utf8_or_cp1252(root.file("DataLanguagePack")));
  }
  void write(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(root.file(name)).parent_path());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the engine reads it. Binary mode keeps archive bytes unchanged.
    std::ofstream(root.file(name), std::ios::binary) << bytes;
  }
  std::wstring at(const std::string& name) { return wide_from_utf8_or_cp1252(root.file(name)); }

  temp_folder root;
  CImageEngine images{nullptr};
  testing::fake_engine engine{&images};
  std::unique_ptr<CSkinEngine> skin;
};

TEST(SkinEngine, MissingFoldersStillGiveTheBuiltInLanguageAndSkin) {
  facade_fixture f(L"skin_engine_test_both");
  f.init();
  EXPECT_TRUE(f.skin->GetSkinList().empty());
  EXPECT_TRUE(f.skin->GetLanguageList().empty());
  EXPECT_EQ(f.skin->GetText(L"ok"), L"OK");
  EXPECT_EQ(f.skin->GetDefaultFont(), L"Arial");
  // Window 201 is the "mainwindow" dialog of the test skin; its text_id "title" has already become
  // "Console" through the language archive.
  EXPECT_EQ(f.skin->GetWindowDescription(201).Get(desc::key_window_text).GetWString(), L"Console");
  // The test skin's document has only the main window, so the windows with ids 1, 2 and 224 come
  // from the descriptions built in code.
  EXPECT_EQ(f.skin->GetWindowDescription(1).Get(desc::key_name).GetWString(), L"simple_dlg");
  EXPECT_EQ(f.skin->GetWindowDescription(224).Get(desc::key_name).GetWString(), L"simple_dlg_about");
  EXPECT_EQ(f.skin->GetWindowDescriptionByName(L"POPUP_DLG").Get(desc::key_control_id).GetInt(), 2);
  // The skin archive is the built-in source of pictures.
  std::string picture;
  EXPECT_TRUE(f.images.ReadSkinEntry(L"popup/close.png", picture));
  ASSERT_NE(f.skin->FindString(L"title"), nullptr);
}

TEST(SkinEngine, WithoutALanguageTextsAreEmptyAndTheSkinStillLoads) {
  facade_fixture f(L"skin_engine_test_skin_only");
  f.init();
  EXPECT_EQ(f.skin->GetText(L"ok"), L"");
  EXPECT_EQ(f.skin->GetWindowDescription(201).GetCode(), desc::code_window);
}

TEST(SkinEngine, ASkinResourceThatIsNoArchiveLoadsNoDocument) {
  facade_fixture f(L"skin_engine_test_broken");
  f.init();
  EXPECT_EQ(f.skin->GetText(L"ok"), L"OK");
  // Zero windows means that the code-built dialogs are missing too: they appear only once a skin
  // document has loaded.
  EXPECT_EQ(f.skin->manager().windows().size(), 0u);
}

TEST(SkinEngine, AFolderThatCannotBeListedCostsNothingElse) {
  facade_fixture f(L"skin_engine_test_both");
  f.write("Skin/blue/blue.xml", "\xEF\xBB\xBF<skin language=\"blue\"/>");
  // A listing that fails, and one that throws, for the language folder only.
  for (bool throws : {false, true}) {
    // The replaced lister fails for the language folder alone and passes the skin folder on to the
    // real listing, so the one skin found shows that the later scan still ran.
    f.skin->manager().set_folder_lister([&, throws](const std::wstring& folder, std::vector<folder_entry>& out) {
      if (folder.find(L"DataLanguagePack") != std::wstring::npos) {
        if (throws) throw std::runtime_error("refused");
        return false;
      }
      return list_folder(folder, out);
    });
    fs::create_directories(f.root.file("DataLanguagePack"));
    f.init();
    EXPECT_EQ(f.skin->GetText(L"ok"), L"OK");
    // The second pass calls Init again on the same engine, so a count of 1 also shows that a
    // repeated scan does not list the skin twice.
    EXPECT_EQ(f.skin->GetSkinList().size(), 1u);
    EXPECT_EQ(f.skin->GetWindowDescription(201).GetCode(), desc::code_window);
  }
}

TEST(SkinEngine, LoadingFiles) {
  facade_fixture f(L"skin_engine_test_both");
  f.init();
  const size_t before = f.skin->manager().windows().size();
  // A readable archive without a document must be refused and must leave the windows already
  // loaded as they were.
  f.write("Skin/empty.skin", build_zip({{"readme.txt", "no document"}}).bytes);
  EXPECT_FALSE(f.skin->LoadSkinFile(f.at("Skin/empty.skin")));
  EXPECT_EQ(f.skin->manager().windows().size(), before);
  EXPECT_FALSE(f.skin->LoadSkinFile(L""));
  EXPECT_FALSE(f.skin->LoadLanguageFile(L""));
  f.write("Lang/de/de.xml", "\xEF\xBB\xBF<skin/>");
  EXPECT_FALSE(f.skin->LoadLanguageFile(f.at("Lang/de/de.xml"))) << "a skin is no language";

  // A language file adds to the built-in texts; what was built from them keeps its texts.
  f.write("Lang/fr/fr.xml", R"(<?xml version="1.0" encoding="utf-8"?><lang><stringset>
      <string id="ok" text="D'accord"/><string id="files" text="%s fichiers"/><string id="new" text="Neu"/>
    </stringset></lang>)");
  ASSERT_TRUE(f.skin->LoadLanguageFile(f.at("Lang/fr/fr.xml")));
  EXPECT_EQ(f.skin->GetText(L"ok"), L"D'accord");
  EXPECT_EQ(f.skin->GetText(L"files"), L"%d files in %s") << "placeholders that do not match are refused";
  EXPECT_EQ(f.skin->GetText(L"new"), L"Neu");
  const CParamBag simple = f.skin->GetWindowDescription(1);
  const auto children = testing::list_entries(simple.Get(desc::key_window_children).GetBag());
  ASSERT_EQ(children.size(), 10u);
  // Entry 7 is the OK button. Its caption was filled in when the built-in skin loaded, so it still
  // reads "OK" although GetText now answers "D'accord".
  EXPECT_EQ(children[7].Get(desc::key_button_unchecked).GetBag().Get(desc::key_static_text).GetWString(), L"OK");

  // A loose skin file: its folder becomes the user source of pictures.
  f.write("Skin/green/green.xml", R"(<?xml version="1.0" encoding="UTF-8"?><skin><dialog id="mainwindow"/></skin>)");
  f.write("Skin/green/popup/close.png", "green");
  ASSERT_TRUE(f.skin->LoadSkinFile(f.at("Skin/green/green.xml")));
  std::string picture;
  ASSERT_TRUE(f.images.ReadSkinEntry(L"popup/close.png", picture));
  // The built-in archive has an entry of the same name with the content "not read here", so
  // getting "green" proves that the user source is asked first.
  EXPECT_EQ(picture, "green");
}

}  // namespace
}  // namespace pls
