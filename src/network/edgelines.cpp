// The lines and labels of an edge list, and the order of its agents.
//
// Reading a line: blanks (spaces, tabs) before the first label, the first
// label, a separator (blanks, at most one comma, blanks), the second label;
// whatever follows the second label is not read. A quoted label runs to its
// closing quote, which must end the label.
#include <algorithm>

#include "network/edgelist.h"

namespace ringflow {

namespace {

bool isblank(char c) { return c == ' ' || c == '\t'; }
bool endslabel(char c) { return c == ' ' || c == '\t' || c == ','; }

enum class LabelRead { read, empty, badquote };

// Reads the label at line[at ..], moving `at` past it.
LabelRead readlabel(std::string_view line, std::size_t& at, std::string_view& label, std::string& buffer) {
    const std::size_t n = line.size();
    if (at < n && line[at] == '"') {
        const std::size_t open = ++at;
        bool doubled = false;
        for (;;) {
            const std::size_t close = line.find('"', at);
            if (close == std::string_view::npos) return LabelRead::badquote;
            if (close + 1 < n && line[close + 1] == '"') {
                doubled = true;
                at = close + 2;
                continue;
            }
            at = close + 1;
            if (at < n && !endslabel(line[at])) return LabelRead::badquote;
            label = line.substr(open, close - open);
            break;
        }
        if (doubled) {
            buffer.clear();
            for (std::size_t i = 0; i < label.size(); ++i) {
                buffer.push_back(label[i]);
                if (label[i] == '"') ++i;
            }
            label = buffer;
        }
        return label.empty() ? LabelRead::empty : LabelRead::read;
    }
    const std::size_t begin = at;
    while (at < n && !endslabel(line[at])) ++at;
    label = line.substr(begin, at - begin);
    return label.empty() ? LabelRead::empty : LabelRead::read;
}

LineKind kindof(LabelRead r) { return r == LabelRead::empty ? LineKind::emptylabel : LineKind::badquote; }

}  // namespace

LineKind readedgeline(std::string_view line, std::string_view& first, std::string_view& second,
                      std::string& firstbuffer, std::string& secondbuffer) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t at = 0;
    const std::size_t n = line.size();
    while (at < n && isblank(line[at])) ++at;
    if (at == n || line[at] == '#' || line[at] == '%') return LineKind::comment;
    if (const LabelRead r = readlabel(line, at, first, firstbuffer); r != LabelRead::read) return kindof(r);
    while (at < n && isblank(line[at])) ++at;
    const bool comma = at < n && line[at] == ',';
    if (comma) ++at;
    while (at < n && isblank(line[at])) ++at;
    if (at == n) return comma ? LineKind::emptylabel : LineKind::onelabel;
    if (const LabelRead r = readlabel(line, at, second, secondbuffer); r != LabelRead::read) return kindof(r);
    return LineKind::link;
}

bool iswholenumber(std::string_view label) {
    if (!label.empty() && label[0] == '-') label.remove_prefix(1);
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool labelbefore(std::string_view a, std::string_view b, bool numeric) {
    if (numeric) {
        const bool aminus = a[0] == '-', bminus = b[0] == '-';
        std::string_view da = a.substr(aminus ? 1 : 0), db = b.substr(bminus ? 1 : 0);
        da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
        db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
        const bool azero = da.empty(), bzero = db.empty();
        // -0 is 0: a sign counts only before a digit other than 0.
        const int asign = azero ? 0 : (aminus ? -1 : 1), bsign = bzero ? 0 : (bminus ? -1 : 1);
        if (asign != bsign) return asign < bsign;
        if (asign != 0 && (da.size() != db.size() || da != db)) {
            const bool smaller = da.size() != db.size() ? da.size() < db.size() : da < db;
            return asign > 0 ? smaller : !smaller;
        }
    }
    return a < b;
}

}  // namespace ringflow
