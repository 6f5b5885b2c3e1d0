// The console of the progress line: whether standard output is a terminal,
// and moving the cursor to column 0 of the line above it.
#pragma once

namespace ringflow {

// True when standard output is a terminal, on which the progress line is
// rewritten in place; elsewhere progress lines follow one another.
bool consoleisterminal();

// Moves the cursor to column 0 of the line above it. On the top row the
// cursor stays where it is. Call only when consoleisterminal().
void cursortolineabove();

}  // namespace ringflow
