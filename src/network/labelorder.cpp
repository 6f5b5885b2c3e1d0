// The agent order of a network given by the labels of its agents, as an
// edge list orders them (edgelist.h): when every label is a whole number (an
// optional minus sign and digits), by value, else by the labels' bytes;
// labels of equal value ("7" and "007") follow one another by their bytes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "network/edgelist.h"
#include "network/network.h"

namespace ringflow {

std::vector<std::string> labelorder(std::vector<std::string> labels) {
    const bool numeric = std::all_of(labels.begin(), labels.end(), [](const std::string& l) { return iswholenumber(l); });
    std::sort(labels.begin(), labels.end(),
              [numeric](const std::string& a, const std::string& b) { return labelbefore(a, b, numeric); });
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

}  // namespace ringflow
