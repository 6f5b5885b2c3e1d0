// A fixture for the tests that stop or kill a run at a chosen moment and run
// it again: one worker thread, so that a job lasts long enough to be caught
// in the middle, and a checkpoint batch every 50 ms through the test hook
// RINGFLOW_TEST_CHECKPOINT_MS. A Windows build under wine is stopped and
// killed too (see support/runstops.h); not under an MPI launcher, which
// relays signals in its own way (tests/mpi has its own).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/runstops.h"

namespace stoppedruns {

class Fixture : public e2e::Fixture {
protected:
    void SetUp() override {
        e2e::Fixture::SetUp();
        E2E_SKIP_UNDER_MPI("the launcher relays signals in its own way");
        ::setenv("RINGFLOW_THREADS", "1", 1);
        ::setenv("RINGFLOW_TEST_CHECKPOINT_MS", "50", 1);
    }
    void TearDown() override {
        ::unsetenv("RINGFLOW_THREADS");
        ::unsetenv("RINGFLOW_TEST_CHECKPOINT_MS");
        e2e::Fixture::TearDown();
    }

    // The size of a file of the working directory, -1 when there is none.
    std::int64_t filesize(const std::string& name) const {
        struct stat info {};
        return ::stat(path(name).c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
    }

    struct Stopped {
        bool sent = false;    // the signal came before the run ended
        bool exited = false;  // false: ended by a signal
        int status = -1;      // exit status, or the signal that ended it
        std::string out, err;
    };

    // Runs the program and sends it the signal once ready(standard output so
    // far) holds.
    template <class Ready>
    Stopped rununtil(int signalnumber, Ready ready) {
        const std::filesystem::path out = dir().parent_path() / "log" / "stopped-out";
        const std::filesystem::path err = dir().parent_path() / "log" / "stopped-err";
        const pid_t pid = e2e::startprogram(dir(), out, err);
        Stopped stopped;
        const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
            if (!stopped.sent && ready(e2e::unixlineends(e2e::readbytes(out)))) {
                if (signalnumber == SIGKILL) runstops::endoutright(pid);
                else ::kill(pid, signalnumber);
                stopped.sent = true;
            }
            if (std::chrono::steady_clock::now() > giveup) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &wstatus, 0);
                ADD_FAILURE() << "the program did not end";
                return stopped;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stopped.exited = WIFEXITED(wstatus);
        stopped.status = stopped.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
        stopped.out = e2e::unixlineends(e2e::readbytes(out));
        stopped.err = e2e::unixlineends(e2e::readbytes(err));
        return stopped;
    }
};

}  // namespace stoppedruns
