// Snapshot of one port: the channel structure in an intelligent board's
// memory, or the direct-port driver's port information.
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "settings/settings.h"

namespace {

uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return SHORT(v);
}

}  // namespace

int port_conc_index(const PortRef& port) {
    if (port.g < 0 || port.g >= MAX_ADAPTERS) return -1;
    return port.line == 1 ? port.conc : port.conc + inventory().adapt_info[port.g].line1conc;
}

unsigned long chan_addr(const PortRef& port) {
    int ci = port_conc_index(port);
    int first = ci >= 0 && ci < MAX_CONCS ? inventory().adapt_info[port.g].conc_start[ci] : 0;
    return CHAN_BASE +
           static_cast<unsigned long>(CHAN_SIZE) * static_cast<unsigned long>(first + port.chan);
}

const uint8_t* port_group_sizes(const PortRef& port) {
    int ci = port_conc_index(port);
    static const uint8_t none[MAX_MODULES] = {0, 0, 0, 0};
    return ci >= 0 && ci < MAX_CONCS ? inventory().adapt_info[port.g].nports_conc[ci] : none;
}

int port_group_bit(const PortRef& port) {
    const uint8_t* n = port_group_sizes(port);
    if (port.chan < n[0]) return 0;
    if (port.chan < n[0] + n[1]) return 2;
    if (port.chan < n[0] + n[1] + n[2]) return 4;
    return 8;
}

uint8_t port_modem_marks(const PortRef& port) {
    int ci = port_conc_index(port);
    return ci >= 0 && ci < MAX_CONCS ? inventory().adapt_info[port.g].qmm_conc[ci] : 0;
}

bool port_in_modem_group(const PortRef& port, int group_bit) {
    return (port_modem_marks(port) & 1) || (port_modem_marks(port) & group_bit);
}

bool port_runs_modem_test(const PortRef& port) {
    // The module-based screen keeps the module's own mark alone: its
    // channel moves leave the group at 0.
    const bool concentrator = channel_kind(inventory().adapt_info[port.g]) == CHAN_CONCENTRATOR;
    return port_in_modem_group(port, concentrator ? port_group_bit(port) : 0);
}

// Boards of the K/M family and the module-based, Quenvale and Rapidline
// boards lay their signal byte out one way, family 0x08 and the direct-port
// drivers another.
SignalMasks signal_masks(int signal_map) {
    if (signal_map == 1) return SignalMasks{0x02, 0x01, 0x10, 0x20, 0x80, 0x40};
    return SignalMasks{0x02, 0x80, 0x20, 0x10, 0x08, 0x40};
}

SignalMasks port_signal_masks(const adapt_info_rec& a) {
    // The direct-port driver gives its signals in the second layout,
    // whatever the adapter record holds.
    return signal_masks(a.bd_type == BD_DIRECT ? 0 : a.signal_map);
}

chan_rec channel_record(const uint8_t* d) {
    chan_rec rec{};
    rec.tx_seg = u16(d + 8);
    rec.tx_head = u16(d + 10);
    rec.tx_tail = u16(d + 12);
    rec.tx_mask = u16(d + 14);
    rec.rx_seg = u16(d + 16);
    rec.rx_head = u16(d + 18);
    rec.rx_tail = u16(d + 20);
    rec.rx_mask = u16(d + 22);
    rec.in_modes = u16(d + CH_IN_MODES);
    rec.out_modes = u16(d + CH_OUT_MODES);
    rec.ctl_modes = u16(d + CH_CTL_MODES);
    rec.port_opts = u16(d + CH_PORT_OPTS);
    rec.sig_state = d[CH_SIG_STATE];
    rec.flow_sigs = d[CH_FLOW_SIGS];
    return rec;
}

PortCounts port_counts(int chan, const ni_info_rec& ni) {
    return PortCounts{chan, ni.tx_count & 0xFFFF, ni.rx_count & 0xFFFF};
}

void data_movement(const PortCounts& last, const PortCounts& now, chan_rec* rec) {
    // Only changes of the progress counts matter: head and tail differ when
    // data moved since the last read of the same channel.
    const bool same = now.save_channel == last.save_channel;
    rec->tx_head = static_cast<uint16_t>(now.save_tx_head);
    rec->rx_head = static_cast<uint16_t>(now.save_rx_head);
    rec->tx_tail = static_cast<uint16_t>(same ? last.save_tx_head : now.save_tx_head);
    rec->rx_tail = static_cast<uint16_t>(same ? last.save_rx_head : now.save_rx_head);
}

bool one_read_tells(bool direct, int sig) {
    return !(direct && (sig == SIG_TXD || sig == SIG_RXD));
}

chan_rec direct_port_record(const ni_info_rec& ni, const PortCounts& last) {
    chan_rec rec{};
    data_movement(last, port_counts(ni.channel, ni), &rec);
    rec.flow_sigs = ni.flow_sigs;
    const SignalMasks m = signal_masks(0);
    int sig = 0;
    if (ni.modem & NI_TIOCM_RTS) sig |= m.VSM_RTS;
    if (ni.modem & NI_TIOCM_CAR) sig |= m.VSM_CD;
    if (ni.modem & NI_TIOCM_DSR) sig |= m.VSM_DSR;
    if (ni.modem & NI_TIOCM_CTS) sig |= m.VSM_CTS;
    if (ni.modem & NI_TIOCM_RNG) sig |= m.VSM_RI;
    if (ni.modem & NI_TIOCM_DTR) sig |= m.VSM_DTR;
    rec.sig_state = static_cast<uint8_t>(sig);
    rec.VSM_IN_FLOW = ni.in_held;
    rec.VSM_OUT_FLOW = ni.out_held;
    // The board encoding shares the termio values of the flags it keeps.
    rec.in_modes = ni.iflag & 0x1C3F;
    rec.out_modes = ni.oflag & 0xDF9E;
    rec.ctl_modes = ni.cflag & 0x037F;
    rec.lumo_port_speed = ni.speed;
    return rec;
}

int get_channel(const PortRef& port, chan_rec* dest, PortCounts* last) {
    if (request_fd(port.g) == drivers().lumofd) return get_lumo_chan(port, dest, last);
    const adapt_info_rec& a = inventory().adapt_info[port.g];
    if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) {
        // Counters that cannot be read are shown as failed; the channel
        // record is read all the same.
        host::Benign benign("the host-link counters beside the channel record");
        refresh_host_link(port.g);
    }
    return get_chan_struct(port, dest);
}

int get_chan_struct(const PortRef& port, chan_rec* dest) {
    // A structure that cannot be read gives the record of cleared bytes.
    uint8_t bytes[CHAN_SIZE] = {};
    int result = board_read(port.g, 0, chan_addr(port), bytes, CHAN_SIZE);
    chan_rec rec = channel_record(bytes);
    // The direct-port fields are the direct-port reads' alone.
    rec.VSM_IN_FLOW = dest->VSM_IN_FLOW;
    rec.VSM_OUT_FLOW = dest->VSM_OUT_FLOW;
    rec.lumo_port_speed = dest->lumo_port_speed;
    *dest = rec;
    return result;
}

int get_lumo_chan(const PortRef& port, chan_rec* dest, PortCounts* last) {
    ni_info_rec ni;
    std::memset(&ni, 0, sizeof ni);
    ni.board = port.g;
    ni.channel = port.chan;
    const int lumofd = drivers().lumofd;
    if (lumofd < 0 || host::current().ioctl(lumofd, VEXA_GET_NI_INFO, &ni) != 0) {
        trace("VEXA_GET_NI_INFO ioctl failed!\n");
        return -1;
    }
    // The driver hands the record back with the board and channel asked for.
    ni.board = port.g;
    ni.channel = port.chan;
    // A direct-port read fills the fields it has; the buffers' segments and
    // masks and the port options keep what they held.
    const chan_rec rec = direct_port_record(ni, last ? *last : PortCounts{});
    dest->tx_head = rec.tx_head;
    dest->tx_tail = rec.tx_tail;
    dest->rx_head = rec.rx_head;
    dest->rx_tail = rec.rx_tail;
    dest->in_modes = rec.in_modes;
    dest->out_modes = rec.out_modes;
    dest->ctl_modes = rec.ctl_modes;
    dest->sig_state = rec.sig_state;
    dest->flow_sigs = rec.flow_sigs;
    dest->VSM_IN_FLOW = rec.VSM_IN_FLOW;
    dest->VSM_OUT_FLOW = rec.VSM_OUT_FLOW;
    dest->lumo_port_speed = rec.lumo_port_speed;
    if (last) *last = port_counts(port.chan, ni);
    return 0;
}

void channel_reset() {
    host_link_reset();
}
