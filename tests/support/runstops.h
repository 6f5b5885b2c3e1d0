// Ending a run of the program outright, as a node failure or the batch
// scheduler's last word does: no handler runs, nothing is flushed, no file is
// removed.
//
// On Linux that is SIGKILL. A Windows build runs under wine here, inside the
// very Unix process that the harness started: SIGKILL of that process ends
// the Windows process the way TerminateProcess does (wine's server closes
// its handles and releases its locks, and no console handler or exit code
// of the program runs).
//
// The stops that a program may answer: SIGTERM and SIGINT on Linux; on
// Windows Ctrl-C, which wine delivers to the program's console handler when
// its process gets SIGINT. Windows has nothing that SIGTERM stands for.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "support/e2e.h"

namespace runstops {

inline void endoutright(pid_t pid) { ::kill(pid, SIGKILL); }

// True when the program under test can be sent `signalnumber` as a stop of
// its own platform.
inline bool deliverable(int signalnumber) {
    if (signalnumber == SIGKILL || signalnumber == SIGINT) return true;
    return !e2e::windowsprogram();
}

// The stop that asks the run to save its rows and end with status 3:
// SIGTERM where there is one, Ctrl-C (SIGINT under wine) on Windows.
inline int stopsignal() { return e2e::windowsprogram() ? SIGINT : SIGTERM; }

}  // namespace runstops
