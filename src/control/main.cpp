// ringflow: for every source agent of each job, every K value and every
// partner, the maximum flow over the links that K opens around the source.
// Reads joblist.csv and klist.csv from the current directory. Its only
// arguments are --help, -h and --version, which touch no file.
#include <memory>

#include "control/commandline.h"
#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"

int main(int argc, char** argv) {
    const ringflow::Command command = ringflow::readcommandline(argc, argv);
    if (command.action != ringflow::CommandAction::run) return ringflow::answercommand(command);

    // The run state owns the locks, the tables and the worker threads; every
    // worker is joined before it goes.
    auto rs = std::make_unique<ringflow::RunState>();
    if (ringflow::readjoblist(*rs) != 0) return 1;
    return ringflow::runjobs(*rs);
}
