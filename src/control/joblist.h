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
    std::int32_t matrixlock = -1;  // index of its network file's shared lock in the run state's matrixlocks
    std::string networkline;       // what validation read the network file as, told at the job's start
};

struct RunState;

// Validates the job list in the current directory, creating each job's
// result file with its header line. First of all it locks joblist.csv for
// the rest of the run, and each result file from its creation on, against
// other runs; klist.csv and each matrix file get a shared lock, held while
// the run still reads them. What the inputs hold besides plain numbers is
// told on standard error. Returns 0 when every job is valid, 1 after the message of the
// first fault.
int readjoblist(RunState& rs);

// The message for a control file (joblist.csv, klist.csv) that cannot be
// opened: "NAME does not exist." when it is not there, "NAME cannot be
// read: REASON." with the system's reason when it is.
void reportunreadable(const char* name);

}  // namespace ringflow
