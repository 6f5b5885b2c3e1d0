// Ways of reading a matrix file that must all give the same outcome: one
// thread, and several threads on slices and blocks of a few bytes, so that
// lines cross slices and blocks in every way.
#pragma once

#include <tuple>
#include <vector>

#include "network/matrixrows.h"

namespace rowreadings {

inline std::vector<ringflow::RowReading> readings() {
    std::vector<ringflow::RowReading> all(1);
    for (const auto& [threads, slice, block] : {std::tuple{3, 8, 8}, {2, 16, 24}, {4, 64, 8}, {5, 24, 1 << 16}}) {
        ringflow::RowReading how;
        how.numthreads = threads;
        how.slicebytes = slice;
        how.blockbytes = block;
        how.parallelfrom = 0;
        all.push_back(how);
    }
    return all;
}

}  // namespace rowreadings
