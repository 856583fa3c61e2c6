// The whole-file reader: copylist over a file of the input's bytes, on the
// disk or in memory, where a stream may say another size than it holds
// (a file that grew or shrank between the seek and the read), say a size
// about the limit, refuse to seek, hand its bytes out in pieces or fail to
// read part-way.
//
// Input: the kind of file (a byte), a 32-bit number (the size a stream
// claims, as a difference), the piece size (a byte, 0 for none), the offset
// of a failing read (16 bits, 0xFFFF for none), then the file's bytes.
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fake_host.h"
#include "fuzz_input.h"
#include "mem_file.h"
#include "modem/modem.h"

namespace {

enum Kind { kDisk, kMissing, kStream, kNearLimit, kNoSeek, kKinds };

const char* const kPath = "/etc/vexa/qm_modem/flashrom.loader";

class FileHost : public FakeHost {
public:
    Kind kind = kDisk;
    memfile::Plan plan;
    int opens = 0;

    std::FILE* fopen(const char* path, const char* mode) override {
        FUZZ_CHECK(std::strcmp(path, kPath) == 0);
        FUZZ_CHECK(std::strcmp(mode, "r") == 0);
        ++opens;
        if (kind == kMissing) return nullptr;
        if (kind == kDisk) return FakeHost::fopen(path, mode);
        return memfile::open(plan);
    }
};

FileHost& stage_host() {
    static FileHost* h = [] {
        auto* f = new FileHost;
        std::string dir = f->root + "/etc/vexa/qm_modem";
        if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) std::abort();
        host::install(f);
        return f;
    }();
    return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileHost& h = stage_host();
    FuzzInput in(data, size);
    h.kind = static_cast<Kind>(in.byte() % kKinds);
    const int32_t claim = static_cast<int32_t>(in.u32());
    const uint8_t piece = in.byte();
    const uint16_t fail = in.u16();
    const std::string bytes = in.rest();
    const long long held = static_cast<long long>(bytes.size());

    h.plan = memfile::Plan{};
    h.plan.bytes = bytes;
    h.plan.piece = piece;
    h.plan.fail_at = fail == 0xFFFF ? -1 : fail;
    int reads = 0;
    h.plan.reads = &reads;
    h.plan.claims = h.kind == kStream || h.kind == kNearLimit;
    if (h.kind == kStream) h.plan.claimed = held + claim;
    if (h.kind == kNearLimit) h.plan.claimed = QM_MAX_FILE + static_cast<int8_t>(claim & 0xFF);
    if (h.kind == kNoSeek) h.plan.seek_fails = true;
    if (h.kind == kDisk) {
        std::ofstream out(h.path(kPath), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

    // What the file says its size is, and whether all of it can be read.
    long long told = held;
    bool readable = true;
    if (h.kind == kMissing || h.kind == kNoSeek) readable = false;
    if (h.plan.claims) {
        told = h.plan.claimed;
        const bool short_read = told > held || (h.plan.fail_at >= 0 && h.plan.fail_at < told);
        if (told < 0 || told > LONG_MAX || short_read) readable = false;
    }
    const bool fits = told <= QM_MAX_FILE;

    long got = 12345;  // what the caller's variable held before
    const int opens = h.opens;
    char* text = copylist(kPath, &got);
    FUZZ_CHECK(h.opens == opens + 1);
    if (!readable || !fits) {
        FUZZ_CHECK(text == nullptr);
        FUZZ_CHECK(got == 0);
        // A file past the limit is not read at all.
        if (!fits) FUZZ_CHECK(reads == 0);
        return 0;
    }
    FUZZ_CHECK(text != nullptr);
    FUZZ_CHECK(got == told);
    // Every byte as it was but a newline, which is a NUL; one NUL after the
    // last. The array holds exactly that many, so a write past it is caught.
    for (long i = 0; i < got; ++i)
        FUZZ_CHECK(text[i] == (bytes[static_cast<std::size_t>(i)] == '\n'
                                   ? '\0'
                                   : bytes[static_cast<std::size_t>(i)]));
    FUZZ_CHECK(text[got] == '\0');
    delete[] text;
    return 0;
}
