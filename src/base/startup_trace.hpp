#pragma once

// Timestamps of the phases of start-up, for finding where the time to the first page goes.
//
// Off unless CADENZO_STARTUP_TRACE=1 is in the environment when the first mark is made; off, a
// mark is one load and one branch. On, every mark writes one line to standard error:
//
//   cadenzo-trace PID MICROSECONDS PHASE
//
// MICROSECONDS on the monotonic clock, which every process of the machine shares (the engine's
// sandboxed web process too), so that a reader can put the lines of the program and of its web
// process on one time line, from the moment it spawned the program. Each line is one write, so
// lines of threads and processes sharing a pipe never interleave.

namespace cadenzo::startup_trace {

void mark(const char* phase);

// Whether marks are written; for work done only to trace (a signal connected to mark a paint).
bool enabled();

}  // namespace cadenzo::startup_trace
