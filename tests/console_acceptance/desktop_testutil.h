#pragma once
// The desktop of the console's acceptance test: an Xvfb of its own at 1280x1024 (no window manager unless a
// story starts one), the top-level windows other programs show on it, input through xdotool and the whole
// screen kept as a PNG. The test's own GUI layer stays headless: nothing here runs its loop. Test thread
// only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pls::gui::testing {
class xvfb;
}

namespace pls::testing {

class child_program;

// A viewable top-level window of the display, in root coordinates.
struct shown_window {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

class console_desktop {
 public:
  static constexpr int width = 1280;
  static constexpr int height = 1024;

  // Starts the server; `scratch` is a folder for the helper programs' output.
  explicit console_desktop(std::string scratch);
  ~console_desktop();
  console_desktop(const console_desktop&) = delete;
  console_desktop& operator=(const console_desktop&) = delete;

  // Empty when Xvfb could not start.
  const std::string& display() const;
  // Starts a window manager (an installed program's name, "icewm") on the display and waits until it
  // manages the screen; it ends with the desktop. Empty when it runs, else why not.
  std::string start_manager(const std::string& program);
  // A plain window of another program, placed where asked, named `title` and mapped; its id once the display
  // shows it (a window that was not there before covers its middle), 0 when it does not. It goes with the
  // desktop.
  unsigned long open_window(int x, int y, int width, int height, const std::string& title);
  // Starts the console program at `path` on this display with real windows (PLS_GUI=x11), its output in the
  // scratch folder as `name`.out and `name`.err, and waits for its main window, the largest one shown;
  // nothing when the program ended first.
  std::optional<shown_window> start_console(child_program& program, const std::string& path, const std::string& name);
  // The viewable top-level windows, bottom to top.
  std::vector<shown_window> windows() const;
  // The largest viewable window of at least `least_width` x `least_height`.
  std::optional<shown_window> largest(int least_width, int least_height) const;

  // xdotool with the arguments against this display; true on exit status 0.
  bool xdotool(const std::vector<std::string>& args);
  bool click(int x, int y, int button = 1);
  // Key names as xdotool takes them ("Return", "Tab", "ctrl+a"), one after the other.
  bool keys(const std::vector<std::string>& names);
  bool type(const std::string& text);
  // The whole screen as a PNG file; the number of colours in it (0: not written).
  size_t shot(const std::string& path) const;
  // The screen's pixel (0xRRGGBB).
  uint32_t pixel(int x, int y) const;
  // The whole screen's pixels (0xRRGGBB), row by row.
  std::vector<uint32_t> pixels() const;
  // Waits until the screen holds still: two looks a moment apart that differ in no more pixels than a
  // blinking caret covers (a page may still be filling).
  void wait_still() const;
  // The same over what `look` returns (a part of the screen): its last look.
  std::vector<uint32_t> wait_still(const std::function<std::vector<uint32_t>()>& look) const;
  // Whether two looks at the screen differ in more pixels than a blinking caret covers.
  static bool changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
  // The top-level window that has the keyboard focus: 0 when none (keys are dropped), pointer_root when
  // keys go to the window under the pointer.
  unsigned long focused() const;
  static constexpr unsigned long pointer_root = 1;

 private:
  std::string scratch_;
  std::unique_ptr<gui::testing::xvfb> x_;
  std::unique_ptr<child_program> manager_;
  int runs_ = 0;
  // Where the last click put the pointer.
  std::optional<std::pair<int, int>> pointer_;
};

}  // namespace pls::testing
