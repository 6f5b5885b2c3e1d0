// The job list `joblist.csv` and its validation.
#pragma once

#include <cstdint>
#include <string>

#include "network/network.h"

namespace ringflow {

constexpr std::int32_t MAXJOBS = 1000;

struct JobRecord {
    std::string inputfile;    // network file (a matrix or an edge list), as named in the job list
    std::string outputfile;   // result file
    std::int32_t startagent = 0;
    std::int32_t length = 0;  // after validation at least 1, the range within the network
    std::int32_t resultfile = -1;  // index of its result file in the run state's resultfiles
    FileFingerprint matrixprint;   // of the network file's bytes as validation read them
};

struct RunState;

// Validates the job list in the current directory, creating each job's
// result file with its header line. First of all it locks joblist.csv for
// the rest of the run, and each result file from its creation on, against
// other runs. Returns 0 when every job is valid, 1 after the message of the
// first fault.
int readjoblist(RunState& rs);

}  // namespace ringflow
