// The run record `.ringflow-run` (see runrecord.h).
//
// A text file of one line per item:
//   ringflow run record 1
//   joblist SIZE CRC
//   klist SIZE CRC
//   job I done NETWORKSIZE NETWORKHASH VOLUME FILE SIZE TAILCRC
//   job I pending
// A record that does not read exactly so matches no job list.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "control/runrecord.h"
#include "control/runstate.h"
#include "control/sequencing.h"

namespace ringflow {

namespace {

// The first line of every record and the format's version mark: parserecord compares the whole
// line, so a change of the layout needs a change here too, or older records would be read by the
// new rules.
constexpr const char* FIRSTLINE = "ringflow run record 1";
// 1,048,576 bytes. Only this much of a result file's end is read back, so the cost of checking a
// large file stays bounded; its identity and size stand for the rest.
constexpr std::int64_t TAILBYTES = std::int64_t{1} << 20;

// Reads what recordtext writes, in the same order of lines and fields, so the two must change
// together. Any mismatch gives up the whole record, never a part of it.
std::optional<RunRecord> parserecord(std::istream& in, std::int32_t numjobs) {
    RunRecord record;
    std::string line, word;
    if (!std::getline(in, line) || line != FIRSTLINE) return std::nullopt;
    for (FileFingerprint* print : {&record.joblist, &record.klist}) {
        if (!std::getline(in, line)) return std::nullopt;
        std::istringstream fields(line);
        if (!(fields >> word >> print->size >> print->hash)) return std::nullopt;
    }
    // A job count below zero gives an empty list instead of a huge size after the cast.
    record.jobs.resize(static_cast<std::size_t>(std::max(numjobs, 0)));
    for (std::int32_t i = 1; i <= numjobs; ++i) {
        if (!std::getline(in, line)) return std::nullopt;
        std::istringstream fields(line);
        std::int32_t number = 0;
        std::string state;
        if (!(fields >> word >> number >> state) || word != "job" || number != i) return std::nullopt;
        RecordedJob& job = record.jobs[i - 1];
        if (state == "pending") continue;
        if (state != "done") return std::nullopt;
        job.done = true;
        if (!(fields >> job.network.size >> job.network.hash >> job.file.identity.volume >> job.file.identity.file >>
              job.file.size >> job.file.tailcrc))
            return std::nullopt;
    }
    // A record of 5 jobs read for a list of 4 ends here; one of 3 jobs already failed in the loop,
    // when its fourth line was missing.
    if (std::getline(in, line)) return std::nullopt;
    return record;
}

std::string recordtext(const RunRecord& record) {
    std::ostringstream out;
    out << FIRSTLINE << '\n';
    out << "joblist " << record.joblist.size << ' ' << record.joblist.hash << '\n';
    out << "klist " << record.klist.size << ' ' << record.klist.hash << '\n';
    for (std::size_t j = 0; j < record.jobs.size(); ++j) {
        const RecordedJob& job = record.jobs[j];
        out << "job " << j + 1;
        if (job.done)
            out << " done " << job.network.size << ' ' << job.network.hash << ' ' << job.file.identity.volume << ' '
                << job.file.identity.file << ' ' << job.file.size << ' ' << job.file.tailcrc << '\n';
        else
            out << " pending\n";
    }
    return out.str();
}

// Rewrites the whole record from rs.record, so callers change that first and then call this.
bool writerecord(RunState& rs) {
    const std::string text = recordtext(rs.record);
    return replacecontent(RUNRECORDNAME, rs.recordfile, text.data(), text.size()).failedstep ==
           ReplacementStep::done;
}

// The CRC-32 of the bytes from `from` to the end of an open file, and
// how many they are.
std::uint32_t crcfrom(std::ifstream& in, std::int64_t from, std::int64_t& count) {
    in.seekg(from);
    std::string bytes(1 << 16, '\0');
    uLong crc = crc32_z(0L, Z_NULL, 0);
    count = 0;
    // The last read usually comes up short and fails the stream, but gcount still tells its bytes,
    // so they are counted before the loop ends. An empty file gives a count of 0.
    while (in) {
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), got);
        count += static_cast<std::int64_t>(got);
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

FileFingerprint controlfileprint(const std::string& name) {
    FileFingerprint print;
    std::ifstream in;
    if (!openinput(in, name)) return print;
    // The byte count becomes the size, so an empty file has size 0 and differs from an unreadable
    // one.
    print.hash = crcfrom(in, 0, print.size);
    return print;
}

std::optional<ResultFileState> resultfilestate(const std::string& name) {
    const auto identity = fileidentity(name);
    std::ifstream in;
    if (!identity || !isregularfile(name) || !openinput(in, name)) return std::nullopt;
    ResultFileState state;
    state.identity = *identity;
    in.seekg(0, std::ios::end);
    state.size = static_cast<std::int64_t>(in.tellg());
    std::int64_t tail = 0;
    // For a file of 3,000,000 bytes the CRC starts at byte 1,951,424; one shorter than TAILBYTES
    // is read from its start. The count in `tail` is not needed, as the size is known.
    state.tailcrc = crcfrom(in, std::max<std::int64_t>(state.size - TAILBYTES, 0), tail);
    return state;
}

void findrunrecord(RunState& rs) {
    // Cleared first, so that on each early return no job counts as done. A `resumefrom` above 0
    // set here always comes with a `previous`, which startrunrecord relies on.
    rs.previous.reset();
    rs.resumefrom = 0;
    if (!isregularfile(RUNRECORDNAME)) return;
    std::ifstream in;
    std::optional<RunRecord> record;
    if (openinput(in, RUNRECORDNAME)) record = parserecord(in, rs.numjobs);
    if (!record || record->joblist != controlfileprint("joblist.csv") || record->klist != controlfileprint("klist.csv")) {
        warnline(std::string("Warning: ") + RUNRECORDNAME +
                 " is the record of another job list or K list; every job runs afresh.");
        return;
    }
    while (rs.resumefrom < rs.numjobs && record->jobs[rs.resumefrom].done) ++rs.resumefrom;
    rs.previous = std::move(record);
}

bool startrunrecord(RunState& rs) {
    rs.record = RunRecord{};
    rs.record.joblist = controlfileprint("joblist.csv");
    rs.record.klist = controlfileprint("klist.csv");
    rs.record.jobs.resize(static_cast<std::size_t>(rs.numjobs));
    // Jobs from `resumefrom` on stay pending, even if the run before had finished some of them.
    for (std::int32_t j = 0; j < rs.resumefrom; ++j) rs.record.jobs[j] = rs.previous->jobs[j];
    rs.keepsrecord = writerecord(rs);
    if (!rs.keepsrecord)
        warnline(std::string("Warning: ") + RUNRECORDNAME + " cannot be written in " + currentfolder() +
                 "; this run keeps no checkpoints and cannot be resumed.");
    return rs.keepsrecord;
}

void recordjobdone(RunState& rs) {
    if (!rs.keepsrecord) return;
    const JobRecord& job = rs.jobs[rs.currentjob];
    const std::optional<ResultFileState> state = resultfilestate(job.outputfile);
    RecordedJob& done = rs.record.jobs[rs.currentjob];
    // Without a readable result file the job is written as pending, so a rerun computes it again.
    done.done = state.has_value();
    done.network = job.matrixprint;
    if (state) done.file = *state;
    // The jobs before that share the file now find it as this one left it.
    for (std::int32_t j = 0; j < rs.currentjob; ++j)
        if (rs.jobs[j].resultfile == job.resultfile && rs.record.jobs[j].done) {
            // If jobs 1 and 3 write one file, job 3 changes its size and CRC; job 1's old state
            // would no longer match the file on a rerun.
            if (state) rs.record.jobs[j].file = *state;
            else rs.record.jobs[j].done = false;
        }
    writerecord(rs);
}

void removerunrecord(RunState& rs) {
    if (!rs.keepsrecord) return;
    rs.recordfile.close();
    removefile(RUNRECORDNAME);
    // A later recordjobdone or second removal then returns at once.
    rs.keepsrecord = false;
}

}  // namespace ringflow
