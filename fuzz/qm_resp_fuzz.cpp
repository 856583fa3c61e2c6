// Collecting a modem's answer: get_qm_resp reading a port whose bytes come
// from the input in chunks, with empty one-second reads between them and
// perhaps a failing read, into a buffer of exactly len characters and a NUL.
//
// Input: the first and the later wait (signed bytes), len (a byte, less 4,
// so that it may be 0 or below), the pattern up to a NUL, then chunks: a
// count, that many bytes, and the number of empty reads after them (0xFF: a
// failed read instead). Past the end the port stays silent.
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fuzz_input.h"
#include "mem_file.h"
#include "modem/modem.h"

namespace {

constexpr int kPortFd = 11;

// One read of the port: a byte, nothing for a second, or a failure.
struct Event {
    enum Kind { kByte, kEmpty, kError } kind;
    char byte;
};

class PortHost : public FakeHost {
public:
    std::vector<Event> script;
    std::size_t at = 0;    // events taken
    std::size_t past = 0;  // empty reads past the end of the script

    long read(int fd, void* buf, std::size_t n) override {
        FUZZ_CHECK(fd == kPortFd);
        FUZZ_CHECK(n == 1);  // the answer is collected byte by byte
        if (at >= script.size()) {
            // No wait of a byte's range lasts this long: the reader lost count.
            FUZZ_CHECK(++past <= 1000);
            return 0;
        }
        const Event& e = script[at++];
        if (e.kind == Event::kError) return -1;
        if (e.kind == Event::kEmpty) return 0;
        *static_cast<char*>(buf) = e.byte;
        return 1;
    }
};

PortHost& stage_host() {
    static PortHost* h = [] {
        auto* p = new PortHost;
        host::install(p);
        return p;
    }();
    return *h;
}

bool contains(const std::string& s, const std::string& pattern) {
    return s.find(pattern) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PortHost& h = stage_host();
    FuzzInput in(data, size);
    const int first = static_cast<int8_t>(in.byte());
    const int later = static_cast<int8_t>(in.byte());
    const int len = static_cast<int>(in.byte()) - 4;
    const std::string pattern = in.until('\0');
    h.script.clear();
    h.at = h.past = 0;
    while (in.left()) {
        const uint8_t count = in.byte();
        for (uint8_t i = 0; i < count && in.left(); ++i)
            h.script.push_back({Event::kByte, static_cast<char>(in.byte())});
        const uint8_t gap = in.byte();
        if (gap == 0xFF)
            h.script.push_back({Event::kError, 0});
        else
            for (uint8_t i = 0; i < gap; ++i) h.script.push_back({Event::kEmpty, 0});
    }

    const std::size_t cap = len > 0 ? static_cast<std::size_t>(len) + 1 : 1;
    std::unique_ptr<char[]> buf(new char[cap]);
    std::memset(buf.get(), 'z', cap);  // an earlier answer
    const int r = get_qm_resp(first, later, len, pattern.c_str(), buf.get(), kPortFd);

    FUZZ_CHECK(r >= -1 && r <= 2);
    if (len <= 0) {
        FUZZ_CHECK(r == -1 && h.at == 0);
        return 0;
    }
    // Replay what the reader took: the bytes it kept (none of the line ends
    // before the first), and the empty reads before and after the first.
    std::string kept;
    int empty_before = 0, empty_after = 0;
    const std::size_t taken = h.at < h.script.size() ? h.at : h.script.size();
    for (std::size_t i = 0; i < taken; ++i) {
        const Event& e = h.script[i];
        if (e.kind == Event::kEmpty) ++(kept.empty() ? empty_before : empty_after);
        if (e.kind == Event::kByte && !(kept.empty() && (e.byte == '\r' || e.byte == '\n')))
            kept += e.byte;
    }
    (kept.empty() ? empty_before : empty_after) += static_cast<int>(h.past);
    const Event* last = taken && h.past == 0 ? &h.script[taken - 1] : nullptr;
    const bool last_byte = last && last->kind == Event::kByte;
    const int first_reads = first > 1 ? first : 1, later_reads = later > 1 ? later : 1;

    FUZZ_CHECK(kept.size() <= static_cast<std::size_t>(len));
    FUZZ_CHECK(std::memcmp(buf.get(), kept.data(), kept.size()) == 0);
    for (std::size_t i = kept.size(); i < cap; ++i) FUZZ_CHECK(buf[i] == '\0');
    FUZZ_CHECK(empty_before <= first_reads && empty_after <= later_reads);

    switch (r) {
        case -1:
            FUZZ_CHECK(last && last->kind == Event::kError);
            break;
        case 0:
            // Seen in what was kept, and only with the byte just read: the
            // reader takes nothing of what follows the answer.
            FUZZ_CHECK(last_byte && contains(kept, pattern));
            FUZZ_CHECK(pattern.empty() || !contains(kept.substr(0, kept.size() - 1), pattern));
            break;
        case 1:
            FUZZ_CHECK(kept.empty() && empty_before == first_reads);
            break;
        case 2:
            FUZZ_CHECK(!kept.empty() && !contains(kept, pattern));
            // The buffer filled, or the later wait ran out.
            FUZZ_CHECK(kept.size() == static_cast<std::size_t>(len)
                           ? last_byte
                           : (!last_byte && empty_after == later_reads));
            break;
    }
    return 0;
}
