// The host status counters over several reads: each read of the counter
// screen takes the next block of counters (0xD40, 128 bytes, and 0xDE8, 12
// bytes) from the input, and the keys between the reads zero the baselines
// ("Z"), redraw or do nothing, so that any counter value meets any baseline.
//
// Input: the board type (bit 0: RTK/M), the failing request, keys up to a
// newline, then the blocks of 140 bytes, one per read.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "stage.h"

namespace {

std::string blocks;
unsigned counter_reads = 0;
unsigned requests = 0;
uint8_t fail = 0;

constexpr size_t kBlock = 140;

int answer(int, rw_rec* r) {
    ++requests;
    if (fail && requests % fail == 0) return -1;
    std::memset(r->data, 0, sizeof r->data);
    const size_t n = blocks.size() / kBlock;
    if (r->address == 0xD40) ++counter_reads;
    if (n == 0) return 0;
    // get_channel and get_errors both read 0xD40 in one pass of the screen.
    const size_t round = ((counter_reads ? counter_reads - 1 : 0) / 2) % n;
    const char* b = blocks.data() + round * kBlock;
    if (r->address == 0xD40) std::memcpy(r->data, b, r->length < 128 ? r->length : 128);
    if (r->address == 0xDE8) std::memcpy(r->data, b + 128, r->length < 12 ? r->length : 12);
    return 0;
}

const char* const kKeys[] = {"Z", "z", "\f", "x", " "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stage::fake();
    stage::start_curses();
    stage::reset_state();
    stage::drivers().memory = answer;
    stage::drivers().other = nullptr;
    stage::install_drivers();

    FuzzInput in(data, size);
    adapt_info_rec& a = inventory().adapt_info[0];
    a.bd_type = in.byte() & 1 ? 3 : 2;
    a.signal_map = 1;
    a.line1conc = 1;
    a.nports_conc[0][0] = 16;
    fail = in.byte();
    requests = counter_reads = 0;
    const std::string keys = in.until('\n');
    blocks = in.rest();

    drivers().zentfd = stage::kZentFd;
    drivers().num_boards3 = drivers().total_boards = 1;
    stage::type_keys(stage::keys_from(keys, kKeys, sizeof kKeys / sizeof kKeys[0], 32, "q"));
    print_errcounts(PortRef{});
    stage::drain_keys();
    return 0;
}
