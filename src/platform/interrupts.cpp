// The signals that interrupt a run, and the files in flight that they must
// not leave behind.
//
// The files in flight are kept in a table of fixed size, written by the
// run's threads and read by the handler: a slot is claimed (free -> filling),
// its name copied in, and only then marked ready; the handler removes the
// ready ones alone, so it never reads a name being written. Unlinking a
// name that another file has taken since cannot happen in practice: the
// names are random and their files are removed or renamed by this run only.
//
// The handler removes the files, writes its message with one write call and
// ends the process at once: the workers and the writer may be anywhere, and
// nothing they hold needs undoing, since every result file is replaced by
// rename only (see heldfiles.cpp). While a job's rows are computed and
// saved to its checkpoint (InterruptMode::saverows), the first SIGINT or
// SIGTERM only sets a flag, which the thread that saves the rows watches;
// the handler itself does nothing else.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/windowsnames.h"

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace ringflow {

namespace {

constexpr int NUMSLOTS = 16;
constexpr std::size_t SLOTNAME = 4096;

enum SlotState : int { slotfree, slotfilling, slotready };

struct Slot {
    std::atomic<int> state{slotfree};
    char name[SLOTNAME];
};

// Constant-initialised: no constructor runs before main.
Slot inflight[NUMSLOTS];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots without a lock");

// The InterruptMode, and the signal that asked a run saving rows to stop
// (0: none yet).
std::atomic<int> interruptmode{static_cast<int>(InterruptMode::endatonce)};
std::atomic<int> stopsignal{0};

// What a stopping signal does now: true when it is only noted.
bool notestop(int signalnumber) {
    const int mode = interruptmode.load();
    if (mode != static_cast<int>(InterruptMode::saverows) && mode != static_cast<int>(InterruptMode::follower))
        return false;
    int none = 0;
    return stopsignal.compare_exchange_strong(none, signalnumber);
}

bool resumablenow() { return interruptmode.load() != static_cast<int>(InterruptMode::endatonce); }

bool follower() { return interruptmode.load() == static_cast<int>(InterruptMode::follower); }

// The message of a signal, ready before any signal comes.
struct Stop {
    int number;
    const char* text;
};

#ifdef _WIN32
constexpr Stop STOPS[] = {
    {2, "ringflow: stopped by Ctrl-C; the job in progress has written nothing.\n"},
    {2, "ringflow: stopped by Ctrl-Break; the job in progress has written nothing.\n"},
    {1, "ringflow: stopped as its console closed; the job in progress has written nothing.\n"},
};
#else
constexpr Stop STOPS[] = {
    {SIGINT, "ringflow: stopped by SIGINT; the job in progress has written nothing.\n"},
    {SIGTERM, "ringflow: stopped by SIGTERM; the job in progress has written nothing.\n"},
    {SIGHUP, "ringflow: stopped by SIGHUP; the job in progress has written nothing.\n"},
};
#endif

}  // namespace

void InFlightFile::watch(const std::string& name) {
    forget();
    if (name.size() >= SLOTNAME) return;
    for (int s = 0; s < NUMSLOTS; ++s) {
        int expected = slotfree;
        if (!inflight[s].state.compare_exchange_strong(expected, slotfilling)) continue;
        std::memcpy(inflight[s].name, name.c_str(), name.size() + 1);
        inflight[s].state.store(slotready);
        slot_ = s;
        return;
    }
}

void InFlightFile::forget() {
    if (slot_ < 0) return;
    inflight[slot_].state.store(slotfree);
    slot_ = -1;
}

void setinterruptmode(InterruptMode mode) { interruptmode.store(static_cast<int>(mode)); }

bool stoprequested() { return stopsignal.load() != 0; }

#ifdef _WIN32

namespace {

BOOL WINAPI stoprun(DWORD event) {
    int which = -1;
    if (event == CTRL_C_EVENT) which = 0;
    else if (event == CTRL_BREAK_EVENT) which = 1;
    else if (event == CTRL_CLOSE_EVENT) which = 2;
    if (which < 0) return FALSE;
    if (notestop(which + 1)) {
        // Closing the console ends the process once the handler returns:
        // the saving thread gets its few seconds here.
        if (event == CTRL_CLOSE_EVENT) Sleep(5000);
        return TRUE;
    }
    for (Slot& slot : inflight) {
        if (slot.state.load() != slotready) continue;
        if (auto wide = widename(slot.name)) DeleteFileW(wide->c_str());
        else DeleteFileA(slot.name);
    }
    const bool resumable = resumablenow();
    const char* text = resumable ? STOPPEDTEXT : STOPS[which].text;
    DWORD written = 0;
    if (!follower())
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    // At once, without the exit handlers of the C runtime: the other
    // threads are running on.
    TerminateProcess(GetCurrentProcess(),
                     static_cast<UINT>(resumable ? STOPPEDSTATUS : interruptedstatus(STOPS[which].number)));
    return TRUE;
}

}  // namespace

void catchinterrupts() { SetConsoleCtrlHandler(stoprun, TRUE); }

void releaseinterrupts() { SetConsoleCtrlHandler(stoprun, FALSE); }

void endprocessnow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) Sleep(1000);
}

#else

namespace {

void stoprun(int signalnumber) {
    const bool resumable = signalnumber != SIGHUP;
    if (resumable && notestop(signalnumber)) return;
    for (Slot& slot : inflight)
        if (slot.state.load() == slotready) ::unlink(slot.name);
    if (resumable && resumablenow()) {
        if (!follower()) {
            const ssize_t written = ::write(STDERR_FILENO, STOPPEDTEXT, std::strlen(STOPPEDTEXT));
            static_cast<void>(written);
        }
        ::_exit(STOPPEDSTATUS);
    }
    for (const Stop& stop : STOPS) {
        if (stop.number != signalnumber) continue;
        const ssize_t written = ::write(STDERR_FILENO, stop.text, std::strlen(stop.text));
        static_cast<void>(written);
    }
    ::_exit(interruptedstatus(signalnumber));
}

}  // namespace

void catchinterrupts() {
    struct sigaction action {};
    action.sa_handler = stoprun;
    ::sigemptyset(&action.sa_mask);
    // One signal at a time: a second one waits for the first to end the run.
    for (const Stop& stop : STOPS) ::sigaddset(&action.sa_mask, stop.number);
    for (const Stop& stop : STOPS) {
        // A signal ignored when the run started (nohup) stays ignored.
        struct sigaction before {};
        if (::sigaction(stop.number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(stop.number, &action, nullptr);
    }
}

void releaseinterrupts() {
    for (const Stop& stop : STOPS) {
        struct sigaction now {};
        if (::sigaction(stop.number, nullptr, &now) == 0 && now.sa_handler == stoprun) ::signal(stop.number, SIG_DFL);
    }
}

void endprocessnow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

#endif

}  // namespace ringflow
