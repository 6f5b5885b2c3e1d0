// ringflow: for every source agent of each job, every K value and every
// partner, the maximum flow over the links that K opens around the source.
// Reads joblist.csv and klist.csv from the current directory. Its only
// arguments are --help, -h and --version, which touch no file, and the
// number of worker threads comes from RINGFLOW_THREADS.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "control/commandline.h"
#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"
#include "platform/platform.h"
#if RINGFLOW_MPI
#include "control/mpirun.h"
#endif

int main(int argc, char** argv) {
    // Started with standard output or error closed, the run would write its
    // console text into the first files it opens: the null device takes
    // their place before anything is opened.
    ringflow::openstandarddescriptors();
    // Output that cannot be written (a console reader that went away, a file
    // beyond the size limit) fails and is handled; it does not end the run.
    ringflow::ignorewritesignals();
    // Ctrl-C, a scheduler's time limit or a closed terminal end the run
    // without leaving a temporary file behind.
    ringflow::catchinterrupts();
#if RINGFLOW_MPI
    // Started by an MPI launcher, the ranks share the run; a process on its
    // own (or a run of one rank) runs as the program built without MPI.
    std::optional<ringflow::MpiSession> mpi;
    if (ringflow::startedbympilauncher()) {
        mpi.emplace(argc, argv);
        if (mpi->ranks() > 1) {
            const int status = ringflow::runranks(*mpi, argc, argv);
            ringflow::releaseinterrupts();
            return status;
        }
    }
#endif
    const ringflow::Command command = ringflow::readcommandline(argc, argv);
    if (command.action != ringflow::CommandAction::run) return ringflow::answercommand(command);
    std::int32_t numworkers = 0;
    std::string message;
    if (!ringflow::readthreadcount(std::getenv("RINGFLOW_THREADS"), ringflow::usableprocessors(), numworkers,
                                   message)) {
        std::fputs(message.c_str(), stderr);
        return 2;
    }

    // The run state owns the locks, the held files, the tables and the
    // worker threads; every worker is joined before it goes. Validation and
    // the jobs report a memory failure for the job it stops; this is the
    // last resort, before any job is known.
    try {
        auto rs = std::make_unique<ringflow::RunState>();
        rs->numworkers = numworkers;
#if RINGFLOW_MPI
        // A run of one rank under a launcher: its output is relayed too.
        if (mpi) {
            rs->ownconsole = false;
            rs->relayedterminal = ringflow::relayedterminal();
        }
#endif
        if (ringflow::readjoblist(*rs) != 0) return 1;
        return ringflow::runjobs(*rs);
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory.\n");
        return 1;
    }
}
