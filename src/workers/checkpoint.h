// A job's checkpoint: the rows it has finished, saved beside its result
// file as `<result file>.ringflow-checkpoint`, so that a rerun of a run that
// was stopped or killed computes only the rows still missing.
//
// The file holds the numbers of each row as the result store keeps them
// (not its lines' text), after a header that says which job they belong
// to. Rows are appended in batches, each with its length and a CRC-32
// (zlib's), and put on the disk before the next; a batch that a kill cut
// short fails its check and is dropped, with everything after it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "workers/results.h"

namespace ringflow {

// Raised whenever the numbers of a row or the header change meaning: a
// checkpoint of another version belongs to no job of this program.
constexpr std::uint32_t CHECKPOINTVERSION = 1;

// What a checkpoint must match to be taken up by a job: the job, its
// network file (identity and fingerprint), its K values and its mode.
struct CheckpointHeader {
    std::uint32_t version = CHECKPOINTVERSION;
    std::int32_t jobnumber = 0;  // counted from 1
    std::int32_t averagemode = 0;  // 0 or 1
    std::int32_t startagent = 0;
    std::int32_t length = 0;
    std::int32_t numagents = 0;
    std::vector<std::int32_t> kvalues;
    std::int64_t networksize = 0;
    std::uint64_t networkhash = 0;
    FileIdentity networkfile;
    bool operator==(const CheckpointHeader&) const = default;
};

// The checkpoint of the current job while it runs: the open file, and
// which of the job's rows are in it.
struct CheckpointFile {
    std::string name;                 // empty: the job keeps no checkpoint
    std::string header;               // its first bytes, until the file is made
    HeldFile held;                    // open and locked once the file is made
    bool broken = false;              // the file could not be made or written: no more saving
    std::vector<std::uint8_t> saved;  // per agent: 1 once its row is in the file
    std::int64_t rowssaved = 0;
};

// The name of the checkpoint of a result file.
std::string checkpointname(const std::string& resultfile);

// The bytes of one number in a checkpoint (little-endian, as the
// program's machines hold it), appended to `out`, and read back at `pos`
// (false when fewer bytes are left).
template <class Number>
void putbytes(std::string& out, Number value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

template <class Number>
bool takebytes(const std::string& in, std::size_t& pos, Number& value) {
    if (in.size() - pos < sizeof value) return false;
    std::memcpy(&value, in.data() + pos, sizeof value);
    pos += sizeof value;
    return true;
}

// ---- rows (checkpointrows.cpp) ----

// The bytes of row q of the store in a checkpoint, and the row put there
// (appended to `out`); takecheckpointrow reads one row back at `pos` into
// the store, exactly as storerow would have left it, and returns false
// (the store's row then undefined) when the bytes do not hold a row of it.
std::size_t checkpointrowsize(const ResultStore& store, std::int32_t q);
void putcheckpointrow(const ResultStore& store, std::int32_t q, std::string& out);
bool takecheckpointrow(ResultStore& store, const std::string& bytes, std::size_t& pos, std::int32_t& q);

// ---- the file (checkpoint.cpp) ----

// Starts a new checkpoint: the file, the header alone in place of any file
// of that name, is made by the first batch, so that a job that ends before
// its first batch has made none.
void startcheckpoint(CheckpointFile& checkpoint, const std::string& name, const CheckpointHeader& header);

enum class CheckpointTaken {
    none,     // no checkpoint of that name
    foreign,  // one that belongs to no such job, or cannot be read
    taken,    // its rows are in the store, and it is open for more
};

// Takes up an existing checkpoint whose header is `header`: every row of
// its intact batches goes into the store and is marked in `saved`; a torn
// or damaged batch at its end is cut off, and the file stays open for the
// job's further batches.
CheckpointTaken takecheckpoint(CheckpointFile& checkpoint, const std::string& name, const CheckpointHeader& header,
                               ResultStore& store);

// Appends the rows `rows` of the store (rows not saved yet) in batches, puts
// them on the disk and marks them saved, making the file first when it is
// not made yet. False when the file could not be made or refused them; the
// checkpoint is then broken and saves nothing more.
bool saverows(CheckpointFile& checkpoint, const ResultStore& store, const std::vector<std::int32_t>& rows);

// Renames a checkpoint that belongs to no job of the run out of the way:
// its new name, empty when it could not be renamed (it is then removed).
std::string setasidecheckpoint(const std::string& name);

// The job a checkpoint file names in its header, or 0 when it names none.
std::int32_t checkpointjob(const std::string& name);

// Closes the checkpoint and removes its file.
void removecheckpoint(CheckpointFile& checkpoint);

}  // namespace ringflow
