// The program's calls into the operating system, in one place: the console
// of the progress line, files opened by name, the identity of a file, the
// processors that the process may run on, its peak memory, the files that a
// run holds locked until it ends, the signals of failed writes and of
// interruption, and the standard descriptors.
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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
// A mode that only reads ("r", "rb") opens regular files alone, and never
// waits: a FIFO, a device or a socket is refused as if it did not exist.
std::FILE* openfile(const std::string& name, const char* mode);

// Moves an open file to byte `offset` from its start, and the size of an
// open file in bytes (-1 when it has none to seek to, as a pipe), which
// leaves it at its end. 64-bit offsets everywhere: std::fseek and
// std::ftell take a long, which is 32 bits on Windows.
bool seekfile(std::FILE* file, std::int64_t offset);

// Closes the std::FILE that a std::unique_ptr owns.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Where the last part of a name (after its folders) starts: after its last
// '/', on Windows after its last '/', '\\' or ':'.
std::size_t lastnamepart(const std::string& name);
std::int64_t openfilesize(std::FILE* file);

// Opens `in` on a regular file by name, never waiting for a FIFO or a
// device, which are refused; false when it cannot be opened.
bool openinput(std::ifstream& in, const std::string& name,
               std::ios::openmode mode = std::ios::in | std::ios::binary);

// True when the name leads (through any symbolic links) to a regular file,
// told without opening it, so a FIFO cannot make it wait.
bool isregularfile(const std::string& name);

// True when the name leads (through any symbolic links) to a directory.
bool isdirectory(const std::string& name);

// Renames the file `from` to `to` in one step, replacing a file named `to`:
// a reader of `to` sees the old file or the new one, never a mix. False when
// it fails (both names are then as they were).
bool replacefile(const std::string& from, const std::string& to);

// Removes a file; false when it was not removed.
bool removefile(const std::string& name);

// ---- The program's own folder (programfolder.cpp) ----

// The folder that holds the running program's executable, links resolved
// (on Windows the folder of ringflow.exe); empty when the system does not
// tell it.
std::string programfolder();

// Why a name that leads to a file cannot be opened for reading, in the
// system's words ("Permission denied"); empty when it can be, and when no
// file is there to open (a missing name, or one that leads through a
// missing folder).
std::string unreadablereason(const std::string& name);

// True when the name itself is a symbolic link, whatever it leads to.
bool issymboliclink(const std::string& name);

// The folder in which the name's last part lies ("." for a bare name).
std::string foldername(const std::string& name);

// The current directory, for messages; empty when the system cannot tell.
std::string currentfolder();

// ---- Standard descriptors (standarddescriptors.cpp) ----

// Opens the null device on any of standard input, output and error that is
// closed, so that no file the run opens takes its place. Call first, before
// any file is opened.
void openstandarddescriptors();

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

// Whether a name holds a NUL byte: no system call can take it, so no file
// is ever reached by it.
bool holdsnul(const std::string& name);

// ---- Processors (processors.cpp) ----

// The number of processors that the process may run on: those of its CPU
// affinity where the system tells it (sched_getaffinity on Linux,
// GetProcessAffinityMask on Windows), else the machine's hardware threads;
// at least 1.
std::int32_t usableprocessors();

// The numbers of the processors that the process may run on, ascending,
// where the system tells them (as usableprocessors); empty where it does
// not.
std::vector<std::int32_t> usableprocessorlist();

// The processors of one machine shared out among processes that run on it,
// each given the list of those it may run on (usableprocessorlist): each
// processor goes to one of the processes that may use it, to the one with
// the fewest so far (the first among equals), those that the fewest
// processes may use first, so that processes bound to processors of their
// own keep them and processes that may all use every processor share them
// evenly. Returns per process its count, at least 1.
// Where some process's list is empty, each gets `fallback` (the processors
// of one process) divided as evenly among them all.
std::vector<std::int32_t> processorshares(const std::vector<std::vector<std::int32_t>>& lists,
                                          std::int32_t fallback);

// Threads to read or write a file with when the caller names no number:
// one per usable processor, at most 8, beyond which a file's pass gained
// nothing more.
int filethreads();
// ---- Memory (memory.cpp) ----

// The most memory the process has held at once (its peak resident set, on
// Windows its peak working set), in bytes; 0 when the system does not say.
std::uint64_t peakmemorybytes();

// Gives the memory of freed blocks back to the system where the C library
// keeps it for blocks to come (glibc keeps freed blocks of a few megabytes
// in its arenas); nothing elsewhere.
void releasefreememory();

// ---- Held files (heldfiles.cpp) ----
//
// A held file is open for the whole run and locked against other runs: an
// exclusive lock, taken without waiting. POSIX: flock on the open file, so
// that the run's own other opens of the file (its readers) are not touched
// by it. Windows: LockFileEx, whose locks are mandatory even for the same
// process's other handles; the lock therefore covers one byte far beyond
// any data (at 2^62), so that every reader still reads the file, while a
// second run, which asks for the same byte, is refused.
//
// A file is replaced by writing a temporary file beside it and renaming that
// over it. The temporary file is locked from its creation, so after the
// rename the name leads to a locked file again; the old file's lock goes
// with the old file. On POSIX the rename happens while both are held, so
// the name never leads to an unlocked file. Windows cannot rename over a
// file that is open, so the old file is closed just before the rename, and
// the new one is opened and locked again by its name right after it: for
// that moment another run could take the lock, and this run then no longer
// holds the file, which its next job that names it reports as changed.

// The line end of a text file on this platform.
#ifdef _WIN32
inline constexpr const char* LINEEND = "\r\n";
#else
inline constexpr const char* LINEEND = "\n";
#endif

// An open file of the run, closed (and its lock released) when it goes.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile() { close(); }
    HeldFile(HeldFile&& other) noexcept : native_(other.native_) { other.native_ = -1; }
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool isopen() const { return native_ != -1; }
    void close();
    // The descriptor (POSIX) or handle (Windows); -1 when closed.
    std::intptr_t native() const { return native_; }
    void adopt(std::intptr_t native) {
        close();
        native_ = native;
    }

private:
    std::intptr_t native_ = -1;
};

enum class HoldOutcome {
    held,        // open and locked
    device,      // a character device (such as /dev/null): open, not locked
    inuse,       // another run holds the lock
    unopenable,  // cannot be opened, or is not a file of the kind asked for
};

// Opens an existing regular file for reading and locks it: held, inuse or
// unopenable. Where the file system offers no locks, the file is held
// unlocked.
HoldOutcome holdinput(const std::string& name, HeldFile& file);

// An input that the run will still read, held so that another run cannot
// take it for its result file, while any number of runs may read it:
// POSIX a shared lock, which another run's exclusive lock meets; Windows a
// handle that shares reading only, so that another open for writing is
// refused. inuse when another run holds it as a result file.
HoldOutcome shareinput(const std::string& name, HeldFile& file);

// Opens a file for writing, creating it when it is missing but not emptying
// it, and locks it: held, inuse, unopenable (a directory, a FIFO, a socket,
// a block device, or no permission), or device for a character device,
// which is not locked. Never waits.
HoldOutcome holdoutput(const std::string& name, HeldFile& file);

// The identity of the held file itself, whatever its name leads to now.
std::optional<FileIdentity> fileidentity(const HeldFile& file);

// Empties a held file; the next write starts at its beginning.
bool emptyfile(HeldFile& file);

// Cuts a held file to its first `size` bytes; the next write goes there.
bool cutfile(HeldFile& file, std::int64_t size);

// Writes all of `size` bytes at the file's current end (or, for a device,
// to it). False when the system refuses any of them.
bool writeheld(HeldFile& file, const char* bytes, std::size_t size);

// Writes the whole present content of `from` to `to`.
bool copyheld(const HeldFile& from, HeldFile& to);

// Puts what was written to the file onto the disk.
bool syncheld(HeldFile& file);

// The name with every symbolic link resolved (POSIX realpath), so that a
// replacement is made beside the file a link leads to, not over the link;
// the name itself where that cannot be told.
std::string resolvedname(const std::string& name);

// Removes the temporary files that earlier runs left beside a target (a
// run killed outright has no chance to), those that no running run holds
// locked. The count of files removed.
int removeleftovers(const std::string& target);

// ---- Interrupts (interrupts.cpp) ----
//
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a scheduler's time limit, a closed
// terminal; on Windows Ctrl-C, Ctrl-Break and closing the console) end the
// run at once, unless the run keeps checkpoints (InterruptMode below): the files in flight, registered by InFlightFile, are
// removed, a message says which signal stopped the run, and the process
// ends with 128 + the signal's number (130, 143, 129), as a shell reports a
// program killed by it. Every result file is then as it was before its job
// began, or complete. The handler only makes calls that are safe in it
// (unlink, write, _exit).

// Installs the handlers; once, at the start of the run.
void catchinterrupts();

// Gives the signals their default action again, once the run's outcome is
// settled: an MPI launcher ends the other ranks of a run whose rank has
// ended with a failure by SIGTERM, which then changes nothing and is not
// told.
void releaseinterrupts();

// The exit status of a run stopped by the signal.
inline constexpr int interruptedstatus(int signalnumber) { return 128 + signalnumber; }

// A run that keeps checkpoints can be resumed: what SIGINT and SIGTERM (on
// Windows Ctrl-C, Ctrl-Break and closing the console) do depends on what
// it is doing. SIGHUP ends every run as above.
//   endatonce  nothing of the run is saved yet: they end it as above
//   resumable  nothing is to be saved now (between two jobs, while a
//              result file is written): they remove the files in flight,
//              print STOPPEDTEXT on standard error and end the process at
//              once with STOPPEDSTATUS
//   saverows   a job's rows are being computed: the first signal is only
//              noted (stoprequested), so that the run saves the rows it
//              has finished and ends itself; a second one ends it at once
//              as in resumable
//   follower   another rank of an MPI run, which rank 0 stops: as
//              saverows, but a second signal (the one by which the MPI
//              library ends the ranks once rank 0 has stopped) ends it
//              with STOPPEDSTATUS and no message, which rank 0 has given
enum class InterruptMode { endatonce, resumable, saverows, follower };
void setinterruptmode(InterruptMode mode);
bool stoprequested();

inline constexpr int STOPPEDSTATUS = 3;
inline constexpr const char* STOPPEDTEXT = "Stopped; rerun to resume.\n";

// Ends the process at once with `status`, threads and all, after flushing
// standard output and error: for a stopped run whose workers are still in
// the middle of rows that are not kept.
[[noreturn]] void endprocessnow(int status);

// A file that the run is writing and that must not outlive an interrupt:
// while watched, the handler removes it. Names too long for the handler's
// table are not watched; a later run removes them (removeleftovers).
class InFlightFile {
public:
    InFlightFile() = default;
    ~InFlightFile() { forget(); }
    InFlightFile(const InFlightFile&) = delete;
    InFlightFile& operator=(const InFlightFile&) = delete;

    void watch(const std::string& name);
    void forget();

private:
    int slot_ = -1;
};

// A new file beside a target, under a name of its own, open and locked
// from its creation, with the permissions and, where the system allows it,
// the group of the target's held file (with no held file, those of any new
// file). Removed again when it goes, or when the run is interrupted, unless
// it has replaced the target.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool create(const std::string& target, const HeldFile& like);
    HeldFile& file() { return file_; }
    // Renames the file over `target` in one step and puts the rename on the
    // disk (POSIX: the folder is synced; Windows: the move is written
    // through); `held` (the target's held file) then holds it, lock and all.
    // False when it fails: the target is as it was, and on Windows `held`
    // holds it again when it still can.
    bool replace(const std::string& target, HeldFile& held);
    // Closes and removes the file, unless it has replaced its target.
    void discard();
    // Why the last create or replace failed, in the system's words.
    const std::string& failure() const { return failure_; }

private:
    HeldFile file_;
    std::string name_;
    std::string failure_;
    InFlightFile inflight_;
};

// ---- Replacement by a whole content (replacement.cpp) ----
//
// Puts `bytes` in place of the file `target` names in one step, through a
// TemporaryFile beside it that is written, put on the disk and renamed over
// it: a reader sees the old content or the new, never part of one, and a
// failure leaves the target as it was and no file beside it. `held` is the
// target's held file, whose permissions and group the new file takes (a
// closed one where the target is new); it then holds the new file.
// `target` is the name of the file itself, a link already resolved.
enum class ReplacementStep {
    done,
    create,  // no new file can be made beside the target
    write,   // the new file cannot be written (the disk may be full)
    rename,  // the new file cannot be renamed over the target
};
struct Replacement {
    ReplacementStep failedstep = ReplacementStep::done;
    std::string reason;  // the system's words, for create and rename
};
Replacement replacecontent(const std::string& target, HeldFile& held, const char* bytes, std::size_t size);

// ---- Signals (signals.cpp) ----

// A write that the system refuses ends in an error, not in the end of the
// process: SIGPIPE (standard output's reader has gone) and SIGXFSZ (a file
// beyond the size limit) are ignored. Nothing to do on Windows.
void ignorewritesignals();

}  // namespace ringflow
