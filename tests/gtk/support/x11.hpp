#pragma once

#include <sys/types.h>

namespace cadenzo::testing {

// Sends the window manager's close request (WM_DELETE_WINDOW) to the top-level window of process
// `pid` on $DISPLAY, as a user clicking the close button would. False when no window was found.
bool send_close_request(pid_t pid);

}  // namespace cadenzo::testing
