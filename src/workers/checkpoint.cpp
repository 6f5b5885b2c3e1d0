// The checkpoint file of a job (see checkpoint.h).
//
//   "RINGFLOW CHECKPOINT\n", the header's length (32 bits), the header, its
//   CRC-32; then batches, each
//   BATCHMAGIC, its row count (32 bits), its bytes (64 bits), the rows
//   (checkpointrows.cpp), the CRC-32 of all before it in the batch.
//
// Integers are little-endian as the program's machines hold them. A batch
// is written whole and put on the disk before the next is begun, so only
// the last one can be torn; it is dropped, and so is anything after a
// batch that fails its check. The checkpoint is started anew by a
// replacement (a temporary file renamed over it), so no reader ever sees a
// header cut short.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "workers/checkpoint.h"

namespace ringflow {

namespace {

constexpr char MAGIC[] = "RINGFLOW CHECKPOINT\n";
constexpr std::size_t MAGICSIZE = sizeof MAGIC - 1;
constexpr std::uint32_t BATCHMAGIC = 0x31424652;  // "RFB1"
constexpr std::size_t BATCHHEAD = 16;
// A batch's rows are gathered in memory before they are written: a save
// of many rows is cut into batches of about this size.
constexpr std::size_t BATCHBYTES = std::size_t{4} << 20;

std::uint32_t crcof(const std::string& bytes, std::size_t from = 0) {
    return static_cast<std::uint32_t>(
        crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data() + from), bytes.size() - from));
}

std::string headerpayload(const CheckpointHeader& header) {
    std::string out;
    putbytes(out, header.version);
    for (const std::int32_t value : {header.jobnumber, header.averagemode, header.startagent, header.length,
                                     header.numagents, static_cast<std::int32_t>(header.kvalues.size())})
        putbytes(out, value);
    for (const std::int32_t k : header.kvalues) putbytes(out, k);
    putbytes(out, header.networksize);
    putbytes(out, header.networkhash);
    putbytes(out, header.networkfile.volume);
    putbytes(out, header.networkfile.file);
    return out;
}

bool readheaderpayload(const std::string& in, CheckpointHeader& header) {
    std::size_t pos = 0;
    std::int32_t numks = 0;
    if (!takebytes(in, pos, header.version) || header.version != CHECKPOINTVERSION) return false;
    for (std::int32_t* value : {&header.jobnumber, &header.averagemode, &header.startagent, &header.length,
                                &header.numagents, &numks})
        if (!takebytes(in, pos, *value)) return false;
    if (numks < 0 || (in.size() - pos) / 4 < static_cast<std::size_t>(numks)) return false;
    header.kvalues.assign(static_cast<std::size_t>(numks), 0);
    for (std::int32_t& k : header.kvalues) takebytes(in, pos, k);
    return takebytes(in, pos, header.networksize) && takebytes(in, pos, header.networkhash) &&
           takebytes(in, pos, header.networkfile.volume) && takebytes(in, pos, header.networkfile.file) && pos == in.size();
}

// Reads `size` bytes into `out`; false when the file has fewer.
bool readbytes(std::ifstream& in, std::size_t size, std::string& out) {
    out.resize(size);
    in.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

// The header at the start of an open checkpoint; false when it holds none.
bool readheader(std::ifstream& in, CheckpointHeader& header) {
    std::string bytes;
    std::uint32_t length = 0, crc = 0;
    std::size_t pos = 0;
    if (!readbytes(in, MAGICSIZE, bytes) || bytes != MAGIC) return false;
    if (!readbytes(in, 4, bytes) || !takebytes(bytes, pos, length) || length > (1u << 24)) return false;
    std::string payload;
    if (!readbytes(in, length, payload)) return false;
    pos = 0;
    if (!readbytes(in, 4, bytes) || !takebytes(bytes, pos, crc) || crc != crcof(payload)) return false;
    return readheaderpayload(payload, header);
}

}  // namespace

std::string checkpointname(const std::string& resultfile) { return resultfile + ".ringflow-checkpoint"; }

void startcheckpoint(CheckpointFile& checkpoint, const std::string& name, const CheckpointHeader& header) {
    checkpoint = CheckpointFile{};
    checkpoint.saved.assign(static_cast<std::size_t>(std::max(header.numagents, 0)), 0);
    const std::string payload = headerpayload(header);
    checkpoint.header = MAGIC;
    putbytes(checkpoint.header, static_cast<std::uint32_t>(payload.size()));
    checkpoint.header += payload;
    putbytes(checkpoint.header, crcof(payload));
    checkpoint.name = name;
}

namespace {

// Makes the file of a started checkpoint, holding its header.
bool makecheckpoint(CheckpointFile& checkpoint) {
    // What a run killed while it made a checkpoint left beside it.
    removeleftovers(checkpoint.name);
    const std::string& bytes = checkpoint.header;
    if (replacecontent(checkpoint.name, checkpoint.held, bytes.data(), bytes.size()).failedstep !=
        ReplacementStep::done)
        return false;
    // Where the replacement left the file open (Windows opens it again by
    // its name), the next batch goes after the header.
    if (!cutfile(checkpoint.held, static_cast<std::int64_t>(bytes.size()))) return false;
    checkpoint.header.clear();
    return true;
}

}  // namespace

CheckpointTaken takecheckpoint(CheckpointFile& checkpoint, const std::string& name, const CheckpointHeader& header,
                               ResultStore& store) {
    checkpoint = CheckpointFile{};
    if (!isregularfile(name)) return CheckpointTaken::none;
    std::ifstream in;
    CheckpointHeader found;
    if (!openinput(in, name) || !readheader(in, found) || !(found == header)) return CheckpointTaken::foreign;
    checkpoint.saved.assign(static_cast<std::size_t>(header.numagents), 0);
    std::vector<std::int32_t> rows;
    auto intact = static_cast<std::int64_t>(in.tellg());
    std::string head, payload, tail;
    for (;;) {
        std::size_t pos = 0;
        std::uint32_t magic = 0, count = 0, crc = 0;
        std::uint64_t size = 0;
        if (!readbytes(in, BATCHHEAD, head) || !takebytes(head, pos, magic) || magic != BATCHMAGIC ||
            !takebytes(head, pos, count) || !takebytes(head, pos, size))
            break;
        // A length beyond what is left of the file is a torn batch.
        const std::int64_t here = in.tellg();
        in.seekg(0, std::ios::end);
        const std::int64_t end = in.tellg();
        in.seekg(here);
        if (size > static_cast<std::uint64_t>(end - here)) break;
        pos = 0;
        if (!readbytes(in, static_cast<std::size_t>(size), payload) || !readbytes(in, 4, tail) ||
            !takebytes(tail, pos, crc))
            break;
        const std::uint32_t expected = static_cast<std::uint32_t>(crc32_z(
            crc32_z(0L, reinterpret_cast<const Bytef*>(head.data()), head.size()),
            reinterpret_cast<const Bytef*>(payload.data()), payload.size()));
        if (crc != expected) break;
        pos = 0;
        rows.clear();
        bool whole = true;
        for (std::uint32_t i = 0; i < count && whole; ++i) {
            std::int32_t q = 0;
            whole = takecheckpointrow(store, payload, pos, q) && q >= header.startagent &&
                    q - header.startagent < header.length;
            rows.push_back(q);
        }
        if (!whole || pos != payload.size()) break;
        for (const std::int32_t q : rows) {
            if (checkpoint.saved[q] == 0) ++checkpoint.rowssaved;
            checkpoint.saved[q] = 1;
        }
        intact = in.tellg();
    }
    in.close();
    if (holdoutput(name, checkpoint.held) != HoldOutcome::held || !cutfile(checkpoint.held, intact)) {
        checkpoint = CheckpointFile{};
        return CheckpointTaken::foreign;
    }
    checkpoint.name = name;
    return CheckpointTaken::taken;
}

bool saverows(CheckpointFile& checkpoint, const ResultStore& store, const std::vector<std::int32_t>& rows) {
    if (checkpoint.name.empty() || checkpoint.broken) return false;
    checkpoint.broken = true;  // until the rows are on the disk
    if (!checkpoint.held.isopen() && !makecheckpoint(checkpoint)) return false;
    std::string batch;
    std::size_t next = 0;
    while (next < rows.size()) {
        // As many rows as fit the batch's size, and at least one.
        std::size_t last = next, bytes = 0;
        while (last < rows.size() && (last == next || bytes + checkpointrowsize(store, rows[last]) <= BATCHBYTES))
            bytes += checkpointrowsize(store, rows[last++]);
        batch.clear();
        batch.reserve(BATCHHEAD + bytes + 4);
        putbytes(batch, BATCHMAGIC);
        putbytes(batch, static_cast<std::uint32_t>(last - next));
        putbytes(batch, static_cast<std::uint64_t>(bytes));
        for (std::size_t i = next; i < last; ++i) putcheckpointrow(store, rows[i], batch);
        putbytes(batch, crcof(batch));
        if (!writeheld(checkpoint.held, batch.data(), batch.size())) return false;
        next = last;
    }
    if (!syncheld(checkpoint.held)) return false;
    for (const std::int32_t q : rows) {
        if (checkpoint.saved[q] == 0) ++checkpoint.rowssaved;
        checkpoint.saved[q] = 1;
    }
    checkpoint.broken = false;
    return true;
}

std::string setasidecheckpoint(const std::string& name) {
    const std::string aside = name + ".set-aside";
    if (replacefile(name, aside)) return aside;
    removefile(name);
    return {};
}

std::int32_t checkpointjob(const std::string& name) {
    std::ifstream in;
    CheckpointHeader header;
    if (!isregularfile(name) || !openinput(in, name) || !readheader(in, header)) return 0;
    return header.jobnumber;
}

void removecheckpoint(CheckpointFile& checkpoint) {
    checkpoint.held.close();
    // A file of that name that the job never made (one an earlier run
    // left) goes too: it belongs to a job whose result file is complete.
    if (!checkpoint.name.empty() && isregularfile(checkpoint.name)) removefile(checkpoint.name);
    checkpoint = CheckpointFile{};
}

}  // namespace ringflow
