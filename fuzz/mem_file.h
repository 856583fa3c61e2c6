// Files and pipes of a target kept in memory: a stream over given bytes that
// can also say another size than it holds when sought to its end, refuse to
// seek, hand out its bytes in small pieces, or fail to read from an offset
// on. Hosts of the targets return these from fopen and popen, so that no
// name the input makes up reaches the disk.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace memfile {

struct Plan {
    std::string bytes;
    bool claims = false;  // a seek finds the end at `claimed`, not after the bytes
    long long claimed = 0;
    bool seek_fails = false;  // every seek fails
    std::size_t piece = 0;    // at most this many bytes a read; 0: as many as asked
    long long fail_at = -1;   // a read at or past this offset fails; -1: none does
    int* reads = nullptr;     // counts the reads asked of the stream, when given
};

namespace detail {

struct State {
    Plan plan;
    long long pos = 0;
};

inline ssize_t read(void* cookie, char* out, size_t n) {
    State& s = *static_cast<State*>(cookie);
    if (s.plan.reads) ++*s.plan.reads;
    if (s.plan.fail_at >= 0 && s.pos >= s.plan.fail_at) return -1;
    const long long size = static_cast<long long>(s.plan.bytes.size());
    if (s.pos >= size) return 0;
    long long k = static_cast<long long>(n);
    if (k > size - s.pos) k = size - s.pos;
    if (s.plan.fail_at >= 0 && k > s.plan.fail_at - s.pos) k = s.plan.fail_at - s.pos;
    if (s.plan.piece && k > static_cast<long long>(s.plan.piece))
        k = static_cast<long long>(s.plan.piece);
    std::memcpy(out, s.plan.bytes.data() + s.pos, static_cast<size_t>(k));
    s.pos += k;
    return static_cast<ssize_t>(k);
}

inline int seek(void* cookie, off64_t* off, int whence) {
    State& s = *static_cast<State*>(cookie);
    if (s.plan.seek_fails) return -1;
    long long base = 0;
    if (whence == SEEK_CUR) base = s.pos;
    if (whence == SEEK_END)
        base = s.plan.claims ? s.plan.claimed : static_cast<long long>(s.plan.bytes.size());
    const long long to = base + static_cast<long long>(*off);
    if (to < 0) return -1;
    s.pos = to;
    *off = static_cast<off64_t>(to);
    return 0;
}

inline int close(void* cookie) {
    delete static_cast<State*>(cookie);
    return 0;
}

}  // namespace detail

// A read-only stream over plan; closed with fclose.
inline std::FILE* open(const Plan& plan) {
    auto* s = new detail::State{plan, 0};
    cookie_io_functions_t io{};
    io.read = detail::read;
    io.seek = detail::seek;
    io.close = detail::close;
    std::FILE* f = fopencookie(s, "r", io);
    if (!f) delete s;
    return f;
}

}  // namespace memfile

// A broken promise of the code under test: say which, then end the run so
// that the engine keeps the input.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)
