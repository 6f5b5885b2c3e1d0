#include "measures/fastflow.h"

#include "workers/workers.h"

namespace ringflow {

void preparefast(FastTables&, NetworkTables&, const std::vector<std::int32_t>&) {}

void fastrow(FastTables&, NetworkTables& tables, const std::vector<std::int32_t>& kvalues,
             std::int32_t q, int w, std::int32_t* rowflows) {
    referencerow(tables, kvalues, q, w, rowflows);
}

}  // namespace ringflow
