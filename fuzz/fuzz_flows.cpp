// Networks built from the bytes, so that every input passes the matrix
// check and the fuzzing effort goes to the flow engines (matrixchecks.h).
//
//   byte 0      number of agents, 1 + b % 40
//   byte 1      bit 0: CR LF line ends; bit 1: a comma after every row;
//               bit 2: diagonal bits follow the links; bits 3-7: number of
//               K values, 1 + b % 6
//   next bytes  one K value each: b - 20 below 200, else a far value
//   the rest    one bit per agent pair (i < j) in row-major order, then,
//               with bit 2, one per agent for its self-loop; missing bits
//               are 0
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "matrixchecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    const std::int32_t n = 1 + next() % matrixchecks::MAXAGENTS;
    const std::uint8_t flags = next();
    const bool crlf = (flags & 1) != 0, trailingcomma = (flags & 2) != 0, selfloops = (flags & 4) != 0;
    static constexpr std::array<std::int32_t, 8> far = {INT32_MIN, -1000, -2, 390, 395, 1000, 999999, INT32_MAX};
    std::vector<std::int32_t> ks(1 + (flags >> 3) % 6);
    for (std::int32_t& k : ks) {
        const std::uint8_t b = next();
        k = b < 200 ? b - 20 : far[b % far.size()];
    }
    std::size_t bit = 0;
    auto nextbit = [&]() {
        const std::size_t byte = at + bit / 8;
        const bool set = byte < size && ((data[byte] >> (bit % 8)) & 1) != 0;
        ++bit;
        return set;
    };
    std::vector<std::vector<char>> m(n, std::vector<char>(n, 0));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i + 1; j < n; ++j) m[i][j] = m[j][i] = nextbit();
    if (selfloops)
        for (std::int32_t i = 0; i < n; ++i) m[i][i] = nextbit();

    std::string text;
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (j > 0) text += ',';
            text += m[i][j] ? '1' : '0';
        }
        if (trailingcomma) text += ',';
        text += crlf ? "\r\n" : "\n";
    }
    matrixchecks::checkmatrixtext(text, ks);
    return 0;
}
