// The line configuration of a K/M or RTK/M adapter from board memory: the
// layout at 0xCD0, the states at 0xE10 and the module codes at 0x13C of
// each concentrator, all from the input, any read possibly failing.
//
// Input: kind (bit 0: RTK/M), failures (bit 0 layout, bit 1 states, bit 2
// module codes), 48 layout bytes, 16 state bytes, 4 code bytes for each of
// 16 concentrators.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "stage.h"

namespace {

struct Board {
    uint8_t layout[48], states[16], codes[16][4];
    uint8_t fail;
} board;

int answer(int fd, rw_rec* r) {
    if (fd != stage::kZentFd || r->command != RW_READ) return -1;
    std::memset(r->data, 0, sizeof r->data);
    auto copy = [r](const uint8_t* from, size_t n) {
        std::memcpy(r->data, from, n < r->length ? n : r->length);
        return 0;
    };
    if (r->conc == 0 && r->address == 0xCD0) return board.fail & 1 ? -1 : copy(board.layout, 48);
    if (r->conc == 0 && r->address == 0xE10) return board.fail & 2 ? -1 : copy(board.states, 16);
    if (r->conc >= 1 && r->conc <= 16 && r->address == 0x13C)
        return board.fail & 4 ? -1 : copy(board.codes[r->conc - 1], 4);
    return -1;
}

// A text field holds its NUL within its array.
template <size_t N>
void terminated(const char (&text)[N]) {
    if (!std::memchr(text, '\0', N)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stage::fake();
    stage::reset_state();
    stage::drivers().memory = answer;
    stage::install_drivers();
    FuzzInput in(data, size);
    const int kind = in.byte() & 1 ? 24 : 16;
    board.fail = in.byte();
    in.bytes(board.layout, sizeof board.layout);
    in.bytes(board.states, sizeof board.states);
    in.bytes(&board.codes[0][0], sizeof board.codes);
    drivers().zentfd = stage::kZentFd;
    drivers().num_boards3 = drivers().total_boards = 1;
    adapt_info_rec& a = inventory().adapt_info[0];
    const int r = get_config(0, a, kind);
    if (r != 0 && r != -1) std::abort();
    terminated(a.display_config);
    for (const auto& t : a.cons_tbl) terminated(t);
    for (const auto& row : a.config_list) terminated(row);
    if (r == 0 && std::strlen(a.display_config) % 2 != 0) std::abort();
    return 0;
}
