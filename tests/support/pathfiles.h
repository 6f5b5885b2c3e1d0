// Small bilateral result files written by hand for ringflow-plot's tests:
// every (K, source, partner) line in ringflow's order with the flow a
// function gives, and the flows of the path 0 - 1 - 2 with agent 3 alone
// (at K = 5 flow 1 between neighbours only, from K = 15 on flow 1 between
// every two agents of the path).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pathfiles {

inline std::string bilateralfile(int n, const std::vector<int>& sources, const std::vector<int>& kvalues,
                                 const std::function<int(int, int, int)>& flow) {
    std::string text = "AGENT1,AGENT2,K,FLOW\n";
    for (int k : kvalues)
        for (int q : sources)
            for (int l = 0; l < n; ++l)
                if (l != q)
                    text += std::to_string(q) + "," + std::to_string(l) + "," + std::to_string(k) + "," +
                            std::to_string(flow(k, q, l)) + "\n";
    return text;
}

inline int pathflow(int k, int q, int l) {
    if (q == 3 || l == 3) return 0;
    if (k >= 15) return 1;
    return (q - l == 1 || l - q == 1) ? 1 : 0;
}

// The bilateral file of the path 0 - 1 - 2 at K 5 and 15, as ringflow
// writes it: at K = 5 only the links next to the source are open, at 15
// every link of the path.
inline const std::string PATHFILE =
    "AGENT1,AGENT2,K,FLOW\n"
    "0,1,5,1\n0,2,5,0\n1,0,5,1\n1,2,5,1\n2,0,5,0\n2,1,5,1\n"
    "0,1,15,1\n0,2,15,1\n1,0,15,1\n1,2,15,1\n2,0,15,1\n2,1,15,1\n";

}  // namespace pathfiles
