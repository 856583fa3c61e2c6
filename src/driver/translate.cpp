// Global adapter numbers, driver-local board numbers and byte order.
#include <cstring>

#include "driver/driver.h"

namespace {

// The device serving adapter g by its number, and its number there.
struct Served {
    long fd;
    int board;
};

Served served(int g) {
    const Drivers& d = drivers();
    const int n1 = d.num_boards1, n2 = d.num_boards2, n3 = d.num_boards3, n4 = d.num_boards4,
              n5 = d.num_boards5;
    if (n1 > 0 && g < n1) return {d.vorlfd, g};
    if (n2 > 0 && g - n1 < n2) return {d.quibfd, g - n1};
    if (n3 > 0 && g - n1 - n2 < n3) return {d.zentfd, g - n1 - n2};
    if (n4 > 0 && g - n1 - n2 - n3 < n4) return {d.mirkfd, g - n1 - n2 - n3};
    if (n5 > 0 && g - n1 - n2 - n3 - n4 < n5) return {d.lumofd, g};
    return {-1, g};
}

}  // namespace

// Adapters are numbered over the drivers in the order vorl, quib, zent,
// mirk, welk; the welk driver is addressed with the global number itself.
int find_board_driver(int g) {
    return served(g).board;
}

long own_fd(int g) {
    return served(g).fd;
}

long device_fd(Device dev, int g) {
    const Drivers& d = drivers();
    switch (dev) {
        case Device::Vorl:
            return d.vorlfd;
        case Device::Quib:
            return d.quibfd;
        case Device::Zent:
            return d.zentfd;
        case Device::Mirk:
            return d.mirkfd;
        case Device::Welk:
            return d.lumofd;
        default:
            return own_fd(g);
    }
}

void route_adapter(int g, Device dev) {
    if (g >= 0 && g < DRIVER_ADAPTERS) drivers().route[g] = dev;
}

long request_fd(int g) {
    const Device dev = g >= 0 && g < DRIVER_ADAPTERS ? drivers().route[g] : Device::Own;
    return device_fd(dev, g);
}

// The first match wins: a closed descriptor matches a closed quibfd.
int driver_board_index(int g) {
    const Drivers& d = drivers();
    const long fd = request_fd(g);
    if (fd == d.quibfd) return g - d.num_boards1;
    if (fd == d.zentfd) return g - d.num_boards1 - d.num_boards2;
    if (fd == d.mirkfd) return g - d.num_boards1 - d.num_boards2 - d.num_boards3;
    return g;
}

uint16_t SHORT(uint16_t v, bool differ) {
    if (!differ) return v;
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t INT(uint32_t v, bool differ) {
    if (!differ) return v;
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

long s32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<long>(static_cast<int32_t>(INT(v)));
}

// Two hex characters: a decimal digit, then a digit or a lower-case a-f.
int hex2int(const char* p) {
    if (p[0] < '0' || p[0] > '9') return 0;
    int lo;
    if (p[1] >= '0' && p[1] <= '9')
        lo = p[1] - '0';
    else if (p[1] >= 'a' && p[1] <= 'f')
        lo = p[1] - 'a' + 10;
    else
        return 0;
    return (p[0] - '0') * 16 + lo;
}

BoardFault board_fault(uint8_t state) {
    if (state == 0) return FAULT_NONE;
    int low = state & 0x7F;
    if (low >= 1 && low <= 6) return static_cast<BoardFault>(low);
    return FAULT_UNNAMED;
}
