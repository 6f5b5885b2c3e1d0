// Reading a grouping file: one "agent,group" line per agent, for a heat map
// ordered by a known partition rather than by the flows.
//
// The agent is its number in the network (0 to agents - 1), or its label
// where the result file names agents by label; the group is any text, in
// double quotes when it holds a comma or a quote (a quote in it doubled),
// as CSV writes it. A first line "agent,group" (any case) is a
// header and skipped; empty lines are skipped; a line may end in "\r\n".
// Every fault names its line.
#include <cstdio>
#include <map>
#include <memory>

#include "platform/platform.h"
#include "plot/plot.h"

namespace ringflow {

namespace {

bool lowercaseis(const std::string& text, const char* word) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == word;
}

}  // namespace

bool readgrouptext(const std::string& text, AgentGroups& groups, ReadFault& fault) {
    groups = AgentGroups{};
    fault = ReadFault{};
    std::map<std::string, std::int32_t> numbers;
    std::map<std::string, std::int64_t> seen;  // agent -> its line
    std::vector<std::string> fields;
    std::size_t start = 0;
    std::int64_t lineno = 0;
    auto fail = [&](std::string message) {
        fault.line = lineno;
        fault.message = std::move(message);
        return false;
    };
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineno;
        if (lineno == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!csvfields(line, fields)) return fail("a quoted field does not end where its quote closes");
        if (fields.size() != 2)
            return fail("the line has " + std::to_string(fields.size()) + " fields, not the two of \"agent,group\"");
        if (lineno == 1 && lowercaseis(fields[0], "agent") && lowercaseis(fields[1], "group")) continue;
        if (fields[0].empty()) return fail("the agent is empty");
        const auto [it, added] = seen.emplace(fields[0], lineno);
        if (!added)
            return fail("agent " + quotedtext(fields[0], 40) + " has a group already, on line " +
                        std::to_string(it->second));
        const auto [named, isnew] = numbers.emplace(fields[1], static_cast<std::int32_t>(groups.names.size()));
        if (isnew) groups.names.push_back(fields[1]);
        groups.entries.push_back({lineno, fields[0], named->second, 0});
    }
    if (groups.entries.empty()) return fail("the grouping file names no agent");
    return true;
}

bool readgroups(const std::string& path, AgentGroups& groups, ReadFault& fault) {
    groups = AgentGroups{};
    fault = ReadFault{};
    if (isdirectory(path)) {
        fault.message = "is a folder, not a grouping file";
        return false;
    }
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(openfile(path, "rb"));
    if (!file) {
        fault.message = "cannot be opened for reading";
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        fault.message = "cannot be read to its end (a read error)";
        return false;
    }
    return readgrouptext(text, groups, fault);
}

bool checkgroups(AgentGroups& groups, const ResultSummary& summary, ReadFault& fault) {
    std::map<std::string, std::int32_t> bylabel;
    for (std::size_t a = 0; a < summary.labels.size(); ++a) bylabel.emplace(summary.labels[a], static_cast<std::int32_t>(a));
    const std::string size = std::to_string(summary.numagents);
    for (AgentGroups::Entry& entry : groups.entries) {
        fault.line = entry.line;
        if (!summary.labels.empty()) {
            const auto it = bylabel.find(entry.agent);
            if (it == bylabel.end()) {
                fault.message = "agent " + quotedtext(entry.agent, 40) + " is not in the network: no agent of the "
                                "result file has that label";
                return false;
            }
            entry.number = it->second;
            continue;
        }
        std::int64_t agent = 0;
        bool number = entry.agent.size() <= 10;
        for (char c : entry.agent) {
            if (c < '0' || c > '9') number = false;
            else agent = agent * 10 + (c - '0');
        }
        if (!number) {
            fault.message = "agent " + quotedtext(entry.agent, 40) + " is not an agent number";
            return false;
        }
        if (agent >= summary.numagents) {
            fault.message = "agent " + entry.agent + " is not in the network: the result file has " + size +
                            " agents (0 to " + std::to_string(summary.numagents - 1) + ")";
            return false;
        }
        entry.number = static_cast<std::int32_t>(agent);
    }
    fault = ReadFault{};
    return true;
}

}  // namespace ringflow
