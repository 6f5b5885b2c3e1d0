// Any bytes through the line reading, the field walk and the integer
// reading, held against the plain readings of fuzzsupport.h and oracle.h.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "network/textfields.h"

using namespace ringflow;

namespace {

void checkline(std::string_view line) {
    std::size_t pos = 0, previousend = 0, count = 0;
    std::string_view field;
    std::vector<std::string> walked;
    while (nextfield(line, pos, field)) {
        FUZZCHECK(!field.empty(), "an empty field at %zu", pos);
        FUZZCHECK(field.find(',') == std::string_view::npos && field.find('\n') == std::string_view::npos,
                  "field %zu holds a separator", count);
        // The field is a piece of the line itself, after the previous one,
        // and the walk stops at the end of the field.
        FUZZCHECK(field.data() >= line.data() + previousend &&
                      field.data() + field.size() <= line.data() + line.size(),
                  "field %zu lies outside the line", count);
        FUZZCHECK(pos == static_cast<std::size_t>(field.data() - line.data()) + field.size(),
                  "pos %zu is not the end of field %zu", pos, count);
        // What the walk skipped before the field is separators only.
        for (const char* c = line.data() + previousend; c < field.data(); ++c)
            FUZZCHECK(*c == ',' || *c == '\n', "field %zu skipped a character that is no separator", count);
        previousend = pos;
        walked.emplace_back(field);
        const std::int32_t value = readinteger(field);
        FUZZCHECK(value == oracle::integer(field), "readinteger gives %d, the plain reading %d", value,
                  oracle::integer(field));
        FUZZCHECK(islink(field) == (value == 1), "islink disagrees with readinteger");
        ++count;
        FUZZCHECK(count <= line.size(), "more fields than characters");
    }
    for (std::size_t i = previousend; i < line.size(); ++i)
        FUZZCHECK(line[i] == ',' || line[i] == '\n', "a character after the last field");
    // Once at the end, the walk stays there.
    std::size_t again = pos;
    FUZZCHECK(!nextfield(line, again, field), "a field after the walk ended");
    FUZZCHECK(static_cast<std::int64_t>(count) == countfields(line), "countfields %lld, walk %zu",
              static_cast<long long>(countfields(line)), count);
    FUZZCHECK(walked == fuzzsupport::fields(line), "the fields differ from the plain reading");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The whole input as one field, whatever it holds, and every field of it
    // taken as a line of its own.
    FUZZCHECK(readinteger(text) == oracle::integer(text), "readinteger of the whole input gives %d, not %d",
              readinteger(text), oracle::integer(text));
    checkline(text);

    std::istringstream in(text);
    std::vector<std::string> got;
    while (const std::optional<std::string> line = readline(in)) {
        got.push_back(*line);
        FUZZCHECK(got.size() <= size, "more lines than bytes");
    }
    // At the end the reading stays at the end.
    FUZZCHECK(!readline(in), "a line after the end");
    const std::vector<std::string> want = fuzzsupport::lines(text, false);
    const std::vector<std::string> wantdropped = fuzzsupport::lines(text, true);
    FUZZCHECK(got == want || got == wantdropped, "readline gives %zu lines, the plain reading %zu", got.size(),
              want.size());
    for (const std::string& l : got) checkline(l);
    return 0;
}
