// Loopback tests: a port's whole path out to a loopback plug and back,
// through the board's memory (intelligent adapters) or through the port's
// terminal device (direct-port adapters). The tests' cycles know nothing of
// the terminal: they show their lines and take their pauses through a view,
// the test window's (src/loopview/) or a run's without a screen.
#pragma once

#include <cstdint>

#include "channel/channel.h"
#include "platform/host.h"

// The pattern is 128 letters A; a ring buffer holds one byte less than its
// size, so a port needs buffers of more than 128 bytes for it.
constexpr int LB_LENGTH = 128;
constexpr int LB_BUSY_SIZE = 34;  // ":TX:OFC:IFC:RTS:CTS:DSR:CD:DTR:RI" and its zero

// ---- where a run shows its lines and pauses (lb_view.cpp)

// The cycle of each test is one function that the test window's prompt
// loop and a run without a screen (--loopback) both call: its lines go to
// the view in use, its pauses are the view's.
struct LbView {
    void (*line)(int row, const char* text);  // a line of the window at (row, 2)
    void (*wait)(unsigned ms);                // a pause that lasts its whole time
    // The reason of the cycle or set-up that failed, as it fails (null:
    // the view keeps none; the window's line shows it).
    void (*reason)(const char* text);
    // A verdict is about to show (null: nothing to do; the window drops
    // the keys typed before it).
    void (*verdict)();
};
// The view in use: the one the test window or a run without a screen set
// while it runs; null puts back the view of neither, which shows nothing
// and whose pauses last their whole time.
void lb_use_view(const LbView* view);
// A line at (row, 2) of the view, and a pause.
void lb_line(int row, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void lb_wait(unsigned ms);
// A failure's line: "***** " and the text at (row, 2); the text alone
// (95 characters at most) is the view's reason of the cycle or set-up that
// failed.
void lb_fail(int row, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The reason of a failure that shows no line of its own, handed to the view.
void lb_reason(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A verdict is about to show (lb_fail does this itself): keys typed before
// it are dropped, so that none answers it unseen.
void lb_verdict_shows();

// How a cycle ended. A stop is a failure that the next cycle would meet
// again (the port in use or unusable, its device missing or refusing its
// settings, a request refused): the test ends there. A failure of the
// data alone (nothing, too little, too much or other bytes came back) lets
// a run of many cycles go on. A busy port is a stop of its own: the window
// waits for any key, "-" included.
enum class LbEnd { passed, failed, stopped, busy };

// ---- the end of a cycle and the tally of a run (lb_view.cpp)

// The end of a cycle: the received bytes compared with the pattern (both
// LB_LENGTH bytes and a NUL). A difference is shown and dumped to the trace
// under heading (failed); a match passes and is counted.
LbEnd lb_compare(const uint8_t* pattern, const char* received, const char* heading);
// The tally of a run for its record in the system log: a cycle begun, a
// cycle passed (lb_compare counts its own), a modem test's second port and
// whether its modems failed to connect, and the record of the run on the
// port, test naming it ("board", "direct-port", "modem"), which
// starts a new tally: each test's window function makes it as it ends, and
// so does a run without a screen. ended names how a run that did not end
// by itself ended ("signal-15"); else the outcome follows from the tally.
void lb_cycle_begun();
void lb_cycle_passed();
void lb_tally_with(const char* port, bool failed);
void lb_record(const PortRef& port, const char* test, const char* ended = nullptr);
// While a test's window runs on port (test: its name; nullptr: no longer),
// a signal or a lost terminal that ends the program records the run as
// ended that way, with its tally so far.
void lb_record_at_ending(const char* test, const PortRef& port = PortRef{});
// The layer's state as the program starts: no view set, no tally, no test
// in progress; it clears each test's own part with that test's reset.
void loopback_reset();
void board_loopback_reset();
void lumo_loopback_reset();
void modem_loopback_reset();

// ---- board loopback test (board_loopback.cpp)

// 0 when the port is idle, -1 when busy; busy gets the reasons.
int test_busy(chan_rec* rec, const PortRef& port, char* busy);
// 0 when the data was placed and handed to the board, else -1 or the
// failing request's result.
int test_send(chan_rec* rec, const PortRef& port, const uint8_t* data, int length);
// Bytes received after start (0 nothing came, -1 error); out gets them and
// a zero byte. The bytes stay unconsumed in the board's receive buffer.
int test_recv(chan_rec* rec, const PortRef& port, uint16_t start, char* out, int max, int waits);
// One cycle of the board test on the port, numbered cycle.
LbEnd board_cycle(const PortRef& port, int cycle);

// ---- direct-port loopback test (lumo_loopback.cpp)

// The working settings of the test made from the port's saved ones: raw,
// 9600 baud, 8 bits, VMIN 0 and VTIME 10; every other bit as it was.
void lumo_settings(const host::Termios& saved, host::Termios* work);
// The open descriptor of the port's device, or -1.
int lumo_open(int board, int chan, host::Termios* saved);
// saved put back and the device closed: 0, or -1 when the settings could
// not be put back (the device is closed all the same).
int lumo_close(int fd, host::Termios* saved);
int lumo_test_send(const uint8_t* data, int length, int fd);
// Bytes received within `seconds` (waiting between reads, not spinning);
// buf gets them and a zero byte. -1 when more than length came.
int lumo_test_recv(char* buf, int length, int seconds, int fd);
// The settings the port had before the first cycle of a run, which every
// cycle puts back; restored: the last cycle could.
// The port stays open after a failed send or receive (fd), until
// lumo_release: the window keeps it so until its key.
struct LumoRun {
    host::Termios saved{};
    bool have_saved = false;
    bool restored = true;
    bool opened = false;  // this cycle opened the device
    int fd = -1;
};
// One cycle of the direct-port test on the port, numbered cycle.
LbEnd lumo_cycle(const PortRef& port, int cycle, LumoRun* run);
// The port of a cycle that failed closed, with the saved settings put back.
void lumo_release(LumoRun* run);
