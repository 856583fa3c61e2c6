// Link speed codes of a concentrator line, 0x00 to 0x4A: the byte the
// adapter keeps before each concentrator in its line layout at 0xCD0.
#include <cstdio>

#include "inventory/inventory.h"

const char* const speed_table[SPEED_CODES] = {
    "Speed = 115K,  8-wire internal clock, Direct Connect",    // 0x00
    "Speed = 230K,  4-wire self clocked, Direct Connect",      // 0x01
    "Speed = 460K,  4-wire self clocked, Direct Connect",      // 0x02
    "Speed = 2400,  8-wire internal clock, Direct Connect",    // 0x03
    "Speed = 4800,  8-wire internal clock, Direct Connect",    // 0x04
    "Speed = 9600,  8-wire internal clock, Direct Connect",    // 0x05
    "Speed = 19.2K, 8-wire internal clock, Direct Connect",    // 0x06
    "Speed = 38.4K, 8-wire internal clock, Direct Connect",    // 0x07
    "Speed = 57.6K, 8-wire internal clock, Direct Connect",    // 0x08
    "Speed = 76.8K, 8-wire internal clock, Direct Connect",    // 0x09
    "Speed = 115K,  8-wire internal clock, Direct Connect",    // 0x0A
    "Speed = 230K,  8-wire internal clock, Direct Connect",    // 0x0B
    "Speed = 460K,  8-wire internal clock, Direct Connect",    // 0x0C
    "Speed = 920K,  8-wire internal clock, Direct Connect",    // 0x0D
    "Speed = 1.2M,  8-wire internal clock, Direct Connect",    // 0x0E
    "Speed = 2400,  8-wire ext clock RS-422, Sync Connect",    // 0x0F
    "Speed = 4800,  8-wire ext clock RS-422, Sync Connect",    // 0x10
    "Speed = 9600,  8-wire ext clock RS-422, Sync Connect",    // 0x11
    "Speed = 19.2K, 8-wire ext clock RS-422, Sync Connect",    // 0x12
    "Speed = 38.4K, 8-wire ext clock RS-422, Sync Connect",    // 0x13
    "Speed = 57.6K, 8-wire ext clock RS-422, Sync Connect",    // 0x14
    "Speed = 76.8K, 8-wire ext clock RS-422, Sync Connect",    // 0x15
    "Speed = 115K,  8-wire ext clock RS-422, Sync Connect",    // 0x16
    "Speed = 230K,  8-wire ext clock RS-422, Sync Connect",    // 0x17
    "Speed = 460K,  8-wire ext clock RS-422, Sync Connect",    // 0x18
    "Speed = 920K,  8-wire ext clock RS-422, Sync Connect",    // 0x19
    "Speed = 1.2M,  8-wire ext clock RS-422, Sync Connect",    // 0x1A
    "Reserved",                                                // 0x1B
    "Reserved",                                                // 0x1C
    "Reserved",                                                // 0x1D
    "Reserved",                                                // 0x1E
    "Reserved",                                                // 0x1F
    "Reserved",                                                // 0x20
    "Speed = 14.4K, 8-wire ext clock RS-422, Sync Connect",    // 0x21
    "Reserved",                                                // 0x22
    "Speed = 2400,  8-wire ext clock RS-232, Sync Connect",    // 0x23
    "Speed = 4800,  8-wire ext clock RS-232, Sync Connect",    // 0x24
    "Speed = 9600,  8-wire ext clock RS-232, Sync Connect",    // 0x25
    "Speed = 14.4K, 8-wire ext clock RS-232, Sync Connect",    // 0x26
    "Speed = 19.2K, 8-wire ext clock RS-232, Sync Connect",    // 0x27
    "Speed = 38.4K, 8-wire ext clock RS-232, Sync Connect",    // 0x28
    "Speed = 57.6K, 8-wire ext clock RS-232, Sync Connect",    // 0x29
    "Speed = 64K,   8-wire ext clock RS-232, Sync Connect",    // 0x2A
    "Speed = 76.8K, 8-wire ext clock RS-232, Sync Connect",    // 0x2B
    "Reserved",                                                // 0x2C
    "Reserved",                                                // 0x2D
    "Reserved",                                                // 0x2E
    "Reserved",                                                // 0x2F
    "Reserved",                                                // 0x30
    "Reserved",                                                // 0x31
    "Reserved",                                                // 0x32
    "Reserved",                                                // 0x33
    "Reserved",                                                // 0x34
    "Reserved",                                                // 0x35
    "Reserved",                                                // 0x36
    "Reserved",                                                // 0x37
    "Reserved",                                                // 0x38
    "Reserved",                                                // 0x39
    "Reserved",                                                // 0x3A
    "Reserved",                                                // 0x3B
    "Speed = 115K,  4-wire self clocked, Direct Connect",      // 0x3C
    "Speed = 115K,  4-wire self clocked, Direct Connect",      // 0x3D
    "Speed = 230K,  4-wire self clocked, Direct Connect",      // 0x3E
    "Speed = 230K,  4-wire self clocked, Direct Connect",      // 0x3F
    "Speed = 460K,  4-wire self clocked, Direct Connect",      // 0x40
    "Speed = 460K,  4-wire self clocked, Direct Connect",      // 0x41
    "Speed = 921K,  4-wire self clocked, Direct Connect",      // 0x42
    "Speed = 921K,  4-wire self clocked, Direct Connect",      // 0x43
    "Speed = 1.843M,  4-wire self clocked, Direct Connect",    // 0x44
    "Speed = 1.843M,  4-wire self clocked, Direct Connect",    // 0x45
    "Speed = 1.843M,  8-wire internal clock, Direct Connect",  // 0x46
    "Speed = 2.458M,  8-wire internal clock, Direct Connect",  // 0x47
    "Speed = 3.686M,  8-wire internal clock, Direct Connect",  // 0x48
    "Speed = 7.373M,  8-wire internal clock, Direct Connect",  // 0x49
    "Speed = 10M,  8-wire internal clock, Direct Connect",     // 0x4A
};

const char* link_speed_text(int code) {
    if (code >= 0 && code < SPEED_CODES) return speed_table[code];
    // Codes "4b" to "9f" fit in a token but name no speed this release knows.
    static char unknown[32];
    std::snprintf(unknown, sizeof unknown, "Speed code 0x%02x unknown", code & 0xFF);
    return unknown;
}
