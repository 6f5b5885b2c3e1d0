// ringflow: for every source agent of each job, every K value and every
// partner, the maximum flow over the links that K opens around the source.
// Reads joblist.csv and klist.csv from the current directory; takes no
// arguments.
#include <memory>

#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"

int main() {
    // The run state owns the locks, the tables and the worker threads; every
    // worker is joined before it goes.
    auto rs = std::make_unique<ringflow::RunState>();
    if (ringflow::readjoblist(*rs) != 0) return 1;
    return ringflow::runjobs(*rs);
}
