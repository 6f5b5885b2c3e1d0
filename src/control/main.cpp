// ringflow: for every source agent of each job, every K value and every
// partner, the maximum flow over the links that K opens around the source.
// Reads joblist.csv and klist.csv from the current directory. Its only
// arguments are --help, -h and --version, which touch no file, and the
// number of worker threads comes from RINGFLOW_THREADS.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "control/commandline.h"
#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    const ringflow::Command command = ringflow::readcommandline(argc, argv);
    if (command.action != ringflow::CommandAction::run) return ringflow::answercommand(command);
    std::int32_t numworkers = 0;
    std::string message;
    if (!ringflow::readthreadcount(std::getenv("RINGFLOW_THREADS"), ringflow::usableprocessors(), numworkers,
                                   message)) {
        std::fputs(message.c_str(), stderr);
        return 2;
    }

    // The run state owns the locks, the tables and the worker threads; every
    // worker is joined before it goes.
    auto rs = std::make_unique<ringflow::RunState>();
    rs->numworkers = numworkers;
    if (ringflow::readjoblist(*rs) != 0) return 1;
    return ringflow::runjobs(*rs);
}
