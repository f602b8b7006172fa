#include "support/x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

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

bool send_key(pid_t pid, const std::string& name, unsigned int state, bool down) {
  return with_top_level(pid, [&](Display* display, Window window) {
    const KeySym keysym = XStringToKeysym(name.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!code)
      return false;
    XEvent event{};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.state = state;
    event.xkey.keycode = code;
    event.xkey.same_screen = True;
    return XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
  });
}

std::optional<WindowFrame> window_frame(pid_t pid) {
  std::optional<WindowFrame> frame;
  with_top_level(pid, [&](Display* display, Window window) {
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
      return false;
    frame = WindowFrame{x, y, static_cast<unsigned int>(attributes.width),
                        static_cast<unsigned int>(attributes.height)};
    return true;
  });
  return frame;
}

std::optional<std::pair<unsigned int, unsigned int>> window_size(pid_t pid) {
  const auto frame = window_frame(pid);
  if (!frame)
    return std::nullopt;
  return std::pair{frame->width, frame->height};
}

bool resize_window(pid_t pid, unsigned int width, unsigned int height) {
  return with_top_level(pid, [&](Display* display, Window window) {
    return XResizeWindow(display, window, width, height) != 0;
  });
}

std::string window_class(pid_t pid) {
  std::string result;
  with_top_level(pid, [&](Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
      return false;
    result = std::string(hint.res_name ? hint.res_name : "") + "," +
             (hint.res_class ? hint.res_class : "");
    if (hint.res_name)
      XFree(hint.res_name);
    if (hint.res_class)
      XFree(hint.res_class);
    return true;
  });
  return result;
}

long window_icon_width(pid_t pid) {
  long width = 0;
  with_top_level(pid, [&](Display* display, Window window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data && items == 2)
      width = reinterpret_cast<long*>(data)[0];
    if (data)
      XFree(data);
    return true;
  });
  return width;
}

bool has_window_titled(pid_t pid, const std::string& prefix) {
  return with_top_level(pid, [&](Display* display, Window window) {
    char* name = nullptr;
    const bool match =
        XFetchName(display, window, &name) && name && std::string(name).starts_with(prefix);
    if (name)
      XFree(name);
    return match;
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

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;

// One X connection per gesture, flushed after every event so that the pauses between them are
// what the receiving programs see.
class FakeInput {
 public:
  FakeInput() : m_display(XOpenDisplay(nullptr)) {}
  ~FakeInput() {
    if (m_display)
      XCloseDisplay(m_display);
  }
  explicit operator bool() const { return m_display != nullptr; }
  bool move(int x, int y) { return flush(XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime)); }
  bool button(unsigned int button, bool down) {
    return flush(XTestFakeButtonEvent(m_display, button, down, CurrentTime));
  }
  bool key(KeySym keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    return code != 0 && flush(XTestFakeKeyEvent(m_display, code, down, CurrentTime));
  }
  // Whether typing `keysym` needs Shift: its key gives another symbol without it.
  bool needs_shift(KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    return code != 0 && XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym;
  }

 private:
  bool flush(int ok) {
    XFlush(m_display);
    return ok != 0;
  }
  Display* m_display;
};

}  // namespace

bool drag_pointer(int from_x, int from_y, int to_x, int to_y,
                  const std::function<void()>& before_release) {
  return drag_pointer_along({{from_x, from_y}, {to_x, to_y}}, before_release);
}

bool drag_pointer_along(const std::vector<std::pair<int, int>>& stops,
                        const std::function<void()>& before_release) {
  FakeInput input;
  if (!input || stops.size() < 2 || !input.move(stops[0].first, stops[0].second))
    return false;
  std::this_thread::sleep_for(100ms);
  if (!input.button(1, true))
    return false;
  for (std::size_t stop = 1; stop < stops.size(); ++stop) {
    const auto [from_x, from_y] = stops[stop - 1];
    const auto [to_x, to_y] = stops[stop];
    // Past the drag threshold first, then across, so that the source starts the drag and the
    // target hears positions all the way.
    constexpr int kSteps = 25;
    for (int i = 1; i <= kSteps; ++i) {
      input.move(from_x + (to_x - from_x) * i / kSteps, from_y + (to_y - from_y) * i / kSteps);
      std::this_thread::sleep_for(40ms);
    }
    // A few small moves at the stop: a target answers each position once it has read the data.
    for (int i = 0; i < 10; ++i) {
      input.move(to_x + (i % 2), to_y);
      std::this_thread::sleep_for(100ms);
    }
  }
  if (before_release)
    before_release();
  return input.button(1, false);
}

bool type_text(const std::string& text, int pause_ms) {
  FakeInput input;
  if (!input)
    return false;
  for (char c : text) {
    const KeySym keysym = static_cast<unsigned char>(c);  // Latin-1 keysyms are the characters
    const bool shift = input.needs_shift(keysym);
    if (shift)
      input.key(XK_Shift_L, true);
    const bool ok = input.key(keysym, true) && input.key(keysym, false);
    if (shift)
      input.key(XK_Shift_L, false);
    if (!ok)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  return true;
}

bool press_key(const std::string& name, bool control) {
  FakeInput input;
  const KeySym keysym = XStringToKeysym(name.c_str());
  if (!input || keysym == NoSymbol)
    return false;
  if (control)
    input.key(XK_Control_L, true);
  const bool ok = input.key(keysym, true) && input.key(keysym, false);
  if (control)
    input.key(XK_Control_L, false);
  return ok;
}

bool press_alt_key(const std::string& name) {
  FakeInput input;
  const KeySym keysym = XStringToKeysym(name.c_str());
  if (!input || keysym == NoSymbol)
    return false;
  input.key(XK_Alt_L, true);
  const bool ok = input.key(keysym, true) && input.key(keysym, false);
  input.key(XK_Alt_L, false);
  return ok;
}

bool press_chord(const std::vector<std::string>& names) {
  FakeInput input;
  if (!input)
    return false;
  std::vector<KeySym> keysyms;
  for (const auto& name : names) {
    const KeySym keysym = XStringToKeysym(name.c_str());
    if (keysym == NoSymbol)
      return false;
    keysyms.push_back(keysym);
  }
  bool ok = true;
  for (KeySym keysym : keysyms)
    ok = input.key(keysym, true) && ok;
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
    ok = input.key(*it, false) && ok;
  return ok;
}

bool fake_key(const std::string& name, bool down) {
  FakeInput input;
  const KeySym keysym = XStringToKeysym(name.c_str());
  return input && keysym != NoSymbol && input.key(keysym, down);
}

PointerGrab::PointerGrab() {
  Display* display = XOpenDisplay(nullptr);
  m_display = display;
  if (!display)
    return;
  m_held = XGrabPointer(display, DefaultRootWindow(display), False,
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                        GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  XSync(display, False);
}

PointerGrab::~PointerGrab() {
  auto* display = static_cast<Display*>(m_display);
  if (!display)
    return;
  XUngrabPointer(display, CurrentTime);
  XCloseDisplay(display);
}

}  // namespace cadenzo::testing

namespace cadenzo::testing {

ScreenImage capture_screen() {
  ScreenImage screen;
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return screen;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image) {
    screen.width = attributes.width;
    screen.height = attributes.height;
    screen.pixels.reserve(static_cast<std::size_t>(screen.width) * screen.height);
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x)
        screen.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return screen;
}

}  // namespace cadenzo::testing
