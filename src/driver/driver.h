// Driver interface: control devices, board counts, the adapter-number
// translation and the shared request records.
#pragma once

#include <cstdint>

#include "driver/records.h"

// Control devices; -1 where the driver is absent.
extern long vorlfd;
extern long quibfd;
extern long zentfd;
extern long mirkfd;
extern int lumofd;
extern long afd;  // where the next request goes

// Boards served by the vorl, quib, zent, mirk and welk drivers.
extern int num_boards1, num_boards2, num_boards3, num_boards4, num_boards5;
extern int total_boards;

extern int endians_differ;  // nothing sets it: the boards share the host's byte order

// The single records every request reuses.
extern ddi_rec ddi;
extern di_rec di;
extern rw_rec rw;

int find_board_driver(int g);
int driver_board_index(int g);
uint16_t SHORT(uint16_t v);
uint32_t INT(uint32_t v);
// A signed 32-bit count as a board keeps it at p (four bytes, its byte
// order), sign-extended.
long s32(const uint8_t* p);
int hex2int(const char* p);

// Opens the control devices: 0, or -1 when no welk node opens (the
// program then cannot go on).
int Open_Devs();

// Counting at the top of an identify pass: fills the counts and total_boards.
void count_boards();
// Describes adapter g into di (setting afd); 0, or -1 when the request failed.
int describe_board(int g);

// Board-memory request on afd for adapter g: conc 0 the adapter, n
// concentrator n. A read leaves the bytes in rw.data. 0 or the request's result.
int board_mem(int command, int g, int conc, unsigned long address, int length);
// The same request on a named device with a board number given as is.
int mem_request(long fd, int command, int board, int conc, unsigned long address, int length);
// Board memory of adapter g (conc as board_mem) copied into out, or data
// written from in; length at most RW_MAXLEN. 0 or the request's result;
// out is left as it was when the read failed.
int board_read(int g, int conc, unsigned long address, void* out, int length);
int board_write(int g, int conc, unsigned long address, const void* in, int length);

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
