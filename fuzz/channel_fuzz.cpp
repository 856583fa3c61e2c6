// The channel record and the channel screen: the adapter's record and the
// selected port from the input, the channel structures, state bytes,
// host-link counters, actual-speed table and direct-port port information
// from an image of board memory, and keys that move over the ports.
//
// Input: bd_type, signal_map, line1conc, line2conc, 16 x 4 module port
// counts, a_line, conc, channel, flags (bit 0: a direct-port board on the
// welk driver), the failing request, keys up to a newline, the image.
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "stage.h"

namespace {

stage::Image image;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    stage::fake();
    stage::start_curses();
    stage::reset_state();
    stage::drivers().memory = [](int, rw_rec* r) { return image.read(r); };
    stage::drivers().other = [](int fd, unsigned long req, void* arg) {
        if (fd == stage::kWelkFd && req == VEXA_GET_NI_INFO)
            return image.port_info(static_cast<ni_info_rec*>(arg));
        return -1;
    };
    stage::install_drivers();

    FuzzInput in(data, size);
    adapt_info_rec& a = inventory().adapt_info[0];
    a.bd_type = static_cast<int8_t>(in.byte());
    a.signal_map = in.byte() & 3;
    a.line1conc = in.byte() % 18;
    a.line2conc = in.byte() % 18;
    for (auto& c : a.nports_conc) in.bytes(c, MAX_MODULES);
    a.nmodules = static_cast<uint16_t>(a.line1conc);
    PortRef port;
    port.line = 1 + (in.byte() & 1);
    port.conc = in.byte() % 18;
    port.chan = in.byte() % 64;
    const uint8_t flags = in.byte();
    image = stage::Image();
    image.fail = in.byte();
    const std::string keys = in.until('\n');
    image.bytes = in.rest();

    std::strcpy(a.print_type, "K/M (ISA)");
    std::strcpy(a.bd_state, "OK");
    for (int i = 1; i < MAX_CONCS; ++i) {
        int ports = 0;
        for (int m = 0; m < MAX_MODULES; ++m) ports += a.nports_conc[i - 1][m];
        a.conc_start[i] = static_cast<uint16_t>(a.conc_start[i - 1] + ports);
    }
    drivers().quibfd = stage::kQuibFd;
    drivers().zentfd = stage::kZentFd;
    drivers().lumofd = stage::kWelkFd;
    drivers().num_boards3 = drivers().total_boards = 1;
    route_adapter(port.g, flags & 1 ? Device::Welk : Device::Zent);
    if (flags & 1) a.bd_type = 6;

    stage::type_keys(stage::keys_from(keys, stage::kMoveKeys, stage::kMoveKeyCount, 48, "q"));
    print_channel(port);
    stage::drain_keys();
    return 0;
}
