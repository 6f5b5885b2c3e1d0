// The comparison of two readings of result files by ringflow-plot's reader,
// for files that must read as the same numbers (a compressed file and its
// plain twin, a labelled file and its numbered twin).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "plot/plot.h"

namespace summaries {

inline void expectsame(const ringflow::ResultSummary& a, const ringflow::ResultSummary& b) {
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.numlines, b.numlines);
    EXPECT_EQ(a.kvalues, b.kvalues);
    EXPECT_EQ(a.sources, b.sources);
    EXPECT_EQ(a.numagents, b.numagents);
    EXPECT_EQ(a.clusterid, b.clusterid);
    EXPECT_EQ(a.clustersize, b.clustersize);
    ASSERT_EQ(a.atk.size(), b.atk.size());
    for (std::size_t i = 0; i < a.atk.size(); ++i) {
        EXPECT_EQ(a.atk[i].flowsum, b.atk[i].flowsum);
        EXPECT_EQ(a.atk[i].posflow, b.atk[i].posflow);
        EXPECT_EQ(a.atk[i].counts, b.atk[i].counts);
    }
}

}  // namespace summaries
