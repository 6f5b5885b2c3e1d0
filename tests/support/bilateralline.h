// One line of a bilateral result file: source, partner, K value and flow.
#pragma once

#include <string>

namespace bilateral {

inline std::string bilateralline(int q, int l, long long k, int flow) {
    return std::to_string(q) + "," + std::to_string(l) + "," + std::to_string(k) + "," + std::to_string(flow) + "\n";
}

}  // namespace bilateral
