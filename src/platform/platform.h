// The program's calls into the operating system, in one place: the console
// of the progress line, files opened by name, the identity of a file, and
// the processors that the process may run on.
// Every other file of the program reaches the system through these
// functions; each section has its own source file, with the POSIX and the
// Windows way side by side.
//
// File names are the bytes that the job list gives. On Windows a name that
// is valid UTF-8 (as spreadsheets and scripts write it) is opened through the
// wide-character calls, so names outside ASCII are found; a name that is not
// valid UTF-8 is handed to the narrow calls, which read it in the ANSI code
// page. A name holding a NUL byte names no file: opening it fails.
#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace ringflow {

// ---- Console (console.cpp) ----

// True when standard output is a terminal (on Windows: a console), on which
// the progress line is rewritten in place; elsewhere progress lines follow
// one another.
bool consoleisterminal();

// Moves the cursor to column 0 of the line above it. On the top row the
// cursor stays where it is. Call only when consoleisterminal().
void cursortolineabove();

// ---- Files by name (files.cpp) ----

// std::fopen of a file name. A mode without "b" opens in text mode, in which
// each "\n" written is stored as the platform's line end (CR LF on Windows).
std::FILE* openfile(const std::string& name, const char* mode);

// Opens `in` on a file name; false when it cannot be opened.
bool openinput(std::ifstream& in, const std::string& name,
               std::ios::openmode mode = std::ios::in | std::ios::binary);

// True when the name leads (through any symbolic links) to a directory.
bool isdirectory(const std::string& name);

// Renames the file `from` to `to` in one step, replacing a file named `to`:
// a reader of `to` sees the old file or the new one, never a mix. False when
// it fails (both names are then as they were).
bool replacefile(const std::string& from, const std::string& to);

// Removes a file; false when it was not removed.
bool removefile(const std::string& name);

// ---- File identity (fileidentity.cpp) ----

// What makes an existing file the one it is, whatever name reaches it: on
// POSIX its device and inode number, on Windows its volume serial number and
// file index. Two spellings, hard links and symbolic links of one file have
// equal identities.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file that the name leads to; nothing when no file can
// be reached by it.
std::optional<FileIdentity> fileidentity(const std::string& name);

// ---- Processors (processors.cpp) ----

// The number of processors that the process may run on: those of its CPU
// affinity where the system tells it (sched_getaffinity on Linux,
// GetProcessAffinityMask on Windows), else the machine's hardware threads;
// at least 1.
std::int32_t usableprocessors();

}  // namespace ringflow
