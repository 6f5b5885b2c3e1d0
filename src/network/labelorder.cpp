// The agent order of a network given by the labels of its agents: when every
// label is a whole number (an optional minus sign and digits), by value, else
// by the labels' bytes. Labels of equal value ("7" and "007") follow one
// another by their bytes. Values are compared as digit strings, so labels of
// any length keep their order.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "network/network.h"

namespace ringflow {

namespace {

bool iswholenumber(std::string_view label) {
    if (!label.empty() && label[0] == '-') label.remove_prefix(1);
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits of a whole number's magnitude, without its leading zeros.
std::string_view magnitude(std::string_view label) {
    if (label[0] == '-') label.remove_prefix(1);
    const std::size_t first = label.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : label.substr(first);
}

// -1, 0 or 1 as the value of whole number a is below, equal to or above b's.
int comparevalues(std::string_view a, std::string_view b) {
    const std::string_view ma = magnitude(a), mb = magnitude(b);
    const bool na = a[0] == '-' && !ma.empty(), nb = b[0] == '-' && !mb.empty();
    if (na != nb) return na ? -1 : 1;
    int order = ma.size() != mb.size() ? (ma.size() < mb.size() ? -1 : 1) : ma.compare(mb) < 0 ? -1 : ma.compare(mb) > 0;
    return na ? -order : order;
}

}  // namespace

std::vector<std::string> labelorder(std::vector<std::string> labels) {
    const bool bynumber = std::all_of(labels.begin(), labels.end(), [](const std::string& l) { return iswholenumber(l); });
    if (bynumber) {
        std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
            const int order = comparevalues(a, b);
            return order != 0 ? order < 0 : a < b;
        });
    } else {
        std::sort(labels.begin(), labels.end());
    }
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

}  // namespace ringflow
