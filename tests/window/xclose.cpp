// Asks the X window with the given title to close, as a window manager's
// close button does (WM_DELETE_WINDOW):  qs_xclose "<title>"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// Depth-first search that tests a window before its children, so the first exact match in tree
// order wins. It returns 0 when no title matches.
Window Find(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = Find(d, children[i], title);
    // Xlib allocates the child list, so it is freed here, after the recursion has finished with
    // it. The pointer stays null for a window without children.
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qs_xclose <window title>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "qs_xclose: cannot open the display\n");
    return 1;
  }
  const Window w = Find(d, DefaultRootWindow(d), argv[1]);
  if (!w) {
    std::fprintf(stderr, "qs_xclose: no window titled \"%s\"\n", argv[1]);
    XCloseDisplay(d);
    return 1;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  // Format 32 makes the payload an array of longs, which is why the atom and the time go into
  // data.l.
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask and no propagation, the X server delivers the event to the client
  // that created the window.
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
