// The simulated lab as a plain value: host settings, the drivers' control
// nodes, and the boards each driver serves with their memories and their
// concentrators. A SimHost owns one Lab and answers every call from it; a
// changed lab file gives a new Lab that can take its place.
#pragma once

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

    bool operator==(const ControlNode& o) const { return present == o.present && fail == o.fail; }
};

// The welk driver's nodes /dev/welk_kiv_N, N = 0 to 7.
constexpr int kWelkNodes = 8;
struct WelkNodes {
    bool present = false;  // the [driver.welk] table exists
    unsigned fail = 0;     // NodeFail bits: "open" refuses every node
    std::vector<int> nodes;
    std::vector<int> unopenable;

    bool exists(int n) const;
    bool opens(int n) const;

    bool operator==(const WelkNodes& o) const {
        return present == o.present && fail == o.fail && nodes == o.nodes &&
               unopenable == o.unopenable;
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

struct Board {
    Driver driver = Driver::zent;
    std::uint16_t type = 0;  // subtype 0-2, family 3-5, bus 6-8
    std::uint8_t state = 0;  // 0 up, else a fault in the low seven bits
    std::uint32_t ioport = 0;
    std::uint32_t physaddr = 0;
    std::uint32_t physsize = kDefaultWindow;  // also the extent of the board's memory
    std::uint16_t nports = 0;
    unsigned fail = 0;  // BoardFail bits
    Memory memory;
    std::vector<Concentrator> concentrators;  // concentrator n of a request is entry n - 1

    bool operator==(const Board& o) const {
        return driver == o.driver && type == o.type && state == o.state && ioport == o.ioport &&
               physaddr == o.physaddr && physsize == o.physsize && nports == o.nports &&
               fail == o.fail && memory == o.memory && concentrators == o.concentrators;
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
    int count_of(Driver d) const;

    bool operator==(const Lab& o) const {
        return host == o.host && zent == o.zent && mirk == o.mirk && vorl == o.vorl &&
               welk == o.welk && boards == o.boards;
    }
    bool operator!=(const Lab& o) const { return !(*this == o); }
};

}  // namespace lab
