// Global adapter numbers, driver-local board numbers and byte order.
#include <cstring>

#include "driver/driver.h"

int endians_differ = 0;

// Adapters are numbered over the drivers in the order vorl, quib, zent,
// mirk, welk; the welk driver is addressed with the global number itself.
int find_board_driver(int g) {
    const int n1 = num_boards1, n2 = num_boards2, n3 = num_boards3, n4 = num_boards4,
              n5 = num_boards5;
    if (n1 > 0 && g < n1) {
        afd = vorlfd;
        return g;
    }
    if (n2 > 0 && g - n1 < n2) {
        afd = quibfd;
        return g - n1;
    }
    if (n3 > 0 && g - n1 - n2 < n3) {
        afd = zentfd;
        return g - n1 - n2;
    }
    if (n4 > 0 && g - n1 - n2 - n3 < n4) {
        afd = mirkfd;
        return g - n1 - n2 - n3;
    }
    if (n5 > 0 && g - n1 - n2 - n3 - n4 < n5) {
        afd = lumofd;
        return g;
    }
    return g;
}

// The first match wins: a closed descriptor in afd matches a closed quibfd.
int driver_board_index(int g) {
    if (afd == quibfd) return g - num_boards1;
    if (afd == zentfd) return g - num_boards1 - num_boards2;
    if (afd == mirkfd) return g - num_boards1 - num_boards2 - num_boards3;
    return g;
}

uint16_t SHORT(uint16_t v) {
    if (!endians_differ) return v;
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t INT(uint32_t v) {
    if (!endians_differ) return v;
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
