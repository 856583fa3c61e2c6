// The ports and counters of a board: where they lie in its memory, how their
// bytes are laid out, and how they move on the lab's clock.
//
// An intelligent board keeps its channel structures from 0x1000, 128 bytes a
// port in board-wide port order, and its host-link counters at 0xD40 and
// 0xDE8, all in the board's byte order (least significant byte first). A
// direct-port board has no such memory: its driver answers the port
// information request instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lab_model.h"

struct ni_info_rec;

namespace lab {

constexpr std::uint32_t kChannelBase = 0x1000;
constexpr std::uint32_t kChannelSize = 128;

inline std::uint32_t channel_address(int number) {
    return kChannelBase + kChannelSize * static_cast<std::uint32_t>(number);
}

// Offsets of the fields of a channel structure.
enum ChannelField : std::uint32_t {
    kTxSeg = 8,  // 16 bits each: transmit buffer at tx_seg x 16, head, tail, size - 1
    kTxHead = 10,
    kTxTail = 12,
    kTxMask = 14,
    kRxSeg = 16,  // the same for the receive buffer
    kRxHead = 18,
    kRxTail = 20,
    kRxMask = 22,
    kInModes = 40,
    kOutModes = 42,
    kCtlModes = 44,
    kTbusy = 75,  // written by a port reset
    kPortOpts = 80,
    kXval = 83,      // written by a port reset
    kSigState = 84,  // signals and two flow status bits
    kFlowSigs = 95,  // signals used for hardware flow control, laid out as sig_state
};

// Signals and held flow as the lab file names them.
enum Signal : unsigned { kRTS = 1, kDTR = 2, kCTS = 4, kDSR = 8, kCD = 16, kRI = 32 };
enum Held : unsigned { kHeldOutput = 1, kHeldInput = 2 };

// The bits of a signal byte.
struct SignalLayout {
    std::uint8_t rts, dtr, cts, dsr, cd, ri;
    std::uint8_t out_held, in_held;  // 0 where the byte has none
};

// The layout of the signal byte of an intelligent board of this type word,
// or nullptr for a family whose channel structures have no known layout
// (0x00 and 0x28).
const SignalLayout* channel_layout(std::uint16_t type);

// The layout of the flow signal byte of the direct-port driver's record.
const SignalLayout& direct_layout();

std::uint8_t signal_byte(const SignalLayout& layout, unsigned signals, unsigned held);
std::int32_t tiocm_bits(unsigned signals);

// Buffers a port gets when the lab file names none: 1 KB for each side,
// after the channel structures of all the board's ports, 2 KB a port.
constexpr std::uint16_t kDefaultMask = 0x3FF;
std::uint32_t default_buffer(const Board& b, int number, bool receive);

// The counters the program reads, by their names.
struct CounterName {
    const char* name;
    std::uint32_t address;
};
extern const CounterName kCounterNames[];
extern const std::size_t kCounterNameCount;

// What moved at per_second after elapsed_ms, counted in milliseconds and
// kept to 32 bits.
std::uint32_t moved(std::uint32_t per_second, std::int64_t elapsed_ms);

// Bytes a second on a port with traffic: ten bits a byte on the line.
inline std::uint32_t traffic_rate(const Port& p) {
    return p.speed / 10;
}

// The head and tail of one side after elapsed_ms: the tail moves when the
// side has traffic, the head stays pending bytes ahead, both wrap.
void ring_indices(const Ring& r, bool moving, std::uint32_t rate, std::int64_t elapsed_ms,
                  std::uint16_t* head, std::uint16_t* tail);

// Place the channel structures (intelligent boards) and the counters as
// they are at the start of the run in the board's memory.
void render_board(Board* b);

// out holds length bytes read at address of the board's own memory; put in
// it the fields that move, as they are after elapsed_ms.
void read_live(const Board& b, std::uint32_t address, std::uint8_t* out, std::size_t length,
               std::int64_t elapsed_ms);

// The direct-port driver's answer for a port after elapsed_ms (board and
// channel are left as they are).
void fill_port_info(const Port& p, std::int64_t elapsed_ms, ni_info_rec* out);

}  // namespace lab
