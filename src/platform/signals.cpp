// The signals of failed writes. By default POSIX ends a process that writes
// to a pipe whose reader has gone (SIGPIPE) or beyond its file size limit
// (SIGXFSZ); ignored, each such write fails with an error (EPIPE, EFBIG)
// that the writer handles: console output is dropped, a result file is
// reported as not written.
#include "platform/platform.h"

#ifndef _WIN32
#include <csignal>
#endif

namespace ringflow {

#ifdef _WIN32

void ignorewritesignals() {}

#else

void ignorewritesignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace ringflow
