// korvanel-xwindow: does to a top-level window what a window manager or the
// keyboard would, for the window tests under a bare X server.
//
//   korvanel-xwindow state TITLE   prints "viewable", "hidden" or "none"
//   korvanel-xwindow close TITLE   asks the window to close (WM_DELETE_WINDOW)
//   korvanel-xwindow ctrl-q TITLE  focuses the window and types Ctrl+Q (XTEST)
//   korvanel-xwindow shot TITLE OUT.png   the window's pixels as the screen shows them
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png.hpp"

namespace {

std::string name_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

// The first top-level window (a child of the root, as there is no window
// manager to re-parent it) named title.
Window find(Display* d, const std::string& title) {
  Window root_ret, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i)
    if (name_of(d, children[i]) == title) found = children[i];
  if (children) XFree(children);
  return found;
}

void close_window(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
}

// Typed as the keyboard would: toolkits reading input through XInput 2 ignore
// events sent with XSendEvent.
void ctrl_q(Display* d, Window w) {
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  usleep(100 * 1000);  // let the toolkit take the focus before the keys arrive
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), q = XKeysymToKeycode(d, XK_q);
  XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(d, q, True, CurrentTime);
  XTestFakeKeyEvent(d, q, False, CurrentTime);
  XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
}

bool shot(Display* d, Window w, const char* path) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(a.width) * a.height * 4);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      for (int shift : {16, 8, 0}) rgba.push_back(static_cast<std::uint8_t>((p >> shift) & 0xff));
      rgba.push_back(255);
    }
  XDestroyImage(img);
  return korvanel::png::write(rgba, a.width, a.height, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[1], "shot") == 0)) {
    std::fprintf(stderr, "usage: korvanel-xwindow state|close|ctrl-q TITLE, or shot TITLE OUT.png\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "korvanel-xwindow: cannot open the display\n");
    return 1;
  }
  const std::string what = argv[1];
  const Window w = find(d, argv[2]);
  if (what == "state") {
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(d, w, &a)) std::puts("none");
    else std::puts(a.map_state == IsViewable ? "viewable" : "hidden");
  } else if (!w) {
    std::fprintf(stderr, "korvanel-xwindow: no window named %s\n", argv[2]);
    return 1;
  } else if (what == "close") {
    close_window(d, w);
  } else if (what == "ctrl-q") {
    ctrl_q(d, w);
  } else if (what == "shot") {
    if (!shot(d, w, argv[3])) {
      std::fprintf(stderr, "korvanel-xwindow: cannot take the window's picture\n");
      return 1;
    }
  } else {
    std::fprintf(stderr, "korvanel-xwindow: unknown action %s\n", what.c_str());
    return 2;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
