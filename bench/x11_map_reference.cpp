// The console benchmark's reference: a minimal Xlib program that maps one window and then waits for
// events until it is ended.
#include <X11/Xlib.h>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0xFFFFFF);
  XSelectInput(display, w, ExposureMask);
  XMapWindow(display, w);
  XFlush(display);
  for (;;) {
    XEvent e;
    XNextEvent(display, &e);
  }
}
