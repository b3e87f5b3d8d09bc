/*
 * Checks that the zip reader lists and extracts sound archives byte for byte and refuses damaged,
 * lying or costly ones. Archives come from two sources: the suite set-up packs one folder with the
 * zip program and with CMake, both run through the shell, and build_zip makes small ones in memory
 * along with the offsets of their records, so that a test can overwrite a single field. The bytes
 * go through read_directory, and the entries and leading count it gives go on to extract, or
 * straight to UnzipEntry where limits, a file destination or partial output matter. One further
 * test drives CZipStream alone, for the seek, skip and overwrite rules that extraction rests on.
 */
#include "console/skin/zip_reader.h"
#include "console/skin/zip_testutil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "console/gui/base/text_codec.h"
#include "console/skin/peak_memory_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing output shows up as a
// mismatch wherever the expected bytes are not empty.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before a caller reads it or starts a program that does.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The same seed gives the same bytes on every run. Noise like this does not shrink under deflate,
// which makes it useful for stored entries and for compressed streams as large as their data.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Words drawn from a small vocabulary: text that deflates well but not trivially.
std::string wordy_text(size_t size, unsigned seed) {
  static const char* words[] = {"window ", "button ", "<item id=\"", "\" skin=\"", "picture ", "\n", "room ", "42 "};
  std::mt19937 gen(seed);
  std::string out;
  while (out.size() < size) out += words[gen() % 8];
  // The loop stops at or past the size, in the middle of a word if need be; the cut makes the
  // length exact, which the tests on sizes and budgets count on.
  out.resize(size);
  return out;
}

// On failure the leading count may be left unwritten, since the reader sets it only after the end
// record passed its checks; callers look at it only after a true result.
bool read_directory(const std::string& archive, ZipDirectory& dir, int32_t& leading) {
  CZipStream s = CZipStream::from_source(archive);
  return ReadZipDirectory(s, dir, leading);
}

// The entry's bytes, or nothing when it does not extract.
std::optional<std::string> extract(const std::string& archive, const ZipEntryInfo& e, int32_t leading) {
  CZipStream source = CZipStream::from_source(archive);
  std::string out;
  CZipStream sink = CZipStream::from_sink(out);
  // What reached the sink before a failure is dropped here. Tests that care how much came out call
  // UnzipEntry themselves.
  if (!UnzipEntry(source, e, leading, sink)) return std::nullopt;
  return out;
}

// Archives made by the zip program and by CMake's archiver from one folder of files.
class ZipArchivesFromTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new temp_folder;
    const fs::path content = fs::path(tmp_->path()) / "content";
    files_ = new std::map<std::string, std::string>{
        {"skin.xml", "<skin name=\"blue\">\r\n" + wordy_text(3000, 1) + "</skin>\r\n"},
        {"pictures/bg_up.png", random_bytes(50000, 2)},       // does not shrink: zip stores it
        {"pictures/long_run.bin", std::string(300000, 'a')},  // inflates to far more than one buffer
        {"texts/words.txt", wordy_text(200000, 3)},
        {"texts/\xC3\xA9t\xC3\xA9.txt", "summer"},
        {"empty.txt", ""},
        {"one.txt", "1"},
    };
    // The map is both the source of the files on disk and the expected result later, keyed by the
    // path relative to the content folder, as the archives name them.
    for (const auto& [name, data] : *files_) write_all(content / name, data);

    // Both tools run inside the content folder so that the stored names are relative to it. The
    // archives and the CMake script go one level up, which keeps them from being packed
    // themselves.
    const std::string cd = "cd '" + content.string() + "' && ";
    ASSERT_EQ(std::system((cd + "zip -q -r ../by_zip.zip .").c_str()), 0) << "the zip program is missing";
    write_all(
        fs::path(tmp_->path()) / "make.cmake",
        "file(ARCHIVE_CREATE OUTPUT ../by_cmake.zip FORMAT zip PATHS skin.xml pictures texts empty.txt one.txt)\n");
    ASSERT_EQ(std::system((cd + "'" PLS_CMAKE_COMMAND "' -P ../make.cmake").c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete files_;
    delete tmp_;
  }
  // The name is appended without a separator, so the folder's path has to end in one.
  static std::string archive_path(const char* name) { return tmp_->path() + name; }

  // Lists the archive from its file and from memory, and extracts every entry into memory, into a file
  // and into a folder, comparing each with the file it was made from.
  static void check_archive(const std::string& path, const std::string& stub = "") {
    const std::string bytes = stub + read_all(path);
    ZipDirectory from_file, dir;
    // Starting from -1 makes a count that was never written fail the comparison with 0 or with the
    // stub's length.
    int32_t file_leading = -1, leading = -1;
    // The file on disk has no stub, so listing from the file is compared only when the bytes in
    // memory are the same as the file's.
    if (stub.empty()) {
      CZipStream file_stream = CZipStream::from_path(wide_from_utf8_or_cp1252(path));
      ASSERT_TRUE(ReadZipDirectory(file_stream, from_file, file_leading));
      EXPECT_EQ(file_leading, 0);
    }
    ASSERT_TRUE(read_directory(bytes, dir, leading));
    EXPECT_EQ(leading, static_cast<int32_t>(stub.size()));
    if (stub.empty()) {
      EXPECT_EQ(from_file.size(), dir.size());
    }

    temp_folder out;
    size_t files_seen = 0;
    std::set<uint16_t> methods;
    for (const auto& e : dir) {
      SCOPED_TRACE(e.name);
      const auto extracted = extract(bytes, e, leading);
      if (!e.name.empty() && e.name.back() == '/') {
        EXPECT_FALSE(extracted);  // a folder entry yields no bytes
        continue;
      }
      // An archiver may store names as "./skin.xml" while the map holds "skin.xml". Only the
      // lookup uses the shortened name; the folder check below keeps the stored one, because that
      // is the path UnzipEntryToFolder writes to.
      std::string name = e.name.rfind("./", 0) == 0 ? e.name.substr(2) : e.name;
      ASSERT_TRUE(files_->count(name));
      ++files_seen;
      const std::string& want = files_->at(name);
      // An entry of zero bytes is refused by design, so an empty file counts as seen but has
      // nothing to compare.
      if (want.empty()) {
        EXPECT_FALSE(extracted);
        continue;
      }
      methods.insert(e.method);
      ASSERT_TRUE(extracted);
      EXPECT_TRUE(*extracted == want);

      CZipStream source = CZipStream::from_source(bytes);
      // The same file is written again for each entry, so a shorter entry after a longer one also
      // shows that opening for writing drops the old content.
      CZipStream file = CZipStream::from_path(wide_from_utf8_or_cp1252(out.file("single")));
      ASSERT_TRUE(UnzipEntry(source, e, leading, file));
      EXPECT_TRUE(read_all(out.file("single")) == want);

      // The source was closed by the extraction before and is opened again by this one, so one
      // stream can serve several entries in turn.
      ASSERT_TRUE(UnzipEntryToFolder(source, e, leading, out.file("tree")));
      EXPECT_TRUE(read_all(fs::path(out.file("tree")) / e.name) == want);
    }
    // Every file must turn up in the listing, the empty one included; without this count an
    // archive that lists too little would pass.
    EXPECT_EQ(files_seen, files_->size());
    EXPECT_TRUE(methods.count(zip_method_deflate));
  }

  // Both pointers are set once before the suite's first test and deleted after its last. The tests
  // share them and only read.
  static temp_folder* tmp_;
  static std::map<std::string, std::string>* files_;
};
temp_folder* ZipArchivesFromTools::tmp_ = nullptr;
std::map<std::string, std::string>* ZipArchivesFromTools::files_ = nullptr;

TEST_F(ZipArchivesFromTools, an_archive_made_by_zip_extracts_byte_for_byte) {
  check_archive(archive_path("by_zip.zip"));
  // zip stores what does not shrink: both methods were exercised.
  ZipDirectory dir;
  int32_t leading;
  ASSERT_TRUE(read_directory(read_all(archive_path("by_zip.zip")), dir, leading));
  // The size condition leaves out folders and the empty file, which are stored too but would prove
  // nothing about copying stored data.
  EXPECT_TRUE(std::any_of(dir.begin(), dir.end(),
                          [](const auto& e) { return e.method == zip_method_stored && e.uncompressed_size > 0; }));
}

TEST_F(ZipArchivesFromTools, an_archive_made_by_cmake_extracts_byte_for_byte) {
  check_archive(archive_path("by_cmake.zip"));
}

// The stub is put in front without touching the stored offsets, so each is 100 short of its real
// position. The reader finds the difference as the end record's position less the directory's
// offset and size, and adds it to each local header offset.
TEST_F(ZipArchivesFromTools, a_stub_in_front_moves_every_offset) {
  check_archive(archive_path("by_zip.zip"), std::string(100, 'M'));
}

TEST_F(ZipArchivesFromTools, every_truncation_is_refused) {
  for (const char* name : {"by_zip.zip", "by_cmake.zip"}) {
    const std::string whole = read_all(archive_path(name));
    // Lengths 0 to 100 are tried one by one, then every 997th, which reaches all parts of a large
    // archive without listing it at each length.
    for (size_t length = 0; length < whole.size(); length += length < 100 ? 1 : 997) {
      ZipDirectory dir;
      int32_t leading;
      EXPECT_FALSE(read_directory(whole.substr(0, length), dir, leading)) << name << " cut to " << length;
    }
    // These cuts fall inside the 22-byte end record. Up to 18 bytes less, its 4-byte signature is
    // still found but the record reads short; from 19 on, the signature itself is broken.
    for (size_t cut = 1; cut <= 22; ++cut) {
      ZipDirectory dir;
      int32_t leading;
      EXPECT_FALSE(read_directory(whole.substr(0, whole.size() - cut), dir, leading)) << name << " less " << cut;
    }
  }
}

TEST(ZipReader, end_record_search_limits) {
  const std::string empty_archive = build_zip({}).bytes;
  ASSERT_EQ(empty_archive.size(), 22u);
  ZipDirectory dir;
  int32_t leading = -1;
  EXPECT_FALSE(read_directory(empty_archive, dir, leading));  // a record at offset 0 is no record
  EXPECT_TRUE(read_directory(std::string(100, 's') + empty_archive, dir, leading));
  EXPECT_EQ(leading, 100);
  EXPECT_TRUE(dir.empty());

  // The record starts its own 22 bytes plus the comment before the end, and the search goes back
  // 65535 bytes. A comment of 65513 puts it exactly at that limit, and 65514 one byte beyond. The
  // other sizes place it near the edges of the search windows.
  const struct {
    size_t comment;
    bool found;
  } cases[] = {{65535 - 22, true},    {65535 - 22 + 1, false}, {1024 - 22 - 1, true}, {1024 - 22, true},
               {1024 - 22 + 1, true}, {1024 - 22 + 2, true},   {1024 - 22 + 3, true}, {2048 - 20, true}};
  for (const auto& c : cases) {
    const std::string archive = build_zip({{"a.txt", "abc"}}, "", std::string(c.comment, 'c')).bytes;
    EXPECT_EQ(read_directory(archive, dir, leading), c.found) << c.comment;
  }
  // The first window covers the last 1028 bytes, and the next one overlaps it by 4. These comments
  // start the record 1017 to 1061 bytes from the end, so its signature crosses the edge one byte
  // at a time; without the overlap, a signature split between two windows would be missed.
  for (size_t comment = 995; comment < 1040; ++comment) {
    const std::string archive = build_zip({{"a.txt", "abc"}}, "", std::string(comment, 'c')).bytes;
    ASSERT_TRUE(read_directory(archive, dir, leading)) << comment;
    // The reader clears the list first, so reusing it leaves one entry instead of one more on each
    // round.
    ASSERT_EQ(dir.size(), 1u);
  }
}

TEST(ZipReader, directory_damage_is_refused) {
  const test_archive a = build_zip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const struct {
    const char* why;
    size_t at;
    uint32_t value;
    // Tells a 32-bit field from a 16-bit one; writing four bytes into a short field would damage
    // its neighbour too, and the case would no longer test what it names.
    bool wide;
  } cases[] = {
      {"disk number", a.end_at + 4, 1, false},
      {"directory disk", a.end_at + 6, 1, false},
      {"counts differ", a.end_at + 8, 1, false},
      {"more entries than stored", a.end_at + 8, 3, false},
      {"directory larger than the archive", a.end_at + end_directory_size_at, 0x10000, true},
      {"directory size past the start", a.end_at + end_directory_size_at, 0xFFFFFFF0, true},
      {"offset past the record", a.end_at + 16, 0xFFFFFFF0, true},
      {"entry signature", a.central_at[1], 0x02014B51, true},
  };
  for (const auto& c : cases) {
    std::string bytes = a.bytes;
    if (c.wide) {
      put32(bytes, c.at, c.value);
    } else {
      put16(bytes, c.at, static_cast<uint16_t>(c.value));
      // Both counts have to say 3, or the case would fail for differing counts. With them equal,
      // the reader goes for a third entry where the end record stands, and the 22 bytes left there
      // are too few for a 46-byte header.
      if (c.at == a.end_at + 8 && c.value == 3) put16(bytes, a.end_at + 10, 3);
    }
    ZipDirectory dir;
    int32_t leading;
    EXPECT_FALSE(read_directory(bytes, dir, leading)) << c.why;
  }
}

TEST(ZipReader, entries_that_do_not_extract) {
  const test_archive a = build_zip({
      {"deflated.txt", wordy_text(70000, 4)},
      {"stored.txt", "stored bytes", zip_method_stored},
      {"empty.txt", "", zip_method_stored},
      {"folder/", "", zip_method_stored},
      {"long_local_extra.txt", "found past the longer local extra", zip_method_deflate, std::string(28, 'e')},
  });
  ZipDirectory dir;
  int32_t leading;
  ASSERT_TRUE(read_directory(a.bytes, dir, leading));
  ASSERT_EQ(dir.size(), 5u);
  EXPECT_EQ(extract(a.bytes, dir[0], leading), wordy_text(70000, 4));
  EXPECT_EQ(extract(a.bytes, dir[1], leading), "stored bytes");
  // An entry that claims no bytes is refused before the destination is opened, so an empty file
  // and a folder look alike to the caller.
  EXPECT_FALSE(extract(a.bytes, dir[2], leading));
  EXPECT_FALSE(extract(a.bytes, dir[3], leading));
  // The data start is worked out from the lengths in the local header, which may differ from the
  // directory's: 30 bytes of header, 20 of name and 28 of extra put it 78 bytes in.
  EXPECT_EQ(extract(a.bytes, dir[4], leading), "found past the longer local extra");

  const uint32_t archive_size = static_cast<uint32_t>(a.bytes.size());
  // Each row changes one directory field of one entry. A size one too high ends the stream with a
  // byte still owed, and one too low closes the output window before the stream has ended; both
  // fail only after data was written. The offset near 4 GiB is added in 64 bits, so it lands past
  // the end instead of wrapping round to a valid place.
  const struct {
    const char* why;
    size_t entry;
    size_t field;
    uint32_t value;
  } lies[] = {
      {"method 12", 0, central_method_at, 12},
      {"method 14", 0, central_method_at, 14},
      {"inflates to fewer bytes", 0, central_uncompressed_at, dir[0].uncompressed_size + 1},
      {"inflates to more bytes", 0, central_uncompressed_at, dir[0].uncompressed_size - 1},
      {"inflates to an impossible size", 0, central_uncompressed_at, 0xFFFFFFFF},
      {"compressed data cut short", 0, central_compressed_at, dir[0].compressed_size / 2},
      {"compressed data past the end", 0, central_compressed_at, archive_size},
      {"local header past the end", 0, central_local_offset_at, archive_size - 10},
      {"local header offset wraps", 0, central_local_offset_at, 0xFFFFFFF0},
      {"stored sizes differ", 1, central_uncompressed_at, 5},
      {"stored size past the end", 1, central_compressed_at, 0xFFFFFFF0},
  };
  for (const auto& lie : lies) {
    std::string bytes = a.bytes;
    if (lie.field == central_method_at)
      put16(bytes, a.central_at[lie.entry] + lie.field, static_cast<uint16_t>(lie.value));
    else
      put32(bytes, a.central_at[lie.entry] + lie.field, lie.value);
    ZipDirectory lied;
    // The listing still succeeds for every lie, because entries whose data lies outside the
    // archive are left out of the overlap check. The refusal has to come from the extraction.
    ASSERT_TRUE(read_directory(bytes, lied, leading)) << lie.why;
    CZipStream source = CZipStream::from_source(bytes);
    std::string out;
    CZipStream sink = CZipStream::from_sink(out);
    EXPECT_FALSE(UnzipEntry(source, lied[lie.entry], leading, sink)) << lie.why;
    // Up to 70000 bytes may rightly come out before a wrong size is noticed; the bound catches
    // output that follows a claim instead of the data.
    EXPECT_LE(out.size(), 100000u) << lie.why;
  }

  std::string corrupt = a.bytes;
  const size_t data_at = 30 + dir[0].name.size();
  // The damage starts 40 bytes into the first entry's data. Since the CRC is not checked, it has
  // to show as an inflate error or a wrong length.
  for (size_t i = 0; i < 64; ++i) corrupt[data_at + 40 + i] = static_cast<char>(0xFF - i);
  EXPECT_FALSE(extract(corrupt, dir[0], leading));
}

TEST(ZipReader, a_sink_ends_with_exactly_the_entry) {
  const test_archive a = build_zip({{"a.txt", "short"}});
  ZipDirectory dir;
  int32_t leading;
  ASSERT_TRUE(read_directory(a.bytes, dir, leading));
  CZipStream source = CZipStream::from_source(a.bytes);
  // Writing to a sink overwrites in place, so without emptying it first the result would be
  // "short" followed by 99995 leftover characters.
  std::string out(100000, 'x');
  CZipStream sink = CZipStream::from_sink(out);
  ASSERT_TRUE(UnzipEntry(source, dir[0], leading, sink));
  EXPECT_EQ(out, "short");
}

TEST(ZipReader, only_names_that_stay_inside_go_into_a_folder) {
  // The name is compared part by part between slashes, so "a..b" and "c.." pass while a part that
  // is exactly ".." fails wherever it stands, even where the path as a whole would stay inside.
  // The NUL case needs its length given, or the string would end at "a".
  const struct {
    std::string name;
    bool fits;
  } names[] = {{"a.png", true},
               {"main/bg_up.png", true},
               {"a..b/c..", true},
               {"./a.png", true},
               {"", false},
               {"/etc/passwd", false},
               {"../a.png", false},
               {"main/../../a", false},
               {"main/..", false},
               {"..", false},
               {"main\\a.png", false},
               {std::string("a\0b", 3), false}};
  for (const auto& n : names) EXPECT_EQ(zip_name_fits_in_folder(n.name), n.fits) << n.name;

  temp_folder tmp;
  const std::string folder = tmp.file("skin");
  const test_archive a = build_zip({{"../escaped.txt", "out"}, {"sub/inside.txt", "in"}});
  ZipDirectory dir;
  int32_t leading;
  ASSERT_TRUE(read_directory(a.bytes, dir, leading));
  CZipStream source = CZipStream::from_source(a.bytes);
  EXPECT_FALSE(UnzipEntryToFolder(source, dir[0], leading, folder));
  // The folder is "skin" inside the temporary one, so "../escaped.txt" would have landed right
  // here.
  EXPECT_FALSE(fs::exists(tmp.file("escaped.txt")));
  EXPECT_TRUE(UnzipEntryToFolder(source, dir[1], leading, folder));
  EXPECT_EQ(read_all(folder + "/sub/inside.txt"), "in");
}

TEST(ZipStream, memory_and_file_streams) {
  const std::string bytes = "0123456789";
  CZipStream mem = CZipStream::from_source(bytes);
  char buf[16] = {};
  ASSERT_TRUE(mem.OpenRead());
  EXPECT_FALSE(mem.OpenWrite());  // a source has no sink
  EXPECT_EQ(mem.Seek(100), 0);
  EXPECT_EQ(mem.Read(buf, 4), 0u);
  EXPECT_EQ(mem.Seek(8), 0);
  // Seeking past the end is accepted and then reads nothing, but a skip past the end is refused
  // and leaves the position alone: 8 + 3 exceeds 10, and the next read still starts at 8.
  EXPECT_EQ(mem.Skip(3), 1);
  EXPECT_EQ(mem.Read(buf, 4), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(mem.GetSize(), 10u);

  std::string sink = "abcdef";
  CZipStream out = CZipStream::from_sink(sink);
  ASSERT_TRUE(out.OpenWrite());
  EXPECT_EQ(out.Write("XY", 2), 2u);
  EXPECT_EQ(out.Seek(5), 0);
  EXPECT_EQ(out.Write("123", 3), 3u);
  // Opening for writing keeps the old content. "XY" replaces "ab", then three bytes at position 5
  // replace "f" and extend the string by two.
  EXPECT_EQ(sink, "XYcde123");

  temp_folder tmp;
  write_all(tmp.file("f"), "file bytes");
  std::FILE* handed = std::fopen(tmp.file("f").c_str(), "rb");
  ASSERT_NE(handed, nullptr);
  {
    CZipStream file = CZipStream::from_file(handed);
    ASSERT_TRUE(file.OpenRead());
    EXPECT_EQ(file.GetSize(), 10u);
    file.Close();  // not ours to close
    // The read begins at the first byte, so neither asking for the size nor Close left the
    // position elsewhere.
    EXPECT_EQ(file.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "file");
  }
  CZipStream missing = CZipStream::from_path(wide_from_utf8_or_cp1252(tmp.file("missing")));
  EXPECT_FALSE(missing.OpenRead());
  CZipStream nothing = CZipStream::from_path(L"");
  EXPECT_FALSE(nothing.OpenRead());
  // A stream that never opened answers reads and seeks with a failure result, so callers need no
  // check of their own first.
  EXPECT_EQ(nothing.Read(buf, 4), 0u);
  EXPECT_EQ(nothing.Seek(0), -1);
}

TEST(ZipReader, output_that_ends_across_the_buffer_edge) {
  // Deflate's last match may end past the output buffer after its last input byte was taken: the rest
  // still has to come out.
  for (size_t run = 16384 - 300; run < 16384 + 300; ++run) {
    // A deflate match is at most 258 bytes long, so ends from 16087 to 16686 place the last match
    // on either side of the 16384-byte buffer edge and across it.
    const std::string data = "xyz" + std::string(run, 'a');
    const test_archive a = build_zip({{"run.bin", data}});
    ZipDirectory dir;
    int32_t leading;
    ASSERT_TRUE(read_directory(a.bytes, dir, leading));
    ASSERT_EQ(extract(a.bytes, dir[0], leading), data) << run;
  }
}
TEST(ZipReader, sizes_past_the_cap_or_that_lie_are_refused_without_costing_memory) {
  // Each claim is within what deflate could pack into the stored bytes, so only the cap and a sink that
  // grows with what really comes out keep the claim from being paid for.
  const std::string one_mib = random_bytes(1 << 20, 7);
  const std::string four_mib = random_bytes(4 << 20, 8);
  const struct {
    const char* why;
    std::string data;
    uint32_t claimed;  // 0: the true size
  } cases[] = {
      {"1 MiB claiming 1 GiB", one_mib, 1u << 30},
      {"4 MiB claiming 4 GiB - 1", four_mib, 0xFFFFFFFFu},
      {"1 MiB claiming 48 MiB, under the cap", one_mib, 48u << 20},
      {"a true 80 MiB of zeros", std::string(80 << 20, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test_archive a = build_zip({{"bomb.xml", c.data}});
    if (c.claimed != 0) put32(a.bytes, a.central_at[0] + central_uncompressed_at, c.claimed);
    ZipDirectory dir;
    int32_t leading;
    ASSERT_TRUE(read_directory(a.bytes, dir, leading));
    const auto cost = testing::measure_peak([&] { return extract(a.bytes, dir[0], leading).has_value(); });
    ASSERT_TRUE(cost);
    EXPECT_FALSE(cost->result);
    // The limit is 16 MiB. The claim of 48 MiB passes the cap and really is inflated, so it stays
    // below this only because the sink grows to the 1 MiB that comes out.
    EXPECT_LT(cost->growth_kib, 16u << 10);
  }
}

TEST(ZipReader, entries_that_share_bytes_are_refused) {
  const test_archive a = build_zip({{"a.xml", wordy_text(5000, 5)}, {"b.xml", wordy_text(5000, 6)}});
  ZipDirectory dir;
  int32_t leading;
  ASSERT_TRUE(read_directory(a.bytes, dir, leading));
  // Spans are sorted and compared with their neighbour. Entries that merely touch are normal, so
  // one more compressed byte on the first is the smallest overlap there is.
  const struct {
    const char* why;
    size_t entry;
    size_t field;
    uint32_t value;
  } cases[] = {
      {"both name one local header", 1, central_local_offset_at, 0},
      {"the first entry's data runs into the second", 0, central_compressed_at, dir[0].compressed_size + 1},
  };
  for (const auto& c : cases) {
    std::string bytes = a.bytes;
    put32(bytes, a.central_at[c.entry] + c.field, c.value);
    ZipDirectory lied;
    EXPECT_FALSE(read_directory(bytes, lied, leading)) << c.why;
  }

  // Many entries over one stream, each claiming a byte more than it holds, once made every reader inflate
  // the stream once per entry.
  const std::string stream = raw_deflate(std::string(1 << 20, 'x'));
  std::string bytes;
  // One local header with no name and no extra, so the shared stream starts 30 bytes after it.
  append32(bytes, 0x04034B50), append16(bytes, 20), append16(bytes, 0), append16(bytes, zip_method_deflate);
  append32(bytes, 0), append32(bytes, 0), append32(bytes, static_cast<uint32_t>(stream.size()));
  append32(bytes, (1 << 20) + 1), append16(bytes, 0), append16(bytes, 0);
  bytes += stream;
  std::string central;
  const int count = 2000;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::to_string(i) + ".xml";
    append32(central, 0x02014B50), append16(central, 20), append16(central, 20), append16(central, 0);
    append16(central, zip_method_deflate), append32(central, 0), append32(central, 0);
    append32(central, static_cast<uint32_t>(stream.size())), append32(central, (1 << 20) + 1);
    append16(central, static_cast<uint16_t>(name.size())), append16(central, 0), append16(central, 0);
    // The last value is the local header offset, 0 for all 2000 entries, so they all point at the
    // one header above. Inflating each would cost about 2 GiB of output from a small archive.
    append16(central, 0), append16(central, 0), append32(central, 0), append32(central, 0);
    central += name;
  }
  const uint32_t directory_at = static_cast<uint32_t>(bytes.size());
  bytes += central;
  append32(bytes, 0x06054B50), append16(bytes, 0), append16(bytes, 0), append16(bytes, count);
  append16(bytes, count), append32(bytes, static_cast<uint32_t>(central.size())), append32(bytes, directory_at);
  append16(bytes, 0);
  EXPECT_FALSE(read_directory(std::string(1, 's') + bytes, dir, leading));
}

TEST(ZipReader, a_prefix_and_a_budget_bound_what_comes_out) {
  const std::string text = wordy_text(300000, 9);
  const test_archive a = build_zip({{"long.xml", text}, {"stored.xml", text.substr(0, 40000), zip_method_stored}});
  ZipDirectory dir;
  int32_t leading;
  ASSERT_TRUE(read_directory(a.bytes, dir, leading));
  // The limits are copied for each run, but the budget is a pointer, so what one run takes is
  // missing for the next.
  const auto run = [&](size_t entry, ZipExtractLimits limits) -> std::optional<std::string> {
    CZipStream source = CZipStream::from_source(a.bytes);
    std::string out;
    CZipStream sink = CZipStream::from_sink(out);
    if (!UnzipEntry(source, dir[entry], leading, sink, limits)) return std::nullopt;
    return out;
  };
  EXPECT_EQ(run(0, {zip_entry_max_bytes, 1000, nullptr}), text.substr(0, 1000));
  EXPECT_EQ(run(1, {zip_entry_max_bytes, 1000, nullptr}), text.substr(0, 1000));
  EXPECT_EQ(run(0, {zip_entry_max_bytes, 1 << 20, nullptr}), text) << "a shorter entry comes out whole";
  EXPECT_FALSE(run(0, {299999, 0, nullptr})) << "above the cap";
  EXPECT_EQ(run(0, {300000, 0, nullptr}), text);

  uint64_t budget = 350000;
  EXPECT_EQ(run(0, {zip_entry_max_bytes, 0, &budget}), text);
  EXPECT_EQ(budget, 50000u);
  // The 300000 bytes wanted are compared with the 50000 left before the destination is opened, so
  // nothing is written or deducted. The smaller entry of 40000 still fits afterwards.
  EXPECT_FALSE(run(0, {zip_entry_max_bytes, 0, &budget})) << "more than is left is not started";
  EXPECT_EQ(budget, 50000u);
  EXPECT_EQ(run(1, {zip_entry_max_bytes, 0, &budget}), text.substr(0, 40000));
  EXPECT_EQ(budget, 10000u);
}
}  // namespace
}  // namespace pls
