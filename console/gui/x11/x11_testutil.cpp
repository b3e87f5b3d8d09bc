#include "console/gui/x11/x11_testutil.h"

#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "console/gui/x11/x11_presenter.h"

namespace pls::gui::testing {
namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

pid_t spawn(const std::vector<std::string>& args, const std::string& display, int keep_fd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that crashed
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    (void)keep_fd;
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

xvfb::xvfb(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
               "", fds[1]);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  client_ = XOpenDisplay(name_.c_str());
  if (!client_) {
    name_.clear();
    return;
  }
  // A window listed by XQueryTree may be gone by the time its attributes are asked for (a popup that
  // closes by itself); Xlib's default handler would end the whole test on that BadWindow.
  XSetErrorHandler(ignore_x_error);
}

xvfb::~xvfb() {
  if (client_) XCloseDisplay(client_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

uint32_t xvfb::root_pixel(int x, int y) const {
  XSync(client_, False);
  XImage* img = XGetImage(client_, DefaultRootWindow(client_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xDEADBEEF;
  uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

bool xvfb::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = spawn(all, name_, -1);
  // The layer keeps reading the display meanwhile, as it would beside any other program.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) run_display_for(5);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint32_t> xvfb::root_pixels(int x, int y, int width, int height) const {
  XSync(client_, False);
  XImage* image = XGetImage(client_, DefaultRootWindow(client_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    uint32_t* out = pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
      // The usual 24-bit depth: whole rows at once, which keeps a screen's worth quick enough to poll.
      const auto* in =
          reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(row) * image->bytes_per_line);
      for (int column = 0; column < width; ++column) out[column] = in[column] & 0xFFFFFF;
    } else {
      for (int column = 0; column < width; ++column)
        out[column] = static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return pixels;
}

size_t xvfb::save_root_png(const std::string& path, int x, int y, int width, int height) const {
  std::vector<uint32_t> pixels = root_pixels(x, y, width, height);
  if (pixels.empty()) return 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < height; ++row)
    std::memcpy(data + row * stride, pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width),
                static_cast<size_t>(width) * 4);
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) return 0;
  std::sort(pixels.begin(), pixels.end());
  return static_cast<size_t>(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

std::vector<top_window> xvfb::viewable_windows() const {
  std::vector<top_window> out;
  if (!client_) return out;
  XSync(client_, False);
  // One look at the screen, with no other program's request between the list and the attributes: a
  // manager that put a listed window into its frame meanwhile would have it read as viewable, at its
  // place inside the frame taken for a place on the screen.
  XGrabServer(client_);
  Window root = DefaultRootWindow(client_), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(client_, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(client_, children[i], &a) && a.map_state == IsViewable)
        out.push_back({children[i], a.x, a.y, a.width, a.height});
    }
    if (children) XFree(children);
  }
  XUngrabServer(client_);
  XSync(client_, False);
  return out;
}

window_manager::window_manager(const xvfb& server, std::string program) : server_(server) {
  if (!missing(program).empty() || server.display().empty()) return;
  pid_ = spawn({program}, server.display(), -1);
}

window_manager::~window_manager() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string window_manager::missing(const std::string& program) {
  return access(("/usr/bin/" + program).c_str(), X_OK) == 0
             ? std::string()
             : program + " is not installed (scripts/setup test installs it): no window manager to test under";
}

bool window_manager::ready(int ms) const {
  if (pid_ <= 0) return false;
  Display* d = server_.client();
  const Window root = DefaultRootWindow(d);
  if (!run_display_until(
          [&] {
            return !window_property(d, root, "_NET_SUPPORTING_WM_CHECK").empty() &&
                   !window_property(d, root, "_NET_SUPPORTED").empty();
          },
          ms))
    return false;
  return manager_takes_a_window(d, [&](const std::function<bool()>& done) { return run_display_until(done, ms); });
}

desktop_program::desktop_program(const xvfb& server, const std::vector<std::string>& args) {
  if (args.empty() || !window_manager::missing(args[0]).empty() || server.display().empty()) return;
  pid_ = spawn(args, server.display(), -1);
}

desktop_program::~desktop_program() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void announce_tray(Display* d, Window w) {
  const Window root = DefaultRootWindow(d);
  const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(d, selection, w, CurrentTime);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = root;
  e.xclient.message_type = XInternAtom(d, "MANAGER", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = static_cast<long>(selection);
  e.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(d, root, False, StructureNotifyMask, &e);
  XSync(d, False);
}

bool manager_takes_a_window(Display* d, const std::function<bool(const std::function<bool()>&)>& wait_until) {
  // A manager names itself before its start-up is done, and a window mapped meanwhile can wait unhandled
  // until some later event wakes the manager (seconds on a busy machine, or for good when none comes). A
  // window of the test's that the manager takes on shows that its loop runs; a question about that window
  // (its frame's size) is asked again and again meanwhile, each one an event that wakes the manager.
  const Window root = DefaultRootWindow(d);
  const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(d, probe);
  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = probe;
  ask.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  ask.xclient.format = 32;
  const bool taken = wait_until([&] {
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    return !window_property(d, probe, "WM_STATE").empty();
  });
  XDestroyWindow(d, probe);
  XSync(d, False);
  return taken;
}

std::vector<Window> window_manager::stacking() const {
  Display* d = server_.client();
  std::vector<Window> out;
  for (unsigned long w : window_property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST_STACKING"))
    out.push_back(static_cast<Window>(w));
  return out;
}

Window window_manager::active() const {
  Display* d = server_.client();
  std::vector<unsigned long> active = window_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : static_cast<Window>(active[0]);
}

bool window_manager::shows(Window w, int ms) const {
  Display* d = server_.client();
  return run_display_until(
      [&] {
        std::vector<unsigned long> listed = window_property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST");
        std::vector<unsigned long> state = window_property(d, w, "WM_STATE");
        XWindowAttributes a{};
        return std::find(listed.begin(), listed.end(), w) != listed.end() && !state.empty() &&
               state[0] == NormalState && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
      },
      ms);
}

Window open_foreign_window(Display* d, int x, int y, int width, int height, const std::string& title) {
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0x4080C0);
  XStoreName(d, w, title.c_str());
  XSizeHints place{};
  place.flags = USPosition;
  place.x = x;
  place.y = y;
  XSetWMNormalHints(d, w, &place);
  XMapWindow(d, w);
  XSync(d, False);
  return w;
}

std::vector<unsigned long> window_property(Display* d, Window w, const char* name) {
  XSync(d, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::string atom_name(Display* d, unsigned long atom) {
  char* name = XGetAtomName(d, static_cast<Atom>(atom));
  std::string out = name ? name : "";
  if (name) XFree(name);
  return out;
}

void run_display_for(int ms) {
  // What is queued already is handled first, so slow work there cannot use up the time before the
  // loop ever waits on the display.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  UINT_PTR t = SetTimer(nullptr, 0, static_cast<UINT>(ms), nullptr);
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (m.message == WM_TIMER && !m.hwnd && m.wParam == t) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(nullptr, t);
}

bool run_display_until(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    run_display_for(50);
  }
  return true;
}

}  // namespace pls::gui::testing
