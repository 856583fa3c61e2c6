/*
 * Moves bytes from a port's transmit buffer to its receive buffer as lab time passes, working on
 * the 16-bit ring indices kept in board memory. written marks a port as sending once its head is
 * touched; run later works out how many bytes the port's speed allows, passes them through
 * plug_pass and stores the new indices. The two share one Line for each port, made on the first
 * such write.
 */
#include "plugs.h"

#include "ports.h"

namespace lab {

namespace {

std::uint16_t get16(const Memory& m, std::uint32_t a) {
    return static_cast<std::uint16_t>(m.get(a) | m.get(a + 1) << 8);
}

void put16(Memory* m, std::uint32_t a, std::uint16_t v) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    m->write(a, b, 2);
}

// A port the board's firmware sends for: one with no traffic of its own
// (the lab moves those) and a transmitter that works.
bool sends(const Port& p) {
    return p.traffic == 0 && !p.tx_stuck;
}

}  // namespace

int plug_pass(Plug plug, std::uint64_t* through, std::uint8_t byte, std::uint8_t out[2]) {
    // n is the zero-based offset of this byte; written does not reset the count, so the 128-byte
    // pattern carries over from one transmission to the next.
    std::uint64_t n = (*through)++;
    switch (plug) {
        case Plug::none:
            return 0;
        case Plug::loop:
            break;
        case Plug::corrupt:
            if (n % 128 == 5) byte ^= 0x20;
            break;
        case Plug::shortfall:
            if (n % 128 == 127) return 0;
            break;
        case Plug::surplus:
            if (n % 128 == 0) {
                out[0] = out[1] = byte;
                return 2;
            }
            break;
    }
    out[0] = byte;
    return 1;
}

void Transmitters::run(Board* b, int board_index, std::int64_t now) {
    for (const Port& p : b->ports) {
        if (!sends(p)) continue;
        auto it = lines_.find({board_index, p.number});
        if (it == lines_.end() || !it->second.sending) continue;
        Line& line = it->second;
        Memory& m = b->memory;
        // The board works from its channel structure as it stands.
        std::uint32_t ch = channel_address(p.number);
        std::uint32_t tx_buf = std::uint32_t{get16(m, ch + kTxSeg)} * 16;
        std::uint16_t head = get16(m, ch + kTxHead), tail = get16(m, ch + kTxTail);
        std::uint16_t mask = get16(m, ch + kTxMask);
        std::uint32_t rx_buf = std::uint32_t{get16(m, ch + kRxSeg)} * 16;
        std::uint16_t rx_head = get16(m, ch + kRxHead), rx_tail = get16(m, ch + kRxTail);
        std::uint16_t rx_mask = get16(m, ch + kRxMask);

        // The unsigned wrap and the mask give the distance across the ring's end: head 2, tail
        // 1022 and mask 0x3FF leave 4 bytes pending.
        std::uint32_t pending = static_cast<std::uint16_t>(head - tail) & mask;
        // Counted from the start of sending, not from the last call, so fractions of a byte are
        // not lost between calls: at speed 9600, 100 ms make 96 bytes due, and with 90 sent 6 may
        // go now.
        std::uint64_t due = moved(traffic_rate(p), now - line.since);
        std::uint64_t can = due > line.sent ? due - line.sent : 0;
        std::uint32_t n = can < pending ? static_cast<std::uint32_t>(can) : pending;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t byte = m.get(tx_buf + ((tail + i) & mask)), back[2];
            int k = plug_pass(p.plug, &line.through, byte, back);
            for (int j = 0; j < k; ++j) {
                // One slot stays empty so that a full ring differs from an empty one: a mask of
                // 0x3FF holds 1023 bytes.
                std::uint16_t next = static_cast<std::uint16_t>((rx_head + 1) & rx_mask);
                if (next == rx_tail) break;  // the receive buffer is full: the byte is lost
                m.write(rx_buf + (rx_head & rx_mask), &back[j], 1);
                rx_head = next;
            }
        }
        line.sent += n;
        put16(&m, ch + kTxTail, static_cast<std::uint16_t>((tail + n) & mask));
        put16(&m, ch + kRxHead, rx_head);
        if (n == pending) {
            line.sending = false;
            // The port is idle: the board drops what came back, unless it
            // keeps received bytes.
            if (p.plug != Plug::none && !p.rx_kept) put16(&m, ch + kRxTail, rx_head);
        }
    }
}

void Transmitters::written(Board* b, int board_index, std::uint32_t address, std::size_t length,
                           std::int64_t now) {
    std::uint64_t from = address, to = from + length;
    for (const Port& p : b->ports) {
        if (!sends(p)) continue;
        std::uint64_t head = channel_address(p.number) + kTxHead;
        if (to <= head || from >= head + 2) continue;
        Line& line = lines_[{board_index, p.number}];
        // A port still sending keeps its clock, and added bytes queue behind the rest. Had run not
        // first cleared a finished port, new bytes would count as due since the old start.
        if (line.sending) continue;
        line.sending = true;
        line.since = now;
        line.sent = 0;
    }
}

}  // namespace lab
