/*
 * Exercises the folder scans, the registration and the reading of skin and language files against
 * real files in a temporary folder. Each test builds its own fixture, in which a manager reaches a
 * real image engine through a fake owner, writes documents or archives, and compares the resulting
 * lists and buffers. Where the order of the walk decides the outcome, a sorting lister replaces
 * the plain one. Archives are built in memory, and some have a size field overwritten so that they
 * lie about their document. The last tests derive from the manager to watch the virtual
 * registration step and feed damaged documents to scan and load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "console/gui/base/text_codec.h"
#include "console/skin/image_engine.h"
#include "console/skin/peak_memory_testutil.h"
#include "console/skin/skin_testutil.h"
#include "console/skin/text_utils.h"
#include "console/skin/zip_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a scan can read it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string skin_doc(const std::string& language) {
  // The declared encoding is needed, as a document not known to be UTF-8 is refused. The language
  // is what tells the files apart in the lists.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><skin language=\"" + language + "\"/>";
}

using pair_list = std::vector<std::pair<std::wstring, std::wstring>>;

// The order of the members matters: engine takes the address of images and skin that of engine, so
// each must be built before its user. Destruction runs in reverse, so the manager and its open
// files go before the temporary folder object.
struct files_fixture {
  temp_folder root;
  CImageEngine images{nullptr};
  testing::fake_engine engine{&images};
  CSkinManager skin{&engine};
  std::wstring at(const std::string& name) const { return wide_from_utf8_or_cp1252(root.file(name)); }
  // The user source of pictures holds "pic.txt" (the skins below put one beside their document).
  bool user_source_set() {
    std::string out;
    return images.ReadSkinEntry(L"pic.txt", out) != 0;
  }
};

TEST(SkinFiles, TheScanRegistersLooseFilesOneLevelDownAndArchivesAtTheTop) {
  files_fixture f;
  write_file(f.root.file("Skin/Blue/Blue.xml"), skin_doc("blue"));
  write_file(f.root.file("Skin/Blue/pic.txt"), "p");
  write_file(f.root.file("Skin/Green.skin"), build_zip({{"g.xml", skin_doc("green")}, {"pic.txt", "p"}}).bytes);
  // From here on each file breaks one rule of the walk: a loose document at the top, one two
  // levels down, an ending in capitals, a doubled ending and an archive inside a sub-folder. None
  // of them may appear in the list, and none may end the scan.
  write_file(f.root.file("Skin/top.xml"), skin_doc("top"));
  write_file(f.root.file("Skin/a/b/deep.xml"), skin_doc("deep"));
  write_file(f.root.file("Skin/c/UPPER.XML"), skin_doc("upper"));
  write_file(f.root.file("Skin/c/twice.xml.xml"), skin_doc("twice"));
  write_file(f.root.file("Skin/d/inner.skin"), build_zip({{"i.xml", skin_doc("inner")}}).bytes);
  ASSERT_TRUE(f.skin.ScanSkinFolder(f.at("Skin")));
  // The list is ordered by lowered path, so this comparison holds whatever order the folder is
  // listed in.
  EXPECT_EQ(f.skin.GetSkinList(),
            (pair_list{{f.at("Skin/Blue/Blue.xml"), L"blue"}, {f.at("Skin/Green.skin"), L"green"}}));
  // Path and language are both given in another case, as the lookup ignores ASCII case in each.
  EXPECT_TRUE(f.skin.FindSkin(f.at("skin/blue/blue.xml"), L"BLUE"));
  EXPECT_TRUE(f.skin.is_file_open(f.at("Skin/Green.skin")));
  EXPECT_FALSE(f.user_source_set()) << "a scan chooses no skin";

  // Loading one is what sets the source.
  std::string buffer;
  ASSERT_TRUE(f.skin.ReadSkinFile(f.at("Skin/Green.skin"), buffer));
  EXPECT_EQ(buffer, skin_doc("green"));
  EXPECT_TRUE(f.user_source_set());
}

TEST(SkinFiles, AFailingFileStopsTheScanAndKeepsWhatCameBefore) {
  files_fixture f;
  write_file(f.root.file("Skin/a/a.xml"), skin_doc("a"));
  // Well formed and UTF-8, but its root is a language's, so the skin scan refuses it at the root
  // name.
  write_file(f.root.file("Skin/a/b.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><lang/>");
  write_file(f.root.file("Skin/a/c.xml"), skin_doc("c"));
  // The walk takes the listing's order; sorted here, so a.xml comes before the failing file and c.xml after.
  f.skin.set_folder_lister([](const std::wstring& folder, std::vector<folder_entry>& out) {
    if (!list_folder(folder, out)) return false;
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    return true;
  });
  EXPECT_FALSE(f.skin.ScanSkinFolder(f.at("Skin")));
  EXPECT_EQ(f.skin.GetSkinList(), (pair_list{{f.at("Skin/a/a.xml"), L"a"}}));
}

// A name made under a Latin-1 locale is not UTF-8: the file is opened by the bytes the listing gave, so it
// registers and the scan goes on to the skins after it.
TEST(SkinFiles, FilesWhoseNamesAreNotUtf8AreReadAndTheScanGoesOn) {
  files_fixture f;
  // A hex escape runs on through following hex digits; here "t" and "." end it, so each \xE9 stays
  // a single byte.
  write_file(f.root.file("Skin/\xE9t\xE9.skin"), build_zip({{"e.xml", skin_doc("summer")}}).bytes);
  write_file(f.root.file("Skin/x/caf\xE9.xml"), skin_doc("cafe"));
  write_file(f.root.file("Skin/x/z.xml"), skin_doc("zed"));
  write_file(f.root.file("Skin/zz.skin"), build_zip({{"z.xml", skin_doc("last")}}).bytes);
  f.skin.set_folder_lister([](const std::wstring& folder, std::vector<folder_entry>& out) {
    if (!list_folder(folder, out)) return false;
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    return true;
  });
  ASSERT_TRUE(f.skin.ScanSkinFolder(f.at("Skin")));
  // The file name takes the same conversion as in list_folder, so that the expected path equals
  // the registered one character for character.
  const std::wstring cafe = f.at("Skin/x/") + wide_from_file_name("caf\xE9.xml");
  const std::wstring summer = f.at("Skin/") + wide_from_file_name("\xE9t\xE9.skin");
  pair_list listed = f.skin.GetSkinList();
  // Both sides are sorted, so the test does not depend on where the converted names fall among the
  // others.
  std::sort(listed.begin(), listed.end());
  pair_list expected{
      {cafe, L"cafe"}, {summer, L"summer"}, {f.at("Skin/x/z.xml"), L"zed"}, {f.at("Skin/zz.skin"), L"last"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  std::string buffer;
  ASSERT_TRUE(f.skin.ReadSkinFile(cafe, buffer));
  EXPECT_EQ(buffer, skin_doc("cafe"));
  ASSERT_TRUE(f.skin.ReadSkinFile(summer, buffer));
  EXPECT_EQ(buffer, skin_doc("summer"));
}

TEST(SkinFiles, RootAttributesAreTakenOnlyFromUtf8Documents) {
  files_fixture f;
  // Being well formed is not enough: UTF-8 must be shown by a declaration or by the byte-order
  // mark, and either will do. The later rows carry the mark and so fail for their root name or for
  // the tag left open.
  struct row {
    std::string text;
    bool taken;
  } rows[] = {
      {"<skin/>", false},
      {"<?xml version=\"1.0\"?><skin/>", false},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><skin/>", false},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><skin/>", true},
      {"\xEF\xBB\xBF<skin/>", true},
      {"\xEF\xBB\xBF<SKIN/>", true},
      {"\xEF\xBB\xBF<lang/>", false},
      {"\xEF\xBB\xBF<skin>", false},
      {"", false},
  };
  int n = 0;
  for (const row& r : rows) {
    // A fresh path for each row, so no refusal can come from the duplicate check. The files need
    // not exist, since ReadSkinInfo works on the text it is given.
    const std::wstring path = L"/x/" + std::to_wstring(n++) + L".xml";
    EXPECT_EQ(f.skin.ReadSkinInfo(path, r.text), r.taken) << r.text;
  }
}

TEST(SkinFiles, RegistrationRefusesTheSamePathAndLanguageTwice) {
  files_fixture f;
  CSkinInfo info;
  info.language = L"En";
  EXPECT_TRUE(f.skin.AddSkin(L"/A/x.xml", info));
  EXPECT_FALSE(f.skin.AddSkin(L"/a/X.xml", info));
  info.language = L"de";
  // The new language gets past the duplicate check, so the call returns true, but both spellings
  // lower to "/a/x.xml" and that key is taken; the list below still shows "En".
  EXPECT_TRUE(f.skin.AddSkin(L"/a/X.xml", info));
  EXPECT_EQ(f.skin.GetSkinList(), (pair_list{{L"/A/x.xml", L"En"}})) << "the path keeps its first entry";
}

TEST(SkinFiles, WholeFilesAndTheirLimits) {
  files_fixture f;
  std::string buffer = "old";
  EXPECT_FALSE(f.skin.ReadWholeFile(f.at("missing"), buffer));
  write_file(f.root.file("empty.xml"), "");
  EXPECT_FALSE(f.skin.ReadWholeFile(f.at("empty.xml"), buffer));
  // Larger than two pieces of 102400 bytes, so the reading loop makes three turns and ends on a
  // short piece of 45200.
  const std::string big(250000, 'x');
  write_file(f.root.file("big"), big);
  ASSERT_TRUE(f.skin.ReadWholeFile(f.at("big"), buffer));
  EXPECT_EQ(buffer, big);
  {
    std::ofstream huge(f.root.file("huge"), std::ios::binary);
    // Seeking to the limit and writing one byte gives a file one byte over it without writing the
    // content before. The enclosing block closes the stream before the size is measured.
    huge.seekp(static_cast<std::streamoff>(skin_file_max_bytes));
    huge.put('x');
  }
  EXPECT_FALSE(f.skin.ReadWholeFile(f.at("huge"), buffer));
  // An empty path is a success that clears the buffer, which still held the big file's text.
  EXPECT_TRUE(f.skin.ReadSkinFile(L"", buffer));
  EXPECT_TRUE(buffer.empty());
  // The file reads well by itself, as shown above; here it is refused because its name has neither
  // ending of a skin.
  EXPECT_FALSE(f.skin.ReadSkinFile(f.at("big"), buffer));
  EXPECT_FALSE(f.skin.ReadLanguageFile(f.at("empty.xml"), buffer));
}

TEST(SkinFiles, LanguagesScanAddAndRemove) {
  files_fixture f;
  write_file(f.root.file("Lang/de/de.xml"), "\xEF\xBB\xBF<lang language=\"de\"/>");
  write_file(f.root.file("Lang/fr.lang"), build_zip({{"fr.xml", "\xEF\xBB\xBF<lang language=\"fr\"/>"}}).bytes);
  // An archive with the skin ending must be passed over by the language scan, not end it.
  write_file(f.root.file("Lang/x.skin"), build_zip({{"x.xml", skin_doc("x")}}).bytes);
  ASSERT_TRUE(f.skin.ScanLanguageFolder(f.at("Lang")));
  EXPECT_EQ(f.skin.GetLanguageList(), (pair_list{{f.at("Lang/de/de.xml"), L"de"}, {f.at("Lang/fr.lang"), L"fr"}}));
  // The path is given in capitals: list and open-file table are both keyed by the lowered path, so
  // the entry is found and its file closed.
  f.skin.RemoveLanguage(f.at("LANG/FR.LANG"));
  EXPECT_EQ(f.skin.GetLanguageList().size(), 1u);
  EXPECT_FALSE(f.skin.is_file_open(f.at("Lang/fr.lang")));
  EXPECT_TRUE(f.skin.AddLanguageFile(f.at("Lang/fr.lang")));
  // Succeeds a second time because an addition first removes the entry it is about to make; the
  // count below shows that no duplicate came of it.
  EXPECT_TRUE(f.skin.AddLanguageFile(f.at("Lang/fr.lang"))) << "registered afresh";
  EXPECT_EQ(f.skin.GetLanguageList().size(), 2u);
  // A language document offered as a skin fails at its root name and leaves the skin list empty.
  EXPECT_FALSE(f.skin.AddSkinFile(f.at("Lang/de/de.xml")));
  EXPECT_TRUE(f.skin.GetSkinList().empty());
}

TEST(SkinFiles, MissingOrUnlistableFoldersGiveFalseAndEmptyLists) {
  files_fixture f;
  CSkinInfo info;
  // Seeds the list, so that the empty list after the failed scan proves the clearing.
  f.skin.AddSkin(L"/old.xml", info);
  EXPECT_FALSE(f.skin.ScanSkinFolder(f.at("none")));
  EXPECT_TRUE(f.skin.GetSkinList().empty());
  fs::create_directories(f.root.file("Skin"));
  // An existing folder with nothing in it is a successful scan, unlike a missing one.
  EXPECT_TRUE(f.skin.ScanSkinFolder(f.at("Skin")));
  f.skin.set_folder_lister([](const std::wstring&, std::vector<folder_entry>&) { return false; });
  EXPECT_FALSE(f.skin.ScanSkinFolder(f.at("Skin")));
}

TEST(SkinFiles, RelativeFoldersAreCompletedAgainstTheStartFolder) {
  files_fixture f;
  const fs::path before = fs::current_path();
  fs::current_path(f.root.path());
  // Built while the temporary folder is the current one. The old folder is restored before the
  // scan, so "Skin\" can be found only through the start folder kept since construction. The
  // trailing backslash also tests the cleaning of the path.
  CSkinManager started_here(&f.engine);
  fs::current_path(before);
  write_file(f.root.file("Skin/s/s.xml"), skin_doc("s"));
  ASSERT_TRUE(started_here.ScanSkinFolder(L"Skin\\"));
  ASSERT_EQ(started_here.GetSkinList().size(), 1u);
  EXPECT_EQ(started_here.GetSkinList()[0].second, L"s");
}

TEST(SkinFiles, TheScanReadsOnlyTheStartOfEachDocument) {
  files_fixture f;
  // 15 MiB of document in a small archive: a scan that inflated it whole paid for it at every start.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><skin language=\"bomb\">";
  write_file(f.root.file("Skin/bomb.skin"),
             build_zip({{"bomb.xml", head + std::string(15 << 20, ' ') + "</skin>"}}).bytes);
  std::string loose = head + std::string(10 << 20, ' ');  // never closed: only the start is read
  write_file(f.root.file("Skin/loose/loose.xml"), loose);
  const auto cost =
      testing::measure_peak([&] { return f.skin.ScanSkinFolder(f.at("Skin")) && f.skin.GetSkinList().size() == 2; });
  ASSERT_TRUE(cost);
  EXPECT_TRUE(cost->result);
  // The limit is 8192 KiB, or 8 MiB. Holding either document whole, 15 MiB from the archive or 10
  // MiB loose, would exceed it.
  EXPECT_LT(cost->growth_kib, 8u << 10);
  // Scanned again outside the measurement, so that the entries themselves can be compared and not
  // just their number.
  ASSERT_TRUE(f.skin.ScanSkinFolder(f.at("Skin")));
  EXPECT_EQ(f.skin.GetSkinList(),
            (pair_list{{f.at("Skin/bomb.skin"), L"bomb"}, {f.at("Skin/loose/loose.xml"), L"bomb"}}));
}

TEST(SkinFiles, AnArchiveThatLiesAboutItsDocumentIsNotRegistered) {
  files_fixture f;
  test_archive lying = build_zip({{"a.xml", skin_doc("liar") + std::string(1 << 20, ' ')}});
  // The directory record now claims 1 GiB for a document of about 1 MiB. Its root tag is intact,
  // so the refusal comes from the false size and not from the text.
  put32(lying.bytes, lying.central_at[0] + central_uncompressed_at, 1u << 30);
  write_file(f.root.file("Skin/liar.skin"), lying.bytes);
  EXPECT_FALSE(f.skin.ScanSkinFolder(f.at("Skin")));
  EXPECT_TRUE(f.skin.GetSkinList().empty());
}

TEST(SkinFiles, DocumentsThatFailLateAreTriedWithinOneBudget) {
  // Each broken document inflates 6 MiB before it fails; after the archive's budget nothing more is tried,
  // not even the good document behind them.
  std::vector<test_entry> entries;
  for (int i = 0; i < 3; ++i) entries.push_back({"bad" + std::to_string(i) + ".xml", std::string(6 << 20, 'x')});
  entries.push_back({"good.xml", skin_doc("good")});
  test_archive a = build_zip(entries);
  // Each claim is one byte more than the entry really holds, so the mismatch shows only once all 6
  // MiB are inflated.
  for (int i = 0; i < 3; ++i) put32(a.bytes, a.central_at[i] + central_uncompressed_at, (6 << 20) + 1);
  CImageEngine images(nullptr);
  std::string out;
  // Three failures cost 18 MiB, which is more than the budget allows, so the good document is
  // never reached.
  EXPECT_EQ(images.ExtractXmlFromZip(a.bytes, out), 0);
  // Leaves one bad document ahead of the good one: 6 MiB are spent, and enough remains for the
  // good one to be read. The archive is rebuilt, so its record offsets must be taken afresh before
  // the size is changed.
  entries.erase(entries.begin(), entries.begin() + 2);
  a = build_zip(entries);
  put32(a.bytes, a.central_at[0] + central_uncompressed_at, (6 << 20) + 1);
  ASSERT_EQ(images.ExtractXmlFromZip(a.bytes, out), 1);
  EXPECT_EQ(out, skin_doc("good"));
}

// A manager that registers files its own way sees every file a scan or an addition finds, with the root
// start tag the scan read.
class counting_manager : public CSkinManager {
 public:
  using CSkinManager::CSkinManager;
  bool ReadSkinInfo(const std::wstring& path, const std::string& buffer) override {
    // Records the call and then hands it to the base class, so files are registered as usual and
    // the scan does not stop.
    skin_infos.emplace_back(path, buffer);
    return CSkinManager::ReadSkinInfo(path, buffer);
  }
  bool ReadLanguageInfo(const std::wstring& path, const std::string& buffer) override {
    language_infos.emplace_back(path, buffer);
    return CSkinManager::ReadLanguageInfo(path, buffer);
  }
  std::vector<std::pair<std::wstring, std::string>> skin_infos;
  std::vector<std::pair<std::wstring, std::string>> language_infos;
};

TEST(SkinFiles, ADerivedManagerReadsTheInfoOfEveryFileFound) {
  files_fixture f;
  counting_manager skin(&f.engine);
  // The comment after the root would show up in the recorded buffer if more than the root's start
  // tag were handed on.
  write_file(f.root.file("Skin/Blue/Blue.xml"), skin_doc("blue") + "<!-- after the root -->");
  write_file(f.root.file("Skin/Green.skin"), build_zip({{"g.xml", skin_doc("green")}}).bytes);
  write_file(f.root.file("Lang/de/de.xml"), "\xEF\xBB\xBF<lang language=\"de\"><string/></lang>");
  ASSERT_TRUE(skin.ScanSkinFolder(f.at("Skin")));
  std::vector<std::wstring> seen;
  for (const auto& [path, buffer] : skin.skin_infos) {
    seen.push_back(path);
    EXPECT_EQ(buffer.find("after the root"), std::string::npos) << "only the start is handed on";
  }
  // The calls come in the folder's listing order, which is not fixed, so they are sorted before
  // comparing.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::wstring>{f.at("Skin/Blue/Blue.xml"), f.at("Skin/Green.skin")}));
  ASSERT_TRUE(skin.ScanLanguageFolder(f.at("Lang")));
  ASSERT_EQ(skin.language_infos.size(), 1u);
  EXPECT_EQ(skin.language_infos[0].first, f.at("Lang/de/de.xml"));
  // Cleared so that the single record below can come only from the addition, which takes the same
  // virtual step as a scan.
  skin.skin_infos.clear();
  EXPECT_TRUE(skin.AddSkinFile(f.at("Skin/Green.skin")));
  ASSERT_EQ(skin.skin_infos.size(), 1u);
  EXPECT_EQ(skin.skin_infos[0].first, f.at("Skin/Green.skin"));
}

// A file whose root start tag cannot be read ends the scan; one that breaks only after it is listed and
// refused when it is loaded.
TEST(SkinFiles, DamagedFilesEndTheScanOrAreRefusedWhenLoaded) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct row {
    const char* name;
    std::string document;
    bool scan_goes_on;
  } rows[] = {
      {"garbage before the root", "\x01\x02 not a document", false},
      {"root start tag cut off", head + "<skin language=\"cut", false},
      {"no root element", head + "<!-- nothing -->", false},
      {"broken after the root", head + "<skin language=\"late\"><window name=\"w\"><oops></skin>", true},
      {"never closed", head + "<skin language=\"late\"><window name=\"w\">", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new fixture for each row gives it an empty folder and an empty list. Sorting puts the
    // damaged b.xml between a.xml and c.xml, so the list shows whether the walk went past it.
    files_fixture f;
    write_file(f.root.file("Skin/a/a.xml"), skin_doc("a"));
    write_file(f.root.file("Skin/b/b.xml"), r.document);
    write_file(f.root.file("Skin/c/c.xml"), skin_doc("c"));
    f.skin.set_folder_lister([](const std::wstring& folder, std::vector<folder_entry>& out) {
      if (!list_folder(folder, out)) return false;
      std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
      return true;
    });
    EXPECT_EQ(f.skin.ScanSkinFolder(f.at("Skin")), r.scan_goes_on);
    pair_list listed = f.skin.GetSkinList();
    if (!r.scan_goes_on) {
      EXPECT_EQ(listed, (pair_list{{f.at("Skin/a/a.xml"), L"a"}}));
      continue;
    }
    EXPECT_EQ(listed,
              (pair_list{{f.at("Skin/a/a.xml"), L"a"}, {f.at("Skin/b/b.xml"), L"late"}, {f.at("Skin/c/c.xml"), L"c"}}));
    std::string buffer;
    // Reading returns the bytes without parsing them and so succeeds; the damage is noticed only
    // when the buffer is loaded.
    ASSERT_TRUE(f.skin.ReadSkinFile(f.at("Skin/b/b.xml"), buffer));
    EXPECT_FALSE(f.skin.LoadSkinFromBuffer(buffer));
  }
}

}  // namespace
}  // namespace pls
