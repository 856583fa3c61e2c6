// Loopback plugs and the transmitters of the intelligent boards' ports.
//
// A port of an intelligent board sends what the host places in its transmit
// buffer: when the host moves tx_head, the board moves tx_tail after it at
// the port's speed on the lab's clock. A plug on the port puts the bytes
// sent into the port's receive buffer (rx_head advances, wrapping with
// rx_mask); without one nothing comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "lab_model.h"

namespace lab {

// The bytes a plug returns for one byte sent: 0, 1 or 2 of them in out.
// through counts the bytes sent through the plug so far: a corrupting plug
// changes the byte at offset 5 of every 128 ('A' becomes 'a'), a short one
// loses the last of every 128, a long one returns the first of every 128
// twice.
int plug_pass(Plug plug, std::uint64_t* through, std::uint8_t byte, std::uint8_t out[2]);

class Transmitters {
public:
    // Bring the ports of board b (the board_index-th of the lab) up to now,
    // in milliseconds of the run.
    void run(Board* b, int board_index, std::int64_t now);
    // The host wrote length bytes at address of the board's own memory: a
    // port whose tx_head the write touched starts sending. Call run first.
    void written(Board* b, int board_index, std::uint32_t address, std::size_t length,
                 std::int64_t now);
    // A new lab: nothing is being sent.
    void reset() { lines_.clear(); }
    // A reload: the ports of the boards it changed start afresh, the
    // others go on.
    template <typename Changed>
    void reset_boards(Changed changed) {
        for (auto it = lines_.begin(); it != lines_.end();)
            it = changed(it->first.first) ? lines_.erase(it) : std::next(it);
    }

private:
    struct Line {
        bool sending = false;
        std::int64_t since = 0;     // when the sending began
        std::uint64_t sent = 0;     // bytes sent since then
        std::uint64_t through = 0;  // bytes sent through the plug in the run
    };
    std::map<std::pair<int, int>, Line> lines_;  // board index, port number
};

}  // namespace lab
