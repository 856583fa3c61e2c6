// Snapshot of one port: the channel structure in an intelligent board's
// memory, or the direct-port driver's port information.
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "settings/settings.h"

chan_rec bs;
uint16_t VSM_RTS, VSM_DTR, VSM_CTS, VSM_DSR, VSM_CD, VSM_RI;
uint16_t VSM_IN_FLOW, VSM_OUT_FLOW;
int save_channel = 0;
int save_tx_head, save_rx_head;
int lumo_port_speed;

namespace {

uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return SHORT(v);
}

}  // namespace

unsigned long chan_addr(int chan) {
    int ci = conc_index();
    int first = ci >= 0 && ci < MAX_CONCS ? adapt_info[slot].conc_start[ci] : 0;
    return CHAN_BASE +
           static_cast<unsigned long>(CHAN_SIZE) * static_cast<unsigned long>(first + chan);
}

// Boards of the K/M family and the module-based, Quenvale and Rapidline
// boards lay their signal byte out one way, family 0x08 and the direct-port
// drivers another.
void set_signal_masks(int signal_map) {
    if (signal_map == 1) {
        VSM_RTS = 0x02, VSM_DTR = 0x01, VSM_CTS = 0x10, VSM_DSR = 0x20, VSM_CD = 0x80,
        VSM_RI = 0x40;
    } else {
        VSM_RTS = 0x02, VSM_DTR = 0x80, VSM_CTS = 0x20, VSM_DSR = 0x10, VSM_CD = 0x08,
        VSM_RI = 0x40;
    }
}

int get_channel(int chan, chan_rec* dest) {
    if (afd == lumofd) {
        rw.board = static_cast<uint8_t>(slot);
        return get_lumo_chan(slot, chan, dest);
    }
    const adapt_info_rec& a = adapt_info[slot];
    if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) {
        // Counters that cannot be read are shown as failed; the channel
        // record is read all the same.
        host::Benign benign("the host-link counters beside the channel record");
        refresh_host_link(slot);
    }
    return get_chan_struct(chan, dest);
}

int get_chan_struct(int chan, chan_rec* dest) {
    const adapt_info_rec& a = adapt_info[slot];
    int ci = conc_index();
    std::memset(rw.data, 0, sizeof rw.data);
    int result = board_mem(RW_READ, slot, 0, chan_addr(chan), CHAN_SIZE);
    if (result != 0 && ci >= 0 && ci < MAX_CONCS) {
        const char* mark = a_line == 1 ? "vv" : "ww";
        cons_tbl[ci][0] = mark[0];
        cons_tbl[ci][1] = mark[1];
    }
    const uint8_t* d = rw.data;
    dest->tx_seg = u16(d + 8);
    dest->tx_head = u16(d + 10);
    dest->tx_tail = u16(d + 12);
    dest->tx_mask = u16(d + 14);
    dest->rx_seg = u16(d + 16);
    dest->rx_head = u16(d + 18);
    dest->rx_tail = u16(d + 20);
    dest->rx_mask = u16(d + 22);
    dest->in_modes = u16(d + CH_IN_MODES);
    dest->out_modes = u16(d + CH_OUT_MODES);
    dest->ctl_modes = u16(d + CH_CTL_MODES);
    dest->port_opts = u16(d + CH_PORT_OPTS);
    dest->sig_state = d[CH_SIG_STATE];
    dest->flow_sigs = d[CH_FLOW_SIGS];
    set_signal_masks(a.signal_map);
    return result;
}

int get_lumo_chan(int board, int chan, chan_rec* dest) {
    ni_info_rec ni;
    std::memset(&ni, 0, sizeof ni);
    ni.board = board;
    ni.channel = chan;
    if (lumofd < 0 || host::current().ioctl(lumofd, VEXA_GET_NI_INFO, &ni) != 0) {
        trace("VEXA_GET_NI_INFO ioctl failed!\n");
        return -1;
    }
    // Only changes of the progress counts matter: head and tail differ when
    // data moved since the last read of the same channel.
    uint16_t tx = static_cast<uint16_t>(ni.tx_count), rx = static_cast<uint16_t>(ni.rx_count);
    if (chan == save_channel) {
        dest->tx_tail = static_cast<uint16_t>(save_tx_head);
        dest->rx_tail = static_cast<uint16_t>(save_rx_head);
    } else {
        save_channel = chan;
        dest->tx_tail = tx;
        dest->rx_tail = rx;
    }
    dest->tx_head = tx;
    dest->rx_head = rx;
    save_tx_head = tx;
    save_rx_head = rx;
    dest->flow_sigs = ni.flow_sigs;
    set_signal_masks(0);
    int sig = 0;
    if (ni.modem & NI_TIOCM_RTS) sig |= VSM_RTS;
    if (ni.modem & NI_TIOCM_CAR) sig |= VSM_CD;
    if (ni.modem & NI_TIOCM_DSR) sig |= VSM_DSR;
    if (ni.modem & NI_TIOCM_CTS) sig |= VSM_CTS;
    if (ni.modem & NI_TIOCM_RNG) sig |= VSM_RI;
    if (ni.modem & NI_TIOCM_DTR) sig |= VSM_DTR;
    dest->sig_state = static_cast<uint8_t>(sig);
    VSM_IN_FLOW = ni.in_held;
    VSM_OUT_FLOW = ni.out_held;
    // The board encoding shares the termio values of the flags it keeps.
    dest->in_modes = ni.iflag & 0x1C3F;
    dest->out_modes = ni.oflag & 0xDF9E;
    dest->ctl_modes = ni.cflag & 0x037F;
    lumo_port_speed = ni.speed;
    return 0;
}

void channel_screen_reset();

void channel_reset() {
    channel_screen_reset();
    errcounts_reset();
    std::memset(&bs, 0, sizeof bs);
    VSM_RTS = VSM_DTR = VSM_CTS = VSM_DSR = VSM_CD = VSM_RI = 0;
    VSM_IN_FLOW = VSM_OUT_FLOW = 0;
    host_link_reset();
    save_channel = 0;
    save_tx_head = save_rx_head = 0;
    lumo_port_speed = 0;
}
