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
#
# Some ports of each board are live: data moves on them all the time (TxD
# and RxD show it), signals are raised, flow control holds one or two. The
# K/M and RTK/M boards count packets and a few errors on their host links.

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

# Module 1, channel 1: a terminal at work, both ways.
[[board.port]]
number = 0
in_modes = 0x0402
out_modes = 0x0005
ctl_modes = 0x00BD
signals = ["RTS", "DTR", "CTS", "DSR", "CD"]
traffic = "both"

# Module 1, channel 2: a printer that holds the output with CTS.
[[board.port]]
number = 1
ctl_modes = 0x00BD
signals = ["RTS", "DTR", "DSR", "CD"]
flow_sigs = ["CTS"]
tx_pending = 300

# Module 2, channel 1 (the modem module): a modem that answered a call.
[[board.port]]
number = 16
ctl_modes = 0x04BE
signals = ["RTS", "DTR", "CTS", "DSR", "CD", "RI"]
traffic = "rx"
speed = 19200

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

# Host-link counters: packets sent, packets received on two paths, a few
# checksum errors long ago.
[board.counters]
host_transmit = [0, 25]
err_rec1 = [1000, 12]
err_rec2 = [400, 6]
err_crc = [3, 0]
err_orun = [1, 0]

# Line 1, concentrator 1, channel 1: a session, both ways, at 38400.
[[board.port]]
number = 0
in_modes = 0x0402
out_modes = 0x0605
ctl_modes = 0x00BF
signals = ["RTS", "DTR", "CTS", "DSR", "CD"]
traffic = "both"
speed = 38400

# Channel 2: DTR up, nobody there.
[[board.port]]
number = 1
ctl_modes = 0x00BD
signals = ["DTR"]

# Channel 3: output held by the flow control.
[[board.port]]
number = 2
ctl_modes = 0x00BD
signals = ["RTS", "DTR", "CTS"]
held = ["output"]
tx_pending = 120

# Line 1, concentrator 2, channel 1: a data feed coming in.
[[board.port]]
number = 16
in_modes = 0x1000
ctl_modes = 0x04BE
signals = ["RTS", "DTR", "CTS", "DSR", "CD"]
flow_sigs = ["RTS", "CTS"]
traffic = "rx"
speed = 19200

# Line 2, concentrator 1, channel 1: DSR and DCD exchanged, only CD up.
[[board.port]]
number = 32
in_modes = 0x0080
ctl_modes = 0x00BD
signals = ["CD"]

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

[board.counters]
host_transmit = [5000, 40]
err_rec1 = [20000, 30]
err_rec2 = [100, 4]
err_rec3 = [0, 1]
err_nack = [2, 0]
err_tbuf = [7, 0]

# Concentrator 1, channel 1: output both ways.
[[board.port]]
number = 0
in_modes = 0x0402
out_modes = 0x0005
ctl_modes = 0x04BD
signals = ["RTS", "DTR", "CTS", "DSR", "CD"]
traffic = "both"

# Channel 2: sending at 2400, input held.
[[board.port]]
number = 1
ctl_modes = 0x00BB
signals = ["RTS", "DTR", "CTS"]
held = ["input"]
traffic = "tx"
speed = 2400

# Channel 17, the first port of the modem module: ringing.
[[board.port]]
number = 16
ctl_modes = 0x04BE
signals = ["DTR", "RI"]

# mirk board 0: Quenvale on PCI (family 0x30, bus 0x100).
[[board]]
driver = "mirk"
type = 0x0130
state = 0
ioport = 0xE400
physaddr = 0xFE880000
physsize = 0x20000
nports = 16

# Channel 1: a session both ways.
[[board.port]]
number = 0
in_modes = 0x0402
out_modes = 0x0605
ctl_modes = 0x04BD
signals = ["RTS", "DTR", "CTS", "DSR", "CD"]
traffic = "both"

# Channel 2: a line that sends at 1200, its CTS low so the output waits.
[[board.port]]
number = 1
ctl_modes = 0x0039
signals = ["RTS", "DTR", "DSR"]
flow_sigs = ["CTS"]
traffic = "tx"
speed = 1200

# Channel 3: idle, DTR up.
[[board.port]]
number = 2
ctl_modes = 0x00BD
signals = ["DTR"]

# welk board 0: Vexa Lumo on ISA (family 0x00, no bus code).
[[board]]
driver = "welk"
type = 0x0000
state = 0
ioport = 0x320
physaddr = 0xD8000
physsize = 0x2000
nports = 8

# Channel 1: a terminal at work both ways at 9600; termio words as the
# driver reports them (IXON BRKINT; OPOST ONLCR; B9600 CS8 CREAD HUPCL).
[[board.port]]
number = 0
in_modes = 0x0402
out_modes = 0x0005
ctl_modes = 0x04BD
signals = ["DTR", "RTS", "CTS", "DSR", "CD"]
traffic = "both"
speed = 9600

# Channel 2: idle, nothing raised.
[[board.port]]
number = 1
ctl_modes = 0x04BD
speed = 9600

# Channel 3: a modem line at 19200 (B19200 CS8 CREAD HUPCL) with hardware
# flow control, input held.
[[board.port]]
number = 2
ctl_modes = 0x04BE
signals = ["DTR", "RTS", "DSR", "CD"]
flow_sigs = ["RTS", "CTS"]
held = ["input"]
speed = 19200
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
