// What a run that resumes, keeps a finished job or is stopped tells on the
// console, each in one function of its own, and its warnings.
#include <cstdio>
#include <string>

#include "control/sequencing.h"
#include "platform/platform.h"

namespace ringflow {

std::string groupeddigits(std::int64_t value) {
    const std::string digits = std::to_string(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    std::string grouped = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void announceresume(int jobnumber, std::int64_t rowsdone, std::int64_t rows) {
    // The empty line is the one the progress line overwrites on a terminal.
    std::printf("Job %d resumes with %s of %s rows done.\n\n", jobnumber, groupeddigits(rowsdone).c_str(),
                groupeddigits(rows).c_str());
    std::fflush(stdout);
}

void announcekeptjob(int jobnumber, int numjobs, const std::string& resultfile) {
    std::printf("\nJob %d out of %d was finished by the run before; %s is kept as it is.\n", jobnumber, numjobs,
                resultfile.c_str());
    std::fflush(stdout);
}

void warnline(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
}

void announcestop() {
    std::fflush(stdout);
    std::fputs(STOPPEDTEXT, stderr);
    std::fflush(stderr);
}

}  // namespace ringflow
