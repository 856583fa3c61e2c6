// The modem loopback test: the modem of the selected port dials a second
// modem of the same module, which answers; once both say CONNECT 38400 a
// block of 128 bytes goes through one and must come out of the other, the
// roles swapping after every test, until the operator halts it. Whatever
// happened after the choice, every modem that was sent a command is put back
// to its stored settings.
#include "loopback/modem_loopback.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "channel/channel.h"
#include "ending/ending.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "modem/modem.h"
#include "platform/host.h"
#include "settings/settings.h"

namespace {

// One line of the test: its port in the concentrator, its node, and how far
// the set-up went (0 untouched, 1 factory options tried, 2 echo suppressed).
struct Line {
    int port = 0;
    const char* path = nullptr;
    int fd = -1;
    int state = 0;
    bool escaped = false;  // "+++" sent by the restore
};

struct Test {
    PortRef port;  // the first line's port
    Line lines[2];
    int sender = 0;  // the line that sends the next block
    int row = 5;     // the next free row for progress lines and messages
    char rsp[QM_RESP_LEN + 1] = "";

    // A failure's text, beginning "***** ", is also the reason of the
    // set-up or cycle that failed.
    [[gnu::format(printf, 2, 3)]] void put(const char* format, ...) {
        char text[128];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        if (std::strncmp(text, "***** ", 6) == 0) lb_reason("%.95s", text + 6);
        lb_line(row, "%s", text);
        ++row;
    }
};

const char* const kTraceTitle = "modem loopback test";

void append(char* text, int size, const char* more) {
    std::size_t n = std::strlen(text);
    if (n + 1 < static_cast<std::size_t>(size))
        std::snprintf(text + n, static_cast<std::size_t>(size) - n, "%s", more);
}

bool send(Test& t, int i, const char* text, const char* failure) {
    long len = static_cast<long>(std::strlen(text));
    long r = host::current().write(t.lines[i].fd, text, static_cast<std::size_t>(len));
    if (r == len) return true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    t.put(failure, t.lines[i].port + 1, static_cast<int>(r));
#pragma GCC diagnostic pop
    return false;
}

int answer(Test& t, int i, int first, int later, const char* pattern) {
    return get_qm_resp(first, later, QM_RESP_LEN, pattern, t.rsp, t.lines[i].fd);
}

// Step 3: both nodes made and opened.
bool open_lines(Test& t, int c) {
    host::Host& h = host::current();
    for (Line& l : t.lines) {
        {
            host::Benign benign("the node's name cleared before the node is made");
            h.remove(l.path);
        }
        const char* failure = nullptr;
        if (qm_get_device(t.port.g, c, l.port, l.path) != 0) {
            failure = "***** Create temp device failed for Port=%d";
        } else {
            switch (qm_open_port(l.path, &l.fd)) {
                case QM_OPEN_FAILED:
                    failure = "***** Open failed for Port=%d";
                    break;
                case QM_NOT_TTY:
                    failure = "***** Can't find device name for Port=%d";
                    break;
                case QM_IOCTL_FAILED:
                    failure = "***** Failed ioctl for Port=%d";
                    break;
                default:
                    break;
            }
        }
        if (failure) {
            t.row = 5;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            t.put(failure, l.port + 1);
#pragma GCC diagnostic pop
            return false;
        }
    }
    t.row = 5;
    return true;
}

// Step 4: factory options, no echo and the loop-back modes on both modems.
bool set_up(Test& t) {
    t.put("Loop Back: Set Modem Factory Options");
    for (int i = 0; i < 2; ++i) {
        t.lines[i].state = 1;
        if (!send(t, i, "\rAT&F\r", "***** Set Factory Defaults Write Failed To Port %d, rtn=%d"))
            return false;
        int r = answer(t, i, 10, 1, "OK");
        if (r == -1) {
            t.put("***** Set Factory Defaults Read Failed on Port %d", t.lines[i].port + 1);
            return false;
        }
        if (r != 0)
            trace_group(kTraceTitle, "Set factory defaults to chan=%d rsp=%s\n", t.lines[i].port,
                        t.rsp);
    }
    t.put("Loop Back: Set Surpress Echo");
    for (int i = 0; i < 2; ++i) {
        if (!send(t, i, "\rATE0\r", "***** Surpress Echo Write Failed To Port %d, rtn=%d"))
            return false;
        int r = answer(t, i, 10, 1, "OK");
        if (r == -1) {
            t.put("***** Surpress Echo Read Failed on Port %d", t.lines[i].port + 1);
            return false;
        }
        if (r != 0) {
            t.put("***** Set Surpress Echo Bad Response on Port %d", t.lines[i].port + 1);
            trace_group(kTraceTitle, "Bad rsp to surpress echo cmd=%s\n", t.rsp);
            return false;
        }
        t.lines[i].state = 2;
    }
    t.put("Loop Back: Set Loop Back Modes");
    for (int i = 0; i < 2; ++i) {
        if (!send(t, i, "\rATS64=10X3&D2\r",
                  "***** Set Loop Back Mode Write Failed To Port %d, rtn=%d"))
            return false;
        int r = answer(t, i, 10, 1, "OK");
        if (r == -1) {
            t.put("***** Set Loop Back Mode Failed on Port %d", t.lines[i].port + 1);
            return false;
        }
        if (r != 0) {
            t.put("***** Set Loop Back Mode Bad Response on Port %d", t.lines[i].port + 1);
            trace_group(kTraceTitle, "Bad rsp to set loop back mode, rsp=%s\n", t.rsp);
            return false;
        }
    }
    return true;
}

// Step 5: the first line dials, the second answers.
bool connect(Test& t) {
    t.put("Loop Back: Dial on %d, Answer on %d", t.lines[0].port + 1, t.lines[1].port + 1);
    if (!send(t, 0, "\rATD\r", "***** Dial Write Failed To Port %d, rtn=%d")) return false;
    if (!send(t, 1, "\rATA\r", "***** Answer Write Failed To Port %d, rtn=%d")) return false;
    int r = answer(t, 0, 60, 10, "CONNECT 38400");
    if (r == -1) {
        t.put("***** Dial Read Failed on Port %d", t.lines[0].port + 1);
        return false;
    }
    if (r != 0) {
        t.put("***** Dial Bad Response on Port %d", t.lines[0].port + 1);
        trace_group(kTraceTitle, "Bad rsp to dial cmd=%s\n", t.rsp);
        return false;
    }
    r = answer(t, 1, 30, 1, "CONNECT 38400");
    if (r == -1) {
        t.put("***** Answer Read Failed on Port %d", t.lines[1].port + 1);
        return false;
    }
    if (r != 0) {
        t.put("***** Answer Bad Response on Port %d", t.lines[1].port + 1);
        trace_group(kTraceTitle, "Bad rsp to answer cmd=%s\n", t.rsp);
        return false;
    }
    return true;
}

// The guard time a modem needs without data before and after "+++" to
// take it for the escape, not for data.
constexpr unsigned kGuardMs = 2000;

// Every modem that was sent a command back to its stored settings, both
// nodes gone; a line put back is not put back again. The guard times last
// their whole time; at an ending (no screen to repaint) as well.
void put_back(Test& t, bool ending) {
    host::Host& h = host::current();
    auto guard = [ending] {
        if (ending)
            ending_wait(kGuardMs);
        else
            lb_wait(kGuardMs);
    };
    guard();
    for (int i = 0; i < 2; ++i) {
        if (t.lines[i].state == 0 || t.lines[i].escaped) continue;
        t.put("Loop Back: Put modem on %d in command mode", t.lines[i].port + 1);
        send(t, i, "+++", "***** Set Command Mode Write Failed To Port %d, rtn=%d");
        t.lines[i].escaped = true;
    }
    guard();
    for (int i = 0; i < 2; ++i) {
        Line& l = t.lines[i];
        if (l.state != 0) {
            t.put("Loop Back: Restore user's defaults on %d", l.port + 1);
            send(t, i, "\rATZ\r", "***** Restore User Settings Write Failed To Port %d, rtn=%d");
            l.state = 0;
        }
        if (l.fd >= 0) h.close(l.fd);
        l.fd = -1;
        // A node left behind is cleared by the next test before it makes its own.
        host::Benign benign("the node removed after the test");
        h.remove(l.path);
    }
}

// The test in progress, put back when a signal or the loss of the terminal
// ends the program in the middle of it.
Test* in_progress = nullptr;

void put_back_at_ending() {
    if (in_progress) put_back(*in_progress, true);
    in_progress = nullptr;
}

Test current;

}  // namespace

bool lb_modem_begin(const PortRef& port, int second) {
    const int c = port_conc_index(port);
    current = Test{};
    Test& t = current;
    t.port = port;
    t.lines[0].port = port.chan;
    t.lines[0].path = qm_lb_node0;
    t.lines[1].port = second;
    t.lines[1].path = qm_lb_node1;
    in_progress = &t;
    at_ending(put_back_at_ending, true);
    lb_line(3, "Ports %d and %d selected for Loop Back Testing", port.chan + 1, second + 1);
    trace_heading(kTraceTitle);
    trace("send chan: %d, recv chan: %d\n", port.chan, second);
    trace("send dev: %s, recv dev: %s\n", qm_lb_node0, qm_lb_node1);
    trace_flush();
    lb_line(4, "Loop Back: Opening Ports");
    const bool connected = open_lines(t, c) && set_up(t) && connect(t);
    char name[32];
    port_name(port.g, port.line, port.conc, second, name, sizeof name);
    lb_tally_with(name, !connected);
    return connected;
}

LbEnd lb_modem_cycle(int test) {
    Test& t = current;
    host::Host& h = host::current();
    char block[QM_RESP_LEN + 1];
    std::memset(block, 'A', QM_RESP_LEN);
    block[QM_RESP_LEN] = '\0';
    std::memset(t.rsp, 0, sizeof t.rsp);
    const int sender = t.sender, receiver = 1 - sender;
    lb_line(3, "Test number = %d, Send Port = %d, Receive Port = %d", test,
            t.lines[sender].port + 1, t.lines[receiver].port + 1);
    lb_line(4, "Loop Back: Sending %d bytes", QM_RESP_LEN);
    long n = h.write(t.lines[sender].fd, block, QM_RESP_LEN);
    if (n != QM_RESP_LEN) {
        lb_fail(5, "Loop Back Test Failure=%d, Sending %d Bytes", static_cast<int>(n), QM_RESP_LEN);
        t.row = 6;
        return LbEnd::stopped;
    }
    lb_line(5, "Loop Back: %d Bytes Sent", QM_RESP_LEN);
    lb_line(6, "Loop Back: Receiving Data");
    int r = answer(t, receiver, 30, 3, block);
    t.row = 8;
    if (r == -1) {
        lb_fail(7, "Loop Back Failure Receiving %d bytes.", QM_RESP_LEN);
        return LbEnd::stopped;
    }
    if (r != 0) {
        lb_fail(7, "Loop Back Failure Verifying %d Bytes.", QM_RESP_LEN);
        trace_group(kTraceTitle, "test_data: %s\n", block);
        trace_group(kTraceTitle, "read_data: %s\n", t.rsp);
        return LbEnd::failed;
    }
    lb_line(7, "Loop Back Test Passed.");
    lb_cycle_passed();
    t.sender = receiver;
    return LbEnd::passed;
}

int lb_modem_concentrator(const PortRef& port) {
    const int c = port_conc_index(port);
    if (c >= 0 && c < MAX_CONCS) return c;
    trace_group(kTraceTitle, "No concentrator %d on adapter %d: no modems to test\n", c, port.g);
    return -1;
}

void lb_modem_end() {
    put_back(current, false);
    at_ending(put_back_at_ending, false);
    in_progress = nullptr;
}

int lb_modem_candidates(const uint8_t counts[4], uint8_t mask, int first, int* ports, int max,
                        char* text, int size) {
    text[0] = '\0';
    int n = 0, start = 0;
    bool any_text = false;
    for (int g = 0; g < 4; ++g) {
        int count = counts[g], from = start;
        start += count;
        // Group 0 holds the modems alone when its bit is set; otherwise the
        // modem groups are among 1 to 3.
        bool examined = (mask & 1) ? g == 0 : (g > 0 && (mask & (1 << g)));
        if (!examined) continue;
        int run = -1;  // the first port of the run being built
        auto close_run = [&](int last) {
            if (run < 0) return;
            char r[24];
            if (last == run)
                std::snprintf(r, sizeof r, "%d", run + 1);
            else
                std::snprintf(r, sizeof r, "%d - %d", run + 1, last + 1);
            if (any_text) append(text, size, ", ");
            append(text, size, r);
            any_text = true;
            run = -1;
        };
        for (int p = from; p < from + count; ++p) {
            if (p == first) {
                close_run(p - 1);
                continue;
            }
            if (n < max) ports[n++] = p;
            if (run < 0) run = p;
        }
        close_run(from + count - 1);
    }
    return n;
}

void modem_loopback_reset() {
    at_ending(put_back_at_ending, false);
    in_progress = nullptr;
    current = Test{};
}
