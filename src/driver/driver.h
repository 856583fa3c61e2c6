// Driver interface: control devices, board counts, the adapter-number
// translation and the shared request records.
#pragma once

#include <cstdint>

#include "driver/records.h"

// Adapters whose requests can be routed; the inventory holds as many.
constexpr int DRIVER_ADAPTERS = 16;

// A control device by its driver; Own: the driver that serves the adapter,
// by its number over the drivers.
enum class Device : uint8_t { Own, Vorl, Quib, Zent, Mirk, Welk };

// The drivers of this run: the control devices Open_Devs opened (-1 where a
// driver is absent), the boards each serves as count_boards counted them,
// and where each adapter's requests go.
struct Drivers {
    long vorlfd = -1;
    long quibfd = -1;
    long zentfd = -1;
    long mirkfd = -1;
    int lumofd = -1;
    // Boards served by the vorl, quib, zent, mirk and welk drivers.
    int num_boards1 = 0, num_boards2 = 0, num_boards3 = 0, num_boards4 = 0, num_boards5 = 0;
    int total_boards = 0;
    // Own for every adapter after a count; the screens opened for an adapter
    // may name another device (route_adapter).
    Device route[DRIVER_ADAPTERS] = {};
};
// The one set of drivers: Open_Devs and count_boards fill it, close_devs
// and driver_reset empty it.
Drivers& drivers();

// The boards share the host's byte order.
constexpr bool endians_differ = false;

// The driver-local number of adapter g on its own driver (the welk driver
// is addressed with the global number itself); g for an adapter no driver
// counts.
int find_board_driver(int g);
// The descriptor of the driver that serves adapter g; -1 for one no driver counts.
long own_fd(int g);
// The descriptor of a device; for Own, that of adapter g's own driver.
long device_fd(Device d, int g);
// The requests for adapter g go to d until the next count.
void route_adapter(int g, Device d);
// Where adapter g's requests go, and its board number on that device.
long request_fd(int g);
int driver_board_index(int g);
uint16_t SHORT(uint16_t v, bool differ = endians_differ);
uint32_t INT(uint32_t v, bool differ = endians_differ);
// A signed 32-bit count as a board keeps it at p (four bytes, its byte
// order), sign-extended.
long s32(const uint8_t* p);
int hex2int(const char* p);

// Opens the control devices: 0, or -1 when no welk node opens (the
// program then cannot go on).
int Open_Devs();

// Counting at the top of an identify pass: fills the counts and
// total_boards, and routes every adapter to its own driver.
void count_boards();
// Describes adapter g, asked of its own driver, into *out; 0, or -1 when
// the request failed (*out then as the failed request left it).
int describe_board(int g, di_rec* out);

// Board memory of adapter g on request_fd(g) (conc 0 the adapter, n
// concentrator n) copied into out, or written from in; length at most
// RW_MAXLEN. Each request fills a record of its own. 0 or the request's
// result; out is left as it was when the read failed.
int board_read(int g, int conc, unsigned long address, void* out, int length);
int board_write(int g, int conc, unsigned long address, const void* in, int length);
// The same request on a named device with a board number given as is; a
// read with out given copies its bytes there.
int mem_request(long fd, int command, int board, int conc, unsigned long address, int length,
                void* out = nullptr);

void close_devs();
void driver_reset();

// The state byte: 0 up; otherwise a fault named by its low seven bits.
enum BoardFault {
    FAULT_NONE = 0,
    FAULT_NOT_FOUND = 1,
    FAULT_NO_IO = 2,
    FAULT_NO_MEMORY = 3,
    FAULT_NO_BIOS = 4,
    FAULT_NO_FIRMWARE = 5,
    FAULT_HARDWARE = 6,
    FAULT_UNNAMED = 7,  // any other value, 0x80 among them
};
BoardFault board_fault(uint8_t state);
