// The network tables of a job and the K list.
//
// A K list field is read like every number field, up to its first character
// that is not a digit, so "2.5" reads 2, "K" reads 0 and "5;10;1000" reads
// 5. The values stay as read; the warnings say where a field was not a plain
// whole number: optional white space, an optional sign, digits, optional
// white space, within the signed 32-bit range.
//
// Back slots are found in one pass: rows are walked in ascending order, and
// since the links are symmetric, the agents that list agent j are exactly
// j's neighbours, met in ascending order; the k-th of them to be met is the
// one in j's slot k.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>

#include "network/network.h"
#include "network/textfields.h"
#include "platform/platform.h"

namespace ringflow {

void buildtables(const MatrixLinks& links, NetworkTables& tables, std::int32_t numcopies) {
    const std::int32_t n = links.numagents;
    Network& net = tables.network;
    net.numagents = n;
    net.firstslot = links.firstslot;
    net.neighbours = links.neighbours;
    net.numlinks = static_cast<std::int64_t>(net.neighbours.size());
    net.backslots.assign(net.neighbours.size(), -1);
    std::vector<std::int32_t> listedsofar(static_cast<std::size_t>(n), 0);
    for (std::int32_t a = 0; a < n; ++a)
        for (std::int64_t s = net.firstslot[a]; s < net.firstslot[a + 1]; ++s)
            net.backslots[s] = listedsofar[net.neighbours[s]]++;

    tables.agenttable.assign(static_cast<std::size_t>(numcopies), AgentCopy{});
    for (AgentCopy& copy : tables.agenttable) {
        copy.agents.assign(static_cast<std::size_t>(n), AgentRecord{});
        for (std::int32_t a = 0; a < n; ++a) copy.agents[a].degree = net.degree(a);
    }
    tables.scratch.assign(static_cast<std::size_t>(numcopies), WorkerScratch{});
    for (WorkerScratch& sc : tables.scratch) {
        for (auto* v : {&sc.flowvisited, &sc.flowfrontier, &sc.flownext, &sc.distfrontier, &sc.distnext})
            v->assign(static_cast<std::size_t>(n), 0);
        sc.logagents.clear();
        sc.logslots.clear();
    }
}

bool readklist(const std::string& path, std::vector<std::int32_t>& kvalues) {
    kvalues.clear();
    if (!canreadfile(path)) return false;
    std::ifstream in;
    if (!openinput(in, path)) return false;
    skipbyteordermark(in);
    std::string line;
    if (!readline(in, line)) return !in.bad();
    std::size_t pos = 0;
    std::string_view field;
    while (nextfield(line, pos, field)) kvalues.push_back(readinteger(field));
    return !in.bad();
}

std::vector<std::string> klistwarnings(const std::string& path) {
    std::vector<std::string> warnings;
    std::ifstream in;
    if (!canreadfile(path) || !openinput(in, path)) return warnings;
    skipbyteordermark(in);
    std::string line;
    const bool firstline = readline(in, line);
    if (firstline && line.find('\r') != std::string::npos) warnings.push_back("Warning: " + path + ": " + LONECR);
    // Fields are counted as the user sees them, empty ones included.
    std::size_t fieldnumber = 0, values = 0, start = 0;
    while (firstline) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            std::string_view(line).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ++fieldnumber;
        const std::string where = "Warning: " + path + ", field " + std::to_string(fieldnumber);
        if (field.empty()) {
            // An empty line has no field at all.
            if (!line.empty()) warnings.push_back(where + " is empty and is skipped.");
        } else {
            ++values;
            const std::string warning = numberwarning(field);
            if (!warning.empty()) warnings.push_back(where + ": " + warning);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (values == 0)
        warnings.push_back("Warning: " + path +
                           " holds no K value on its first line, so the job's result file gets no result lines.");
    for (std::size_t number = 2; readline(in, line); ++number) {
        if (countfields(line) == 0) continue;
        warnings.push_back("Warning: " + path + ", line " + std::to_string(number) +
                           " holds more values, which are not read: the K values are those of the first line.");
        break;
    }
    return warnings;
}

}  // namespace ringflow
