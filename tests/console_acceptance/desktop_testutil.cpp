/*
 * Drives a private X display from outside the programs on it: child programs get its name in
 * DISPLAY, and each input action is an xdotool run of its own. windows() is the base of largest(),
 * open_window() and start_console(), the last two polling through wait_real until the screen shows
 * what they need. A window manager, where a story wants one, is started before the windows it
 * should frame. scratch_ goes in front of file names as it stands, so it has to end in a slash or
 * a name prefix.
 */
#include "tests/console_acceptance/desktop_testutil.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/console/live_server_testutil.h"
// Last: Xlib's macros would clash with the headers above.
#include <X11/Xutil.h>
#include "console/gui/x11/x11_testutil.h"

namespace pls::testing {

console_desktop::console_desktop(std::string scratch)
    : scratch_(std::move(scratch)),
      x_(std::make_unique<gui::testing::xvfb>(std::to_string(width) + "x" + std::to_string(height) + "x24")) {}

console_desktop::~console_desktop() {
  // The body runs before the members are destroyed, so the manager is stopped while its display
  // still exists.
  if (manager_) manager_->stop(10000);
}

const std::string& console_desktop::display() const { return x_->display(); }

std::string console_desktop::start_manager(const std::string& program) {
  const std::string path = "/usr/bin/" + program;
  if (access(path.c_str(), X_OK) != 0) return program + " is not installed (scripts/setup test installs it)";
  manager_ = std::make_unique<child_program>();
  child_program::setup how;
  how.env = {{"DISPLAY", display()}};
  how.out_path = scratch_ + program + ".out";
  how.err_path = scratch_ + program + ".err";
  if (!manager_->start(path, how)) return program + " did not start";
  // It names itself on the root window once it manages the screen (a safety net for a loaded machine).
  Display* d = x_->client();
  // Up to 600 looks, 50 ms apart. Both properties must be set; after that the trial window alone
  // decides, and the loop is not resumed.
  for (int waited = 0; waited < 30000; waited += 50) {
    if (!gui::testing::window_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty() &&
        !gui::testing::window_property(d, DefaultRootWindow(d), "_NET_SUPPORTED").empty()) {
      // Named is not yet running: the console's window must not be mapped before the manager takes windows.
      const bool takes = gui::testing::manager_takes_a_window(d, [&](const std::function<bool()>& done) {
        for (int left = 30000; left > 0; left -= 50) {
          if (done()) return true;
          usleep(50 * 1000);
        }
        // One last look, for a change during the final sleep.
        return done();
      });
      return takes ? std::string() : program + " took no window";
    }
    // An ended manager is reported at once with its errors instead of after the full 30 seconds.
    if (!manager_->running()) return program + " ended: " + manager_->errors();
    usleep(50 * 1000);
  }
  return program + " did not take the screen";
}

unsigned long console_desktop::open_window(int x, int y, int width, int height, const std::string& title) {
  std::vector<unsigned long> before;
  // The frame's id can't be known beforehand, so the ids shown now are kept and a window outside
  // them must cover the middle: (120, 910) for 240x120 at (0, 850). The id returned is the
  // program's own window, not the frame.
  for (const shown_window& w : windows()) before.push_back(w.id);
  const unsigned long id = gui::testing::open_foreign_window(x_->client(), x, y, width, height, title);
  // Under a manager the window shows inside a frame of the manager's, a new window of its own.
  const bool shown = wait_real([&] {
    for (const shown_window& w : windows())
      if (w.contains(x + width / 2, y + height / 2) && std::find(before.begin(), before.end(), w.id) == before.end())
        return true;
    return false;
  });
  return shown ? id : 0;
}

std::optional<shown_window> console_desktop::start_console(child_program& program, const std::string& path,
                                                           const std::string& name) {
  child_program::setup how;
  how.env = {{"DISPLAY", display()}, {"PLS_GUI", "x11"}};
  how.out_path = scratch_ + name + ".out";
  how.err_path = scratch_ + name + ".err";
  if (!program.start(path, how)) return std::nullopt;
  std::optional<shown_window> main;
  // Each look overwrites `main`, so what is returned is the last look's result, empty if nothing
  // large enough was showing.
  wait_real([&] { return (main = largest(1000, 600)).has_value() || !program.running(); });
  return main;
}

std::vector<shown_window> console_desktop::windows() const {
  std::vector<shown_window> out;
  for (const gui::testing::top_window& w : x_->viewable_windows()) out.push_back({w.id, w.x, w.y, w.width, w.height});
  return out;
}

std::optional<shown_window> console_desktop::largest(int least_width, int least_height) const {
  std::optional<shown_window> best;
  // Of two windows with equal area the first listed stays, since only a larger one replaces it.
  for (const shown_window& w : windows())
    if (w.width >= least_width && w.height >= least_height &&
        (!best || w.width * w.height > best->width * best->height))
      best = w;
  return best;
}

bool console_desktop::xdotool(const std::vector<std::string>& args) {
  child_program program;
  child_program::setup how;
  how.args = args;
  how.env = {{"DISPLAY", display()}};
  // The running number keeps each run's output apart from the earlier ones.
  const std::string stem = scratch_ + "xdotool-" + std::to_string(runs_++);
  how.out_path = stem + ".out";
  how.err_path = stem + ".err";
  if (!program.start("/usr/bin/xdotool", how)) return false;
  const std::optional<int> status = program.wait(60000);
  return status && program.exit_code() == 0;
}

bool console_desktop::click(int x, int y, int button) {
  // "mousemove --sync" waits for the pointer to move, so a click where the pointer already is (the second
  // click on a combo box that opened its list) clicks without moving.
  const bool there = pointer_ && pointer_->first == x && pointer_->second == y;
  // Two clicks at (120, 910) run "mousemove --sync ... click" first and a bare "click" second.
  // Only this method updates pointer_, so moving the pointer through xdotool() directly leaves it
  // out of date.
  pointer_ = std::make_pair(x, y);
  if (there) return xdotool({"click", std::to_string(button)});
  return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

bool console_desktop::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args{"key", "--delay", "60"};
  args.insert(args.end(), names.begin(), names.end());
  return xdotool(args);
}

bool console_desktop::type(const std::string& text) { return xdotool({"type", "--delay", "60", text}); }

size_t console_desktop::shot(const std::string& path) const { return x_->save_root_png(path, 0, 0, width, height); }

uint32_t console_desktop::pixel(int x, int y) const { return x_->root_pixel(x, y); }

std::vector<uint32_t> console_desktop::pixels() const { return x_->root_pixels(0, 0, width, height); }

void console_desktop::wait_still() const {
  wait_still([this] { return pixels(); });
}

// Each look is compared with the one before it, and two quiet comparisons in a row are needed:
// looks A, B, B, B count 0, 1, 2. After 20 seconds the last look is returned even if the screen
// still moves.
std::vector<uint32_t> console_desktop::wait_still(const std::function<std::vector<uint32_t>()>& look) const {
  std::vector<uint32_t> before = look();
  int quiet = 0;
  wait_real(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::vector<uint32_t> now = look();
        quiet = changed(before, now) ? 0 : quiet + 1;
        before = std::move(now);
        return quiet >= 2;
      },
      20000);
  return before;
}

bool console_desktop::changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  constexpr size_t caret_pixels = 64;
  if (a.size() != b.size()) return true;
  size_t n = 0;
  // Counting stops at the 65th difference, which already decides: 64 differing pixels are still,
  // 65 are a change.
  for (size_t i = 0; i < a.size() && n <= caret_pixels; ++i) n += a[i] != b[i];
  return n > caret_pixels;
}

// Focus often sits on an inner window, so the walk goes up to the child of the root. That makes
// the result comparable with the ids from windows(), frames included.
unsigned long console_desktop::focused() const {
  Display* d = x_->client();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None) return 0;
  if (focus == PointerRoot) return pointer_root;
  // The top-level window (a child of the root) that holds the focus window.
  for (Window w = focus;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    // XQueryTree allocates the child list even though only the parent is used, so it is freed on
    // each step up.
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
}

}  // namespace pls::testing
