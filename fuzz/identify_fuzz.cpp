// The identify pass on fuzzed drivers and boards: the board counts of the
// five drivers, each board's description (type word, state, sizes), the
// module codes of module-based boards and the line layout of concentrator
// adapters, all from the input, then keys that open the adapters and move
// over their screens (module chain, line configuration, channels).
//
// Input: five board counts (0 to 3 each), the failing request, keys up to a
// newline, 16 board descriptions of 32 bytes, the image of board memory.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "stage.h"

namespace {

stage::Image image;
int counts[5];
di_rec boards[MAX_ADAPTERS];

int other(int fd, unsigned long req, void* arg) {
    static const int kFds[5] = {stage::kVorlFd, stage::kQuibFd, stage::kZentFd, stage::kMirkFd,
                                stage::kWelkFd};
    int d = 0;
    while (d < 5 && kFds[d] != fd) ++d;
    if (d == 5) return -1;
    if (req == VEXA_GET_BOARD_COUNT) {
        static_cast<ddi_rec*>(arg)->count = counts[d];
        return 0;
    }
    if (req == VEXA_GETBD) {
        auto* out = static_cast<di_rec*>(arg);
        int first = 0;
        for (int i = 0; i < d; ++i) first += counts[i];
        const int g = first + out->index;
        if (out->index < 0 || out->index >= counts[d] || g >= MAX_ADAPTERS) return -1;
        const int32_t index = out->index;
        *out = boards[g];
        out->index = index;
        return 0;
    }
    if (req == VEXA_GET_NI_INFO && fd == stage::kWelkFd)
        return image.port_info(static_cast<ni_info_rec*>(arg));
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stage::fake();
    stage::start_curses();
    stage::reset_state();
    stage::drivers().memory = [](int, rw_rec* r) { return image.read(r); };
    stage::drivers().other = other;
    stage::install_drivers();

    FuzzInput in(data, size);
    int total = 0;
    for (int& c : counts) total += c = in.byte() % 4;
    if (total == 0) counts[4] = total = 1;  // with no board at all the program ends
    image = stage::Image();
    image.fail = in.byte();
    const std::string keys = in.until('\n');
    for (di_rec& b : boards) in.bytes(reinterpret_cast<uint8_t*>(&b), sizeof b);
    image.bytes = in.rest();

    drivers().vorlfd = stage::kVorlFd;
    drivers().quibfd = stage::kQuibFd;
    drivers().zentfd = stage::kZentFd;
    drivers().mirkfd = stage::kMirkFd;
    drivers().lumofd = stage::kWelkFd;
    stage::type_keys(
        stage::keys_from(keys, stage::kMoveKeys, stage::kMoveKeyCount, 48, stage::kQuitAll));
    print_identify();
    stage::drain_keys();
    return 0;
}
