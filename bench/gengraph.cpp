// gengraph: writes a random network as a symmetric 0/1 adjacency matrix CSV
// (comma separated, "\n" after each row, no header) for benchmarking, or,
// when OUTFILE ends in .edges, .edgelist, .el, .ncol or .gz, as an edge list
// ("a b\n" for each link, a < b, in row order, and "a a\n" for an agent
// without links; gzip-compressed for .gz).
// Up to 20000 agents the edge list holds the very network that the matrix
// of the same arguments holds. Past that (random only, edge lists only) the
// n * DEGREE / 2 links are drawn as independent pairs of distinct agents,
// so a pair drawn twice is one link.
//
//   gengraph [--force OUTFILE | --force=OUTFILE] [--members MB] KIND N DEGREE SEED OUTFILE
//
// --members MB writes a .gz edge list as many gzip members one after the
// other, each of the next MB * 2^20 bytes of text or more, up to the end of
// its line (the last one shorter), so that a reader can inflate them in
// parallel; `gzip -dc` reads it as the one text.
//
// KIND is random, pa or smallworld; DEGREE is the wanted average degree.
// The same arguments always give the same file: only std::mt19937_64's
// output, whose sequence the standard fixes, is used, through our own
// conversions. An existing OUTFILE is never overwritten unless --force
// names that same file.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <unistd.h>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

constexpr int maxagents = 20000;

void usage() {
    std::fputs(
        "usage: gengraph [--force OUTFILE | --force=OUTFILE] [--members MB] KIND N DEGREE SEED OUTFILE\n"
        "  KIND    random      uniform random graph with N*DEGREE/2 links\n"
        "          pa          preferential attachment, DEGREE/2 links per new agent\n"
        "          smallworld  ring lattice of DEGREE/2 neighbours a side, 10% rewired\n"
        "  N       number of agents, 1..20000 (random edge lists: 1..2000000000)\n"
        "  DEGREE  average degree, 0..N-1 (at least 2 for pa and smallworld)\n"
        "  SEED    unsigned 64-bit integer\n"
        "  OUTFILE is never overwritten unless --force names the same file\n"
        "  --members MB  a .gz edge list of many gzip members, each of about MB\n"
        "                megabytes of text (whole lines; 1..1024), compressed on\n"
        "                several threads\n",
        stderr);
}

template <typename T>
bool parse(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Uniform integer in [0, bound), bound > 0, without modulo bias.
std::uint64_t below(std::mt19937_64& rng, std::uint64_t bound) {
    const std::uint64_t reject = (0 - bound) % bound;  // 2^64 mod bound
    for (;;) {
        const std::uint64_t x = rng();
        if (x >= reject) return x % bound;
    }
}

int pick(std::mt19937_64& rng, int bound) {
    return static_cast<int>(below(rng, static_cast<std::uint64_t>(bound)));
}

// Uniform real in [0, 1) from the top 53 bits.
double unit(std::mt19937_64& rng) {
    return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

// N x N adjacency, row-major, one byte per entry.
struct Graph {
    int n;
    std::vector<unsigned char> adj;

    explicit Graph(int agents) : n(agents), adj(static_cast<std::size_t>(agents) * agents, 0) {}
    bool linked(int a, int b) const { return adj[index(a, b)] != 0; }
    void set(int a, int b, unsigned char v) { adj[index(a, b)] = adj[index(b, a)] = v; }
    std::size_t index(int a, int b) const { return static_cast<std::size_t>(a) * n + b; }
};

// Exactly n*degree/2 distinct links, no self-loops, all such sets equally
// likely. Above half of all pairs, start full and remove links instead.
Graph uniformrandom(int n, int degree, std::mt19937_64& rng) {
    Graph g(n);
    const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
    const long long wanted = static_cast<long long>(n) * degree / 2;
    const bool removing = wanted > pairs / 2;
    if (removing)
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) g.set(a, b, 1);
    const unsigned char mark = removing ? 0 : 1;
    for (long long done = 0, todo = removing ? pairs - wanted : wanted; done < todo;) {
        const int a = pick(rng, n);
        const int b = pick(rng, n);
        if (a == b || g.linked(a, b) == (mark != 0)) continue;
        g.set(a, b, mark);
        ++done;
    }
    return g;
}

// Preferential attachment: a clique of m + 1 agents, then every further
// agent links to m distinct earlier agents, each drawn with probability
// proportional to its degree (m = degree / 2).
Graph preferential(int n, int degree, std::mt19937_64& rng) {
    Graph g(n);
    const int m = degree / 2;
    const int start = std::min(n, m + 1);
    std::vector<int> ends;  // every agent once per link end
    for (int a = 0; a < start; ++a)
        for (int b = a + 1; b < start; ++b) {
            g.set(a, b, 1);
            ends.push_back(a);
            ends.push_back(b);
        }
    std::vector<int> chosen;
    for (int x = start; x < n; ++x) {
        chosen.clear();
        while (static_cast<int>(chosen.size()) < m) {
            const int y = ends[static_cast<std::size_t>(pick(rng, static_cast<int>(ends.size())))];
            if (g.linked(x, y)) continue;
            g.set(x, y, 1);
            chosen.push_back(y);
        }
        for (int y : chosen) {
            ends.push_back(x);
            ends.push_back(y);
        }
    }
    return g;
}

// Ring lattice, each agent linked to the k = degree / 2 nearest on either
// side; then each lattice link, in turn, with probability 0.1 keeps its
// first end and moves its other end to a random agent that is neither the
// first end nor already linked to it.
Graph smallworld(int n, int degree, std::mt19937_64& rng) {
    Graph g(n);
    const int k = degree / 2;
    std::vector<std::pair<int, int>> lattice;
    for (int a = 0; a < n; ++a)
        for (int j = 1; j <= k; ++j) {
            const int b = (a + j) % n;
            g.set(a, b, 1);
            lattice.emplace_back(a, b);
        }
    std::vector<int> degrees(n, 2 * k);
    for (const auto& [a, b] : lattice) {
        if (unit(rng) >= 0.1) continue;
        if (degrees[a] >= n - 1) continue;  // nowhere new to go
        int c;
        do c = pick(rng, n);
        while (c == a || g.linked(a, c));
        g.set(a, b, 0);
        g.set(a, c, 1);
        --degrees[b];
        ++degrees[c];
    }
    return g;
}

bool write(const Graph& g, std::FILE* out) {
    std::string row;
    row.reserve(static_cast<std::size_t>(g.n) * 2);
    for (int a = 0; a < g.n; ++a) {
        row.clear();
        for (int b = 0; b < g.n; ++b) {
            if (b > 0) row += ',';
            row += g.linked(a, b) ? '1' : '0';
        }
        row += '\n';
        if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) return false;
    }
    return true;
}

bool isedgelistname(const std::string& name) {
    for (const char* suffix : {".edges", ".edgelist", ".el", ".ncol", ".gz"}) {
        const std::string s(suffix);
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) return true;
    }
    return false;
}

// One whole gzip member of `text` (zlib's deflate, level 6, gzip wrapper);
// empty when zlib fails.
std::string gzipmember(const std::string& text) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string member(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(member.data());
    z.avail_out = static_cast<uInt>(member.size());
    const bool whole = deflate(&z, Z_FINISH) == Z_STREAM_END;
    member.resize(whole ? z.total_out : 0);
    deflateEnd(&z);
    return member;
}

// Text of an edge list to a plain file or, through zlib, a gzip file: one
// member through gzwrite, or, when `memberbytes` is set, members of that
// much text each (whole lines), compressed on MEMBERTHREADS threads and
// written in order to `plain`.
constexpr std::size_t MEMBERTHREADS = 4;

struct EdgeText {
    std::FILE* plain = nullptr;
    gzFile gzip = nullptr;
    std::size_t memberbytes = 0;
    std::deque<std::future<std::string>> members;  // compressing, oldest first
    std::string text;
    bool ok = true;
    void line(long long a, long long b) {
        char buf[48];
        char* p = std::to_chars(buf, buf + 20, a).ptr;
        *p++ = ' ';
        p = std::to_chars(p, p + 20, b).ptr;
        *p++ = '\n';
        text.append(buf, p);
        if (text.size() >= (memberbytes > 0 ? memberbytes : std::size_t{1} << 20)) flush();
    }
    void writeoldest() {
        const std::string member = members.front().get();
        members.pop_front();
        ok = ok && !member.empty() && std::fwrite(member.data(), 1, member.size(), plain) == member.size();
    }
    void flush() {
        if (text.empty()) return;
        if (memberbytes > 0) {
            if (members.size() >= MEMBERTHREADS) writeoldest();
            members.push_back(std::async(std::launch::async, gzipmember, std::move(text)));
            text = std::string{};
            text.reserve(memberbytes + 48);
        } else if (plain != nullptr) {
            ok = ok && std::fwrite(text.data(), 1, text.size(), plain) == text.size();
        } else {
            ok = ok && gzwrite(gzip, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
        }
        text.clear();
    }
    void finish() {
        flush();
        while (!members.empty()) writeoldest();
    }
};

// An agent without links is listed as "a a", so that the edge list holds
// every agent of the matrix.
void writeedges(const Graph& g, EdgeText& out) {
    for (int a = 0; a < g.n; ++a) {
        bool alone = true;
        for (int b = 0; b < g.n && alone; ++b) alone = !g.linked(a, b);
        if (alone) out.line(a, a);
        for (int b = a + 1; b < g.n; ++b)
            if (g.linked(a, b)) out.line(a, b);
    }
}

void writerandomedges(long long n, long long degree, std::mt19937_64& rng, EdgeText& out) {
    const long long wanted = n * degree / 2;
    for (long long done = 0; done < wanted;) {
        const auto a = static_cast<long long>(below(rng, static_cast<std::uint64_t>(n)));
        const auto b = static_cast<long long>(below(rng, static_cast<std::uint64_t>(n)));
        if (a == b) continue;
        out.line(std::min(a, b), std::max(a, b));
        ++done;
    }
}

bool samefile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec1, ec2;
    const auto pa = std::filesystem::weakly_canonical(a, ec1);
    const auto pb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && pa == pb;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string forced;
    bool force = false;
    long long membermegabytes = 0;
    while (!args.empty() && args[0].rfind("--", 0) == 0) {
        if (args[0].rfind("--force", 0) == 0 && !force) {
            if (args[0].size() > 8 && args[0][7] == '=') {
                forced = args[0].substr(8);
                args.erase(args.begin());
            } else if (args[0] == "--force" && args.size() >= 2) {
                forced = args[1];
                args.erase(args.begin(), args.begin() + 2);
            } else {
                usage();
                return 2;
            }
            force = true;
        } else if (args[0] == "--members" && args.size() >= 2 && membermegabytes == 0 && parse(args[1], membermegabytes) &&
                   membermegabytes >= 1 && membermegabytes <= 1024) {
            args.erase(args.begin(), args.begin() + 2);
        } else {
            usage();
            return 2;
        }
    }
    if (args.size() != 5) {
        usage();
        return 2;
    }
    const std::string& kind = args[0];
    const std::string& outfile = args[4];
    long long n = 0, degree = 0;
    std::uint64_t seed = 0;
    const bool edges = isedgelistname(outfile);
    const long long most = edges && kind == "random" ? 2000000000LL : maxagents;
    if ((kind != "random" && kind != "pa" && kind != "smallworld") || !parse(args[1], n) ||
        !parse(args[2], degree) || !parse(args[3], seed) || n < 1 || n > most ||
        degree < 0 || degree > n - 1 || (kind != "random" && degree < 2) || outfile.empty()) {
        usage();
        return 2;
    }
    const bool gzip = outfile.size() > 3 && outfile.compare(outfile.size() - 3, 3, ".gz") == 0;
    if (membermegabytes > 0 && !gzip) {
        std::fprintf(stderr, "gengraph: --members needs a .gz output file, not %s\n", outfile.c_str());
        usage();
        return 2;
    }
    if (force && !samefile(forced, outfile)) {
        std::fprintf(stderr, "gengraph: --force names %s, not the output file %s\n",
                     forced.c_str(), outfile.c_str());
        usage();
        return 2;
    }

    std::mt19937_64 rng(seed);
    const bool dense = n <= maxagents;
    const int ni = static_cast<int>(std::min<long long>(n, maxagents));
    const int di = static_cast<int>(std::min<long long>(degree, maxagents));
    const Graph g = !dense             ? Graph(0)
                    : kind == "random" ? uniformrandom(ni, di, rng)
                    : kind == "pa"     ? preferential(ni, di, rng)
                                       : smallworld(ni, di, rng);

    // "x": fail rather than open a file that already exists.
    std::FILE* out = std::fopen(outfile.c_str(), force ? "w" : "wx");
    if (out == nullptr) {
        std::error_code ec;
        if (!force && std::filesystem::exists(outfile, ec))
            std::fprintf(stderr, "gengraph: %s exists; not overwriting it (see --force)\n",
                         outfile.c_str());
        else
            std::perror(("gengraph: " + outfile).c_str());
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    bool written = true, closed = true;
    if (!edges) {
        written = write(g, out);
        closed = std::fclose(out) == 0;
    } else {
        EdgeText text;
        if (gzip && membermegabytes > 0) {
            text.plain = out;
            text.memberbytes = static_cast<std::size_t>(membermegabytes) << 20;
        } else if (gzip) {
            text.gzip = gzdopen(dup(fileno(out)), "wb6");
            std::fclose(out);
            if (text.gzip == nullptr) text.ok = false;
        } else {
            text.plain = out;
        }
        if (text.ok) {
            if (dense) writeedges(g, text);
            else writerandomedges(n, degree, rng, text);
            text.finish();
        }
        written = text.ok;
        if (gzip && membermegabytes == 0) closed = text.gzip != nullptr && gzclose(text.gzip) == Z_OK;
        else closed = std::fclose(out) == 0;
    }
    if (!written || !closed) {
        std::perror(("gengraph: writing " + outfile).c_str());
        std::remove(outfile.c_str());  // our own partial output
        return 1;
    }
    return 0;
}
