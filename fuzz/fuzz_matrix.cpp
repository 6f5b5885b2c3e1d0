// Any bytes as a matrix file through the check and the load, and the flows
// of whatever passes (matrixchecks.h). The K values come from the input's
// last bytes.
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "matrixchecks.h"

namespace {

// K values from the input's last bytes: how many from the last byte, which
// from the bytes before it. Unsorted and with repeats, as a K list may be.
std::vector<std::int32_t> kvaluesfrom(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::int32_t, 24> palette = {
        -1000, -6, -2, -1, 0, 1, 4, 5, 6, 9, 10, 11, 14, 15, 16, 20, 24, 25, 30, 35, 1000, 999999,
        INT32_MIN, INT32_MAX};
    std::vector<std::int32_t> ks;
    const std::size_t count = 1 + (size > 0 ? data[size - 1] % 5 : 0);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t at = size >= 2 + r ? size - 2 - r : 0;
        ks.push_back(size > 0 ? palette[data[at] % palette.size()] : 5);
    }
    return ks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    matrixchecks::checkmatrixtext(std::string(reinterpret_cast<const char*>(data), size), kvaluesfrom(data, size));
    return 0;
}
