#include "support/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace cadenzo::testing {
namespace {

// GTK also owns unmapped helper windows (the client leader) that carry the same pid.
bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Runs `act` on the viewable top-level window of process `pid`; false when there is none or
// `act` fails.
template <typename Act>
bool with_top_level(pid_t pid, Act act) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  bool done = false;
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count && !done; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
        is_viewable(display, children[i]))
      done = act(display, children[i]);
    if (data)
      XFree(data);
  }
  if (children)
    XFree(children);
  XFlush(display);
  XCloseDisplay(display);
  return done;
}

}  // namespace

bool send_close_request(pid_t pid) {
  return with_top_level(pid, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(display, window, False, NoEventMask, &event) != 0;
  });
}

bool resize_window(pid_t pid, unsigned int width, unsigned int height) {
  return with_top_level(pid, [&](Display* display, Window window) {
    return XResizeWindow(display, window, width, height) != 0;
  });
}

bool click_button_at(int x, int y, unsigned int button) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  bool ok = XTestFakeMotionEvent(display, -1, x, y, CurrentTime) &&
            XTestFakeButtonEvent(display, button, True, CurrentTime) &&
            XTestFakeButtonEvent(display, button, False, 50);
  XFlush(display);
  XCloseDisplay(display);
  return ok;
}

}  // namespace cadenzo::testing
