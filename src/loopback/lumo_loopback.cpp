// The direct-port loopback test: the direct-port adapters have no memory
// the program could write, so the pattern goes through the port's terminal
// device, in a raw 9600-baud mode, and the port's own settings are put back
// before the comparison.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ending/ending.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "settings/settings.h"

namespace {

// Holds 20 characters and the NUL. Adapter 0 with channel 0 gives "/dev/wty/n01s", 13 characters.
char lumo_device[21];  // "/dev/wty/n%d%ds": adapter number, channel + 1

// The receive wait reads what has come, then pauses this long before it
// reads again: 48 bytes at 9600 baud.
constexpr unsigned kPollMs = 50;
// Once the pattern is back the line must stay quiet this long: a plug that
// returns more than was sent shows within it.
constexpr unsigned kSettleMs = 100;

// The port while a cycle has it open, and the settings it had before the
// first cycle: put back if the program ends in the meantime.
int open_fd = -1;
host::Termios open_saved;

void put_back_at_ending() {
    if (open_fd >= 0) lumo_close(open_fd, &open_saved);
    open_fd = -1;
}

void port_opened(int fd, const host::Termios& saved) {
    open_fd = fd;
    open_saved = saved;
    at_ending(put_back_at_ending, true);
}

// The port closed with the settings of before the first cycle put back;
// false when they could not be.
bool port_closed(int fd, host::Termios* saved) {
    at_ending(put_back_at_ending, false);
    open_fd = -1;
    return lumo_close(fd, saved) == 0;
}

// Why the port could not be opened for a cycle, for its reason.
const char* open_failure = "";

}  // namespace

void lumo_settings(const host::Termios& saved, host::Termios* work) {
    *work = saved;
    work->c_iflag &= ~(host::kINLCR | host::kICRNL | host::kIXON | host::kIXOFF);
    work->c_oflag &= ~(host::kOPOST | host::kONLCR | host::kOCRNL);
    work->c_oflag |= host::kONLRET;
    // Speed and character size are multi-bit fields, so the old values are cleared first; or-ing
    // 9600 onto another speed would mix the two codes. CLOCAL, set below, makes the line ignore
    // the modem control signals.
    work->c_cflag &= ~(host::kCBAUD | host::kCSIZE | host::kCSTOPB | host::kPARENB);
    work->c_cflag |= host::kB9600 | host::kCS8 | host::kCREAD | host::kCLOCAL;
    // Without ICANON off, reads would wait for a line end, which the pattern of letters A does not
    // contain. Echo must be off too, or bytes coming back through the plug would be sent out
    // again.
    work->c_lflag &=
        ~(unsigned{host::kISIG} | host::kICANON | host::kECHO | host::kECHOE | host::kECHOK |
          host::kECHONL | host::kECHOCTL | host::kECHOKE | host::kIEXTEN);
    // Reads return what is there, after at most a second.
    work->c_cc[host::kVMIN] = 0;
    work->c_cc[host::kVTIME] = 10;
}

int lumo_open(int board, int chan, host::Termios* saved) {
    host::Host& h = host::current();
    int len = std::snprintf(lumo_device, sizeof lumo_device, "/dev/wty/n%d%ds", board, chan + 1);
    // The program runs as root: a link planted at the name is not
    // followed, and the port does not become its controlling terminal.
    int fd = -1;
    if (len < 0 || len >= static_cast<int>(sizeof lumo_device) ||
        h.access(lumo_device, host::kExists) != 0 ||
        (fd = h.open(lumo_device,
                     host::kReadWrite | host::kNonBlock | host::kNoFollow | host::kNoCtty)) < 0) {
        trace("Cannot open device: %s", lumo_device);
        trace_flush();
        open_failure = "Cannot open device";
        return -1;
    }
    host::Termios t;
    int r = h.ioctl(fd, host::kTCGETS, &t);
    if (r != 0) {
        trace("TCGETS failed, ret=%d, %s\n", r, std::strerror(errno));
        trace_flush();
        open_failure = "Cannot read the settings of";
        h.close(fd);
        return -1;
    }
    *saved = t;
    host::Termios work;
    lumo_settings(t, &work);
    r = h.ioctl(fd, host::kTCSETS, &work);
    if (r != 0) {
        trace("TCSETS failed, ret=%d, %s\n", r, std::strerror(errno));
        trace_flush();
        open_failure = "Cannot set the test's settings on";
        h.close(fd);
        return -1;
    }
    return fd;
}

int lumo_close(int fd, host::Termios* saved) {
    host::Host& h = host::current();
    int r = 0;
    if (h.ioctl(fd, host::kTCSETS, saved) != 0) {
        trace("TCSETS failed: %s\n", std::strerror(errno));
        trace_flush();
        r = -1;
    }
    h.close(fd);
    return r;
}

// Only a negative result counts as a failure. A short write, say 100 of 128 bytes, returns 0 here
// and shows up later as a short count from lumo_test_recv.
int lumo_test_send(const uint8_t* data, int length, int fd) {
    return host::current().write(fd, data, static_cast<size_t>(length)) < 0 ? -1 : 0;
}

int lumo_test_recv(char* buf, int length, int seconds, int fd) {
    host::Host& h = host::current();
    unsigned left = seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
    int got = 0;
    for (;;) {
        long r;
        {
            host::Benign benign("a read of the receive wait, made again until its time is up");
            r = h.read(fd, buf + got, static_cast<size_t>(length - got));
        }
        if (r > 0) got += static_cast<int>(r);
        if (got >= length || left == 0) break;
        unsigned pause = left < kPollMs ? left : kPollMs;
        lb_wait(pause);
        left -= pause;
    }
    buf[got] = '\0';
    if (got < length) return got;
    lb_wait(kSettleMs);
    // Nothing more may come: a read that fails cannot tell, and a line that
    // cannot be read is no line that passed.
    char more[16];
    long r = h.read(fd, more, sizeof more);
    bool failed = r < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    if (r > 0 || failed) {
        trace("\n***** lumo_test_recv *****\n");
        if (failed)
            trace(" read failed: %s\n", std::strerror(errno));
        else
            trace(" too much data received\n");
        trace_flush();
        return -1;
    }
    return got;
}

LbEnd lumo_cycle(const PortRef& port, int cycle, LumoRun* run) {
    uint8_t pattern[LB_LENGTH + 1];
    char received[LB_LENGTH + 1];
    std::memset(pattern, 'A', LB_LENGTH);
    pattern[LB_LENGTH] = 0;
    std::memset(received, 0, sizeof received);
    run->opened = false;
    lb_line(3, "Test number = %d, Channel number = %2d", cycle, port.chan + 1);
    lb_line(4, "Loop Back: Verifying Channel.");
    lb_line(5, "Loop Back: Sending %d bytes", LB_LENGTH);

    // The window shows nothing of a device that does not open (the trace
    // says why); the reason is kept for a run without a screen.
    host::Termios found;
    int fd = lumo_open(port.g, port.chan, &found);
    if (fd < 0) {
        lb_reason("%s %s", open_failure, lumo_device);
        return LbEnd::stopped;
    }
    run->opened = true;
    // What every cycle and the end put back is what the port had before the
    // first cycle: a cycle whose restore failed finds the test's settings.
    if (!run->have_saved) run->saved = found;
    run->have_saved = true;
    port_opened(fd, run->saved);
    run->fd = fd;
    int r = lumo_test_send(pattern, LB_LENGTH, fd);
    if (r != 0) {
        lb_fail(6, "Loop Back Test Failure=%d, Sending %d Bytes", r, LB_LENGTH);
        return LbEnd::stopped;
    }
    lb_line(6, "Loop Back: %d Bytes Sent", LB_LENGTH);
    lb_line(7, "Loop Back: Receiving %d Bytes", LB_LENGTH);

    int n = lumo_test_recv(received, LB_LENGTH, 5, fd);
    if (n != LB_LENGTH) {
        lb_fail(8, "Loop Back Failure=%d Receiving %d bytes.", n, LB_LENGTH);
        return LbEnd::failed;
    }
    lumo_release(run);
    return lb_compare(pattern, received, "lumo_loopback test");
}

void lumo_release(LumoRun* run) {
    if (run->fd < 0) return;
    run->restored = port_closed(run->fd, &run->saved);
    run->fd = -1;
}

void lumo_loopback_reset() {
    at_ending(put_back_at_ending, false);
    open_fd = -1;
    open_saved = host::Termios{};
    open_failure = "";
    lumo_device[0] = '\0';
}
