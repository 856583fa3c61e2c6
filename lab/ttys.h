// The terminal devices of the direct-port boards' ports.
//
// Each port of a welk board is the node "/dev/wty/n<adapter><channel + 1>s",
// with the board's global adapter number as the welk driver is asked with
// it. A node opens, reads without blocking, writes, answers TCGETS and
// TCSETS and closes; its settings are kept per port across opens. With a
// plug, what is written comes back to be read at the speed of the port's
// settings on the lab's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "lab_model.h"
#include "platform/host.h"

namespace lab {

class SimHost;

class Ttys {
public:
    explicit Ttys(SimHost& host) : host_(host) {}

    // The welk board (its index among the lab's boards) and the channel
    // whose node path is; false when path names no port's node.
    bool find(const std::string& path, int* board_index, int* channel) const;

    // The calls on a node; path is one that find knows.
    int access(const std::string& path);
    int open(const std::string& path, unsigned flags);
    // The calls on a descriptor open returned.
    int close(int fd);
    long read(int fd, void* buf, std::size_t len);
    long write(int fd, const void* buf, std::size_t len);
    int ioctl(int fd, unsigned long request, void* arg);

    // For a runner that gives the program a real terminal in the device's
    // place: the settings of the device open at fd, and whether its next
    // request of the TtyFail kind `which` would be refused, without making
    // a request (nothing is counted or journalled). False: fd is not open.
    bool settings_of(int fd, host::Termios* out);
    bool would_refuse(int fd, unsigned which) const;

    // The port information shows the modes the port's device has now.
    void port_modes(int board_index, int channel, std::uint16_t* iflag, std::uint16_t* oflag,
                    std::uint16_t* cflag) const;

    // A new lab: settings and bytes on the way are the new lab's.
    void reset() { lines_.clear(); }
    // A reload: the ports of the boards it changed start afresh, the
    // others go on.
    template <typename Changed>
    void reset_boards(Changed changed) {
        for (auto it = lines_.begin(); it != lines_.end();)
            it = changed(it->first.first) ? lines_.erase(it) : std::next(it);
    }

private:
    struct Arrival {
        std::int64_t at;  // run ms
        std::uint8_t byte;
    };
    struct Line {
        host::Termios settings{};
        std::deque<Arrival> coming;  // bytes on their way back through the plug
        std::int64_t tx_free = 0;    // when the line has sent what it was given
        std::uint64_t through = 0;   // bytes sent through the plug in the run
        // By TtyFail kind, since the run or a reload that changed its board.
        std::uint32_t requests[kTtyFailKinds] = {};
    };
    struct Open {
        std::string path;
        int board_index = -1;
        int channel = -1;
        bool nonblock = false;
    };
    using Key = std::pair<int, int>;  // board index, channel

    const Port* port_of(const Key& k) const;
    bool alive(const Key& k) const;
    Line& line(const Key& k);
    std::string settings_text(const host::Termios& t) const;
    long take(Line& l, std::uint8_t* out, std::size_t len, std::int64_t now);
    // Counts a request of the TtyFail kind `which` on the device: true when
    // the port refuses it.
    bool refuses(Line& l, const Port* p, unsigned which);
    // Whether the request of kind `which` numbered n on the device fails.
    static bool refused_at(const Port* p, unsigned which, std::uint32_t n);
    static int kind_of(unsigned which);

    SimHost& host_;
    std::map<Key, Line> lines_;
    std::map<int, Open> open_;
};

}  // namespace lab
