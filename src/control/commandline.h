// The command line and the environment: the program computes with no
// arguments; --help and -h print the usage text, --version the program's
// version, and anything else is refused with a pointer to --help. None of
// them touches a file. RINGFLOW_THREADS gives the number of worker threads.
#pragma once

#include <cstdint>
#include <string>

namespace ringflow {

enum class CommandAction { run, help, version, refuse };

struct Command {
    CommandAction action = CommandAction::run;
    std::string offending;  // refuse: the first argument that is not understood
};

// Reads the arguments (argv[1] .. argv[argc - 1]). Any argument that is not
// --help, -h or --version is refused; otherwise the first one decides.
Command readcommandline(int argc, const char* const* argv);

// Where the README of an installed program lies: docfrombin (the path from
// the folder of the program to that of the README, "/"-separated, such as
// "../share/doc/ringflow" or ".") taken from programfolder, in the system's
// own separators.
std::string installedreadme(const std::string& programfolder, const std::string& docfrombin);

// The usage text of --help, naming the README at `readme`, and the line of
// --version, each with its line end.
std::string usagetext(const std::string& readme);
std::string versionline();

// The one-line message on standard error for a refused argument.
std::string refusalline(const std::string& offending);

// Carries out help, version or refuse: prints to standard output or standard
// error and returns the exit status (0, or 2 for a refused argument; 1 when
// standard output cannot be written).
int answercommand(const Command& command);

// RINGFLOW_THREADS: the number of worker threads of every job.
constexpr std::int32_t MAXTHREADS = 1024;

// The worker count that the value of RINGFLOW_THREADS asks for (nullptr: not
// set): a whole number from 1 to MAXTHREADS, or when it is not set the
// usable processors, at most MAXTHREADS. Returns false, with the one-line
// message for standard error in `message`, for any other value.
bool readthreadcount(const char* value, std::int32_t processors, std::int32_t& count, std::string& message);

}  // namespace ringflow
