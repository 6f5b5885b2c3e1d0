// End-to-end runs of the real ringflow binary.
//
// The program is the one built beside the tests, or the one that the
// environment variable RINGFLOW_COMMAND starts: its words, separated by
// blanks, for example "mpirun -n 3 /path/to/ringflow" or
// "wine /path/to/ringflow.exe". Tests that cannot hold for a program started
// by an MPI launcher (which relays its output from a terminal of its own)
// skip there and say why. A command whose last word ends in ".exe" starts a
// Windows build. Such a program ends every line of its standard output,
// standard error and result files with CR LF: the harness requires exactly
// that and hands the texts to the tests with "\n" line ends, so that every
// test holds a Windows build to the same bytes as any other. Tests that need
// what Windows does not have (a pseudo-terminal, POSIX permissions, fifos,
// devices) skip there and say why.
//
// Each test gets a fresh temporary directory of its own, removed afterwards.
// The program runs with that directory as its current directory, standard
// input from /dev/null and standard output and error captured in files kept
// outside it, so a test sees exactly the files that the program leaves
// behind.
//
// The program must never write an input. Every run therefore takes a
// fingerprint (size and FNV-1a hash of the bytes) of joblist.csv, klist.csv
// and every matrix file that the job list names before it starts, and
// compares them once it has ended; any difference fails the test.
//
// A test may set or leave out environment variables for the runs it makes.
//
// A test may also change files while the program runs (an Intervention): the
// change is made as soon as a given text has appeared on standard output,
// and counts as landed only when a second text has not yet appeared by the
// time the change is complete. Because the program flushes standard output
// before it goes on, this tells exactly whether the change came before the
// step that the second text announces.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "oracle.h"

// Skips the rest of a test, giving the reason, when the program under test
// is started by an MPI launcher.
#define E2E_SKIP_UNDER_MPI(reason) \
    do {                           \
        if (e2e::mpiprogram()) GTEST_SKIP() << "not under an MPI launcher: " << (reason); \
    } while (false)

// Skips the rest of a test, giving the reason, when the program under test
// is a Windows build.
#define E2E_SKIP_ON_WINDOWS(reason) \
    do {                            \
        if (e2e::windowsprogram()) GTEST_SKIP() << "not on Windows: " << (reason); \
    } while (false)

namespace e2e {

namespace fs = std::filesystem;

inline std::string binarypath() { return RINGFLOW_BINARY; }

// The words of the command that starts the program.
inline std::vector<std::string> programcommand() {
    const char* command = std::getenv("RINGFLOW_COMMAND");
    if (command == nullptr || *command == '\0') return {RINGFLOW_BINARY};
    std::vector<std::string> words;
    std::string_view rest = command;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return words;
}

// The command that starts the program, followed by `arguments`.
inline std::vector<std::string> programcommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = programcommand();
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// True when an MPI launcher (mpirun, mpiexec, srun) starts the program.
inline bool mpiprogram() {
    const std::vector<std::string> words = programcommand();
    if (words.empty()) return false;
    const std::string first = fs::path(words.front()).filename().string();
    return first == "mpirun" || first == "mpiexec" || first == "srun";
}

// A shell script that starts the program as "$@", so that a test can redirect
// or pipe its output: /bin/sh -c script followed by the program's command.
inline std::vector<std::string> viashell(const std::string& script) {
    std::vector<std::string> words = {"/bin/sh", "-c", script, "sh"};
    const std::vector<std::string> program = programcommand();
    words.insert(words.end(), program.begin(), program.end());
    return words;
}

// Seconds after which a run counts as hung and is killed: RINGFLOW_RUN_LIMIT
// when set, else 300, which only a hung program comes near.
inline int runlimit() {
    const char* limit = std::getenv("RINGFLOW_RUN_LIMIT");
    const int seconds = limit == nullptr ? 0 : std::atoi(limit);
    return seconds > 0 ? seconds : 300;
}

// True when the program under test is a Windows build.
inline bool windowsprogram() {
    const std::vector<std::string> words = programcommand();
    if (words.empty()) return false;
    std::string last = words.back();
    for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return last.ends_with(".exe");
}

// The line end of the program's text output.
inline std::string_view lineend() { return windowsprogram() ? "\r\n" : "\n"; }
inline fs::path testdata() { return RINGFLOW_TESTDATA; }

constexpr std::uint64_t fnvbasis = 14695981039346656037ULL;

inline std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = fnvbasis) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// What a path holds: nothing, a directory, something that is not a regular
// file (a device, a fifo), or a regular file of the given size and hash.
struct Fingerprint {
    enum Kind { missing, regular, directory, other };
    Kind kind = missing;
    std::uintmax_t size = 0;
    std::uint64_t hash = fnvbasis;
    bool operator==(const Fingerprint&) const = default;
};

inline std::string describe(const Fingerprint& f) {
    switch (f.kind) {
        case Fingerprint::missing: return "missing";
        case Fingerprint::directory: return "a directory";
        case Fingerprint::other: return "not a regular file";
        case Fingerprint::regular: break;
    }
    return std::to_string(f.size) + " bytes, FNV-1a " + std::to_string(f.hash);
}

inline void PrintTo(const Fingerprint& f, std::ostream* os) { *os << describe(f); }

// Follows symbolic links, as the program does when it opens a name.
inline Fingerprint fingerprint(const fs::path& p) {
    Fingerprint f;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return f;
    if (S_ISDIR(st.st_mode)) {
        f.kind = Fingerprint::directory;
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.kind = Fingerprint::other;
        return f;
    }
    f.kind = Fingerprint::regular;
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        f.size += static_cast<std::uintmax_t>(got);
        f.hash = fnv1a(std::string_view(buffer.data(), static_cast<std::size_t>(got)), f.hash);
    }
    return f;
}

// Text as the program writes it, with its line ends made "\n": a Windows
// build's CR LF pairs become "\n". Nothing else changes.
inline std::string unixlineends(std::string text) {
    if (!windowsprogram()) return text;
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) kept += text[i];
    return kept;
}

// The same, for text that the program wrote as a whole: every line feed of a
// Windows build's text must follow a carriage return, and one that does not
// fails the test (naming `what`).
inline std::string programtext(std::string text, std::string_view what) {
    if (!windowsprogram()) return text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            ADD_FAILURE() << what << ": line " << std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), '\n') + 1
                          << " ends with a line feed alone, not CR LF";
            break;
        }
    }
    return unixlineends(std::move(text));
}

// Hashes of every content that the test itself wrote with writebytes, for
// telling a file that the program wrote from one the test left there.
inline std::set<std::uint64_t>& testcontents() {
    static std::set<std::uint64_t> contents;
    return contents;
}

// A file's bytes as text, with its line ends made "\n" (see programtext),
// unless they are exactly what the test wrote somewhere, which are kept
// as they are.
inline std::string filetext(std::string bytes, std::string_view what) {
    if (!windowsprogram() || testcontents().count(fnv1a(bytes)) > 0) return bytes;
    return programtext(std::move(bytes), what);
}

// The bytes of a regular file; empty for anything else.
inline std::string readbytes(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return {};
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writebytes(const fs::path& p, std::string_view content) {
    testcontents().insert(fnv1a(content));
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    ASSERT_TRUE(static_cast<bool>(out)) << "cannot write " << p;
}

// Lines of a text without their line ends ("\n", or "\r\n").
inline std::vector<std::string> splitlines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// The first field of a job list line, read as the program reads it: commas
// at the start are skipped, the field runs to the next comma.
inline std::string firstfield(std::string_view line) {
    std::size_t start = line.find_first_not_of(',');
    if (start == std::string_view::npos) return {};
    std::size_t end = line.find(',', start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// The first line of every result file, with its line end.
inline std::string headerline(bool averagemode) {
    if (!averagemode) return "AGENT1,AGENT2,K,FLOW\n";
    std::string header = "AGENT,CLUSTERID,CLUSTERSIZE,AVGSD,K,AVGFLOW,NUMPOSFLOW";
    for (int d = 1; d <= 50; ++d) header += ",NUMFLOW" + std::to_string(d);
    return header + "\n";
}

// A job list: the count of its lines, the mode, then the job lines.
inline std::string joblist(std::string_view mode, const std::vector<std::string>& jobs) {
    std::string text = std::to_string(jobs.size()) + "\n" + std::string(mode) + "\n";
    for (const std::string& job : jobs) text += job + "\n";
    return text;
}

// What the program prints once every job of a list has passed validation:
// the count, the mode and one confirmation per job.
inline std::string validated(int count, bool averagemode = false) {
    std::string text = "Number of jobs: " + std::to_string(count) + "\n" +
                       (averagemode ? "Average flow is being calculated.\n" : "Bilateral flow is being calculated.\n");
    for (int i = 1; i <= count; ++i) text += "Definition of job " + std::to_string(i) + " is OK!\n";
    return text;
}

// The announcement of one job, and of each job of a list in turn.
inline std::string banner(int job, int count) {
    return "\nCurrent job: " + std::to_string(job) + " out of " + std::to_string(count) + "\n\n";
}

inline std::string banners(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += banner(i, count);
    return text;
}

// Progress lines ("%4.2f percent of job done"), with any cursor movement in
// front of them taken away.
inline bool isprogress(std::string_view line) {
    constexpr std::string_view escape = "\x1b[1A\r", tail = " percent of job done";
    if (line.starts_with(escape)) line.remove_prefix(escape.size());
    if (!line.ends_with(tail)) return false;
    line.remove_suffix(tail.size());
    const std::size_t dot = line.find('.');
    if (dot == std::string_view::npos || dot == 0 || line.size() != dot + 3) return false;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (i != dot && (line[i] < '0' || line[i] > '9')) return false;
    return true;
}

// Standard output with every progress line left out.
inline std::string withoutprogress(std::string_view text) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!isprogress(line)) {
            kept += line;
            if (!last) kept += '\n';
        }
        start = end + 1;
    }
    return kept;
}

// The percentages of the progress lines, as printed.
inline std::vector<std::string> progressvalues(std::string_view text) {
    std::vector<std::string> values;
    for (std::string line : splitlines(text)) {
        if (!isprogress(line)) continue;
        if (line.starts_with("\x1b[1A\r")) line.erase(0, 5);
        values.push_back(line.substr(0, line.find(' ')));
    }
    return values;
}

// The line that every job's start prints on standard error, saying what the
// network is: "NAME: 34 agents, 78 links, 1 cluster".
inline bool isnetworksummary(const std::string& line) {
    static const std::regex summary(R"(.+: [0-9]+ agents?, [0-9]+ links?, [0-9]+ clusters?)");
    return std::regex_match(line, summary);
}

// Standard error without the network summaries of the job starts, for the
// tests of everything else on it.
inline std::string withoutsummaries(std::string_view text) {
    std::string kept;
    for (const std::string& line : splitlines(text))
        if (!isnetworksummary(line)) kept += line + "\n";
    return kept;
}

// Starts the program in `workdir`, with standard output and error written
// to the given files, and returns at once: its process id, or -1. For a
// test that signals a run, or runs a second one beside the fixture's.
inline pid_t startprogram(const fs::path& workdir, const fs::path& out, const fs::path& err) {
    std::vector<std::string> words = programcommand();
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string folder = workdir.string();
    const int outfd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errfd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = (outfd >= 0 && errfd >= 0) ? ::fork() : -1;
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0 || ::dup2(outfd, 1) < 0 || ::dup2(errfd, 2) < 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    for (int fd : {outfd, errfd})
        if (fd >= 0) ::close(fd);
    return pid;
}

struct RunResult {
    bool exited = false;   // false: ended by a signal, or did not end at all
    int status = -1;       // exit status, or the signal number when !exited
    std::string out, err;  // captured standard output and error
    bool intervened = false;
};

inline void PrintTo(const RunResult& r, std::ostream* os) {
    *os << (r.exited ? "exit " : "signal ") << r.status << ", stdout:\n" << r.out << "\nstderr:\n" << r.err;
}

// A change that the test makes to the working directory during a run.
struct Intervention {
    std::string after;                 // made once this text is on standard output
    std::string before;                // landed only if this text is not there yet when done
    std::function<void()> action;
    std::vector<std::string> touched;  // inputs that it changes, fingerprinted anew after it
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ringflow-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "mkdtemp failed";
        base_ = pattern;
        fs::create_directory(base_ / "work");
        fs::create_directory(base_ / "log");
    }

    void TearDown() override {
        std::error_code ec;
        if (!base_.empty()) fs::remove_all(base_, ec);
    }

    fs::path dir() const { return base_ / "work"; }
    fs::path path(const std::string& name) const { return dir() / name; }

    void write(const std::string& name, std::string_view content) { writebytes(path(name), content); }
    // A file as text with "\n" line ends (see filetext).
    std::string read(const std::string& name) const { return filetext(readbytes(path(name)), name); }
    bool exists(const std::string& name) const {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path(name), ec));
    }

    // Empties the working directory, for a test that runs again from the
    // start.
    void clear() {
        for (const auto& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
        watched_.clear();
    }

    // Names an input beyond those the job list names, to be fingerprinted
    // around every run as well.
    void watch(const std::string& name) { watched_.push_back(name); }

    // Sets an environment variable for the runs that follow, or with
    // std::nullopt leaves it out; the others are inherited.
    void setenvironment(const std::string& name, std::optional<std::string> value) {
        environment_[name] = std::move(value);
    }

    // joblist.csv, klist.csv, the matrix file of every job line that the
    // count covers, and the watched names.
    std::vector<std::string> inputs() const {
        std::vector<std::string> names = {"joblist.csv", "klist.csv"};
        const std::vector<std::string> lines = splitlines(readbytes(path("joblist.csv")));
        if (!lines.empty()) {
            const long long count = std::min<long long>(oracle::integer(firstfield(lines[0])), 1000);
            for (long long i = 0; i < count && static_cast<std::size_t>(i + 2) < lines.size(); ++i) {
                const std::string name = firstfield(lines[static_cast<std::size_t>(i + 2)]);
                if (!name.empty() && name.find('\0') == std::string::npos) names.push_back(name);
            }
        }
        names.insert(names.end(), watched_.begin(), watched_.end());
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    // Every entry of the working directory, at any depth, by its path
    // relative to it: for a run that must create, remove and change nothing.
    std::map<std::string, Fingerprint> folder() const {
        std::map<std::string, Fingerprint> prints;
        for (const auto& entry : fs::recursive_directory_iterator(dir()))
            prints[fs::relative(entry.path(), dir()).string()] = fingerprint(entry.path());
        return prints;
    }

    std::map<std::string, Fingerprint> fingerprints(const std::vector<std::string>& names) const {
        std::map<std::string, Fingerprint> prints;
        for (const std::string& name : names) prints[name] = fingerprint(dir() / name);
        return prints;
    }

    // The program in the working directory.
    RunResult run(const Intervention* intervention = nullptr) {
        return runcommand(programcommand(), intervention);
    }

    // Any command in the working directory (the program under `script`,
    // for instance), with the inputs checked around it all the same. A
    // command without a slash is looked up on PATH.
    RunResult runcommand(const std::vector<std::string>& argv, const Intervention* intervention = nullptr) {
        RunResult result;
        std::map<std::string, Fingerprint> before = fingerprints(inputs());

        // Everything the child needs is prepared before fork: after it, the
        // child only makes system calls.
        const std::string workdir = dir().string();
        const std::string outpath = (base_ / "log" / "stdout").string();
        const std::string errpath = (base_ / "log" / "stderr").string();
        std::vector<std::string> args = argv;
        std::vector<char*> cargs;
        for (std::string& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        std::vector<std::string> envs;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (environment_.count(entry.substr(0, entry.find('='))) == 0) envs.push_back(entry);
        }
        for (const auto& [name, value] : environment_)
            if (value) envs.push_back(name + "=" + *value);
        std::vector<char*> cenvs;
        for (std::string& e : envs) cenvs.push_back(e.data());
        cenvs.push_back(nullptr);

        // The capture files are emptied here, before the child exists, so
        // that nothing of an earlier run can be taken for this one's output.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = (in >= 0 && out >= 0 && err >= 0) ? ::fork() : -1;
        if (pid == 0) {
            if (::chdir(workdir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            ::execvpe(cargs[0], cargs.data(), cenvs.data());
            ::_exit(127);
        }
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << cargs[0];
            return result;
        }

        const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(runlimit());
        bool pending = intervention != nullptr;
        int wstatus = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) break;
            if (pending && unixlineends(readbytes(outpath)).find(intervention->after) != std::string::npos) {
                pending = false;
                try {
                    intervention->action();
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "the change during the run failed: " << e.what();
                }
                result.intervened =
                    unixlineends(readbytes(outpath)).find(intervention->before) == std::string::npos;
                for (const auto& [name, print] : fingerprints(intervention->touched)) before[name] = print;
            }
            if (std::chrono::steady_clock::now() > giveup) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &wstatus, 0);
                ADD_FAILURE() << "the program did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pending ? 200 : 1000));
        }
        if (WIFEXITED(wstatus)) {
            result.exited = true;
            result.status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            result.status = WTERMSIG(wstatus);
        }
        result.out = programtext(readbytes(outpath), "standard output");
        result.err = programtext(readbytes(errpath), "standard error");

        const std::map<std::string, Fingerprint> after = fingerprints(inputs());
        for (const auto& [name, print] : before) {
            auto it = after.find(name);
            const Fingerprint now = it == after.end() ? fingerprint(dir() / name) : it->second;
            EXPECT_EQ(print, now) << "input file " << name << " changed during the run";
        }
        EXPECT_TRUE(result.exited) << "the program ended by signal " << result.status;
        return result;
    }

private:
    fs::path base_;
    std::vector<std::string> watched_;
    std::map<std::string, std::optional<std::string>> environment_;
};

}  // namespace e2e
