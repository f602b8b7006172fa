#pragma once

#include <sys/types.h>

namespace cadenzo::testing {

// Sends the window manager's close request (WM_DELETE_WINDOW) to the top-level window of process
// `pid` on $DISPLAY, as a user clicking the close button would. False when no window was found.
bool send_close_request(pid_t pid);

// Resizes the top-level window of process `pid` to `width` x `height` pixels, as a window manager
// would. False when no window was found.
bool resize_window(pid_t pid, unsigned int width, unsigned int height);

}  // namespace cadenzo::testing

namespace cadenzo::testing {

// Moves the pointer to (x, y) on the screen and clicks X button `button` there (8 is "back",
// 9 "forward" on common mice), through the XTEST extension.
bool click_button_at(int x, int y, unsigned int button);

}  // namespace cadenzo::testing
