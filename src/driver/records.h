// Requests to the adapter drivers' control devices and the records they
// exchange. Each request is one ioctl on a control device; 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned long VEXA_GET_BOARD_COUNT = 0x64F8;
constexpr unsigned long VEXA_GETBD = 0x64F9;
constexpr unsigned long VEXA_GET_NI_INFO = 0x64FA;
constexpr unsigned long VEXA_BOARD_MEM = 0x6562;

// Driver description: the first field is the number of boards served.
struct ddi_rec {
    int32_t count;
    uint8_t reserved[28];
};

// Board description, fixed-width on every host.
struct di_rec {
    int32_t index;      // in: driver-local board number
    uint32_t ioport;    // out: I/O port base
    uint32_t physaddr;  // out: memory window address
    uint32_t physsize;  // out: memory window size in bytes
    uint8_t reserved1[4];
    uint16_t type;    // out: subtype 0-2, family 3-5, bus 6-8
    uint16_t nports;  // out: ports on the board
    uint8_t state;    // out: 0 up, else a fault in the low seven bits
    uint8_t reserved2[7];
};

// Board-memory request. The address is a native long, so the record is
// larger on a 64-bit host; the driver of each host uses the same layout.
constexpr int RW_READ = 1;
constexpr int RW_WRITE = 2;
constexpr int RW_MAXLEN = 128;
struct rw_rec {
    uint8_t command;  // RW_READ or RW_WRITE
    uint8_t board;    // driver-local board number
    uint8_t conc;     // 0 the adapter, n concentrator n (from 1)
    unsigned long address;
    uint16_t length;  // at most 128
    uint8_t data[RW_MAXLEN];
};

// Port information of a direct-port board (VEXA_GET_NI_INFO).
struct ni_info_rec {
    int32_t board;    // in: global adapter number
    int32_t channel;  // in: channel, from 0
    uint8_t reserved1[24];
    int32_t tx_count;  // transmit progress count
    int32_t rx_count;  // receive progress count
    uint16_t iflag;    // termio input modes
    uint16_t oflag;    // termio output modes
    uint16_t cflag;    // termio control modes
    uint8_t reserved2[2];
    int32_t modem;  // TIOCM bits
    uint8_t flow_sigs;
    uint8_t out_held;
    uint8_t in_held;
    uint8_t reserved3;
    int32_t speed;  // bits per second
    uint8_t reserved4[4];
};

// TIOCM bits of the port information record.
constexpr int32_t NI_TIOCM_DTR = 0x002;
constexpr int32_t NI_TIOCM_RTS = 0x004;
constexpr int32_t NI_TIOCM_CTS = 0x020;
constexpr int32_t NI_TIOCM_CAR = 0x040;
constexpr int32_t NI_TIOCM_RNG = 0x080;
constexpr int32_t NI_TIOCM_DSR = 0x100;

static_assert(sizeof(ddi_rec) == 32, "ddi is 32 bytes");
static_assert(sizeof(di_rec) == 32, "di is 32 bytes");
static_assert(offsetof(di_rec, ioport) == 4 && offsetof(di_rec, physaddr) == 8 &&
                  offsetof(di_rec, physsize) == 12 && offsetof(di_rec, type) == 20 &&
                  offsetof(di_rec, nports) == 22 && offsetof(di_rec, state) == 24,
              "di field offsets");
#if defined(__LP64__) || defined(_LP64)
static_assert(sizeof(rw_rec) == 152, "rw is 152 bytes on a 64-bit host");
static_assert(offsetof(rw_rec, address) == 8 && offsetof(rw_rec, length) == 16 &&
                  offsetof(rw_rec, data) == 18,
              "rw offsets on a 64-bit host");
#else
static_assert(sizeof(rw_rec) == 140, "rw is 140 bytes on a 32-bit host");
static_assert(offsetof(rw_rec, address) == 4 && offsetof(rw_rec, length) == 8 &&
                  offsetof(rw_rec, data) == 10,
              "rw offsets on a 32-bit host");
#endif
static_assert(sizeof(ni_info_rec) == 64, "port information record is 64 bytes");
static_assert(offsetof(ni_info_rec, channel) == 4 && offsetof(ni_info_rec, tx_count) == 32 &&
                  offsetof(ni_info_rec, rx_count) == 36 && offsetof(ni_info_rec, iflag) == 40 &&
                  offsetof(ni_info_rec, oflag) == 42 && offsetof(ni_info_rec, cflag) == 44 &&
                  offsetof(ni_info_rec, modem) == 48 && offsetof(ni_info_rec, flow_sigs) == 52 &&
                  offsetof(ni_info_rec, out_held) == 53 && offsetof(ni_info_rec, in_held) == 54 &&
                  offsetof(ni_info_rec, speed) == 56,
              "port information record offsets");
