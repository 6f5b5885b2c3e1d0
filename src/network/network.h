// The inputs of a job: its network, read from a matrix file into the job's
// graph (graph.h), and its K values, read from a K list file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "network/graph.h"

namespace ringflow {

// A file's size and a 64-bit hash of its bytes, taken in the same pass that
// reads it, so that a file rewritten between two readings can be told from
// the one first read.
struct FileFingerprint {
    std::int64_t size = -1;  // -1: no fingerprint taken
    std::uint64_t hash = 0;
    bool operator==(const FileFingerprint&) const = default;
};

// What the reading of a matrix file saw besides its links: the entries that
// are neither "0" nor "1" (a weight, a float, a word, a quoted number), which
// the integer reading reads all the same, and NUL bytes, which no text
// holds. Lines and columns count from 0.
struct EntryNotes {
    std::int64_t oddentries = 0;      // entries neither "0" nor "1"
    std::int64_t oddlinks = 0;        // those of them read as a link
    std::int64_t firstoddline = -1;   // the first of them, in row-major order
    std::int64_t firstoddcolumn = -1;
    bool holdsnul = false;            // some entry holds a NUL byte
};

// The agents' names when the network came as an edge list: agent a's
// label is text[start[a] .. start[a + 1]). Empty for a matrix file, whose
// agents go by their indices.
struct AgentLabels {
    std::vector<char> text;
    std::vector<std::int64_t> start;  // numagents + 1 offsets, or none
    bool empty() const { return start.empty(); }
    std::string_view label(std::int32_t a) const {
        return {text.data() + start[a], static_cast<std::size_t>(start[a + 1] - start[a])};
    }
};

// Reads a matrix file. Returns its agent count when it is a square matrix
// with symmetric links (and builds `graph` from them, and gives the file's
// fingerprint and, when `notes` is given, what the reading saw besides the
// links), else prints one message and returns -1. A large file is read by
// `numthreads` threads (0: as many as the machine offers, up to a few), all
// joined before it returns. Throws std::bad_alloc when memory is short.
std::int32_t readmatrix(const std::string& path, Graph& graph, FileFingerprint& fingerprint, int numthreads = 0,
                        EntryNotes* notes = nullptr);

// The check of a matrix file before any job runs: the agent count, or -1
// after one message. The same reading as readmatrix; when `fingerprint` is
// given it receives the file's fingerprint (size -1 when the check fails).
std::int32_t checkmatrix(const std::string& path, FileFingerprint* fingerprint = nullptr, int numthreads = 0,
                         EntryNotes* notes = nullptr);

// What a user should be told on standard error about a matrix file that was
// read as a square matrix, one text (without line end) per warning: how
// many entries were neither 0 nor 1, where the first one is and what it
// holds, and how they were read; a hint when the first line or the first
// column looks like names or indices of the agents; a hint when its lines
// end in a lone carriage return. Nothing for a file of 0s and 1s alone.
std::vector<std::string> matrixwarnings(const std::string& path, const EntryNotes& notes);

// What a matrix file looks like when it holds no text at all (compressed
// data, anything with NUL bytes), for the message that refuses it; empty
// for a text file.
std::string binarylook(const std::string& path, const EntryNotes& notes);

// Whether a network file of this name is an edge list (`.edges`,
// `.edgelist`, `.el`, `.ncol`, or `.gz` after any name but `.csv`), and
// whether it is gzip-compressed. Every other file is a matrix.
bool isedgelistname(const std::string& path);
bool isgzipname(const std::string& path);

// Reads a job's network file, a matrix or an edge list by its name, as
// readmatrix and readedgelist do: the agent count, or -1 after one message.
// An edge list's agents get their labels; a matrix's get none (`labels`
// stays empty), and only a plain matrix file gives `notes`.
std::int32_t readnetwork(const std::string& path, Graph& graph, AgentLabels& labels, FileFingerprint& fingerprint,
                         int numthreads = 0, EntryNotes* notes = nullptr);

// Reads the K values from the first line of a K list file, in file order.
// Returns false when the file cannot be opened.
bool readklist(const std::string& path, std::vector<std::int32_t>& kvalues);

// What a user should be told about a K list file, one text (without line
// end) per line of warning: each field of the first line that is not a plain
// whole number, with the value it is read as, an empty field, a first line
// without any K value, and a later line that holds values, which are not
// read. Nothing when the file reads cleanly or cannot be opened. The values
// that readklist gives are the same either way.
std::vector<std::string> klistwarnings(const std::string& path);

// The K values of one K list line, and the warnings of its fields, as
// readklist and klistwarnings read a file's first line; `name` stands for
// the file's name in the warnings.
std::vector<std::int32_t> klistvalues(std::string_view line);
std::vector<std::string> klistlinewarnings(std::string_view line, const std::string& name);

// The agents of a network named by labels, in agent order: the distinct
// labels, by value when every one is a whole number, else by their bytes.
std::vector<std::string> labelorder(std::vector<std::string> labels);

}  // namespace ringflow
