/*
 * Tests the image engine through its public calls, on zip archives built in memory, temporary
 * folders and small canvases. The fixture installs one skin archive as the built-in source, so its
 * tests can lay a user source over it; other tests make an engine of their own. Pictures have
 * plain colours and differing sizes, so a width or a first pixel tells which one was loaded and
 * what was done to it.
 */
#include "console/skin/image_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "console/gui/base/text_codec.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/skin/png_testutil.h"
#include "console/skin/zip_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;
using gui::testing::canvas;

std::wstring wide(const std::string& s) { return wide_from_utf8_or_cp1252(s); }

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A skin archive: its XML, two pictures and a clip a control needs as a file.
std::string skin_archive() {
  // The XML lets SetSkinArchive return 1. The clip's 3000 equal bytes make a changed byte easy to
  // see after extraction.
  return build_zip({{"skin_test.xml", "<skin/>"},
                    {"main/bg_up.png", solid_png(4, 3, {255, 255, 255, 255})},
                    {"main/close_n.png", solid_png(2, 2, {255, 0, 0, 255})},
                    {"anim/busy.avi", std::string(3000, 'A')}})
      .bytes;
}

uint32_t first_pixel(IImageTS* image) {
  const uint8_t* p = static_cast<CImageTS*>(image)->Pixels().pixel(0, 0);
  // Packs the bytes blue, green, red, alpha into 0xAARRGGBB, so opaque red reads 0xFFFF0000. Alpha
  // is widened first because 255 << 24 does not fit a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// Flag 1 makes the archive the built-in source and leaves the user source empty. The module is
// where the "res:" paths are looked up.
struct engine_fixture : ::testing::Test {
  CImageEngine engine{GetModuleHandleW(L"image_engine_test")};
  std::string xml;
  void SetUp() override { ASSERT_EQ(engine.SetSkinArchive(skin_archive(), xml, 1), 1); }
};

TEST_F(engine_fixture, paths_find_pictures_and_each_path_text_is_its_own_cache_entry) {
  EXPECT_EQ(xml, "<skin/>");
  IImageTS* lower = engine.GetImage(L"skin:main\\bg_up.png");
  IImageTS* upper = engine.GetImage(L"SKIN:MAIN\\BG_UP.PNG");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  // Both texts find the same entry, yet the cache goes by exact text and so holds two pictures.
  EXPECT_NE(lower, upper);
  EXPECT_EQ(engine.GetImage(L"skin:main\\bg_up.png"), lower);
  EXPECT_EQ(lower->GetWidth(), 4);
  EXPECT_EQ(upper->GetHeight(), 3);

  IImageTS* grey = engine.GetImage(L"skin:main\\close_n.png#DISABLE");
  ASSERT_NE(grey, nullptr);
  EXPECT_NE(grey, engine.GetImage(L"skin:main\\close_n.png"));
  EXPECT_EQ(first_pixel(grey), 0xFF4B4B4Bu);  // red greyed to 75
  // The two paths are separate cache entries, so equal pixels show that the tokens themselves are
  // read without regard to case.
  EXPECT_EQ(first_pixel(engine.GetImage(L"skin:main\\close_n.png#pressed#grayed")),
            first_pixel(engine.GetImage(L"skin:main\\close_n.png#PRESSED#GRAYED")));
}

TEST_F(engine_fixture, paths_that_name_nothing_give_null) {
  // These fail at different stages: "res:109" stops before any lookup for want of a type, while
  // the clip is found and read and is then refused because its extension is not PNG.
  const wchar_t* paths[] = {
      L"main\\bg_up.png",           // no scheme
      L"web:main\\bg_up.png",       // unknown scheme
      L"skin:main\\missing.png",    // no such entry
      L"skin:main\\bg_up",          // no extension
      L"skin:anim\\busy.avi",       // not a PNG
      L"res:109",                   // no resource type
      L"res:110.png",               // no such resource
      L"skin:..\\main\\bg_up.png",  // climbs out
      L"skin:/main/bg_up.png",
  };
  for (const wchar_t* p : paths) EXPECT_EQ(engine.GetImage(p), nullptr) << utf8_from_wide_until_nul(std::wstring(p));
  IImageTS* res = engine.GetImage(L"res:109.png");
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->GetWidth(), 2);
  EXPECT_EQ(first_pixel(res), 0xFFFF0000u);  // red
}

TEST_F(engine_fixture, undecodable_pictures_are_cached_empty) {
  std::string out;
  CImageEngine user(nullptr);
  // The result 0 only reports the lack of XML; the directory did read, so the archive serves
  // pictures.
  ASSERT_EQ(user.SetSkinArchive(build_zip({{"a.png", "not a png"}}).bytes, out, 0), 0);  // no XML: still a source
  IImageTS* broken = user.GetImage(L"skin:a.png");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->GetWidth(), 0);
  // The same pointer shows that the broken picture came from the cache and was not decoded a
  // second time.
  EXPECT_EQ(user.GetImage(L"skin:a.png"), broken);
}

TEST_F(engine_fixture, the_user_source_comes_first_and_falls_back_to_the_built_in_one) {
  std::string out;
  ASSERT_EQ(engine.SetSkinArchive(build_zip({{"main/bg_up.png", solid_png(7, 7, {0, 0, 0, 255})}}).bytes, out, 0), 0);
  // Width 7 can only be the user's picture, since the built-in one of that name is 4 wide. The
  // next line asks for a name the user archive lacks and gets the built-in one.
  EXPECT_EQ(engine.GetImage(L"skin:main/bg_up.png")->GetWidth(), 7);
  EXPECT_EQ(engine.GetImage(L"skin:main/close_n.png")->GetWidth(), 2);
  std::string bytes;
  // A leading backslash and other letter case still find "main/close_n.png".
  EXPECT_EQ(engine.ReadSkinEntry(L"\\MAIN\\close_n.PNG", bytes), 1);
  // A PNG file starts with the byte 0x89 followed by the letters PNG.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(engine.ReadSkinEntry(L"", bytes), 0);
}

TEST_F(engine_fixture, a_changed_colour_group_gives_new_pictures_while_old_ones_still_draw) {
  engine.AddHsbGroup(L"blue", 0.5f, 1.0f, 1.0f);
  engine.AddHsbGroup(L"BLUE", 0.1f, 1.0f, 1.0f);  // exists: kept
  // Starting values no group here has, so the check below shows that the call wrote its outputs.
  float h = -1, s = -1, v = -1;
  engine.GetHsbGroup(L"Blue", h, s, v);
  EXPECT_FLOAT_EQ(h, 0.5f);
  IImageTS* before = engine.GetImage(L"skin:main\\close_n.png#blue");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetHsbGroup(), L"BLUE");
  const uint32_t old_pixel = first_pixel(before);
  EXPECT_NE(old_pixel, 0xFFFF0000u);  // shifted away from red

  // Marks the cached picture stale; the request after it moves the old one aside and loads a new
  // one.
  engine.SetHsbGroup(L"blue", 0.0f, 1.0f, 1.0f);
  IImageTS* after = engine.GetImage(L"skin:main\\close_n.png#blue");
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(first_pixel(after), 0xFFFF0000u);  // no shift: red again
  canvas c(4, 4, RGB(0, 0, 0));
  // `before` is no longer in the cache but still belongs to the engine, so drawing through the old
  // pointer has to work.
  EXPECT_EQ(before->Draw(c.dc, 0, 0, -1, -1, false, false), 1);  // still valid
  EXPECT_EQ(first_pixel(before), old_pixel);

  engine.RemoveHsbGroup(L"BLUE");
  // The marker must survive, as the getter writes nothing for a name that has been removed.
  h = 42;
  engine.GetHsbGroup(L"blue", h, s, v);
  EXPECT_EQ(h, 42);
}

// What the console extracts into the user's data folder is private to the account, whatever the umask.
TEST_F(engine_fixture, extracted_skin_files_and_their_folders_are_private_under_any_umask) {
  // Mask 0 takes no permission bits away, so private modes must then come from the code itself;
  // 077 covers the strict end.
  for (mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // A new folder for each mask, or the second pass would find the first one's file and extract
    // nothing.
    temp_folder data;
    engine.SetDataFolder(wide(data.path()) + L"console_skin/");
    // The umask belongs to the whole process. It is put back before the first ASSERT, which could
    // leave the test early with the changed mask in force.
    const mode_t old_mask = ::umask(mask);
    const std::wstring path = engine.ResolvePicturePath(L"skin:anim\\busy.avi");
    ::umask(old_mask);
    ASSERT_FALSE(path.empty());
    const fs::path root = fs::path(data.path()) / "console_skin";
    for (const auto& [where, mode] :
         {std::pair{root, 0700u}, std::pair{root / "anim", 0700u}, std::pair{root / "anim" / "busy.avi", 0600u}}) {
      struct stat st {};
      ASSERT_EQ(::stat(where.c_str(), &st), 0) << where;
      // 07777 drops the file type and keeps the permission, setuid, setgid and sticky bits.
      EXPECT_EQ(st.st_mode & 07777, mode) << where;
    }
  }
}

TEST_F(engine_fixture, skin_files_resolve_into_the_data_folder_once) {
  temp_folder data;
  // The folder is given with a trailing backslash, which has to end up as a "/" in the path.
  engine.SetDataFolder(wide(data.path()) + L"console_skin\\");
  const std::wstring path = engine.ResolvePicturePath(L"skin:anim\\busy.avi");
  const fs::path expected = fs::path(data.path()) / "console_skin" / "anim" / "busy.avi";
  ASSERT_EQ(path, wide(expected.string()));
  EXPECT_EQ(read_file(expected), std::string(3000, 'A'));
  // Marked so a second extraction would show: same size, other bytes.
  std::fstream(expected, std::ios::in | std::ios::out | std::ios::binary).write("B", 1);
  struct stat first {};
  ASSERT_EQ(stat(expected.c_str(), &first), 0);
  // The file still has the entry's 3000 bytes, so the second call must reuse it. An equal inode
  // rules out a replaced file, equal times rule out a rewrite, and the leading "B" shows that the
  // contents stayed.
  EXPECT_EQ(engine.ResolvePicturePath(L"skin:anim\\busy.avi"), path);
  struct stat second {};
  ASSERT_EQ(stat(expected.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(expected)[0], 'B');
  EXPECT_EQ(engine.ResolvePicturePath(L"skin:anim\\none.avi"), L"");
}

TEST(image_engine, archive_names_that_climb_out_write_nothing_outside_the_data_folder) {
  temp_folder root;
  // The data folder sits inside the temporary root, so a file written one level up by "../x.avi"
  // would still be seen by the count below.
  const fs::path data = fs::path(root.path()) / "data";
  fs::create_directories(data);
  CImageEngine engine(nullptr);
  std::string out;
  engine.SetSkinArchive(build_zip({{"../x.avi", "escape"}, {"/abs.avi", "escape"}, {"c:/d.avi", "escape"}}).bytes, out,
                        0);
  engine.SetDataFolder(wide(data.string()) + L"/");
  // The last name has no scheme and is taken whole, so it must be refused like the others.
  for (const wchar_t* p : {L"skin:../x.avi", L"skin:..\\x.avi", L"skin:/abs.avi", L"skin:c:/d.avi", L"../x.avi"})
    EXPECT_EQ(engine.ResolvePicturePath(p), L"") << utf8_from_wide_until_nul(std::wstring(p));
  size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root.path()); it != fs::recursive_directory_iterator(); ++it) ++files;
  EXPECT_EQ(files, 1u);  // only the data folder itself
}

TEST(image_engine, folder_sources_ignore_case_and_file_paths_keep_it) {
  temp_folder skin;
  write_file(fs::path(skin.path()) / "Main" / "BG_Up.png", solid_png(5, 5, {0, 255, 0, 255}));
  write_file(fs::path(skin.path()) / "empty.png", "");
  CImageEngine engine(nullptr);
  // The trailing slash is cut off here to show that SetSkinFolder puts it back.
  engine.SetSkinFolder(wide(skin.path().substr(0, skin.path().size() - 1)), 0);
  IImageTS* p = engine.GetImage(L"skin:main\\bg_up.png");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetWidth(), 5);
  // The file exists, but an empty file counts as unreadable, so the result is null and not an
  // empty picture.
  EXPECT_EQ(engine.GetImage(L"skin:empty.png"), nullptr);
  EXPECT_EQ(engine.ResolvePicturePath(L"skin:MAIN\\bg_up.png"),
            wide((fs::path(skin.path()) / "Main" / "BG_Up.png").string()));

  const std::string file = skin.path() + "Main/BG_Up.png";
  EXPECT_NE(engine.GetImage(wide("file:" + file)), nullptr);
  // Only "skin:" names are matched without regard to case; a "file:" path must be spelled as on
  // disk.
  EXPECT_EQ(engine.GetImage(wide("file:" + skin.path() + "main/bg_up.png")), nullptr);
  EXPECT_EQ(engine.GetImage(wide("file:" + skin.path() + "empty.png")), nullptr);
  // A file past the size limit is refused before it is read (sparse: nothing is written).
  fs::resize_file(fs::path(file), skin_file_max_bytes + 1);
  // "#OVER" makes this a new cache key. The plain path was loaded above and would be answered from
  // the cache without touching the file.
  EXPECT_EQ(engine.GetImage(wide("file:" + skin.path() + "Main/BG_Up.png#OVER")), nullptr);
  std::string bytes;
  EXPECT_FALSE(ReadWholeFile(wide(file), bytes));
  // The size is refused before the buffer is resized, so nothing was put into it.
  EXPECT_TRUE(bytes.empty());
}

TEST(image_engine, zip_helpers_extract_by_name) {
  temp_folder tmp;
  const std::string zip = build_zip({{"Skin.XML", "<x/>"}, {"118", "one"}, {"dir/7.bin", "two"}}).bytes;
  const std::string zip_path = tmp.file("a.zip");
  write_file(zip_path, zip);
  CImageEngine engine(nullptr);
  std::string out;
  EXPECT_EQ(engine.ExtractZipEntry(zip, L"skin.xml", out), 1);
  EXPECT_EQ(out, "<x/>");
  EXPECT_EQ(engine.ExtractZipFileEntry(wide(zip_path), L"118", out), 1);
  EXPECT_EQ(out, "one");
  EXPECT_EQ(engine.ExtractZipEntry(zip, L"nothing", out), 0);
  // An archive that cannot be opened gives 0, just like an entry that is not found.
  EXPECT_EQ(engine.ExtractZipFileEntry(wide(tmp.file("missing.zip")), L"118", out), 0);
  EXPECT_EQ(engine.ExtractZipEntryToFile(zip, L"118", wide(tmp.file("118.out"))), 1);
  EXPECT_EQ(read_file(tmp.file("118.out")), "one");
  EXPECT_EQ(engine.ExtractZipFileEntryToFile(wide(zip_path), L"SKIN.xml", wide(tmp.file("x.out"))), 1);
  EXPECT_EQ(read_file(tmp.file("x.out")), "<x/>");
  EXPECT_EQ(engine.ExtractXmlFromZip(zip, out), 1);
  EXPECT_EQ(out, "<x/>");

  // "skin.xml" has no leading digits and is not counted, which leaves 118 as the only number.
  EXPECT_EQ(engine.GetSingleNumberedEntry(build_zip({{"118", "a"}, {"skin.xml", "b"}}).bytes), 118);
  EXPECT_EQ(engine.GetSingleNumberedEntry(zip), 118);  // "dir/7.bin" does not start with a digit
  EXPECT_EQ(engine.GetSingleNumberedEntry(build_zip({{"118", "a"}, {"119", "b"}}).bytes), -1);
  EXPECT_EQ(engine.GetSingleNumberedEntry("not a zip"), -1);
}

TEST(image_engine, fill_clipped_blends_translucent_colours_and_fills_solid_ones) {
  CImageEngine engine(nullptr);
  canvas c(10, 10, RGB(0, 0, 0));
  IntersectClipRect(c.dc, 0, 0, 5, 10);
  // The target covers x from 2 to 7 and the clip ends before 5, so columns 2 to 4 are blended.
  // White at opacity 0x80 over black gives 255 * 128 >> 8 = 127, or 0x7F.
  EXPECT_EQ(engine.FillClipped(c.dc, 2, 2, 6, 2, 0x80FFFFFFu), 0);
  EXPECT_EQ(c.at(2, 2), 0x7F7F7Fu);
  EXPECT_EQ(c.at(4, 3), 0x7F7F7Fu);
  EXPECT_EQ(c.at(5, 2), 0u);  // outside the clip
  // RGB() leaves the top byte 0, which selects the solid fill, so the exact colour is expected.
  EXPECT_EQ(engine.FillClipped(c.dc, 0, 5, 3, 1, RGB(1, 2, 3)), 0);
  EXPECT_EQ(c.at(0, 5), 0x010203u);
  EXPECT_EQ(engine.FillClipped(c.dc, 6, 6, 2, 2, RGB(1, 2, 3)), 0);  // wholly clipped
  EXPECT_EQ(c.at(6, 6), 0u);
}

TEST(image_engine, icons_follow_the_reported_system_version) {
  // The flag is set when an engine is constructed, so each version has to be reported before the
  // engine is made.
  gui::set_reported_version(5, 0);
  { CImageEngine old(nullptr); }
  EXPECT_FALSE(IsXpOrLater);
  gui::set_reported_version(5, 1);
  { CImageEngine xp(nullptr); }
  EXPECT_TRUE(IsXpOrLater);
  // The reported version outlives the test, so it is left at 6.1 for whatever runs next.
  gui::set_reported_version(6, 1);
}

}  // namespace
}  // namespace pls
