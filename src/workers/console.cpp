#include "workers/console.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ringflow {

#ifdef _WIN32

bool consoleisterminal() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != 0;
}

void cursortolineabove() {
    std::fflush(stdout);
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info) || info.dwCursorPosition.Y == 0) return;
    COORD xy;
    xy.X = 0;
    xy.Y = static_cast<SHORT>(info.dwCursorPosition.Y - 1);
    SetConsoleCursorPosition(handle, xy);
}

#else

bool consoleisterminal() { return isatty(STDOUT_FILENO) == 1; }

// Cursor up one line (which a terminal does not do on its top row), then
// carriage return.
void cursortolineabove() { std::fputs("\x1b[1A\r", stdout); }

#endif

}  // namespace ringflow
