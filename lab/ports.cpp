#include "ports.h"

#include "driver/records.h"

namespace lab {

namespace {

// Families 0x10 K/M, 0x18 RTK/M, 0x20 module-based, 0x30 Quenvale and 0x38
// Rapidline keep DTR in bit 0 and CD in bit 7, output held in 0x04 and
// input held in 0x08; family 0x08 keeps DTR in bit 7, CD in bit 3 and the
// held bits in 0x01 and 0x04.
constexpr SignalLayout kMap1 = {0x02, 0x01, 0x10, 0x20, 0x80, 0x40, 0x04, 0x08};
constexpr SignalLayout kMap2 = {0x02, 0x80, 0x20, 0x10, 0x08, 0x40, 0x01, 0x04};
// The direct-port driver's flow signal byte has the second layout and no
// held bits: holding is told in bytes of its own.
constexpr SignalLayout kDirect = {0x02, 0x80, 0x20, 0x10, 0x08, 0x40, 0, 0};

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copy the part of a field at field_address that falls into the read of
// length bytes at address.
void patch(std::uint32_t field_address, const std::uint8_t* field, std::size_t size,
           std::uint32_t address, std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < size; ++i) {
        std::uint64_t a = static_cast<std::uint64_t>(field_address) + i;
        if (a >= address && a < static_cast<std::uint64_t>(address) + length)
            out[a - address] = field[i];
    }
}

std::uint32_t counter_value(const Counter& c, std::int64_t elapsed_ms) {
    return c.start + moved(c.per_second, elapsed_ms);
}

}  // namespace

const SignalLayout* channel_layout(std::uint16_t type) {
    switch (type & 0x38) {
        case 0x08:
            return &kMap2;
        case 0x10:
        case 0x18:
        case 0x20:
        case 0x30:
        case 0x38:
            return &kMap1;
        default:
            return nullptr;
    }
}

const SignalLayout& direct_layout() {
    return kDirect;
}

std::uint8_t signal_byte(const SignalLayout& l, unsigned signals, unsigned held) {
    std::uint8_t b = 0;
    if (signals & kRTS) b |= l.rts;
    if (signals & kDTR) b |= l.dtr;
    if (signals & kCTS) b |= l.cts;
    if (signals & kDSR) b |= l.dsr;
    if (signals & kCD) b |= l.cd;
    if (signals & kRI) b |= l.ri;
    if (held & kHeldOutput) b |= l.out_held;
    if (held & kHeldInput) b |= l.in_held;
    return b;
}

std::int32_t tiocm_bits(unsigned signals) {
    std::int32_t m = 0;
    if (signals & kDTR) m |= NI_TIOCM_DTR;
    if (signals & kRTS) m |= NI_TIOCM_RTS;
    if (signals & kCTS) m |= NI_TIOCM_CTS;
    if (signals & kCD) m |= NI_TIOCM_CAR;
    if (signals & kRI) m |= NI_TIOCM_RNG;
    if (signals & kDSR) m |= NI_TIOCM_DSR;
    return m;
}

std::uint32_t default_buffer(const Board& b, int number, bool receive) {
    std::uint32_t area = (channel_address(b.nports) + 15) / 16 * 16;
    std::uint32_t side = kDefaultMask + 1u;
    return area + 2 * side * static_cast<std::uint32_t>(number) + (receive ? side : 0);
}

// 0xD40: 32 counters of 4 bytes, of which the program reads these; 0xDE8:
// three more.
const CounterName kCounterNames[] = {
    {"host_transmit", 0xD40 + 4}, {"err_rec", 0xD40 + 8},    {"err_rec1", 0xD40 + 12},
    {"err_rec2", 0xD40 + 16},     {"err_rec3", 0xD40 + 20},  {"err_rec4", 0xD40 + 24},
    {"err_rec5", 0xD40 + 28},     {"err_relay", 0xD40 + 40}, {"err_tbuf", 0xD40 + 44},
    {"err_uframe", 0xD40 + 60},   {"err_fifo", 0xD40 + 72},  {"err_orun", 0xD40 + 80},
    {"err_inc", 0xD40 + 84},      {"err_crc", 0xD40 + 88},   {"err_abstat", 0xD40 + 96},
    {"err_abrec", 0xD40 + 100},   {"err_urun", 0xD40 + 104}, {"err_check", 0xD40 + 108},
    {"err_ritem", 0xD40 + 112},   {"err_addr", 0xD40 + 116}, {"err_mtype", 0xD40 + 120},
    {"err_msize", 0xD40 + 124},   {"err_host", 0xDE8 + 0},   {"err_conc", 0xDE8 + 4},
    {"err_nack", 0xDE8 + 8},
};
const std::size_t kCounterNameCount = sizeof kCounterNames / sizeof kCounterNames[0];

std::uint32_t moved(std::uint32_t per_second, std::int64_t elapsed_ms) {
    if (elapsed_ms <= 0) return 0;
    // Whole seconds and the rest apart, so that nothing overflows; the
    // product of two 32-bit values fits in 64 bits.
    std::uint64_t seconds = static_cast<std::uint64_t>(elapsed_ms / 1000) & 0xFFFFFFFFu;
    std::uint64_t rest = static_cast<std::uint64_t>(elapsed_ms % 1000);
    return static_cast<std::uint32_t>(per_second * seconds + per_second * rest / 1000);
}

void ring_indices(const Ring& r, bool moving, std::uint32_t rate, std::int64_t elapsed_ms,
                  std::uint16_t* head, std::uint16_t* tail) {
    // The mask is a size minus one, and sizes divide 2^32: the moved count
    // may wrap at 32 bits without a jump in the indices.
    std::uint32_t t = r.tail + (moving ? moved(rate, elapsed_ms) : 0u);
    *tail = static_cast<std::uint16_t>(t & r.mask);
    *head = static_cast<std::uint16_t>((t + r.pending) & r.mask);
}

void render_board(Board* b) {
    if (b->driver != Driver::welk) {
        for (const Port& p : b->ports) {
            std::uint8_t c[kChannelSize] = {};
            std::uint16_t head, tail;
            put16(c + kTxSeg, p.tx.seg);
            ring_indices(p.tx, false, 0, 0, &head, &tail);
            put16(c + kTxHead, head);
            put16(c + kTxTail, tail);
            put16(c + kTxMask, p.tx.mask);
            put16(c + kRxSeg, p.rx.seg);
            ring_indices(p.rx, false, 0, 0, &head, &tail);
            put16(c + kRxHead, head);
            put16(c + kRxTail, tail);
            put16(c + kRxMask, p.rx.mask);
            put16(c + kInModes, p.in_modes);
            put16(c + kOutModes, p.out_modes);
            put16(c + kCtlModes, p.ctl_modes);
            put16(c + kPortOpts, p.port_opts);
            c[kSigState] = p.sig_state;
            c[kFlowSigs] = p.flow_sigs;
            b->memory.write(channel_address(p.number), c, sizeof c);
        }
    }
    for (const Counter& k : b->counters) {
        std::uint8_t v[4];
        put32(v, k.start);
        b->memory.write(k.address, v, sizeof v);
    }
}

void read_live(const Board& b, std::uint32_t address, std::uint8_t* out, std::size_t length,
               std::int64_t elapsed_ms) {
    if (b.driver != Driver::welk) {
        for (const Port& p : b.ports) {
            if (!p.traffic) continue;
            std::uint32_t base = channel_address(p.number);
            for (bool receive : {false, true}) {
                if (!(p.traffic & (receive ? kTrafficRx : kTrafficTx))) continue;
                std::uint16_t head, tail;
                ring_indices(receive ? p.rx : p.tx, true, traffic_rate(p), elapsed_ms, &head,
                             &tail);
                std::uint8_t v[4];
                put16(v, head);
                put16(v + 2, tail);
                patch(base + (receive ? kRxHead : kTxHead), v, 4, address, out, length);
            }
        }
    }
    for (const Counter& k : b.counters) {
        if (!k.per_second) continue;
        std::uint8_t v[4];
        put32(v, counter_value(k, elapsed_ms));
        patch(k.address, v, 4, address, out, length);
    }
}

void fill_port_info(const Port& p, std::int64_t elapsed_ms, ni_info_rec* ni) {
    std::uint32_t rate = traffic_rate(p);
    ni->tx_count =
        static_cast<std::int32_t>((p.traffic & kTrafficTx) ? moved(rate, elapsed_ms) : 0);
    ni->rx_count =
        static_cast<std::int32_t>((p.traffic & kTrafficRx) ? moved(rate, elapsed_ms) : 0);
    ni->iflag = p.in_modes;
    ni->oflag = p.out_modes;
    ni->cflag = p.ctl_modes;
    ni->modem = p.modem;
    ni->flow_sigs = p.flow_sigs;
    ni->out_held = p.out_held ? 1 : 0;
    ni->in_held = p.in_held ? 1 : 0;
    ni->speed = static_cast<std::int32_t>(p.speed);
}

}  // namespace lab
