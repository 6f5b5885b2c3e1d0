// Reading a grouping file: one "agent,group" line per agent, for a heat map
// ordered by a known partition rather than by the flows.
//
// The agent is its number in the network (0 to agents - 1); the group is
// any text, in double quotes when it holds a comma or a quote (a quote in
// it doubled), as CSV writes it. A first line "agent,group" (any case) is a
// header and skipped; empty lines are skipped; a line may end in "\r\n".
// Every fault names its line.
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "platform/platform.h"
#include "plot/plot.h"

namespace ringflow {

namespace {

// Splits one CSV line into fields, quoted fields unquoted. False for a
// quote that does not close, or text after a closing quote.
bool csvfields(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t i = 0;
    while (true) {
        std::string field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',') return false;
        } else {
            const std::size_t end = line.find(',', i);
            field = std::string(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            i = end == std::string_view::npos ? line.size() : end;
        }
        fields.push_back(std::move(field));
        if (i >= line.size()) return true;
        ++i;  // the comma
    }
}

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
    std::map<std::int64_t, std::int64_t> seen;  // agent -> its line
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
        const std::string& agenttext = fields[0];
        std::int64_t agent = 0;
        bool number = !agenttext.empty() && agenttext.size() <= 10;
        for (char c : agenttext) {
            if (c < '0' || c > '9') number = false;
            else agent = agent * 10 + (c - '0');
        }
        if (!number || agent > INT32_MAX)
            return fail("agent " + quotedtext(agenttext, 40) + " is not an agent number");
        const auto [it, added] = seen.emplace(agent, lineno);
        if (!added)
            return fail("agent " + std::to_string(agent) + " has a group already, on line " + std::to_string(it->second));
        const auto [named, isnew] = numbers.emplace(fields[1], static_cast<std::int32_t>(groups.names.size()));
        if (isnew) groups.names.push_back(fields[1]);
        groups.entries.push_back({lineno, agent, named->second});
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

bool checkgroups(const AgentGroups& groups, std::int64_t numagents, ReadFault& fault) {
    for (const AgentGroups::Entry& entry : groups.entries)
        if (entry.agent >= numagents) {
            fault.line = entry.line;
            fault.message = "agent " + std::to_string(entry.agent) + " is not in the network: the result file has " +
                            std::to_string(numagents) + " agents (0 to " + std::to_string(numagents - 1) + ")";
            return false;
        }
    return true;
}

}  // namespace ringflow
