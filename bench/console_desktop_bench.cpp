// The program `console` as a user feels it, on a private Xvfb against a real `plserver -c` on a temporary
// profile with the Central Server stand-in (the acceptance test's harness): the time from its start to its
// first mapped window, its CPU while idle (connected on the server page; with 202 rooms; with 2,000 chat
// users in the selected room) and a page switch (General <-> Profile) from the click to the settled
// screen. The reference, run alternately in the same run, is a minimal Xlib program that maps a window
// (x11_map_reference). Where to click comes from the main window laid out in this process by the same
// skin and toolkit code, as the acceptance test does it.
//   PLS_BENCH_CONSOLE  another console program to measure (e.g. an older build)
//   PLS_BENCH_CONSOLE_AGAINST  a second console program whose start is measured in turn with the first's
//   PLS_BENCH_IDLE_SECONDS  the idle stretch (30 unless set)
//   PLS_BENCH_CALLGRIND  the console runs under callgrind: the page switches and idle stretches are dumped
//                        apart
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/road_clients.h"
#include "bench/x11_watch.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "engine/config_file.h"
#include "server/rooms/config_keys.h"
#include "tests/console/live_server_testutil.h"
#include "tests/console_acceptance/desktop_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {
namespace {

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t) { return std::chrono::duration<double, std::milli>(steady::now() - t).count(); }

bool wait_real(const std::function<bool()>& condition, int safety_ms = 60000) {
  const auto end = steady::now() + std::chrono::milliseconds(safety_ms);
  for (;;) {
    if (condition()) return true;
    if (steady::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string console_program() {
  const char* other = std::getenv("PLS_BENCH_CONSOLE");
  return other && *other ? other : PLS_BINARY_DIR "/console/app/console";
}

std::string against_program() {
  const char* other = std::getenv("PLS_BENCH_CONSOLE_AGAINST");
  return other ? other : "";
}

int idle_seconds() {
  const char* s = std::getenv("PLS_BENCH_IDLE_SECONDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 30;
}

// The stretch of unchanged pixels that ends a settle: a console under callgrind runs some 50 times
// slower and pauses longer between the steps of one paint.
int settle_quiet_ms() { return std::getenv("PLS_BENCH_CALLGRIND") ? 3000 : 300; }

// CPU time (ns, every thread) and wake-ups (voluntary context switches) of a process so far.
struct cpu_mark {
  double ns = 0;
  double wakes = 0;
};
cpu_mark cpu_of(pid_t pid) {
  cpu_mark m;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return m;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream sched(tasks + "/" + e->d_name + "/schedstat");
    double run = 0;
    if (sched >> run) m.ns += run;
    std::ifstream status(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) m.wakes += std::atof(line.c_str() + 24);
  }
  closedir(dir);
  return m;
}

// 2,000 chat users in Lobby, each from its own loopback address, who stay as chat clients do: a thread
// of their own reads and drops what the server sends them (so the server never holds a slow reader) and
// answers its keep-alives (so it never drops them as dead).
class crowd {
 public:
  crowd() : readers_(1) {}
  bool join(uint16_t port, int users) {
    int serial = 0;
    int next_address = 0;
    auto open_socket = [&]() -> int {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return -1;
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(0x7F010000u + 1 + static_cast<uint32_t>(next_address++));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
      }
      return fd;
    };
    client_poller poller;
    if (!run_logins(open_socket, server_public_key(), users, 50, &readers_, serial, clients_, poller) ||
        !drain_join_notices(clients_, readers_))
      return false;
    // The server may log a user in and then turn it away (a user limit): every one must still be there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (present() != users) {
      std::fprintf(stderr, "console_desktop_bench: %ld of %d users were turned away\n", users - present(), users);
      return false;
    }
    return true;
  }
  // Users whose connection is still open.
  long present() const { return static_cast<long>(clients_.size()) - readers_.lost(); }

 private:
  // Declared first: the readers stop before the clients they read are freed.
  std::vector<std::unique_ptr<road_client>> clients_;
  client_readers readers_;
};

std::unique_ptr<crowd> users;

// The main window laid out in this process, for the places to click.
struct layout : testing::main_window_fixture {
  void TestBody() override {}
};

class stand {
 public:
  // Made once and never freed: the laid-out window's GUI layer must not be torn down after the other
  // statics. The programs it started are ended at exit.
  static stand& get() {
    static stand* s = [] {
      // Shared-memory link objects of its own: a server or console of another run on this machine must
      // not take the link (a value set by the caller stays).
      ::setenv("PLS_IPC_NAMESPACE", ("desktop-bench-" + std::to_string(::getpid())).c_str(), 0);
      auto* made = new stand;
      std::atexit([] { get().shut_down(); });
      return made;
    }();
    return *s;
  }
  void shut_down();

  bool ready() const { return ready_; }
  const std::string& display() const { return desktop_->display(); }
  testing::watcher& x() { return *x_; }

  // Starts a program on the desktop; the ms until the first top-level window was mapped (negative: none).
  double start_and_map(testing::child_program& program, const std::string& path, std::vector<std::string> args = {}) {
    testing::child_program::setup how;
    how.args = std::move(args);
    how.env = {{"DISPLAY", display()}, {"PLS_GUI", "x11"}};
    how.out_path = world_.root() + "started.out";
    how.err_path = world_.root() + "started.err";
    x_->forget_events();
    const auto t0 = steady::now();
    if (!program.start(path, how)) return -1;
    if (!x_->wait_map(std::getenv("PLS_BENCH_CALLGRIND") ? 300000 : 30000)) return -1;
    return ms_since(t0);
  }

  // The console started and its local session open, its main window's place known.
  bool start_console() {
    console_ = std::make_unique<testing::child_program>();
    const size_t opened = count("local connection was opened");
    if (start_and_map(*console_, console_program()) < 0) return say("no window mapped");
    if (!wait_real([&] { return (main_ = desktop_->largest(1000, 600)).has_value(); })) return say("no main window");
    ::SetWindowPos(layout_.window(), nullptr, 0, 0, main_->width, main_->height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout_.gui.pump();
    if (!wait_real([&] { return count("local connection was opened") > opened; })) return say("no local session");
    if (!session_given_) {
      layout_.give_session(7, session_kind_local);
      layout_.add_room(session_kind_local, L"Lobby", room_state_online);
      session_given_ = true;
    }
    layout_.dlg()->ShowPage(PAGE_SERVER_INFO, 1);
    layout_.gui.pump();
    return wait_still(20000) >= 0 || say("the screen did not settle");
  }
  static bool say(const char* what) {
    std::fprintf(stderr, "console_desktop_bench: %s\n", what);
    return false;
  }
  void stop_console() {
    if (console_) console_->stop(30000);
    console_.reset();
  }
  pid_t console_pid() const { return console_ ? console_->pid() : -1; }

  // Waits until the main window's pixels hold still for `quiet_ms` (more than a caret's worth of change
  // counts); the ms from the call to the first look at the final picture, negative when it never settled.
  // `before`: the picture taken before an action that changes the screen (a click on another page), so
  // that a change done before the first look here still counts, and the quiet before the program even
  // starts to repaint (a busy machine may hold it longer than `quiet_ms`) does not count as settled.
  double wait_still(int safety_ms, steady::time_point since = steady::now(), int quiet_ms = 300,
                    std::vector<uint32_t> before = {}) {
    const bool change_expected = !before.empty();
    std::vector<uint32_t> last = change_expected ? std::move(before) : screen();
    double last_change = 0;
    bool seen_change = false;
    auto quiet_from = steady::now();
    const auto end = steady::now() + std::chrono::milliseconds(safety_ms);
    while (steady::now() < end) {
      std::vector<uint32_t> now = screen();
      if (changed(last, now)) {
        last_change = ms_since(since);
        seen_change = true;
        quiet_from = steady::now();
        last = std::move(now);
      } else if (ms_since(quiet_from) >= quiet_ms && (seen_change || !change_expected)) {
        return last_change;
      }
    }
    return -1;
  }

  // Clicks the element's centre; the ms until the screen settled.
  double click_and_settle(const std::wstring& name) {
    layout_.gui.pump();
    const RECT r = place_of(name);
    std::vector<uint32_t> before = screen();
    const auto t0 = steady::now();
    if (!x_->click((r.left + r.right) / 2, (r.top + r.bottom) / 2)) return -1;
    return wait_still(5000 + 10 * settle_quiet_ms(), t0, settle_quiet_ms(), std::move(before));
  }
  bool click(const std::wstring& name) { return click_and_settle(name) >= 0; }
  bool click_lobby() {
    CTreeRoomsItem row;
    if (!layout_.room_tree()->GetRoom(session_kind_local, L"Lobby", row)) return false;
    RECT item{};
    const auto handle = reinterpret_cast<HTREEITEM>(row.tree_item);
    std::memcpy(&item, &handle, sizeof handle);
    ::SendMessageW(layout_.room_tree()->GetHwnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
    const RECT tree = place_of(main_names::room_tree);
    if (!x_->click(tree.left + item.left + 8, tree.top + (item.top + item.bottom) / 2)) return false;
    layout_.select_room(session_kind_local, L"Lobby", room_state_online);
    layout_.gui.pump();
    return wait_still(20000) >= 0;
  }
  // The reference window over the main window's place and size, so that the same pixels are watched.
  bool start_reference_over_main(testing::child_program& reference) {
    if (!main_) return false;
    return start_and_map(reference, PLS_BINARY_DIR "/bench/x11_map_reference",
                         {std::to_string(main_->x), std::to_string(main_->y), std::to_string(main_->width),
                          std::to_string(main_->height)}) >= 0;
  }
  // A click into the middle of the main window's place; the ms until the screen settled.
  double click_middle_and_settle() {
    if (!main_) return -1;
    std::vector<uint32_t> before = screen();
    const auto t0 = steady::now();
    if (!x_->click(main_->x + main_->width / 2, main_->y + main_->height / 2)) return -1;
    return wait_still(5000 + 10 * settle_quiet_ms(), t0, settle_quiet_ms(), std::move(before));
  }
  void show_room_page(int page) {
    layout_.dlg()->ShowRoomPage(page, 1);
    layout_.gui.pump();
  }

  testing::live_server& world() { return world_; }
  size_t count(const std::string& text) const {
    const std::string all = world_.server_output() + world_.server_log();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  // The server again with Lobby and 201 more rooms on its list.
  bool add_rooms(int more) {
    if (!world_.stop_server()) return false;
    const std::string data = world_.data_folder();
    std::string names = "Lobby";
    for (int i = 1; i <= more; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Room%03d", i);
      names += std::string(" ") + name;
      std::error_code ec;
      std::filesystem::create_directories(data + name, ec);
      std::filesystem::copy_file(data + "Lobby/pl_room.conf", data + name + "/pl_room.conf",
                                 std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) return false;
    }
    {
      config_file2 conf;
      if (!conf.open(data + "pl_server.conf", false) || !conf.set_value(config_key::rooms_available, names))
        return false;
      conf.save();
    }
    return static_cast<bool>(world_.restart_server());
  }

 private:
  stand() : desktop_(std::make_unique<testing::console_desktop>(world_.root())) {
    if (desktop_->display().empty() || !layout_.open()) return;
    testing::live_server_options options;
    // Connections and control logons in the server's output as they happen.
    options.server_keys = {
        {config_key::flood_protection, "off"}, {config_key::log_level, "2"}, {config_key::console_log_level, "2"}};
    // The Central Server lets the crowd's 2,000 users in (its default limit turns away all past 500).
    options.standin_args = {"--user-limit", "4000"};
    if (!world_.start(options)) return;
    x_ = std::make_unique<testing::watcher>(desktop_->display());
    ready_ = x_->ok();
  }

  RECT place_of(const std::wstring& name) {
    IObjectTS* c = layout_.child(name);
    if (!c) return RECT{};
    RECT r{}, frame{};
    if (c->HasWindow() && c->GetHwnd()) {
      ::GetWindowRect(c->GetHwnd(), &r);
    } else {
      r = c->GetPlacedRect();
      IContainerTS* parent = c->GetParent();
      while (parent && !parent->HasWindow()) parent = parent->GetParent();
      if (parent) ::MapWindowPoints(parent->GetHwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    ::GetWindowRect(layout_.window(), &frame);
    ::OffsetRect(&r, main_->x - frame.left, main_->y - frame.top);
    return r;
  }
  std::vector<uint32_t> screen() {
    return main_ ? x_->pixels(main_->x, main_->y, main_->width, main_->height) : std::vector<uint32_t>{};
  }
  static bool changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    constexpr size_t caret_pixels = 64;
    if (a.size() != b.size()) return true;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && n <= caret_pixels; ++i) n += a[i] != b[i];
    return n > caret_pixels;
  }

  layout layout_;
  testing::live_server world_;
  std::unique_ptr<testing::console_desktop> desktop_;
  std::unique_ptr<testing::watcher> x_;
  std::unique_ptr<testing::child_program> console_;
  std::optional<testing::shown_window> main_;
  bool session_given_ = false;
  bool ready_ = false;
};

void stand::shut_down() {
  users.reset();
  stop_console();
  x_.reset();
  world_.stop_all();
  desktop_.reset();
}

// Google Benchmark's aggregates need every repetition to have run its iteration: a failed step says so
// on stderr and the run ends.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console_desktop_bench: %s\n", what);
  std::exit(1);
}

void add_min(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(std::getenv("PLS_BENCH_ALL_RUNS") == nullptr)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// The first window mapped: the reference, then the console (stopped again after).
void BM_start_to_first_window(benchmark::State& state) {
  stand& s = stand::get();
  if (!s.ready()) fail("no desktop or server");
  for (auto _ : state) {
    testing::child_program reference;
    const double ref_ms = s.start_and_map(reference, PLS_BINARY_DIR "/bench/x11_map_reference");
    reference.kill_now();
    const auto start_console = [&s](const std::string& path) {
      testing::child_program console;
      const double ms = s.start_and_map(console, path);
      console.stop(30000);
      return ms;
    };
    // The other console by turns before and after ours, so that neither always starts on the caches the
    // other left.
    // (From the process id: runs of a few repetitions each still start each side first as often.)
    static int round = static_cast<int>(::getpid() % 2);
    const std::string against = against_program();
    const bool against_first = !against.empty() && round++ % 2 == 1;
    const double against_before = against_first ? start_console(against) : 0;
    const double ours_ms = start_console(console_program());
    const double against_ms = against.empty() ? 0 : against_first ? against_before : start_console(against);
    if (ref_ms < 0 || ours_ms < 0 || against_ms < 0) fail("no window mapped");
    state.SetIterationTime(ours_ms / 1000);
    state.counters["ours_ms"] = ours_ms;
    state.counters["reference_ms"] = ref_ms;
    state.counters["over_reference_ms"] = ours_ms - ref_ms;
    if (!against.empty()) {
      state.counters["against_ms"] = against_ms;
      state.counters["ours_over_against"] = ours_ms / against_ms;
    }
  }
}
BENCHMARK(BM_start_to_first_window)->Apply(add_min);

// With PLS_BENCH_CALLGRIND set the console is expected to run under callgrind (PLS_BENCH_CONSOLE names
// a script that starts it so): the page switches' and each idle
// stretch's instructions are then dumped apart from the rest.
void callgrind_control(const char* option, pid_t pid) {
  if (!std::getenv("PLS_BENCH_CALLGRIND") || pid < 0) return;
  const std::string command = std::string("callgrind_control ") + option + " " + std::to_string(pid) + " >/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "console_desktop_bench: %s failed\n", command.c_str());
}

// Idle CPU of the reference, then of the running console, over the same stretch. `users_in_room` (when
// given) counts the chat users still connected: a repetition that does not hold all `users` from its
// start to its end measured something else (users leaving) and fails.
void idle_row(benchmark::State& state, const std::function<bool(stand&)>& prepare,
              const std::function<long()>& users_in_room = {}, long users = 0) {
  stand& s = stand::get();
  if (!s.ready()) fail("no desktop or server");
  if (s.console_pid() < 0 && !s.start_console()) fail("the console did not connect");
  if (!prepare(s)) fail("could not prepare the scene");
  const int seconds = idle_seconds();
  auto measure = [&](pid_t pid, double& percent, double& wakes) {
    const cpu_mark a = cpu_of(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const cpu_mark b = cpu_of(pid);
    percent = (b.ns - a.ns) / (seconds * 1e9) * 100;
    wakes = (b.wakes - a.wakes) / seconds;
  };
  auto users_left = [&] {
    if (!users_in_room || users_in_room() == users) return false;
    std::fprintf(stderr, "console_desktop_bench: %ld of %ld users in the room\n", users_in_room(), users);
    state.SkipWithError("users left the room during the idle stretch");
    return true;
  };
  for (auto _ : state) {
    if (users_left()) break;
    testing::child_program reference;
    if (s.start_and_map(reference, PLS_BINARY_DIR "/bench/x11_map_reference") < 0) fail("no reference window");
    double ref_percent = 0, ref_wakes = 0, percent = 0, wakes = 0;
    measure(reference.pid(), ref_percent, ref_wakes);
    reference.kill_now();
    callgrind_control("-z", s.console_pid());
    measure(s.console_pid(), percent, wakes);
    callgrind_control("-d", s.console_pid());
    if (users_left()) break;
    state.SetIterationTime(percent / 100);
    state.counters["ours_cpu_percent"] = percent;
    state.counters["ours_wakes_per_s"] = wakes;
    state.counters["reference_cpu_percent"] = ref_percent;
    state.counters["reference_wakes_per_s"] = ref_wakes;
  }
}

void BM_idle_connected_server_page(benchmark::State& state) {
  idle_row(state, [](stand&) { return true; });
}
BENCHMARK(BM_idle_connected_server_page)->Apply(add_min);

// General <-> Profile of Lobby's settings, each switch from the click to the settled screen. The
// reference in the same run: a bare Xlib window of the main window's size over its place, which fills
// itself with the other colour at each click, timed by the same click and the same watch of the pixels.
void BM_page_switch_general_profile(benchmark::State& state) {
  stand& s = stand::get();
  if (!s.ready()) fail("no desktop or server");
  if (s.console_pid() < 0 && !s.start_console()) fail("the console did not connect");
  if (!s.click(L"main_room_list_button") || !s.click_lobby()) fail("Lobby not selected");
  s.click(L"settings_general_button");
  s.show_room_page(PAGE_ROOM_COMMON);
  for (auto _ : state) {
    testing::child_program reference;
    if (!s.start_reference_over_main(reference) || s.wait_still(20000) < 0) fail("no reference window");
    const double ref_first = s.click_middle_and_settle();
    const double ref_second = s.click_middle_and_settle();
    reference.kill_now();
    if (ref_first < 0 || ref_second < 0) fail("the reference's screen did not settle");
    // The console's window is in view again.
    if (s.wait_still(20000) < 0) fail("the screen did not settle");
    callgrind_control("-z", s.console_pid());
    const double to_profile = s.click_and_settle(L"settings_profile_button");
    s.show_room_page(PAGE_ROOM_PROFILE);
    const double to_general = s.click_and_settle(L"settings_general_button");
    s.show_room_page(PAGE_ROOM_COMMON);
    callgrind_control("-d", s.console_pid());
    if (to_profile < 0 || to_general < 0) fail("the screen did not settle");
    const double ours = (to_profile + to_general) / 2, ref = (ref_first + ref_second) / 2;
    state.SetIterationTime(ours / 1000);
    state.counters["to_profile_ms"] = to_profile;
    state.counters["to_general_ms"] = to_general;
    state.counters["ours_ms"] = ours;
    state.counters["reference_ms"] = ref;
    state.counters["over_reference_ms"] = ours - ref;
  }
}
BENCHMARK(BM_page_switch_general_profile)->Apply(add_min);

// 2,000 users in Lobby, which the console shows selected; they stay connected through every repetition.
void BM_idle_2000_users_in_room(benchmark::State& state) {
  constexpr int count = 2000;
  idle_row(
      state,
      [](stand& s) {
        if (!users) {
          users = std::make_unique<crowd>();
          if (!users->join(s.world().main_port(), count)) return false;
        }
        return s.click_lobby();
      },
      [] { return users->present(); }, count);
  state.counters["users_in_room"] = static_cast<double>(users ? users->present() : 0);
}
BENCHMARK(BM_idle_2000_users_in_room)->Apply(add_min);

void BM_idle_202_rooms(benchmark::State& state) {
  idle_row(state, [](stand& s) {
    static bool added = false;
    if (added) return true;
    added = true;
    users.reset();
    s.stop_console();
    return s.add_rooms(201) && s.start_console();
  });
}
BENCHMARK(BM_idle_202_rooms)->Apply(add_min);

}  // namespace
}  // namespace pls
