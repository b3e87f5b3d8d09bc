/*
 * Holds its own connection to the X server, listens on the root window for its children being
 * mapped, reads root pixels back and fakes pointer input. forget_events, wait_map and pixels pass
 * display_ to Xlib untested, so ok() has to be true before they are called. Events stay queued on
 * the connection until wait_map or forget_events takes them, so forgetting just before an action
 * keeps an older map from satisfying the next wait.
 */
#include "bench/x11_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <chrono>

namespace pls::testing {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// libXtst's calls, looked up at run time: only its shared library is installed, not its headers.
using fake_motion_fn = int (*)(Display*, int, int, int, unsigned long);
using fake_button_fn = int (*)(Display*, unsigned int, int, unsigned long);

}  // namespace

watcher::watcher(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) return;
  XSelectInput(dpy(display_), DefaultRootWindow(dpy(display_)), SubstructureNotifyMask);
  // The round trip makes sure the server has the event selection before the constructor returns,
  // so a window mapped right afterwards is not missed.
  XSync(dpy(display_), False);
  xtest_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
}

watcher::~watcher() {
  if (display_) XCloseDisplay(dpy(display_));
  if (xtest_) dlclose(xtest_);
}

void watcher::forget_events() {
  // Brings in the events the server has already sent, so the loop below drops those as well.
  XSync(dpy(display_), False);
  while (XPending(dpy(display_)) > 0) {
    XEvent e;
    XNextEvent(dpy(display_), &e);
  }
}

bool watcher::wait_map(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Empties Xlib's own queue before polling: an event already read from the socket would not
    // wake poll. A timeout of 0 still gets this one look.
    while (XPending(dpy(display_)) > 0) {
      XEvent e;
      XNextEvent(dpy(display_), &e);
      // The root's selection also reports windows created, moved or destroyed; those are consumed
      // here and the wait goes on.
      if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(dpy(display_))) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(dpy(display_)), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

std::vector<uint32_t> watcher::pixels(int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  XImage* image = XGetImage(dpy(display_), DefaultRootWindow(dpy(display_)), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu);
  XDestroyImage(image);
  return out;
}

bool watcher::click(int x, int y) {
  if (!xtest_) return false;
  auto motion = reinterpret_cast<fake_motion_fn>(dlsym(xtest_, "XTestFakeMotionEvent"));
  auto button = reinterpret_cast<fake_button_fn>(dlsym(xtest_, "XTestFakeButtonEvent"));
  if (!motion || !button) return false;
  // Screen -1 means the screen the pointer is on. The move goes first so that the press and
  // release land at x, y.
  motion(dpy(display_), -1, x, y, CurrentTime);
  button(dpy(display_), 1, True, CurrentTime);
  button(dpy(display_), 1, False, CurrentTime);
  XSync(dpy(display_), False);
  return true;
}

}  // namespace pls::testing
