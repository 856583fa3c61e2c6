// The default lab, kept as a copy of data/labs/default.toml; a unit test
// checks that both give the same lab.
#include "default_lab.h"

#include <cstdio>
#include <cstdlib>

#include "lab_file.h"

namespace lab {

namespace {

const char kText[] = R"lab(# The default lab: what kiv-sim runs when KIV_LAB names no file.
#
# A Solaris 10 host with five adapters, listed on the identify screen as
#   1 Vqm (EISA)       a module-based board: 16qm, M4qm, 8qm, one empty slot
#   2 K/M (PCI)        two lines, three concentrators, 40 ports
#   3 RTK/M (PCI)      three concentrators with modem modules, 108 ports
#   4 Quenvale(PCI)    a one-module board, 16 ports
#   5 Vexa Lumo (ISA)  a direct-port board, 8 ports

[host]
uid = 0
sysname = "SunOS"
release = "5.10"
version = "Generic"
clock = "real"

[driver.zent]
[driver.mirk]
[driver.vorl]
[driver.welk]
nodes = [0]

# zent board 0: Vqm on EISA (family 0x20, bus 0x080). Its module probe asks
# with the adapter number itself, so it sits where that is its own number.
[[board]]
driver = "zent"
type = 0x00A0
state = 0
ioport = 0x6C00
physaddr = 0xD0000
physsize = 0x10000
nports = 28

# Module codes, one per slot: 16qm, M4qm, 8qm, empty.
[[board.memory]]
address = 0x1AC
bytes = [0x04, 0x40, 0x18, 0xFF]

# The board has ports.
[[board.memory]]
address = 0xC02
bytes = [0x01]

# zent board 1: K/M on PCI (family 0x10, bus 0x100).
[[board]]
driver = "zent"
type = 0x0110
state = 0
ioport = 0xEC00
physaddr = 0xFE800000
physsize = 0x40000
nports = 40

# Line configuration, ended by 0xFF: byte 0, then line 1 at 115K with two
# 16-port concentrators (speed, type, speed, type, speed), 0x00, then line 2
# at 9600 with one 8-port concentrator.
[[board.memory]]
address = 0xCD0
bytes = [0x00, 0x0A, 0x10, 0x0A, 0x10, 0x0A, 0x00, 0x05, 0x08, 0x05, 0xFF]

# Concentrator states: 7 is active; bytes 0-7 line 1, 8-15 line 2.
[[board.memory]]
address = 0xE10
bytes = [7, 7, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0]

[[board.concentrator]]
[[board.concentrator]]
[[board.concentrator]]

# zent board 2: RTK/M on PCI (family 0x18, bus 0x100).
[[board]]
driver = "zent"
type = 0x0118
state = 0
ioport = 0xE800
physaddr = 0xFE840000
physsize = 0x40000
nports = 108

# Line 1 at 115K: a concentrator with modules 16, 4 (modem), 8 and 16
# ports, then one with two 16-port modules. Line 2 at 9600: one concentrator
# with two 16-port modules.
[[board.memory]]
address = 0xCD0
bytes = [0x00, 0x0A, 0x90, 0x84, 0x88, 0x10, 0x0A, 0x90, 0x10, 0x0A,
         0x00, 0x05, 0x90, 0x10, 0x05, 0xFF]

# Line 1's two concentrators are active, line 2's is down.
[[board.memory]]
address = 0xE10
bytes = [7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]

# Module codes at 0x13C: 0x04 16qm, 0x40 M4qm, 0x50 M8qm (a modem module).
[[board.concentrator]]
[[board.concentrator.memory]]
address = 0x13C
bytes = [0x04, 0x40, 0x50, 0x04]

[[board.concentrator]]
[[board.concentrator.memory]]
address = 0x13C
bytes = [0x04, 0x04, 0xFF, 0xFF]

[[board.concentrator]]
[[board.concentrator.memory]]
address = 0x13C
bytes = [0x04, 0x04, 0xFF, 0xFF]

# mirk board 0: Quenvale on PCI (family 0x30, bus 0x100).
[[board]]
driver = "mirk"
type = 0x0130
state = 0
ioport = 0xE400
physaddr = 0xFE880000
physsize = 0x20000
nports = 16

# welk board 0: Vexa Lumo on ISA (family 0x00, no bus code).
[[board]]
driver = "welk"
type = 0x0000
state = 0
ioport = 0x320
physaddr = 0xD8000
physsize = 0x2000
nports = 8
)lab";

}  // namespace

const char* default_lab_text() {
    return kText;
}

Lab default_lab() {
    Lab lab;
    LabError err;
    if (!parse_lab(kText, "default lab", &lab, &err)) {
        std::fprintf(stderr, "kiv-sim: %s\n", err.text().c_str());
        std::abort();  // the built-in lab is part of the program
    }
    return lab;
}

}  // namespace lab
