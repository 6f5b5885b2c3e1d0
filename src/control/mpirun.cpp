// The rank roles of an MPI run.
//
// Each job, on every rank in step:
//
//  1. Rank 0 announces the job and reads its matrix file and K list, then
//     broadcasts whether it could, the network's size and the K count.
//  2. Every other rank makes room for the links and says whether it could;
//     the links and the K values are broadcast.
//  3. Every rank builds its tables (rank 0 with the result store) and says
//     whether it could; the flow tree's cuts are computed by all ranks, a
//     share each, and gathered to all in rounds (flowtree.cpp), so that each
//     rank holds the same tree. A job that failed at any step is reported
//     by rank 0, as a single process reports it, and skipped by every rank.
//
// Before the first job the ranks of each machine share out its processors
// for their default worker counts, and rank 0 tells which jobs read the
// same network, so that every rank keeps the same flow trees for later
// jobs (treecache.cpp).
//  4. Rank 0 starts its own workers on the job's row claims and serves the
//     other ranks: each asks for a chunk of rows whenever it has no more rows
//     queued than it has workers, so the next chunk arrives while its
//     workers still compute, and sends back the packed results of each row
//     as it is done. Every rank but 0 ends its part with one message saying
//     whether all its rows were computed; rank 0 then joins its workers and
//     writes the result file, or reports the job.
//
// Only the main thread of each rank calls MPI (MPI_THREAD_FUNNELED); it
// waits on its workers' queue, or sleeps briefly, between two looks for
// messages, so that it takes little from the workers. A rank that dies ends
// the whole run through MPI's default error handler.
#include "control/mpirun.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control/commandline.h"
#include "control/joblist.h"
#include "control/runstate.h"
#include "control/sequencing.h"
#include "measures/fastflow.h"
#include "network/network.h"
#include "platform/platform.h"
#include "workers/results.h"
#include "workers/rowchunks.h"
#include "workers/workers.h"

namespace ringflow {

bool startedbympilauncher() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMI_RANK", "PMIX_RANK", "MV2_COMM_WORLD_SIZE"})
        if (std::getenv(name) != nullptr) return true;
    return false;
}

bool relayedterminal() {
    const char* value = std::getenv("RINGFLOW_TERMINAL");
    return value != nullptr && std::string(value) == "1";
}

MpiSession::MpiSession(int& argc, char**& argv) {
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
    if (provided < MPI_THREAD_FUNNELED && ranks_ > 1) {
        if (rank_ == 0)
            std::fprintf(stderr, "ringflow: this MPI library does not let a process that calls MPI run threads\n");
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
}

MpiSession::~MpiSession() { MPI_Finalize(); }

namespace {

// The messages between rank 0 and another rank, one struct each, sent as
// their bytes (the ranks of a run share their layout), each kind under a
// tag of its own. The packed results of rows go as bytes of their own
// length under ROWRESULTS.
struct RowRequest {  // another rank asks for a chunk
    static constexpr int TAG = 1;
    std::int32_t unused = 0;
};
struct RowGrant {  // rank 0 answers: the chunk (no rows: none are left)
    static constexpr int TAG = 2;
    RowChunk chunk;
};
constexpr int ROWRESULTS = 3;
struct PartDone {  // another rank's part of the job is over
    static constexpr int TAG = 4;
    std::int32_t shortofmemory = 0;  // 1 when memory ran short for some row
};

template <class Message>
void sendmessage(const Message& message, int to) {
    MPI_Send(&message, static_cast<int>(sizeof message), MPI_BYTE, to, Message::TAG, MPI_COMM_WORLD);
}

template <class Message>
Message receivemessage(int from) {
    Message message;
    MPI_Recv(&message, static_cast<int>(sizeof message), MPI_BYTE, from, Message::TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    return message;
}

// Between two looks for work on a rank other than 0 when nothing has
// happened. A rank asks for its next chunk while it still has a row for
// every worker, so a rows' wait of this much is hidden behind their
// computing.
constexpr auto idlepause = std::chrono::milliseconds(1);

// Between two looks for a message at rank 0 when none has come: the other
// ranks ask for their next rows while they still have a row for every
// worker, so this much is hidden too.
constexpr auto leadpause = std::chrono::microseconds(200);

// A broadcast from rank 0 of any number of elements.
template <typename T>
void broadcast(T* data, std::size_t count, MPI_Datatype type) {
    constexpr std::size_t piece = std::size_t{1} << 28;
    for (std::size_t done = 0; done < count; done += piece) {
        const std::size_t now = std::min(piece, count - done);
        MPI_Bcast(data + done, static_cast<int>(now), type, 0, MPI_COMM_WORLD);
    }
}

// True when every rank passes true.
bool everyrank(bool mine) {
    int ok = mine ? 1 : 0, all = 0;
    MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return all == 1;
}

void reportmemory(const RunState& rs, int rank) {
    if (rank == 0) std::printf("Not enough memory for job %d.\n", rs.currentjob + 1);
}

// The flow tree's rounds of cuts gathered from every rank to every rank.
std::vector<std::int32_t> gathercuts(const std::vector<std::int32_t>& mine, int ranks) {
    const int count = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(ranks)), offsets(static_cast<std::size_t>(ranks) + 1, 0);
    MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    for (int r = 0; r < ranks; ++r) offsets[r + 1] = offsets[r] + counts[r];
    std::vector<std::int32_t> all(static_cast<std::size_t>(offsets[ranks]));
    MPI_Allgatherv(mine.data(), count, MPI_INT32_T, all.data(), counts.data(), offsets.data(), MPI_INT32_T,
                   MPI_COMM_WORLD);
    return all;
}

// This rank's share of the processors of its machine: the ranks that run on
// one machine (those that can share memory) share out the processors they
// may use (processorshares).
std::int32_t nodeprocessors() {
    MPI_Comm node = MPI_COMM_NULL;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
    int noderank = 0, noderanks = 1;
    MPI_Comm_rank(node, &noderank);
    MPI_Comm_size(node, &noderanks);
    const std::vector<std::int32_t> mine = usableprocessorlist();
    const int count = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(noderanks)), offsets(static_cast<std::size_t>(noderanks) + 1, 0);
    MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, node);
    for (int r = 0; r < noderanks; ++r) offsets[r + 1] = offsets[r] + counts[r];
    std::vector<std::int32_t> all(static_cast<std::size_t>(offsets[noderanks]));
    MPI_Allgatherv(mine.data(), count, MPI_INT32_T, all.data(), counts.data(), offsets.data(), MPI_INT32_T, node);
    MPI_Comm_free(&node);
    std::vector<std::vector<std::int32_t>> lists(static_cast<std::size_t>(noderanks));
    for (int r = 0; r < noderanks; ++r) lists[r].assign(all.begin() + offsets[r], all.begin() + offsets[r + 1]);
    return processorshares(lists, usableprocessors())[static_cast<std::size_t>(noderank)];
}

// Steps 1 to 3: false when the job is skipped, after rank 0's message.
bool setupjob(RunState& rs, int rank, int ranks, const std::vector<std::int32_t>& rankworkers) {
    std::int64_t head[4] = {0, 0, 0, 0};  // loaded, agents, slots, K values
    Graph graph;
    if (rank == 0) {
        try {
            if (announcejob(rs) && readjobinputs(rs, graph)) {
                head[0] = 1;
                head[1] = graph.numagents;
                head[2] = graph.numarcs();
                head[3] = static_cast<std::int64_t>(rs.share.kvalues.size());
            }
        } catch (const std::bad_alloc&) {
            reportmemory(rs, rank);
        }
        std::fflush(stdout);
    }
    MPI_Bcast(head, 4, MPI_INT64_T, 0, MPI_COMM_WORLD);
    if (head[0] == 0) return false;

    bool room = true;
    if (rank != 0) {
        try {
            graph.numagents = static_cast<std::int32_t>(head[1]);
            graph.start.resize(static_cast<std::size_t>(head[1]) + 1);
            graph.head.resize(static_cast<std::size_t>(head[2]));
            rs.share.kvalues.resize(static_cast<std::size_t>(head[3]));
        } catch (const std::bad_alloc&) {
            room = false;
        }
    }
    if (!everyrank(room)) {
        reportmemory(rs, rank);
        return false;
    }
    broadcast(graph.start.data(), graph.start.size(), MPI_INT64_T);
    broadcast(graph.head.data(), graph.head.size(), MPI_INT32_T);
    broadcast(rs.share.kvalues.data(), rs.share.kvalues.size(), MPI_INT32_T);

    // The ranks build the flow tree together, each with the workers it has
    // for the job.
    TreeExchange exchange;
    exchange.rank = rank;
    exchange.ranks = ranks;
    exchange.allthreads = 0;
    for (std::int32_t workers : rankworkers) exchange.allthreads += std::min(workers, rs.jobs[rs.currentjob].length);
    exchange.gatherall = [ranks](const std::vector<std::int32_t>& mine) { return gathercuts(mine, ranks); };
    bool built = true;
    try {
        // The back slots follow from the arcs; every rank finds them itself.
        if (rank != 0) graph = buildgraph(graph.numagents, std::move(graph.start), std::move(graph.head));
        buildjob(rs, std::move(graph), rank == 0, &exchange);
    } catch (const std::bad_alloc&) {
        built = false;
    }
    if (!everyrank(built)) {
        // A tree that one rank kept and another did not would part their
        // next trees' rounds: none is kept.
        rs.keptrees.clear();
        reportmemory(rs, rank);
        return false;
    }
    return true;
}

// When rank 0 last saved its checkpoint.
struct CheckpointClock {
    std::chrono::milliseconds interval = checkpointinterval();
    std::chrono::steady_clock::time_point lastsave = std::chrono::steady_clock::now();
};

// Waits at rank 0 for the next message of another rank (with `status`) or,
// without one, a moment, saving the finished rows whenever the save
// interval has passed. False when a signal asks the run to stop.
bool awaitmessage(RunState& rs, CheckpointClock& clock, MPI_Status* status) {
    for (;;) {
        if (stoprequested()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - clock.lastsave >= clock.interval) {
            savefinishedrows(rs);
            clock.lastsave = std::chrono::steady_clock::now();
        }
        int arrived = 0;
        MPI_Status probed;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, status != nullptr ? status : &probed);
        if (arrived && status != nullptr) return true;
        std::this_thread::sleep_for(leadpause);
        if (status == nullptr) return true;
    }
}

// A stop at rank 0: the rows that the ranks have finished are saved and
// told, and every rank ends with the stopped run's status.
[[noreturn]] void stopranks(RunState& rs) {
    rs.share.calledoff.store(true);
    savefinishedrows(rs);
    announcestop();
    std::fflush(stdout);
    MPI_Abort(MPI_COMM_WORLD, STOPPEDSTATUS);
    endprocessnow(STOPPEDSTATUS);
}

// Step 4 at rank 0: false when the job was not written, after its message.
bool leadjob(RunState& rs, int ranks, const std::vector<std::int32_t>& rankworkers) {
    JobShare& share = rs.share;
    const JobRecord& job = rs.jobs[rs.currentjob];
    // Each rank has as many workers for the job as its count allows, and
    // no more than the job has rows.
    std::vector<std::int32_t> jobrankworkers(rankworkers.size());
    std::int32_t allworkers = 0;
    for (std::size_t r = 0; r < rankworkers.size(); ++r) {
        jobrankworkers[r] = std::min(rankworkers[r], job.length);
        allworkers += jobrankworkers[r];
    }
    // The rows of the run before's checkpoint are not handed out again.
    opencheckpoint(rs);
    // Workers that cannot be started call the job off (after the message);
    // the other ranks are then given no rows.
    const bool calledoff = !startworkers(rs);
    if (rs.keepsrecord) setinterruptmode(InterruptMode::saverows);
    std::int32_t cursor = job.startagent;
    const std::int32_t end = job.startagent + job.length;
    const std::int32_t n = share.graph.numagents;
    const bool averagemode = rs.averagemode != 0;
    bool outofmemory = false;
    std::vector<std::int32_t> rowflows;
    std::vector<AverageLine> lines;
    try {
        if (averagemode) lines.resize(share.kvalues.size());
        else rowflows.resize(share.kvalues.size() * static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        outofmemory = true;
    }
    std::vector<unsigned char> message;
    CheckpointClock clock;
    // Rank 0's own workers need nothing of this thread: between two
    // messages it only saves the checkpoint when its time has come and
    // looks for a stop, and it sleeps between two looks for the next
    // message (awaitmessage), since a blocking probe would spin on a
    // processor that the workers of the machine's ranks need.
    for (int done = 0; done < ranks - 1;) {
        MPI_Status status;
        if (!awaitmessage(rs, clock, &status)) stopranks(rs);
        const int from = status.MPI_SOURCE;
        if (status.MPI_TAG == RowRequest::TAG) {
            receivemessage<RowRequest>(from);
            RowGrant grant;
            if (!calledoff)
                grant.chunk = claimchunk(share, cursor, end, chunksize(end - cursor, jobrankworkers[from], allworkers));
            sendmessage(grant, from);
            if (grant.chunk.count > 0) announcerow(share, grant.chunk.first + grant.chunk.count - 1);
        } else if (status.MPI_TAG == ROWRESULTS) {
            int bytes = 0;
            MPI_Get_count(&status, MPI_BYTE, &bytes);
            try {
                message.resize(static_cast<std::size_t>(bytes));
            } catch (const std::bad_alloc&) {
                outofmemory = true;
            }
            if (outofmemory) {
                MPI_Recv(nullptr, 0, MPI_BYTE, from, ROWRESULTS, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                continue;
            }
            MPI_Recv(message.data(), bytes, MPI_BYTE, from, ROWRESULTS, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            std::size_t pos = 0;
            std::int32_t q = 0;
            // Each row another rank computed counts on rank 0's progress
            // line as it is stored, as a row of its own workers does, with
            // the cost that rank 0's rows of like degree took.
            if (averagemode) {
                while (pos < message.size() && unpackaverages(message, pos, q, lines))
                    if (q >= job.startagent && q < end) {
                        storeaverages(share.resultlines, q, lines.data());
                        share.rowinstore[q].store(1, std::memory_order_release);
                        rowstored(share, q, -1);
                    }
            } else {
                while (pos < message.size() && unpackrow(message, pos, q, rowflows))
                    if (q >= job.startagent && q < end) {
                        storerow(share.resultlines, q, rowflows.data(), nullptr);  // bilateral rows read no distances
                        share.rowinstore[q].store(1, std::memory_order_release);
                        rowstored(share, q, -1);
                    }
            }
        } else {
            if (receivemessage<PartDone>(from).shortofmemory != 0) outofmemory = true;
            ++done;
        }
    }
    if (calledoff) {
        removecheckpoint(rs.checkpoint);
        return false;
    }
    // Rank 0's own workers end their rows while the checkpoint is kept.
    while (rs.share.workersended.load() < static_cast<std::int32_t>(rs.workers.size()))
        if (!awaitmessage(rs, clock, nullptr)) stopranks(rs);
    // As in a single process, the rows since the last batch are not saved
    // before the result file is written.
    if (rs.keepsrecord) setinterruptmode(InterruptMode::resumable);
    if (stoprequested()) stopranks(rs);
    const bool written = finishjob(rs, outofmemory);
    if (written) recordjobdone(rs);
    removecheckpoint(rs.checkpoint);
    return written;
}

// Step 4 at any other rank.
void followjob(RunState& rs) {
    JobShare& share = rs.share;
    share.outofmemory.store(false);
    ChunkQueue queue;
    queue.averagemode = rs.averagemode != 0;
    // The rank computes with the workers it can start. None counts itself
    // out before the queue is exhausted, which comes only after the count
    // is set right here.
    const std::int32_t count = jobworkers(rs);
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.runningworkers = count;
    }
    std::vector<std::thread> workers =
        startthreads(count, [&share, &queue](int w) { chunkworker(share, queue, w); });
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.runningworkers = static_cast<int>(workers.size());
    }
    const std::size_t low = workers.size();
    // A rank without workers asks for no rows: the others compute them.
    bool exhausted = workers.empty();
    if (exhausted) queue.addchunk(RowChunk{});

    bool asking = false;
    RowGrant grant;
    MPI_Request answered = MPI_REQUEST_NULL;
    std::deque<std::pair<std::vector<unsigned char>, MPI_Request>> sending;
    for (;;) {
        std::vector<unsigned char> results;
        std::size_t queued = 0;
        int running = 0;
        {
            std::unique_lock<std::mutex> guard(queue.lock);
            queue.resultsready.wait_for(guard, idlepause,
                                        [&] { return !queue.results.empty() || queue.runningworkers == 0; });
            results.swap(queue.results);
            queued = queue.rows.size();
            running = queue.runningworkers;
        }
        if (!exhausted && !asking && queued <= low) {
            MPI_Irecv(&grant, static_cast<int>(sizeof grant), MPI_BYTE, 0, RowGrant::TAG, MPI_COMM_WORLD, &answered);
            sendmessage(RowRequest{}, 0);
            asking = true;
        }
        if (asking) {
            int arrived = 0;
            MPI_Test(&answered, &arrived, MPI_STATUS_IGNORE);
            if (arrived) {
                asking = false;
                queue.addchunk(grant.chunk);
                if (grant.chunk.count == 0) exhausted = true;
            }
        }
        if (!results.empty()) {
            sending.emplace_back(std::move(results), MPI_REQUEST_NULL);
            auto& [bytes, request] = sending.back();
            MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, ROWRESULTS, MPI_COMM_WORLD,
                      &request);
        }
        while (!sending.empty()) {
            int sent = 0;
            MPI_Test(&sending.front().second, &sent, MPI_STATUS_IGNORE);
            if (!sent) break;
            sending.pop_front();
        }
        if (exhausted && !asking && running == 0 && results.empty() && sending.empty()) break;
    }
    for (std::thread& t : workers) t.join();
    sendmessage(PartDone{share.outofmemory.load() ? 1 : 0}, 0);
}

}  // namespace

int runranks(const MpiSession& session, int argc, char** argv) {
    const int rank = session.rank();
    const int ranks = session.ranks();
    const Command command = readcommandline(argc, argv);
    if (command.action != CommandAction::run) {
        int status = rank == 0 ? answercommand(command) : 0;
        MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
        return status;
    }
    // Each rank has RINGFLOW_THREADS workers, or one per processor of its
    // share of its machine's. A value that is refused is told once: by rank
    // 0 when its own is refused, else by the ranks whose value is.
    std::int32_t numworkers = 0;
    std::string message;
    const std::int32_t processors = nodeprocessors();
    const bool counted = readthreadcount(std::getenv("RINGFLOW_THREADS"), processors, numworkers, message);
    int refused[2] = {counted ? 0 : 1, 0};
    MPI_Bcast(&refused[0], 1, MPI_INT, 0, MPI_COMM_WORLD);
    const int zerorefused = refused[0];
    const int mine = counted ? 0 : 1;
    MPI_Allreduce(&mine, &refused[1], 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (refused[1] != 0) {
        if (!counted && (rank == 0 || zerorefused == 0)) std::fputs(message.c_str(), stderr);
        return 2;
    }

    // The run state owns the tables and the worker threads; every worker is
    // joined before it goes. Standard output is mpirun's, relayed.
    auto rs = std::make_unique<RunState>();
    rs->ownconsole = false;
    rs->relayedterminal = relayedterminal();
    rs->numworkers = numworkers;
    // validation result, jobs, mode, the jobs the run before finished, and
    // whether rank 0 keeps a run record (with checkpoints)
    std::int32_t list[5] = {0, 0, 0, 0, 0};
    if (rank == 0) {
        try {
            list[0] = readjoblist(*rs);
        } catch (const std::bad_alloc&) {  // as a single process, the last resort before any job is known
            std::printf("Not enough memory.\n");
            list[0] = 1;
        }
        if (list[0] == 0 && startrunrecord(*rs)) setinterruptmode(InterruptMode::resumable);
        list[1] = rs->numjobs;
        list[2] = rs->averagemode;
        list[3] = rs->resumefrom;
        list[4] = rs->keepsrecord ? 1 : 0;
        std::fflush(stdout);
    }
    MPI_Bcast(list, 5, MPI_INT32_T, 0, MPI_COMM_WORLD);
    if (list[0] != 0) return 1;
    rs->numjobs = list[1];
    rs->averagemode = list[2];
    rs->resumefrom = list[3];
    // A stop is rank 0's to make: the other ranks only note a signal (a
    // second one ends them at once), and rank 0 ends them all.
    if (rank != 0 && list[4] != 0) setinterruptmode(InterruptMode::follower);
    // Every rank knows each job's range (its workers are no more than its
    // rows); only rank 0 knows the files.
    std::vector<std::int32_t> ranges(2 * static_cast<std::size_t>(rs->numjobs));
    if (rank == 0)
        for (std::int32_t j = 0; j < rs->numjobs; ++j) {
            ranges[2 * j] = rs->jobs[j].startagent;
            ranges[2 * j + 1] = rs->jobs[j].length;
        }
    broadcast(ranges.data(), ranges.size(), MPI_INT32_T);
    if (rank != 0) {
        rs->jobs.resize(static_cast<std::size_t>(rs->numjobs));
        for (std::int32_t j = 0; j < rs->numjobs; ++j) {
            rs->jobs[j].startagent = ranges[2 * j];
            rs->jobs[j].length = ranges[2 * j + 1];
        }
    }

    // Which jobs read the same network, for the flow tree kept from one to
    // the next: every rank keeps it alike.
    rs->jobnetwork.resize(static_cast<std::size_t>(rs->numjobs));
    if (rank == 0) rs->jobnetwork = jobnetworks(*rs);
    broadcast(rs->jobnetwork.data(), rs->jobnetwork.size(), MPI_INT32_T);

    std::vector<std::int32_t> rankworkers(static_cast<std::size_t>(ranks));
    MPI_Allgather(&rs->numworkers, 1, MPI_INT32_T, rankworkers.data(), 1, MPI_INT32_T, MPI_COMM_WORLD);

    // The job loop of one process, each job's rows shared among the ranks.
    int status = runjoblist(*rs, [&] {
        if (rs->currentjob < rs->resumefrom) {
            if (rank == 0) keepdonejob(*rs);
            return true;
        }
        if (!setupjob(*rs, rank, ranks, rankworkers)) return false;
        if (rank == 0) return leadjob(*rs, ranks, rankworkers);
        followjob(*rs);
        return true;
    });
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

}  // namespace ringflow
