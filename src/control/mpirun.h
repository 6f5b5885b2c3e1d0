// One run shared by the processes of an MPI run (mpirun -n R ringflow, or
// srun ringflow), built with RINGFLOW_MPI.
//
// Rank 0 alone touches files: it reads and validates the job list (printing
// every message once), creates the result files, reads each job's matrix
// file and K list and sends the network's links and the K values to the
// other ranks. Every rank builds the job's tables (the flow tree together
// with the other ranks, each computing a share of its cuts) and computes
// rows on its own worker threads; rank 0 hands the rows out in chunks as
// the ranks ask for them, its own workers claiming rows too, takes the
// other ranks' results into its result store, prints the progress and
// writes the result file exactly as a single process does. The other ranks hold the network
// and the rows they compute, not the job's results.
//
// A run of one process runs as the program built without MPI; started
// without a launcher, the program does not even start MPI.
#pragma once

namespace ringflow {

// True when an MPI launcher started this process: mpirun or mpiexec of Open
// MPI, MPICH, Intel MPI or MVAPICH, or Slurm's srun, each of which sets its
// variables of the process's rank in the run.
bool startedbympilauncher();

// Under a launcher, which relays standard output (Open MPI's gives each
// process a terminal of its own even when its own output goes to a file),
// the program cannot tell whether it reaches a terminal: true when the user
// says so with RINGFLOW_TERMINAL=1.
bool relayedterminal();

// MPI for the life of the process: MPI_Init_thread when made, MPI_Finalize
// when it goes. Only the thread that made it calls MPI.
class MpiSession {
public:
    MpiSession(int& argc, char**& argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    int rank() const { return rank_; }
    int ranks() const { return ranks_; }

private:
    int rank_ = 0;
    int ranks_ = 1;
};

// The whole run as this rank's part of it, for a session of two or more
// ranks. Returns the exit status, the same on every rank: that of the
// command line, 1 when the job list fails validation, else 0 when every
// job's result file was written and 1 when some job was not.
int runranks(const MpiSession& session, int argc, char** argv);

}  // namespace ringflow
