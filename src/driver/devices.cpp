// Control devices of the driver families, board counting and description.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/driver.h"
#include "settings/settings.h"

namespace {

Drivers the_drivers;

// The vorl node is opened and held, but no request is ever made on it.
int vorl_node = -1;

constexpr unsigned kDevFlags = host::kReadWrite | host::kNonBlock;

int count_of(long fd) {
    if (fd < 0) return 0;
    ddi_rec ddi{};
    if (host::current().ioctl(static_cast<int>(fd), VEXA_GET_BOARD_COUNT, &ddi) != 0) return 0;
    return ddi.count;
}

}  // namespace

Drivers& drivers() {
    return the_drivers;
}

int Open_Devs() {
    host::Host& h = host::current();
    Drivers& d = the_drivers;
    long& zentfd = d.zentfd;
    long& mirkfd = d.mirkfd;
    long& vorlfd = d.vorlfd;
    long& quibfd = d.quibfd;
    int& lumofd = d.lumofd;
    zentfd = ISSVR3 ? -1 : h.open("/dev/zentdl", kDevFlags);
    mirkfd = h.open("/dev/mirkdl", kDevFlags);
    vorl_node = h.open("/dev/vorldl", kDevFlags);
    vorlfd = -1;
    quibfd = -1;
    lumofd = -1;
    for (int n = 0; n < 8; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/welk_kiv_%d", n);
        if (h.access(path, host::kExists) != 0) continue;
        lumofd = h.open(path, kDevFlags);
        if (lumofd >= 0) {
            trace("OK call open( %s,fd=%d )\n", path, lumofd);
            break;
        }
    }
    return lumofd < 0 ? -1 : 0;
}

void count_boards() {
    Drivers& d = the_drivers;
    int &num_boards1 = d.num_boards1, &num_boards2 = d.num_boards2, &num_boards3 = d.num_boards3,
        &num_boards4 = d.num_boards4, &num_boards5 = d.num_boards5;
    num_boards1 = count_of(d.vorlfd);
    num_boards2 = count_of(d.quibfd);
    num_boards3 = count_of(d.zentfd);
    num_boards4 = count_of(d.mirkfd);
    num_boards5 = count_of(d.lumofd);
    d.total_boards = num_boards1 + num_boards2 + num_boards3 + num_boards4 + num_boards5;
    for (Device& r : d.route) r = Device::Own;
    trace("total %d\tnb1 %d\tnb2 %d\tnb3 %d\tnb4 %d\tnb5 %d\n", d.total_boards, num_boards1,
          num_boards2, num_boards3, num_boards4, num_boards5);
}

int describe_board(int g, di_rec* out) {
    *out = di_rec{};
    out->index = find_board_driver(g);
    const long fd = own_fd(g);
    if (fd < 0 || host::current().ioctl(static_cast<int>(fd), VEXA_GETBD, out) != 0) {
        trace("VEXA_GETBD ioctl failed!\n");
        return -1;
    }
    return 0;
}

namespace {

// One board-memory request in a record of its own: the bytes of a write
// from in, those of a read copied to out when it succeeded.
int mem_transfer(long fd, int command, int board, int conc, unsigned long address, int length,
                 const void* in, void* out) {
    if (length < 0 || length > RW_MAXLEN) return -1;
    rw_rec rw{};
    rw.command = static_cast<uint8_t>(command);
    rw.board = static_cast<uint8_t>(board);
    rw.conc = static_cast<uint8_t>(conc);
    rw.address = address;
    rw.length = static_cast<uint16_t>(length);
    if (in) std::memcpy(rw.data, in, static_cast<std::size_t>(length));
    if (fd < 0) return -1;
    const int result = host::current().ioctl(static_cast<int>(fd), VEXA_BOARD_MEM, &rw);
    if (result == 0 && out) std::memcpy(out, rw.data, static_cast<std::size_t>(length));
    return result;
}

}  // namespace

int board_read(int g, int conc, unsigned long address, void* out, int length) {
    return mem_transfer(request_fd(g), RW_READ, driver_board_index(g), conc, address, length,
                        nullptr, out);
}

int board_write(int g, int conc, unsigned long address, const void* in, int length) {
    return mem_transfer(request_fd(g), RW_WRITE, driver_board_index(g), conc, address, length, in,
                        nullptr);
}

int mem_request(long fd, int command, int board, int conc, unsigned long address, int length,
                void* out) {
    return mem_transfer(fd, command, board, conc, address, length, nullptr, out);
}

void close_devs() {
    host::Host& h = host::current();
    Drivers& d = the_drivers;
    for (long* fd : {&d.vorlfd, &d.quibfd, &d.zentfd, &d.mirkfd}) {
        if (*fd >= 0) h.close(static_cast<int>(*fd));
        *fd = -1;
    }
    if (d.lumofd >= 0) h.close(d.lumofd);
    d.lumofd = -1;
    if (vorl_node >= 0) h.close(vorl_node);
    vorl_node = -1;
}

void driver_reset() {
    the_drivers = Drivers{};
    vorl_node = -1;
}
