// korvanel-xwindow: does to a top-level window what a window manager or the
// keyboard would, for the window tests under a bare X server.
//
//   korvanel-xwindow state TITLE   prints "viewable", "iconic" (minimised), "hidden" or "none"
//   korvanel-xwindow close TITLE   asks the window to close (WM_DELETE_WINDOW)
//   korvanel-xwindow ctrl-q TITLE  focuses the window and types Ctrl+Q (XTEST)
//   korvanel-xwindow shot TITLE OUT.png   the window's pixels as the screen shows them
//   korvanel-xwindow pointer TITLE X Y    moves the pointer to X, Y in the window (XTEST)
//   korvanel-xwindow click TITLE X Y      moves it there and clicks the first button (XTEST)
//   korvanel-xwindow tooltips TITLE       prints "x y width height" in the window's
//                                         coordinates for each tooltip on screen
//   korvanel-xwindow wm            runs as the display's window manager until killed;
//                                  prints "ready" once it is
//   korvanel-xwindow tray          runs as the display's XEmbed system tray until killed;
//                                  prints "ready" once it is
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
  // The server handles our requests in order, so the toolkit hears of the
  // focus before the keys.
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), q = XKeysymToKeycode(d, XK_q);
  XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(d, q, True, CurrentTime);
  XTestFakeKeyEvent(d, q, False, CurrentTime);
  XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
}

// ICCCM's WM_STATE, which a window manager keeps on each window it manages.
long wm_state(Display* d, Window w) {
  Atom state = XInternAtom(d, "WM_STATE", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long value = WithdrawnState;
  if (XGetWindowProperty(d, w, state, 0, 2, False, state, &type, &format, &count, &after, &data) == Success && data) {
    if (count > 0) value = reinterpret_cast<long*>(data)[0];
    XFree(data);
  }
  return value;
}

void set_wm_state(Display* d, Window w, long value) {
  Atom state = XInternAtom(d, "WM_STATE", False);
  if (value == WithdrawnState) {
    XDeleteProperty(d, w, state);
    return;
  }
  long data[2] = {value, None};
  XChangeProperty(d, w, state, state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
}

bool g_other_wm = false;

// A window manager reduced to what the tests need: windows map and move as
// they ask, a request to iconify (WM_CHANGE_STATE) unmaps the window, mapping
// it again restores it, and WM_STATE says which, as a desktop's window
// manager keeps them. It neither frames nor places windows.
int run_wm(Display* d) {
  const Window root = DefaultRootWindow(d);
  XSetErrorHandler([](Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) g_other_wm = true;
    return 0;  // a window gone between two requests is no reason to stop
  });
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  if (g_other_wm) {
    std::fprintf(stderr, "korvanel-xwindow: another window manager runs\n");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  const Atom change_state = XInternAtom(d, "WM_CHANGE_STATE", False);
  std::set<Window> unmapped_by_us;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapRequest) {
      const Window w = e.xmaprequest.window;
      // The initial state counts when a withdrawn window is first mapped;
      // mapping an iconic window restores it.
      bool iconic = false;
      if (wm_state(d, w) == WithdrawnState) {
        if (XWMHints* hints = XGetWMHints(d, w)) {
          iconic = (hints->flags & StateHint) && hints->initial_state == IconicState;
          XFree(hints);
        }
      }
      set_wm_state(d, w, iconic ? IconicState : NormalState);
      if (!iconic) XMapWindow(d, w);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
      XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
    } else if (e.type == ClientMessage && e.xclient.message_type == change_state &&
               e.xclient.data.l[0] == IconicState) {
      const Window w = e.xclient.window;
      if (wm_state(d, w) == NormalState) {
        unmapped_by_us.insert(w);
        XUnmapWindow(d, w);
        set_wm_state(d, w, IconicState);
      }
    } else if (e.type == UnmapNotify && e.xunmap.event == root) {
      // An unmap of the client's own is a withdrawal (ICCCM 4.1.4).
      if (!e.xunmap.send_event && unmapped_by_us.erase(e.xunmap.window)) continue;
      set_wm_state(d, e.xunmap.window, WithdrawnState);
    } else if (e.type == DestroyNotify) {
      unmapped_by_us.erase(e.xdestroywindow.window);
    }
    XFlush(d);
  }
}

// An XEmbed system tray as older panels run it: it owns _NET_SYSTEM_TRAY_S0,
// says so to the icons (MANAGER), and embeds each icon that asks to dock in a
// window of its own. Icons are in its save-set, so they return to the root
// when it ends, as when such a panel quits.
int run_tray(Display* d) {
  const Window root = DefaultRootWindow(d);
  const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // an icon may go at any time
  const Window panel = XCreateSimpleWindow(d, root, 0, 0, 64, 32, 0, 0, 0);
  long horizontal = 0;
  XChangeProperty(d, panel, XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&horizontal), 1);
  XSetSelectionOwner(d, selection, panel, CurrentTime);
  if (XGetSelectionOwner(d, selection) != panel) {
    std::fprintf(stderr, "korvanel-xwindow: another system tray runs\n");
    return 1;
  }
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(d, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(panel);
  XSendEvent(d, root, False, StructureNotifyMask, &manager);
  XSync(d, False);
  std::puts("ready");
  std::fflush(stdout);
  constexpr long kRequestDock = 0, kEmbeddedNotify = 0;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != opcode || e.xclient.data.l[1] != kRequestDock) continue;
    const Window icon = static_cast<Window>(e.xclient.data.l[2]);
    XAddToSaveSet(d, icon);
    XReparentWindow(d, icon, panel, 0, 0);
    XMapWindow(d, icon);
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = xembed;
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = kEmbeddedNotify;
    notify.xclient.data.l[3] = static_cast<long>(panel);
    XSendEvent(d, icon, False, NoEventMask, &notify);
    XFlush(d);
  }
}

// Where the window's origin lies on the screen.
void origin(Display* d, Window w, int& x, int& y) {
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
}

// Moved and pressed as the pointer would be: toolkits reading input through
// XInput 2 ignore events sent with XSendEvent.
void pointer(Display* d, Window w, int x, int y, bool click) {
  int ox = 0, oy = 0;
  origin(d, w, ox, oy);
  XTestFakeMotionEvent(d, DefaultScreen(d), ox + x, oy + y, CurrentTime);
  if (click) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
  }
}

bool is_tooltip(Display* d, Window w) {
  const Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom tooltip = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, w, type_atom, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<Atom*>(data)[i] == tooltip;
    XFree(data);
  }
  return found;
}

// The tooltips on screen: viewable top-level windows of the tooltip type.
void tooltips(Display* d, Window w) {
  int ox = 0, oy = 0;
  origin(d, w, ox, oy);
  Window root_ret, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !is_tooltip(d, children[i])) continue;
    std::printf("%d %d %d %d\n", a.x - ox, a.y - oy, a.width, a.height);
  }
  if (children) XFree(children);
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
  const bool wm = argc == 2 && std::strcmp(argv[1], "wm") == 0;
  const bool tray = argc == 2 && std::strcmp(argv[1], "tray") == 0;
  const bool at = argc == 5 && (std::strcmp(argv[1], "pointer") == 0 || std::strcmp(argv[1], "click") == 0);
  if (argc != 3 && !wm && !tray && !at && !(argc == 4 && std::strcmp(argv[1], "shot") == 0)) {
    std::fprintf(stderr,
                 "usage: korvanel-xwindow state|close|ctrl-q|tooltips TITLE, shot TITLE OUT.png, "
                 "pointer|click TITLE X Y, wm or tray\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "korvanel-xwindow: cannot open the display\n");
    return 1;
  }
  if (wm) return run_wm(d);
  if (tray) return run_tray(d);
  const std::string what = argv[1];
  const Window w = find(d, argv[2]);
  if (what == "state") {
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(d, w, &a)) std::puts("none");
    else if (a.map_state == IsViewable) std::puts("viewable");
    else std::puts(wm_state(d, w) == IconicState ? "iconic" : "hidden");
  } else if (!w) {
    std::fprintf(stderr, "korvanel-xwindow: no window named %s\n", argv[2]);
    return 1;
  } else if (what == "close") {
    close_window(d, w);
  } else if (what == "ctrl-q") {
    ctrl_q(d, w);
  } else if (what == "tooltips") {
    tooltips(d, w);
  } else if (at) {
    pointer(d, w, std::atoi(argv[3]), std::atoi(argv[4]), what == "click");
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
