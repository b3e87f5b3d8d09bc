// The X11 backend's start on a private Xvfb: the round trips it waits for before its first window maps
// (each one waits for the server's turn at a CPU, which on a busy machine is most of a start), what the
// first window tells the desktop, and the compositor question asked only where its answer matters.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

// Counting hooks: this program's own definitions take the place of the libraries' for every caller, and
// pass on to them. A wait that had to poll the connection for a reply to a request sent after the last
// round trip began is a round trip; replies to a batch sent before it, read later, belong to that one.
namespace {
bool counting = false;
bool in_wait = false;
bool polled = false;
int round_trips = 0;
int at_first_map = -1;
uint64_t sent = 0;         // the last request number written to the server
uint64_t trip_covers = 0;  // what the last round trip's wait had sent already

template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void after_wait(uint64_t request) {
  in_wait = false;
  if (!polled || request <= trip_covers) return;
  trip_covers = std::max(sent, request);
  if (counting) ++round_trips;
}
}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
  static auto real = next_definition<int (*)(pollfd*, nfds_t, int)>("poll");
  if (in_wait) polled = true;
  return real(fds, n, timeout);
}

// Xlib writes its requests itself while it holds the socket: taking it tells the number sent so far.
extern "C" int xcb_take_socket(xcb_connection_t* c, void (*give_back)(void*), void* closure, int flags,
                               uint64_t* so_far) {
  static auto real =
      next_definition<int (*)(xcb_connection_t*, void (*)(void*), void*, int, uint64_t*)>("xcb_take_socket");
  int taken = real(c, give_back, closure, flags, so_far);
  if (taken) sent = *so_far;
  return taken;
}

extern "C" int xcb_writev(xcb_connection_t* c, struct iovec* vector, int count, uint64_t requests) {
  static auto real = next_definition<int (*)(xcb_connection_t*, iovec*, int, uint64_t)>("xcb_writev");
  sent += requests;
  return real(c, vector, count, requests);
}

extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
  static auto real =
      next_definition<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>("xcb_wait_for_reply");
  in_wait = true;
  polled = false;
  void* reply = real(c, request, e);
  after_wait(request);
  return reply;
}

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
  static auto real =
      next_definition<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>("xcb_wait_for_reply64");
  in_wait = true;
  polled = false;
  void* reply = real(c, request, e);
  after_wait(request);
  return reply;
}

extern "C" int XMapWindow(Display* d, Window w) {
  static auto real = next_definition<int (*)(Display*, Window)>("XMapWindow");
  if (counting && at_first_map < 0) at_first_map = round_trips;
  return real(d, w);
}

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

// Each connection numbers its requests from one.
void count_from_here() {
  round_trips = 0;
  at_first_map = -1;
  sent = trip_covers = 0;
  counting = true;
}

// A bare connection's own round trips (its extensions, its resources) are paid by any program: the
// backend is held to what it asks beyond them.
TEST(x11_start, the_first_window_maps_after_two_round_trips_beyond_the_connections_own) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  count_from_here();
  Display* bare = XOpenDisplay(server.display().c_str());
  ASSERT_NE(bare, nullptr);
  const int connection = round_trips;
  counting = false;
  XCloseDisplay(bare);
  ASSERT_GT(connection, 0) << "the hooks see no waits";

  count_from_here();
  ASSERT_TRUE(x11::start(server.display()));
  HWND h = solid_window(RECT{100, 100, 400, 300}, RGB(0, 90, 200), WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  InvalidateRect(h, nullptr, TRUE);
  const bool mapped = run_display_until([&] { return at_first_map >= 0; }, 30000);
  counting = false;
  ASSERT_TRUE(mapped);
  // The atoms in one go, then the work area; the rest waits until the window is on its way.
  EXPECT_LE(at_first_map - connection, 2) << at_first_map << " round trips, " << connection << " the connection's own";

  // What the window tells the desktop was set with the atoms asked for in one go.
  Display* d = server.client();
  Window w = x11::window_of(h);
  ASSERT_NE(w, 0u);
  run_display_for(100);
  std::vector<std::string> protocols;
  for (unsigned long a : window_property(d, w, "WM_PROTOCOLS")) protocols.push_back(atom_name(d, a));
  EXPECT_EQ(protocols, std::vector<std::string>{"WM_DELETE_WINDOW"});
  auto type = window_property(d, w, "_NET_WM_WINDOW_TYPE");
  ASSERT_EQ(type.size(), 1u);
  EXPECT_EQ(atom_name(d, type[0]), "_NET_WM_WINDOW_TYPE_NORMAL");
  EXPECT_EQ(window_property(d, w, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  auto motif = window_property(d, w, "_MOTIF_WM_HINTS");
  ASSERT_EQ(motif.size(), 5u);
  EXPECT_TRUE(motif[0] & 2u);  // decorations given
  EXPECT_EQ(motif[2], 0u);     // none
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(d, w, &hint));
  EXPECT_STREQ(hint.res_class, "Pelorin-console");
  XFree(hint.res_name);
  XFree(hint.res_class);
  DestroyWindow(h);
  x11::stop();
}

bool viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The compositor is asked about only when a translucent owned window is shown; its answer still decides
// whether that window is a window of its own or composed into its owner, as it comes and goes.
TEST(x11_start, a_translucent_overlay_follows_the_compositor_as_it_comes_and_goes) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x11::start(server.display()));
  Display* d = server.client();
  const Atom selection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  const Window holder = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  HWND owner = solid_window(RECT{100, 100, 300, 300}, RGB(255, 255, 255));
  HWND overlay = solid_window(RECT{150, 150, 250, 250}, RGB(0, 0, 0), WS_POPUP, owner, WS_EX_LAYERED);
  SetLayeredWindowAttributes(overlay, 0, 128, LWA_ALPHA);
  ShowWindow(overlay, SW_SHOWNOACTIVATE);
  const struct {
    bool compositor;
    bool own_window;
    uint32_t at_overlay;
  } steps[] = {{false, false, 0x7F7F7F}, {true, true, 0x000000}, {false, false, 0x7F7F7F}};
  for (const auto& step : steps) {
    XSetSelectionOwner(d, selection, step.compositor ? holder : 0, CurrentTime);
    XSync(d, False);
    InvalidateRect(owner, nullptr, TRUE);
    run_display_for(200);
    EXPECT_EQ(viewable(d, x11::window_of(overlay)), step.own_window) << step.compositor;
    EXPECT_EQ(server.root_pixel(200, 200), step.at_overlay) << step.compositor;
    EXPECT_EQ(server.root_pixel(120, 120), 0xFFFFFFu) << step.compositor;
  }
  DestroyWindow(overlay);
  DestroyWindow(owner);
  XDestroyWindow(d, holder);
  x11::stop();
}

}  // namespace
