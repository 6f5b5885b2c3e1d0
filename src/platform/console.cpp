// The console of the progress line. On Windows the cursor is read and moved
// through the console API; elsewhere a terminal moves it on an escape
// sequence.
#include <cstdio>

#include "platform/platform.h"

#ifdef _WIN32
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
    // What the C library holds back must reach the console before the
    // cursor moves under it.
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
