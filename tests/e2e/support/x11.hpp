#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cadenzo::testing {

// Sends the window manager's close request (WM_DELETE_WINDOW) to the top-level window of process
// `pid` on $DISPLAY, as a user clicking the close button would. False when no window was found.
bool send_close_request(pid_t pid);

// Whether process `pid` shows a top-level window whose title starts with `prefix`.
bool has_window_titled(pid_t pid, const std::string& prefix);

// The size of the top-level window of process `pid` in pixels; nullopt when none was found.
std::optional<std::pair<unsigned int, unsigned int>> window_size(pid_t pid);
// Where that window's content sits on the screen, and its size; nullopt when none was found.
struct WindowFrame {
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
};
std::optional<WindowFrame> window_frame(pid_t pid);

// The WM_CLASS of the top-level window of process `pid`, as "instance,class"; "" when no window
// was found.
std::string window_class(pid_t pid);

// The width of the first icon in the _NET_WM_ICON of the top-level window of process `pid`; 0 when
// the window has none or was not found.
long window_icon_width(pid_t pid);

// Resizes the top-level window of process `pid` to `width` x `height` pixels, as a window manager
// would. False when no window was found.
bool resize_window(pid_t pid, unsigned int width, unsigned int height);

}  // namespace cadenzo::testing

namespace cadenzo::testing {

// Moves the pointer to (x, y) on the screen and clicks X button `button` there (8 is "back",
// 9 "forward" on common mice), through the XTEST extension.
bool click_button_at(int x, int y, unsigned int button);

// Presses the left button at (from_x, from_y), moves the pointer to (to_x, to_y) in small steps,
// lingers there and lets go, as a user dragging something from one window to another does.
// `before_release` runs while the pointer lingers on the target, just before the button goes up.
bool drag_pointer(int from_x, int from_y, int to_x, int to_y,
                  const std::function<void()>& before_release = {});
// The same through every stop in turn, lingering at each; the button goes up at the last one.
bool drag_pointer_along(const std::vector<std::pair<int, int>>& stops,
                        const std::function<void()>& before_release = {});

// Types `text` (printable ASCII) on the keyboard, with Shift where a character needs it, one
// character every `pause_ms` milliseconds.
bool type_text(const std::string& text, int pause_ms = 15);
// Presses and releases the key named `keysym` ("Return", "Escape", "a"), with Control held when
// `control` is true.
bool press_key(const std::string& keysym, bool control = false);
// The same with Alt held: a dialog button's mnemonic.
bool press_alt_key(const std::string& keysym);
// Presses the keys named, in order, and lets them go in the reverse order: a shortcut such as
// {"Control_L", "Shift_L", "z"}.
bool press_chord(const std::vector<std::string>& keysyms);

// Presses (`down`) or lets go of the key named `keysym` alone, through the XTEST extension, as a
// keyboard does: presses without a release in between are the key's auto-repeat.
bool fake_key(const std::string& keysym, bool down);
// Sends a key event of the key named `keysym` to the top-level window of process `pid` with
// XSendEvent, as some automation tools do: with modifier `state` (X11 masks) and time 0, so
// that every event sent so carries the same timestamp.
bool send_key(pid_t pid, const std::string& keysym, unsigned int state, bool down);

// Holds the pointer grab of $DISPLAY from an X connection of its own, as another program that
// grabbed the pointer would, until it is destroyed.
class PointerGrab {
 public:
  PointerGrab();
  ~PointerGrab();
  PointerGrab(const PointerGrab&) = delete;
  PointerGrab& operator=(const PointerGrab&) = delete;
  bool held() const { return m_held; }

 private:
  void* m_display = nullptr;  // the Display of its own connection
  bool m_held = false;
};

}  // namespace cadenzo::testing

namespace cadenzo::testing {

// The whole screen of $DISPLAY, as 0xRRGGBB pixels row by row; empty when it cannot be read.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
ScreenImage capture_screen();

}  // namespace cadenzo::testing
