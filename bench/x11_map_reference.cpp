// The console benchmark's reference: a minimal Xlib program that maps one window and then waits for
// events until it is ended. A click fills the whole window with the other of two colours, so a click's
// way to a settled screen can be timed beside the console's page switch.
//   x11_map_reference [x y width height]   where the window is placed (0 0 400 300 unless given)
#include <X11/Xlib.h>

#include <cstdlib>

int main(int argc, char** argv) {
  int x = 0, y = 0;
  unsigned width = 400, height = 300;
  if (argc == 5) {
    x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    width = static_cast<unsigned>(std::atoi(argv[3])), height = static_cast<unsigned>(std::atoi(argv[4]));
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const unsigned long colours[2] = {0xFFFFFF, 0x3050A0};
  int shown = 0;
  Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0, colours[0]);
  XSelectInput(display, w, ExposureMask | ButtonPressMask);
  GC gc = XCreateGC(display, w, 0, nullptr);
  XMapWindow(display, w);
  XFlush(display);
  for (;;) {
    XEvent e;
    XNextEvent(display, &e);
    if (e.type == ButtonPress) shown = 1 - shown;
    if (e.type == ButtonPress || (e.type == Expose && e.xexpose.count == 0)) {
      XSetForeground(display, gc, colours[shown]);
      XFillRectangle(display, w, gc, 0, 0, width, height);
      XFlush(display);
    }
  }
}
