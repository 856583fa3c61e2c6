// Loopback tests: a port's whole path out to a loopback plug and back,
// through the board's memory (intelligent adapters) or through the port's
// terminal device (direct-port adapters). They run in LBWin with LBPanel.
#pragma once

#include <cstdint>

#include "channel/channel.h"
#include "platform/host.h"

// The pattern is 128 letters A; a ring buffer holds one byte less than its
// size, so a port needs buffers of more than 128 bytes for it.
constexpr int LB_LENGTH = 128;
constexpr int LB_BUSY_SIZE = 34;  // ":TX:OFC:IFC:RTS:CTS:DSR:CD:DTR:RI" and its zero

// ---- the test window, shared by every loopback test (lb_window.cpp)

// Blank LBWin, the title at (1, col) in bold white on blue, the rule on row 2,
// the key-help line blanked; LBWin is left in the normal attribute.
void lb_frame(const char* title, int col);
// text alone on the key-help line, centred, in attribute attr.
void lb_keyline(const char* text, int attr);
// One key, waited for; ^L and a resize repaint and are not the key.
int lb_wait_key();
// "Press ANY key to Continue" until a key other than "-".
void get_lbkey();
// Hide LBPanel and update the screen.
void lb_hide();
// "Press ANY key to Halt the test", and a second for the key: true when the
// operator pressed one (^L repaints, and is none).
bool lb_halted();
// After "Loop Back Test Passed.": a second for a key. 0: no key, the next
// cycle starts; 1: the operator halted the test (the window is still shown).
int lb_passed();
// The end of a cycle: the received bytes compared with the pattern (both
// LB_LENGTH bytes and a NUL). A difference is shown, waited on and dumped
// to the trace under heading; a match passes. 1: the test is over (the
// window still shown); 0: the next cycle starts.
int lb_verify(const uint8_t* pattern, const char* received, const char* heading);

// ---- board loopback test (board_loopback.cpp)

// 0 when the port is idle, -1 when busy; busy gets the reasons.
int test_busy(chan_rec* rec, int chan, char* busy);
// 0 when the data was placed and handed to the board, else -1 or the
// failing request's result.
int test_send(chan_rec* rec, int chan, const uint8_t* data, int length);
// Bytes received after start (0 nothing came, -1 error); out gets them and
// a zero byte. The bytes stay unconsumed in the board's receive buffer.
int test_recv(chan_rec* rec, int chan, uint16_t start, char* out, int max, int waits);
void loop_back();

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
void lumo_loop_back();
