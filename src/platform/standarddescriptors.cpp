// Standard input, output and error opened on the null device when the
// process was started without them.
//
// A launcher or a daemon may start the program with descriptor 0, 1 or 2
// closed. The next file the program opens would then take that number, and
// console text written "to standard output" would land in it: in a result
// file, say. Each closed one is therefore opened on the null device before
// any other file is opened; the lowest free descriptor is the closed one,
// so they are opened in order.
#include <cstdio>

#include "platform/platform.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ringflow {

#ifdef _WIN32

// A Windows process without a standard handle has a C runtime descriptor
// that leads nowhere; the stream is opened anew on NUL.
void openstandarddescriptors() {
    std::FILE* const streams[] = {stdin, stdout, stderr};
    const char* const modes[] = {"r", "w", "w"};
    for (int fd = 0; fd < 3; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        std::FILE* reopened = std::freopen("NUL", modes[fd], streams[fd]);
        static_cast<void>(reopened);
    }
}

#else

void openstandarddescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Every lower descriptor is open, so the null device takes this one;
        // should it not, it is moved there.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

#endif

}  // namespace ringflow
