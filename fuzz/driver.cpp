// A seeded random driver for the fuzz targets, where libFuzzer cannot be
// built (the 32-bit sanitizer build uses g++). It runs every file of the
// corpus folders given, then -runs=N inputs made by mutating them with a
// generator seeded by -seed=S, so that the seed of a failing run repeats
// it. Each input is written to crash-<seed> in the working folder before it
// runs, and the file is removed when every input has passed: a sanitizer
// that ends the program leaves the input that made it.
//
//   fuzz-TARGET [-runs=N] [-seed=S] [-max_len=L] [-close_fd_mask=M] FOLDER|FILE...
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

std::string crash_name;

void run(const Bytes& input) {
    std::FILE* f = std::fopen(crash_name.c_str(), "wb");
    if (f) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

bool read_file(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void collect(const std::string& path, std::vector<Bytes>* corpus) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        Bytes b;
        if (read_file(path, &b)) corpus->push_back(std::move(b));
        return;
    }
    DIR* d = opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());  // the same order on every machine
    for (const auto& n : names) collect(path + "/" + n, corpus);
}

// Bytes that often sit at the edges of a decoder's ranges.
const uint8_t kEdges[] = {0x00, 0x01, 0x02, 0x07, 0x08, 0x09, 0x0a, 0x10, 0x18, 0x1f, 0x20,
                          0x30, 0x38, 0x3f, 0x40, 0x7f, 0x80, 0x81, 0x90, 0xfe, 0xff};

void mutate(Bytes& b, const std::vector<Bytes>& corpus, std::mt19937& rng, size_t max_len) {
    auto pick = [&rng](size_t n) {
        return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
    };
    int steps = 1 + static_cast<int>(pick(4));
    for (int s = 0; s < steps; ++s) {
        switch (pick(8)) {
            case 0:  // flip a bit
                if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
                break;
            case 1:  // a random byte
                if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
                break;
            case 2:  // an edge byte
                if (!b.empty()) b[pick(b.size())] = kEdges[pick(sizeof kEdges)];
                break;
            case 3: {  // insert random bytes
                size_t at = pick(b.size() + 1), n = 1 + pick(8);
                for (size_t i = 0; i < n; ++i)
                    b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
                break;
            }
            case 4: {  // erase a range
                if (b.empty()) break;
                size_t at = pick(b.size()), n = 1 + pick(b.size() - at);
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                break;
            }
            case 5: {  // repeat a piece
                if (b.empty()) break;
                size_t at = pick(b.size()), n = 1 + pick(b.size() - at);
                Bytes piece(b.begin() + static_cast<long>(at),
                            b.begin() + static_cast<long>(at + n));
                b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), piece.begin(),
                         piece.end());
                break;
            }
            case 6: {  // splice with another input
                if (corpus.empty()) break;
                const Bytes& o = corpus[pick(corpus.size())];
                if (o.empty()) break;
                size_t from = pick(o.size()), at = pick(b.size() + 1);
                b.resize(at);
                b.insert(b.end(), o.begin() + static_cast<long>(from), o.end());
                break;
            }
            default:  // cut the end
                if (!b.empty()) b.resize(pick(b.size() + 1));
                break;
        }
    }
    if (b.size() > max_len) b.resize(max_len);
}

long option(const char* arg, const char* name, long fallback) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=')
        return std::strtol(arg + n + 1, nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long runs = 1000, seed = 1, max_len = 4096, mask = 0;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            runs = option(argv[i], "-runs", runs);
            seed = option(argv[i], "-seed", seed);
            max_len = option(argv[i], "-max_len", max_len);
            mask = option(argv[i], "-close_fd_mask", mask);
        } else {
            collect(argv[i], &corpus);
        }
    }
    if (mask & 1) {
        if (!std::freopen("/dev/null", "w", stdout)) return 1;
    }
    crash_name = "crash-" + std::to_string(seed);
    std::mt19937 rng(static_cast<uint32_t>(seed));

    Bytes input;
    long count = 0;
    for (const Bytes& c : corpus) {
        run(c);
        ++count;
    }
    for (long i = 0; i < runs; ++i) {
        input = corpus.empty()
                    ? Bytes()
                    : corpus[std::uniform_int_distribution<size_t>(0, corpus.size() - 1)(rng)];
        mutate(input, corpus, rng, static_cast<size_t>(max_len));
        run(input);
        ++count;
    }
    std::remove(crash_name.c_str());
    std::fprintf(stderr, "fuzz driver: %ld inputs (%zu from the corpus), seed %ld, nothing found\n",
                 count, corpus.size(), seed);
    return 0;
}
