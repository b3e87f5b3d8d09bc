#pragma once
// Test helpers for the X11 backend: a private Xvfb server per test (no window manager), a second
// client connection to read the root window's pixels and make foreign windows, xdotool runs against
// that server, and a loop that lets the presenter and the layer work for a stretch of real time.
// Used on the test's own thread, which is the GUI thread.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_window.h"

namespace pls::gui::testing {

// A viewable top-level window of the server, in root coordinates.
struct top_window {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

class xvfb {
 public:
  // Starts the server with one screen of the given geometry; display() is empty when it could not start.
  explicit xvfb(const std::string& screen = "1280x1024x24");
  ~xvfb();
  xvfb(const xvfb&) = delete;
  xvfb& operator=(const xvfb&) = delete;

  const std::string& display() const { return name_; }
  // A connection of the test's own, as another program on the desktop would have.
  Display* client() const { return client_; }
  // The root window's pixel (0xRRGGBB) at a screen point.
  uint32_t root_pixel(int x, int y) const;
  // The root window's pixels (0xRRGGBB) in the rectangle, row by row; empty when they could not be read.
  std::vector<uint32_t> root_pixels(int x, int y, int width, int height) const;
  // Runs xdotool with the arguments on this server, running the layer's loop until it ends; true on exit
  // status 0.
  bool xdotool(const std::vector<std::string>& args) const;
  // The root window's pixels in the rectangle as a PNG file; the number of different colours in it (0 when
  // the file could not be written). Any X client's windows show in it, the layer's and other programs'.
  size_t save_root_png(const std::string& path, int x, int y, int width, int height) const;
  // The viewable top-level windows of every client, bottom to top.
  std::vector<top_window> viewable_windows() const;

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* client_ = nullptr;
};

// A window manager ("icewm" or "openbox") run on a server, ended with it; ready() once it manages the
// screen (it names itself on the root window). The window-manager tests skip with `missing()`'s message
// where the manager is not installed.
class window_manager {
 public:
  window_manager(const xvfb& server, std::string program);
  ~window_manager();
  window_manager(const window_manager&) = delete;
  window_manager& operator=(const window_manager&) = delete;

  // Waits up to `ms` of real time (twice over at most) for the manager to take the screen and to take on a
  // first window, running the layer's loop meanwhile.
  bool ready(int ms = 30000) const;
  // Empty where the manager can run; else why the test cannot.
  static std::string missing(const std::string& program);
  // The managed client windows of the screen, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<Window> stacking() const;
  // The client window the manager calls active (_NET_ACTIVE_WINDOW), 0 for none.
  Window active() const;
  // Waits up to `ms` of real time, running the layer's loop, until the manager has put the client window on
  // the screen (listed, in the normal state, viewable): before that a click at the window finds nothing.
  bool shows(Window w, int ms = 30000) const;

 private:
  const xvfb& server_;
  pid_t pid_ = -1;
};

// Another program of the desktop run on a server with its arguments (a notification area such as "trayer"),
// ended with this object. Nothing runs where the program is not installed (missing() says why).
class desktop_program {
 public:
  desktop_program(const xvfb& server, const std::vector<std::string>& args);
  ~desktop_program();
  desktop_program(const desktop_program&) = delete;
  desktop_program& operator=(const desktop_program&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A window property of 32-bit items (atoms, windows, cardinals) as read by another client; empty when unset.
std::vector<unsigned long> window_property(Display* d, Window w, const char* name);
// Whether a running manager takes on a window mapped now (its start-up is over): maps a probe and waits
// with `wait_until` (which calls the check until it holds or gives up) until the manager manages it.
bool manager_takes_a_window(Display* d, const std::function<bool(const std::function<bool()>&)>& wait_until);
// An atom's name.
std::string atom_name(Display* d, unsigned long atom);
// Makes `w` the owner of the screen's tray selection and tells the other clients a notification area has
// come (the MANAGER message a tray manager sends when it starts).
void announce_tray(Display* d, Window w);
// A plain window of another program (the connection `d`), named `title`, filled with one colour and mapped
// where asked: its position is the user's (USPosition), not one a manager would choose.
Window open_foreign_window(Display* d, int x, int y, int width, int height, const std::string& title);

// Runs the layer's message loop, which waits on the display, for `ms` milliseconds of real time (the
// layer's clock must be the real one).
void run_display_for(int ms);
// Runs the layer's loop until `done` holds, for at most `ms` of real time; true when it held. The bound only
// ends a failing wait: a window manager is another program and answers late on a busy machine.
bool run_display_until(const std::function<bool()>& done, int ms = 30000);

}  // namespace pls::gui::testing
