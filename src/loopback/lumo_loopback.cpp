// The direct-port loopback test: the direct-port adapters have no memory
// the program could write, so the pattern goes through the port's terminal
// device, in a raw 9600-baud mode, and the port's own settings are put back
// before the comparison.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entry/settings.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "screen/screen.h"

namespace {

// Holds 20 characters and the NUL. Adapter 0 with channel 0 gives "/dev/wty/n01s", 13 characters.
char lumo_device[21];  // "/dev/wty/n%d%ds": adapter number, channel + 1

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

// On success the caller owns the descriptor and must pass it to lumo_close with the same saved
// settings. On -1 there is nothing to close, and saved may be unset.
int lumo_open(int board, int chan, host::Termios* saved) {
    host::Host& h = host::current();
    int len = std::snprintf(lumo_device, sizeof lumo_device, "/dev/wty/n%d%ds", board, chan + 1);
    // The program runs as root: a link planted at the name is not
    // followed, and the port does not become its controlling terminal.
    int fd = -1;
    // The tests run left to right, so a name that was cut short is rejected before it could reach
    // another device, and fd is assigned only once the name exists.
    if (len < 0 || len >= static_cast<int>(sizeof lumo_device) ||
        h.access(lumo_device, host::kExists) != 0 ||
        (fd = h.open(lumo_device,
                     host::kReadWrite | host::kNonBlock | host::kNoFollow | host::kNoCtty)) < 0) {
        trace("Cannot open device: %s", lumo_device);
        trace_flush();
        return -1;
    }
    host::Termios t;
    int r = h.ioctl(fd, host::kTCGETS, &t);
    if (r != 0) {
        trace("TCGETS failed, ret=%d, %s\n", r, std::strerror(errno));
        trace_flush();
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
        h.close(fd);
        return -1;
    }
    return fd;
}

// The settings go back while the descriptor is still open; if that fails it is traced and the
// descriptor is closed all the same.
void lumo_close(int fd, host::Termios* saved) {
    host::Host& h = host::current();
    if (h.ioctl(fd, host::kTCSETS, saved) != 0) {
        trace("TCSETS failed: %s\n", std::strerror(errno));
        trace_flush();
    }
    h.close(fd);
}

// Only a negative result counts as a failure. A short write, say 100 of 128 bytes, returns 0 here
// and shows up later as a short count from lumo_test_recv.
int lumo_test_send(const uint8_t* data, int length, int fd) {
    return host::current().write(fd, data, static_cast<size_t>(length)) < 0 ? -1 : 0;
}

// Collects pieces until length bytes are in or the time is up, with at least one read; a read that
// brings nothing or fails is simply tried again. buf needs length + 1 bytes for the NUL. Assuming
// the clock counts whole seconds, a limit of 5 can expire after little more than four.
int lumo_test_recv(char* buf, int length, int seconds, int fd) {
    host::Host& h = host::current();
    std::time_t start = h.time();
    int got = 0;
    do {
        long r = h.read(fd, buf + got, static_cast<size_t>(length - got));
        if (r > 0) got += static_cast<int>(r);
    } while (got < length && h.time() - start < seconds);
    buf[got] = '\0';
    return got;
}

void lumo_loop_back() {
    int board = slot;
    show_panel(LBPanel);
    update_panels();
    doupdate();
    uint8_t pattern[LB_LENGTH + 1];
    char received[LB_LENGTH + 1];
    std::memset(pattern, 'A', LB_LENGTH);
    pattern[LB_LENGTH] = 0;
    host::Termios saved;
    int cycle = 0;
    for (;;) {
        lb_frame(" Loop Back Test ", 32);
        ++cycle;
        std::memset(received, 0, sizeof received);
        mvwprintw(LBWin, 3, 2, "Test number = %d, Channel number = %2d", cycle, channel + 1);
        mvwaddstr(LBWin, 4, 2, "Loop Back: Verifying Channel.");
        wrefresh(LBWin);
        mvwprintw(LBWin, 5, 2, "Loop Back: Sending %d bytes", LB_LENGTH);
        wrefresh(LBWin);

        // The port is opened and closed within each cycle, so its own settings are saved afresh
        // every time.
        int fd = lumo_open(board, channel, &saved);
        if (fd < 0) {
            lb_hide();
            return;
        }
        int r = lumo_test_send(pattern, LB_LENGTH, fd);
        if (r != 0) {
            mvwprintw(LBWin, 6, 2, "***** Loop Back Test Failure=%d, Sending %d Bytes", r,
                      LB_LENGTH);
            wrefresh(LBWin);
            get_lbkey();
            wrefresh(LBWin);
            lb_hide();
            lumo_close(fd, &saved);
            return;
        }
        mvwprintw(LBWin, 6, 2, "Loop Back: %d Bytes Sent", LB_LENGTH);
        mvwprintw(LBWin, 7, 2, "Loop Back: Receiving %d Bytes", LB_LENGTH);
        wrefresh(LBWin);

        // At 9600 baud with ten bits per character, 128 bytes take about 0.13 seconds, so five
        // seconds leave ample room.
        int n = lumo_test_recv(received, LB_LENGTH, 5, fd);
        // A count of 0 means nothing came back; a smaller count than 128 means part of the pattern
        // was lost.
        if (n != LB_LENGTH) {
            mvwprintw(LBWin, 8, 2, "***** Loop Back Failure=%d Receiving %d bytes.", n, LB_LENGTH);
            wrefresh(LBWin);
            get_lbkey();
            lb_hide();
            lumo_close(fd, &saved);
            return;
        }
        // Closed before lb_verify, which may wait for a key as long as the operator likes; the
        // port has its own settings back by then.
        lumo_close(fd, &saved);

        if (lb_verify(pattern, received, "lumo_loopback test")) return;
    }
}
