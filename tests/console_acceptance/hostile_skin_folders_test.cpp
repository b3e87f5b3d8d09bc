// The console reads its skin and language folders at every start, so whatever lies there is outside input.
// The program is copied with its folders to a temporary place, started there on an Xvfb of its own once
// with empty folders and once with hostile files in them, and each run's peak memory is read from wait4.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/testutil.h"
#include "tests/console_acceptance/desktop_testutil.h"

namespace pls {
namespace {

namespace fs = std::filesystem;
using testing::console_desktop;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// An archive of one deflated entry: `head`, then `spaces` spaces, then `tail`, deflated piece by piece so
// the test never holds the whole document.
std::string bomb_archive(const std::string& name, const std::string& head, size_t spaces, const std::string& tail) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string packed;
  std::string out(1 << 16, '\0');
  const auto feed = [&](const std::string& piece, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  const std::string block(1 << 20, ' ');
  for (size_t left = spaces; left > 0; left -= std::min(left, block.size()))
    feed(block.substr(0, std::min(left, block.size())), Z_NO_FLUSH);
  feed(tail, Z_FINISH);
  deflateEnd(&z);
  const uint32_t size = static_cast<uint32_t>(head.size() + spaces + tail.size());
  std::string a;
  put(a, 0x04034B50, 4), put(a, 20, 2), put(a, 0, 2), put(a, 8, 2), put(a, 0, 4), put(a, 0, 4);
  put(a, static_cast<uint32_t>(packed.size()), 4), put(a, size, 4), put(a, static_cast<uint32_t>(name.size()), 2);
  put(a, 0, 2);
  a += name + packed;
  const uint32_t directory_at = static_cast<uint32_t>(a.size());
  std::string c;
  put(c, 0x02014B50, 4), put(c, 20, 2), put(c, 20, 2), put(c, 0, 2), put(c, 8, 2), put(c, 0, 4), put(c, 0, 4);
  put(c, static_cast<uint32_t>(packed.size()), 4), put(c, size, 4), put(c, static_cast<uint32_t>(name.size()), 2);
  put(c, 0, 2), put(c, 0, 2), put(c, 0, 2), put(c, 0, 2), put(c, 0, 4), put(c, 0, 4);
  c += name;
  a += c;
  put(a, 0x06054B50, 4), put(a, 0, 2), put(a, 0, 2), put(a, 1, 2), put(a, 1, 2);
  put(a, static_cast<uint32_t>(c.size()), 4), put(a, directory_at, 4), put(a, 0, 2);
  return a;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

struct run_result {
  bool window = false;
  double seconds = 0;  // to the main window
  long peak_kib = 0;
  int width = 0, height = 0;
};

// Starts the program, waits for its main window, asks it to end (SIGTERM is its quit message) and reaps it
// with wait4 for its peak resident size. The screen, once the window showed, is kept as `shot`.
run_result run_console(const std::string& program, const std::string& home, console_desktop& desktop,
                       const std::string& shot) {
  run_result result;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("DISPLAY", desktop.display().c_str(), 1);
    setenv("PLS_GUI", "x11", 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("PLS_LOCAL_APPDATA", (home + "/local").c_str(), 1);
    setenv("PLS_COMMON_APPDATA", (home + "/common").c_str(), 1);
    // A console of another test or user must not count as this one's earlier instance; its local link is
    // the test's own (scoped_ipc_namespace, inherited).
    const std::string space = "hostile_skins_" + std::to_string(getppid());
    setenv("PLS_WINDOW_NAMESPACE", space.c_str(), 1);
    const std::string log = home + "/console.log";
    freopen(log.c_str(), "a", stdout);
    freopen(log.c_str(), "a", stderr);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  bool reaped = false;
  // Real programs on a loaded machine: a safety net, never the check itself.
  const auto give_up = started + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < give_up) {
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      reaped = true;
      break;
    }
    if (auto w = desktop.largest(1000, 600)) {
      result.window = true;
      result.width = w->width, result.height = w->height;
      result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::this_thread::sleep_for(std::chrono::seconds(2));  // painted
      desktop.shot(shot);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!reaped) {
    kill(pid, SIGTERM);
    const auto kill_at = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (wait4(pid, &status, WNOHANG, &usage) != pid) {
      if (std::chrono::steady_clock::now() > kill_at) {
        kill(-pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  result.peak_kib = usage.ru_maxrss;
  return result;
}

TEST(hostile_skin_folders, the_console_starts_with_its_built_in_skin_in_bounded_memory) {
  temp_folder tmp;
  scoped_ipc_namespace link_names;  // the consoles' local link, removed with the test
  console_desktop desktop(tmp.file("desk-"));
  ASSERT_FALSE(desktop.display().empty()) << "Xvfb did not start (package xvfb)";
  // The program and its folders, where it finds them: beside itself.
  const fs::path place = tmp.file("program");
  fs::create_directories(place / "Skin");
  fs::create_directories(place / "DataLanguagePack");
  const fs::path program_source(PLS_CONSOLE_PROGRAM);
  for (const char* folder : {"Skin", "DataLanguagePack"}) {
    std::error_code ignored;
    if (fs::is_directory(program_source.parent_path() / folder))
      fs::copy(program_source.parent_path() / folder, place / folder, fs::copy_options::recursive, ignored);
  }
  fs::copy_file(program_source, place / "console");
  const std::string program = (place / "console").string();

  const run_result usual = run_console(program, tmp.file("home-usual"), desktop, "hostile-skins-usual.png");
  ASSERT_TRUE(usual.window) << "no main window with empty folders";

  // 500 MiB of document in 510 KB.
  write_file(place / "Skin" / "bomb.skin",
             bomb_archive("bomb.xml", declaration + "<skin language=\"bomb\">", 500u << 20, "</skin>"));
  write_file(place / "DataLanguagePack" / "evil.lang",
             bomb_archive("evil.xml", declaration + "<lang language=\"evil\">", 500u << 20, "</lang>"));
  // 50,000 attributes on the root.
  std::string wide = declaration + "<skin language=\"wide\"";
  for (int i = 0; i < 50000; ++i) wide += " a" + std::to_string(i) + "=\"1\"";
  write_file(place / "Skin" / "wide" / "wide.xml", wide + "/>");
  // 2,000 positions under 2,000 states.
  std::string layout = declaration + "<skin language=\"layout\"><mainwindow id=\"main_dlg\"><states>";
  for (int i = 0; i < 2000; ++i) layout += "<item_pos id=\"p" + std::to_string(i) + "\"/>";
  for (int i = 0; i < 2000; ++i) layout += "<state_item id=\"s" + std::to_string(i) + "\"/>";
  write_file(place / "Skin" / "layout" / "layout.xml", layout + "</states></mainwindow></skin>");
  EXPECT_LT(fs::file_size(place / "Skin" / "bomb.skin"), 600u << 10);

  const run_result hostile = run_console(program, tmp.file("home-hostile"), desktop, "hostile-skins-hostile.png");
  ASSERT_TRUE(hostile.window) << "no main window with hostile files in the folders";
  fprintf(stderr, "usual: %.1f s, %ld KiB; hostile: %.1f s, %ld KiB\n", usual.seconds, usual.peak_kib, hostile.seconds,
          hostile.peak_kib);
  // The built-in skin's window, at its size.
  EXPECT_EQ(hostile.width, usual.width);
  EXPECT_EQ(hostile.height, usual.height);
  EXPECT_LT(hostile.seconds, usual.seconds * 3 + 5);
  EXPECT_LT(hostile.peak_kib, 200 << 10);
}

}  // namespace
}  // namespace pls
