// The command line.
//
// The program's work is described by the files of the current directory, so
// it takes no arguments to run. It still answers the ones people type: a
// help text, its version, and a one-line refusal of anything else, before it
// looks at any file.
#include "control/commandline.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "network/textfields.h"
#include "platform/platform.h"

#ifndef RINGFLOW_VERSION
#error "RINGFLOW_VERSION (the project version) must be defined by the build"
#endif
#ifndef RINGFLOW_DOCFROMBIN
// Relative to the folder of the program, not the current directory, and written with "/" on every
// system; installedreadme resolves it. A definition given by the build takes precedence.
#define RINGFLOW_DOCFROMBIN "../share/doc/ringflow"
#endif

namespace ringflow {

// A refusal outranks help and version wherever it stands: "--version --help" gives version, but
// "--help x" gives refuse with "x" as the offending argument. With no arguments the default
// action, run, is returned.
Command readcommandline(int argc, const char* const* argv) {
    Command command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        CommandAction action = CommandAction::refuse;
        if (argument == "--help" || argument == "-h") action = CommandAction::help;
        else if (argument == "--version") action = CommandAction::version;
        if (action == CommandAction::refuse) {
            command.action = CommandAction::refuse;
            command.offending = argv[i];
            return command;
        }
        // The action is still run only until the first known option is met, so later ones are
        // checked but change nothing.
        if (command.action == CommandAction::run) command.action = action;
    }
    return command;
}

std::string versionline() { return std::string("ringflow ") + RINGFLOW_VERSION + "\n"; }

// Resolves the path as text, without looking at the disk. On a system with "/", "/usr/local/bin"
// and "../share/doc/ringflow" give folder "/usr/local" and rest "share/doc/ringflow", hence
// "/usr/local/share/doc/ringflow/README.md".
std::string installedreadme(const std::string& programfolder, const std::string& docfrombin) {
#if defined(_WIN32)
    const char separator = '\\';
    const char* const separators = "\\/";
#else
    const char separator = '/';
    const char* const separators = "/";
#endif
    std::string folder = programfolder.empty() ? std::string("<the folder of ringflow>") : programfolder;
    std::string_view rest = docfrombin;
    // Each leading ".." takes the last folder off; "." adds nothing.
    for (;;) {
        if (rest == "." || rest.starts_with("./")) {
            // A closing "." has one character and "./" two; the minimum keeps remove_prefix within
            // the view, as going past its end is undefined.
            rest.remove_prefix(std::min<std::size_t>(rest.size(), 2));
        } else if (rest == ".." || rest.starts_with("../")) {
            // The root's ".." is the root: its folder is then "", before the separator.
            const std::string::size_type slash = folder.find_last_of(separators);
            // The placeholder for an unknown folder has no parent to cut to, so each ".." is
            // appended to it. Testing programfolder rather than folder keeps this true for a
            // second "..", when folder already contains a separator.
            if (programfolder.empty() || slash == std::string::npos) folder += std::string(1, separator) + "..";
            else folder.resize(slash);
            rest.remove_prefix(std::min<std::size_t>(rest.size(), 3));
        } else {
            break;
        }
    }
    std::string path = folder;
    // Nothing is left after "." or "..", and a separator added here would then be doubled by the
    // one before README.md.
    if (!rest.empty()) {
        path += separator;
        for (char c : rest) path += c == '/' ? separator : c;
    }
    return path + separator + "README.md";
}

// The thread limit 1024 is spelled out in this text, so a change of MAXTHREADS has to be made here
// as well.
std::string usagetext(const std::string& readme) {
    return "Usage: ringflow\n"
           "       ringflow --help | -h | --version\n"
           "\n"
           "For every job of joblist.csv, every source agent of the job's range, every\n"
           "K value of klist.csv and every other agent, ringflow computes the maximum\n"
           "flow (the number of link-disjoint paths) over the links that K opens around\n"
           "the source, and writes the results to the job's result file.\n"
           "\n"
           "Reads, from the current directory:\n"
           "  joblist.csv   line 1 the number of jobs, line 2 the mode (0 bilateral,\n"
           "                any other number average), then one line per job:\n"
           "                matrix file,result file,first agent,number of agents (-1: all)\n"
           "  klist.csv     the K values, comma separated, on its first line\n"
           "  matrix files  square, symmetric 0/1 adjacency matrices, comma separated\n"
           "Writes the result files that joblist.csv names (created anew with their\n"
           "header line, then the results appended as each job ends); no input file is\n"
           "ever written.\n"
           "\n"
           "Environment:\n"
           "  RINGFLOW_THREADS  worker threads of every job, a whole number from 1 to\n"
           "                    1024; unset: one per processor the process may run on.\n"
           "                    The results are the same whatever the count.\n"
           "\n"
           "Exit status:\n"
           "  0  every job's result file was written (or --help, --version)\n"
           "  1  the job list has a fault, or a job could not be computed or written\n"
           "  2  an argument that ringflow does not take, or a RINGFLOW_THREADS value\n"
           "     outside 1 to 1024 (nothing is read or written then)\n"
           "\n"
           "The README, with the file formats and the columns of the result files, is\n"
           "README.md in the source folder; installed with this program, it is\n"
           "  " + readme + "\n";
}

std::string refusalline(const std::string& offending) {
    return "ringflow: unknown argument " + quoted(offending) +
           " (ringflow takes no arguments to run; see ringflow --help)\n";
}

// An unset variable and an empty one differ: nullptr takes the processor count, "" is refused. On
// failure count is left as it was.
bool readthreadcount(const char* value, std::int32_t processors, std::int32_t& count, std::string& message) {
    if (value == nullptr) {
        // A processor count of 0 or less still gives one worker.
        count = std::clamp<std::int32_t>(processors, 1, MAXTHREADS);
        return true;
    }
    const std::string_view text = value;
    std::int64_t number = 0;
    bool digits = !text.empty();
    for (char c : text) {
        // Capping at MAXTHREADS + 1 keeps a long digit string from overflowing while it stays out
        // of range: "99999" goes 9, 99, 999, 1025, 1025 and is refused. Leading zeros pass, so
        // "008" is 8; a sign or a space does not.
        if (c < '0' || c > '9') digits = false;
        else number = std::min<std::int64_t>(number * 10 + (c - '0'), MAXTHREADS + 1);
    }
    if (digits && number >= 1 && number <= MAXTHREADS) {
        count = static_cast<std::int32_t>(number);
        return true;
    }
    message = "ringflow: RINGFLOW_THREADS is " + quoted(text) + "; it must be a whole number from 1 to " +
              std::to_string(MAXTHREADS) + ", or unset for one worker per usable processor\n";
    return false;
}

// Whatever is neither refuse nor help prints the version, so the caller must deal with run itself.
int answercommand(const Command& command) {
    if (command.action == CommandAction::refuse) {
        const std::string line = refusalline(command.offending);
        std::fputs(line.c_str(), stderr);
        return 2;
    }
    const std::string text = command.action == CommandAction::help
                                 ? usagetext(installedreadme(programfolder(), RINGFLOW_DOCFROMBIN))
                                 : versionline();
    // fputs may only fill the buffer; the flush brings out a write error, such as a full disk,
    // while the exit status can still tell it.
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (!written) {
        std::fputs("ringflow: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace ringflow
