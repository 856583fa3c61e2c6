// The board loopback test: the pattern goes straight into the port's
// transmit buffer in adapter memory, the board sends it through the plug,
// and it is read back out of the receive buffer, cycle after cycle.
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "settings/settings.h"

namespace {

// Offset of tx_head in the port's channel structure.
constexpr unsigned long CH_TX_HEAD = 10;

// The result of the busy check's read of the channel structure.
int busy_read = 0;

// A buffer of mask + 1 bytes at seg x 16 must lie inside the board's window.
bool in_window(int g, uint16_t seg, uint16_t mask) {
    unsigned long size = inventory().adapt_info[g].physsize;
    unsigned long end = static_cast<unsigned long>(seg) * 16 + mask + 1ul;
    return size == 0 || end <= size;
}

void send_head() {
    trace("\n***** test_send *****\n");
}

void recv_trace(const char* text) {
    trace("\n***** test_recv *****\n");
    trace("%s", text);
    trace_flush();
}

void append(char* busy, const char* reason, int* result) {
    std::strcat(busy, reason);
    *result = -1;
}

// Bytes between start and head in a ring of mask + 1 bytes.
int ring_count(uint16_t start, uint16_t head, uint16_t mask) {
    return head > start ? head - start : mask - start + head + 1;
}

}  // namespace

int test_busy(chan_rec* rec, const PortRef& port, char* busy) {
    int result = 0;
    busy[0] = '\0';
    busy_read = get_channel(port, rec);
    if (rec->tx_head != rec->tx_tail)
        append(busy, ":TX", &result);
    else if (rec->rx_head != rec->rx_tail)
        append(busy, ":RX", &result);
    // The held bits of the signal byte: 0x01 output and 0x04 input on the
    // family 0x08 boards, 0x04 and 0x08 on the others.
    int bd_type = inventory().adapt_info[port.g].bd_type;
    const SignalMasks m = port_signal_masks(inventory().adapt_info[port.g]);
    uint8_t out_held = bd_type == BD_FAMILY_08 ? 0x01 : 0x04,
            in_held = bd_type == BD_FAMILY_08 ? 0x04 : 0x08;
    uint8_t s = rec->sig_state, f = rec->flow_sigs;
    if ((f & (m.VSM_CD | m.VSM_CTS | m.VSM_DSR | m.VSM_RI) & ~s) || (s & out_held))
        append(busy, ":OFC", &result);
    if ((f & (m.VSM_DTR | m.VSM_RTS) & ~s) || (s & in_held)) append(busy, ":IFC", &result);
    bool swapped = rec->in_modes & 0x80;  // DSR and DCD exchanged
    if (s & m.VSM_RTS) append(busy, ":RTS", &result);
    if (s & m.VSM_CTS) append(busy, ":CTS", &result);
    if (s & (swapped ? m.VSM_CD : m.VSM_DSR)) append(busy, ":DSR", &result);
    if (s & (swapped ? m.VSM_DSR : m.VSM_CD)) append(busy, ":CD", &result);
    if (s & m.VSM_DTR) append(busy, ":DTR", &result);
    if (s & m.VSM_RI) append(busy, ":RI", &result);
    trace("\n***** test_busy *****\n");
    trace(" Busy flag=%d\n", result);
    if (result) trace(" Busy string=%s\n", busy);
    trace_flush();
    return result;
}

namespace {

// A copy of the pattern into the transmit buffer that failed: its trace.
int copy_failed(const char* which, int r) {
    send_head();
    trace(" copy data%s ioctl failed=%d\n", which, r);
    trace_flush();
    return r;
}

// The pattern placed in a transmit buffer of mask + 1 bytes at buffer,
// from index head0; written gets the bytes placed. 0 or the failing
// request's result.
int place(const PortRef& port, unsigned long buffer, uint16_t head0, uint16_t mask,
          const uint8_t* data, int length, int* written) {
    if (head0 + length <= mask) {
        int r = board_write(port.g, 0, buffer + (head0 & mask), data, length);
        if (r != 0) return copy_failed("", r);
        *written = length;
        return 0;
    }
    // The pattern wraps: the end of the buffer first, then its start,
    // where the bytes before the head are free on an idle port.
    int first = mask - head0 + 1;
    if (first != 0) {
        int r = board_write(port.g, 0, buffer + head0, data, first);
        if (r != 0) return copy_failed(" 1", r);
    }
    int second = length - first;
    if (second > head0 - 1) second = head0 > 0 ? head0 - 1 : 0;
    if (second != 0) {
        int r = board_write(port.g, 0, buffer, data + first, second);
        if (r != 0) return copy_failed(" 2", r);
    }
    *written = first + second;
    return 0;
}

// Something was pending before the pattern: wait while the board keeps
// sending, until the buffer is empty. 0, -1 when the data stopped moving,
// or the failing read's result.
int drain(chan_rec* rec, const PortRef& port) {
    for (;;) {
        uint16_t before = rec->tx_tail;
        int r = get_channel(port, rec);
        if (r != 0) {
            send_head();
            trace(" channel read ioctl failed=%d\n", r);
            trace_flush();
            return r;
        }
        if (rec->tx_head == rec->tx_tail) return 0;
        if (rec->tx_tail == before) {
            send_head();
            trace(" Data not moving\n");
            trace_flush();
            return -1;
        }
    }
}

}  // namespace

int test_send(chan_rec* rec, const PortRef& port, const uint8_t* data, int length) {
    if (length > LB_LENGTH) {
        trace("\n***** test_send *****\n");
        trace(" Invalid length");
        trace_flush();
        return -1;
    }
    int r = get_channel(port, rec);
    if (r != 0) {
        send_head();
        trace(" channel read ioctl failed=%d\n", r);
        trace_flush();
        return r;
    }
    uint16_t head0 = rec->tx_head, tail0 = rec->tx_tail, mask = rec->tx_mask;
    // A ring holds one byte less than its size; an index past the mask or
    // a buffer outside the window is not a buffer the board could send.
    if (mask < length || head0 > mask || !in_window(port.g, rec->tx_seg, mask)) {
        send_head();
        trace(" transmit buffer unusable, mask=%d\n", mask);
        trace_flush();
        return -1;
    }
    unsigned long buffer = static_cast<unsigned long>(rec->tx_seg) * 16;
    int written = 0;
    r = place(port, buffer, head0, mask, data, length, &written);
    if (r != 0) return r;
    uint16_t head = SHORT(static_cast<uint16_t>((head0 + written) & mask));
    uint8_t bytes[2];
    std::memcpy(bytes, &head, 2);
    r = board_write(port.g, 0, chan_addr(port) + CH_TX_HEAD, bytes, 2);
    if (r != 0) {
        send_head();
        trace(" tx_head ioctl failed=%d\n", r);
        trace_flush();
        return r;
    }
    return head0 == tail0 ? 0 : drain(rec, port);
}

int test_recv(chan_rec* rec, const PortRef& port, uint16_t start, char* out, int max, int waits) {
    out[0] = '\0';
    if (get_channel(port, rec) != 0) {
        recv_trace(" channel read ioctl failed\n");
        return -1;
    }
    uint16_t mask = rec->rx_mask;
    if (max > LB_LENGTH || mask < max) {
        recv_trace(" Invalid length");
        return -1;
    }
    if (start > mask || !in_window(port.g, rec->rx_seg, mask)) {
        recv_trace(" receive buffer unusable\n");
        return -1;
    }
    unsigned long buffer = static_cast<unsigned long>(rec->rx_seg) * 16;
    // Each pause is a whole second: a resize is repainted during it and
    // does not cut it short.
    while (rec->rx_head == start) {
        if (waits == 0) {
            recv_trace(" rx_head never moved\n");
            return 0;
        }
        --waits;
        lb_wait(1000);
        if (get_channel(port, rec) != 0) return -1;
    }
    // Wait for the data to stop; a port that never stops receiving has
    // more than the test sent once the count passes max.
    uint16_t before = start;
    for (;;) {
        lb_wait(1000);
        if (get_channel(port, rec) != 0) return -1;
        if (rec->rx_head == before || rec->rx_head > mask) break;
        if (ring_count(start, rec->rx_head, mask) > max) break;
        before = rec->rx_head;
    }
    uint16_t head = rec->rx_head;
    if (head > mask) {
        recv_trace(" receive buffer unusable\n");
        return -1;
    }
    int n = ring_count(start, head, mask);
    if (n > max) {
        recv_trace(" too much data received\n");
        return -1;
    }
    int first = head < start ? mask - start + 1 : n;
    if (board_read(port.g, 0, buffer + start, out, first) != 0) return -1;
    if (first < n && board_read(port.g, 0, buffer, out + first, n - first) != 0) return -1;
    out[n] = '\0';
    return n;
}

LbEnd board_cycle(const PortRef& port, int cycle) {
    chan_rec bs{};
    uint8_t pattern[LB_LENGTH + 1];
    char received[LB_LENGTH + 1];
    char busy[LB_BUSY_SIZE];
    std::memset(pattern, 'A', LB_LENGTH);
    pattern[LB_LENGTH] = 0;
    lb_line(3, "Test number = %d, Channel number = %2d", cycle, port.chan + 1);
    lb_line(4, "Loop Back: Verifying Channel.");

    if (test_busy(&bs, port, busy) != 0) {
        lb_fail(5, "Port is Busy  %s.", busy);
        return LbEnd::busy;
    }
    uint16_t start = bs.rx_head;
    lb_line(5, "Loop Back: Sending %d bytes", LB_LENGTH);

    // An unreadable channel structure ends the test as a failed request
    // would, before anything is written; a port whose buffers cannot hold
    // the pattern is named rather than left to time out.
    int r = busy_read;
    if (r == 0 && (bs.tx_mask < LB_LENGTH || bs.rx_mask < LB_LENGTH)) {
        lb_fail(6, "Buffers too small for %d bytes: transmit %u, receive %u.", LB_LENGTH,
                bs.tx_mask + 1u, bs.rx_mask + 1u);
        return LbEnd::stopped;
    }
    if (r == 0) r = test_send(&bs, port, pattern, LB_LENGTH);
    if (r != 0) {
        lb_fail(6, "Loop Back Test Failure=%d, Sending %d Bytes", r, LB_LENGTH);
        return LbEnd::stopped;
    }
    lb_line(6, "Loop Back: %d Bytes Sent", LB_LENGTH);
    lb_line(7, "Loop Back: Receiving %d Bytes", LB_LENGTH);

    int n = test_recv(&bs, port, start, received, LB_LENGTH, 5);
    if (n != LB_LENGTH) {
        lb_fail(8, "Loop Back Failure=%d Receiving %d bytes.", n, LB_LENGTH);
        return LbEnd::failed;
    }
    return lb_compare(pattern, received, "loopback test");
}

void board_loopback_reset() {
    busy_read = 0;
}
