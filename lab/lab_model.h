// The simulated lab as a plain value: host settings, the drivers' control
// nodes, and the boards each driver serves with their memories and their
// concentrators. A SimHost owns one Lab and answers every call from it; a
// changed lab file gives a new Lab that can take its place.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lab {

// A sparse memory image. Bytes never written read as 0; the image keeps
// 256-byte pages of what was placed or written.
class Memory {
public:
    std::uint8_t get(std::uint32_t address) const;
    void read(std::uint32_t address, std::uint8_t* out, std::size_t length) const;
    void write(std::uint32_t address, const std::uint8_t* in, std::size_t length);

    // Two images are equal when every address reads the same.
    bool operator==(const Memory& other) const;
    bool operator!=(const Memory& other) const { return !(*this == other); }

private:
    static constexpr std::uint32_t kPage = 256;
    using Page = std::array<std::uint8_t, kPage>;
    std::map<std::uint32_t, Page> pages_;  // key: address / kPage
};

// The driver families the lab can serve. vorl has a control node but never
// boards: the program opens /dev/vorldl and makes no request on it.
enum class Driver { zent, mirk, vorl, welk };

const char* driver_name(Driver d);
const char* control_path(Driver d);  // "/dev/zentdl" and so on; welk has many nodes

// What a control node refuses.
enum NodeFail : unsigned {
    kFailOpen = 1u << 0,   // open gives -1
    kFailCount = 1u << 1,  // VEXA_GET_BOARD_COUNT gives -1
};

// What a board refuses.
enum BoardFail : unsigned {
    kFailDescribe = 1u << 0,  // VEXA_GETBD
    kFailRead = 1u << 1,      // VEXA_BOARD_MEM read
    kFailWrite = 1u << 2,     // VEXA_BOARD_MEM write
    kFailPortInfo = 1u << 3,  // VEXA_GET_NI_INFO
};
constexpr int kBoardFailKinds = 4;  // the bits above, by their position

// Requests of one kind that fail by their number, counted from 1 since the
// run or the latest reload: the n-th alone, or with `onward` every one from
// the n-th on. n 0: none by number.
struct FailCount {
    std::uint32_t n = 0;
    bool onward = false;

    bool fails(std::uint32_t count) const { return n != 0 && (onward ? count >= n : count == n); }
    bool operator==(const FailCount& o) const { return n == o.n && onward == o.onward; }
};

enum class Clock { real, simulated };  // "real" / "virtual" in the lab file

struct HostSettings {
    int uid = 0;
    std::string sysname = "SunOS";
    std::string nodename = "lab";
    std::string release = "5.10";
    std::string version = "Generic";
    std::string machine = "i86pc";
    Clock clock = Clock::real;

    bool operator==(const HostSettings& o) const {
        return uid == o.uid && sysname == o.sysname && nodename == o.nodename &&
               release == o.release && version == o.version && machine == o.machine &&
               clock == o.clock;
    }
};

// /dev/zentdl, /dev/mirkdl, /dev/vorldl.
struct ControlNode {
    bool present = false;
    unsigned fail = 0;  // NodeFail bits
    // The boards the driver counts, when it counts more than the file
    // describes (those past the file's are never described); -1: the file's.
    int count = -1;

    bool operator==(const ControlNode& o) const {
        return present == o.present && fail == o.fail && count == o.count;
    }
};

// The welk driver's nodes /dev/welk_kiv_N, N = 0 to 7.
constexpr int kWelkNodes = 8;
struct WelkNodes {
    bool present = false;  // the [driver.welk] table exists
    unsigned fail = 0;     // NodeFail bits: "open" refuses every node
    std::vector<int> nodes;
    std::vector<int> unopenable;
    int count = -1;  // as a ControlNode's

    bool exists(int n) const;
    bool opens(int n) const;

    bool operator==(const WelkNodes& o) const {
        return present == o.present && fail == o.fail && nodes == o.nodes &&
               unopenable == o.unopenable && count == o.count;
    }
};

// A concentrator keeps 64 KB of memory of its own.
constexpr std::uint32_t kConcentratorWindow = 0x10000;
constexpr int kMaxConcentrators = 255;  // the request's concentrator field is one byte

struct Concentrator {
    Memory memory;

    bool operator==(const Concentrator& o) const { return memory == o.memory; }
};

constexpr std::uint32_t kDefaultWindow = 0x10000;

// One side of an intelligent board's port: a buffer in board memory at
// seg x 16 with indices 0 .. mask that wrap, and the bytes waiting in it
// between tail and head.
struct Ring {
    std::uint16_t seg = 0;
    std::uint16_t mask = 0;
    std::uint16_t tail = 0;     // the tail index at the start of the run
    std::uint16_t pending = 0;  // bytes between tail and head

    bool operator==(const Ring& o) const {
        return seg == o.seg && mask == o.mask && tail == o.tail && pending == o.pending;
    }
};

// Which way data moves on a port, all the time.
enum Traffic : unsigned { kTrafficTx = 1u << 0, kTrafficRx = 1u << 1 };

// What is fitted to a port's connector: nothing, a loopback plug that
// returns every byte, or a faulty one that changes a byte, loses one or
// returns one twice.
enum class Plug { none, loop, corrupt, shortfall, surplus };

// What a direct-port port's terminal device refuses.
enum TtyFail : unsigned {
    kTtyFailOpen = 1u << 0,
    kTtyFailGet = 1u << 1,    // TCGETS
    kTtyFailSet = 1u << 2,    // TCSETS
    kTtyFailWrite = 1u << 3,  // write
};
constexpr int kTtyFailKinds = 4;  // the bits above, by their position

// The local modes a terminal device starts with: ISIG ICANON ECHO ECHOE
// ECHOK ECHOCTL ECHOKE IEXTEN.
constexpr std::uint32_t kDefaultLocalModes = 0x8A3B;

// A port as its board shows it. On an intelligent board (zent, mirk) it is a
// channel structure in the board's memory, with the signal byte in the
// board's layout; on a direct-port board (welk) it is the port information
// the driver answers, with signals as TIOCM bits.
struct Port {
    std::uint16_t number = 0;  // board-wide port number; the channel of a direct-port board
    std::uint16_t in_modes = 0, out_modes = 0, ctl_modes = 0;
    std::uint16_t port_opts = 0;  // intelligent boards
    std::uint8_t sig_state = 0;   // intelligent: signals and held bits in the board's layout
    std::uint8_t flow_sigs = 0;   // the board's layout; direct-port: byte 52 of the record
    std::int32_t modem = 0;       // direct-port: TIOCM bits
    bool out_held = false, in_held = false;  // direct-port: bytes 53 and 54
    unsigned traffic = 0;                    // Traffic bits
    std::uint32_t speed = 9600;              // bit/s; traffic moves speed / 10 bytes a second
    Ring tx, rx;                             // intelligent boards
    Plug plug = Plug::none;
    bool tx_stuck = false;     // intelligent: the transmitter never moves tx_tail
    bool rx_kept = false;      // intelligent: bytes that came back stay unconsumed
    bool tty_missing = false;  // direct-port: the port has no terminal device node
    unsigned tty_fail = 0;     // direct-port: TtyFail bits
    // direct-port: the requests of each TtyFail kind (by bit position) that
    // fail by number, counted on the device.
    FailCount tty_fail_at[kTtyFailKinds] = {};
    std::uint32_t local_modes = kDefaultLocalModes;  // direct-port: the device's local modes

    bool operator==(const Port& o) const {
        return number == o.number && in_modes == o.in_modes && out_modes == o.out_modes &&
               ctl_modes == o.ctl_modes && port_opts == o.port_opts && sig_state == o.sig_state &&
               flow_sigs == o.flow_sigs && modem == o.modem && out_held == o.out_held &&
               in_held == o.in_held && traffic == o.traffic && speed == o.speed && tx == o.tx &&
               rx == o.rx && plug == o.plug && tx_stuck == o.tx_stuck && rx_kept == o.rx_kept &&
               tty_missing == o.tty_missing && tty_fail == o.tty_fail &&
               std::equal(tty_fail_at, tty_fail_at + kTtyFailKinds, o.tty_fail_at) &&
               local_modes == o.local_modes;
    }
};

// A 32-bit counter in board memory that counts on the lab's clock.
struct Counter {
    std::uint32_t address = 0;
    std::uint32_t start = 0;       // its value at the start of the run
    std::uint32_t per_second = 0;  // what it counts in a second; 0: it stays

    bool operator==(const Counter& o) const {
        return address == o.address && start == o.start && per_second == o.per_second;
    }
};

// What an embedded modem does wrong (lab/modems.h).
enum ModemFail : unsigned {
    kModemNoOpen = 1u << 0,            // its node does not open
    kModemNotTty = 1u << 1,            // its node is not a terminal
    kModemNoTermio = 1u << 2,          // the termio requests are refused
    kModemReadError = 1u << 3,         // every read fails
    kModemShortWrite = 1u << 4,        // every write sends one byte less
    kModemLoaderSilentOnce = 1u << 5,  // the first loader line gets no answer
    kModemImageSilent = 1u << 6,       // image lines are never acknowledged
    kModemNoConnect = 1u << 7,         // a call ends in NO CARRIER
};

// An embedded modem behind a port of a modem module.
struct ModemSetup {
    std::uint16_t port = 0;  // board-wide port number
    int conc = 0;            // modems of one concentrator (or module-based board) call each other
    std::string chipset = "1634ae";
    std::string revision = "01.05";
    unsigned fail = 0;                // ModemFail bits
    std::vector<std::string> silent;  // commands it does not answer
    std::vector<std::string> wrong;   // commands it answers with ERROR
    std::uint32_t erase_ms = 5000;    // the erase of its flash
    std::uint32_t connect_ms = 2000;  // from dial and answer to CONNECT

    bool operator==(const ModemSetup& o) const {
        return port == o.port && conc == o.conc && chipset == o.chipset && revision == o.revision &&
               fail == o.fail && silent == o.silent && wrong == o.wrong && erase_ms == o.erase_ms &&
               connect_ms == o.connect_ms;
    }
};

struct Board {
    Driver driver = Driver::zent;
    std::uint16_t type = 0;  // subtype 0-2, family 3-5, bus 6-8
    std::uint8_t state = 0;  // 0 up, else a fault in the low seven bits
    std::uint32_t ioport = 0;
    std::uint32_t physaddr = 0;
    std::uint32_t physsize = kDefaultWindow;  // also the extent of the board's memory
    std::uint16_t nports = 0;
    unsigned fail = 0;  // BoardFail bits
    // The requests of each BoardFail kind (by bit position) that fail by
    // number, counted on the board.
    FailCount fail_at[kBoardFailKinds] = {};
    Memory memory;
    std::vector<Concentrator> concentrators;  // concentrator n of a request is entry n - 1
    std::vector<Port> ports;         // in file order; on an intelligent board also in memory
    std::vector<Counter> counters;   // also in memory with their start values
    std::vector<ModemSetup> modems;  // in port order, one per port of its modem modules

    // The port of that number, or nullptr.
    const Port* port(int number) const;
    // Makes port() find a port at once, whatever the board's size (the
    // lab reader does it once the ports are read): where each number's port
    // lies in ports, -1 for none. A board whose ports changed after it is
    // looked through them.
    void index_ports();
    std::vector<std::int32_t> port_at;
    std::size_t indexed = 0;  // the ports there were when indexed

    bool operator==(const Board& o) const {
        return driver == o.driver && type == o.type && state == o.state && ioport == o.ioport &&
               physaddr == o.physaddr && physsize == o.physsize && nports == o.nports &&
               fail == o.fail && std::equal(fail_at, fail_at + kBoardFailKinds, o.fail_at) &&
               memory == o.memory && concentrators == o.concentrators && ports == o.ports &&
               counters == o.counters && modems == o.modems;
    }
};

struct Lab {
    HostSettings host;
    ControlNode zent, mirk, vorl;
    WelkNodes welk;
    std::vector<Board> boards;  // in file order

    ControlNode* node(Driver d);
    const ControlNode* node(Driver d) const;

    // The k-th board of driver d in file order, or nullptr.
    Board* board_of(Driver d, int k);
    // The boards of driver d in the file.
    int boards_of(Driver d) const;
    // What driver d counts: its boards, or its count when that is more.
    int count_of(Driver d) const;

    bool operator==(const Lab& o) const {
        return host == o.host && zent == o.zent && mirk == o.mirk && vorl == o.vorl &&
               welk == o.welk && boards == o.boards;
    }
    bool operator!=(const Lab& o) const { return !(*this == o); }
};

}  // namespace lab
