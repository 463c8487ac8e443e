// A window of another client, as XScreenSaver makes one for its hacks: a
// mapped WIDTHxHEIGHT window, its id printed in hex, kept until the
// process is killed.   qs_xwindow WIDTH HEIGHT
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qs_xwindow WIDTH HEIGHT\n");
    return 64;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "qs_xwindow: no X display\n");
    return 1;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 30, width, height, 0, 0, WhitePixel(d, 0));
  XStoreName(d, w, "qs_xwindow");
  XMapWindow(d, w);
  XSync(d, False);
  std::printf("0x%lx\n", w);
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
  }
}
