// What the channel screen's signal box shows of a port, decoded apart from
// its drawing: the legend over the signal row and which of its columns are
// active. The channel screen draws it, the reports print it.
#include <cstring>
#include <string>

#include "channel/channel.h"
#include "inventory/inventory.h"

const int signal_column[PORT_SIGNALS] = {14, 19, 24, 29, 34, 39, 44, 49, 53, 58};
const char* const signal_names[PORT_SIGNALS] = {"TxD", "RxD", "RTS", "CTS", "DSR",
                                                "DCD", "DTR", "RI",  "OFC", "IFC"};

namespace {

// The legend of pins used as signals: each name from the column before its
// signal's, and the concentrator state's brackets after them.
std::string plain_legend(bool concentrator) {
    std::string legend;
    for (int i = 0; i < PORT_SIGNALS; ++i) {
        legend.resize(static_cast<std::size_t>(signal_column[i] - 1 - SIGNAL_LEGEND_COL), ' ');
        legend += signal_names[i];
    }
    return concentrator ? legend + "      (  )" : legend;
}

}  // namespace

const char* signal_legend(ChannelKind kind, uint16_t port_opts) {
    static const std::string plain = plain_legend(false), with_state = plain_legend(true);
    bool inputs = port_opts & 0x20;  // the signal pins are general-purpose inputs
    if (kind == CHAN_MODULE_BASED && inputs)
        return "TxD  RxD            IP1  IP2  OP   IP3 OFC  IFC";
    if (kind == CHAN_CONCENTRATOR)
        return inputs ? "TxD  RxD  INP       IP1  IP2  OP   IP3 OFC  IFC      (  )"
                      : with_state.c_str();
    return plain.c_str();
}

// The legend's word over the signal's column.
void signal_label(const char* legend, int sig, char* out, int size) {
    out[0] = '\0';
    if (sig < 0 || sig >= PORT_SIGNALS || size <= 0) return;
    const int at = signal_column[sig] - SIGNAL_LEGEND_COL;
    const int len = static_cast<int>(std::strlen(legend));
    if (at < 0 || at >= len || legend[at] == ' ') return;
    int from = at, to = at;
    while (from > 0 && legend[from - 1] != ' ') --from;
    while (to + 1 < len && legend[to + 1] != ' ') ++to;
    int n = to - from + 1 < size - 1 ? to - from + 1 : size - 1;
    std::memcpy(out, legend + from, static_cast<std::size_t>(n));
    out[n] = '\0';
}

void port_signals(const chan_rec& rec, const adapt_info_rec& a, bool active[PORT_SIGNALS]) {
    const SignalMasks m = port_signal_masks(a);
    uint8_t s = rec.sig_state, f = rec.flow_sigs;
    bool swapped = rec.in_modes & 0x80;  // DSR and DCD exchanged
    active[SIG_TXD] = rec.tx_head != rec.tx_tail;
    active[SIG_RXD] = rec.rx_head != rec.rx_tail;
    active[SIG_RTS] = s & m.VSM_RTS;
    active[SIG_CTS] = s & m.VSM_CTS;
    active[SIG_DSR] = s & (swapped ? m.VSM_CD : m.VSM_DSR);
    active[SIG_DCD] = s & (swapped ? m.VSM_DSR : m.VSM_CD);
    active[SIG_DTR] = s & m.VSM_DTR;
    active[SIG_RI] = s & m.VSM_RI;
    if (a.bd_type == BD_DIRECT) {
        active[SIG_OFC] = rec.VSM_OUT_FLOW != 0;
        active[SIG_IFC] = rec.VSM_IN_FLOW != 0;
    } else {
        // Flow control holds a direction when a signal it watches is down,
        // or when the board says so in the signal byte's spare bits.
        uint8_t out_held = a.bd_type == BD_FAMILY_08 ? 0x01 : 0x04,
                in_held = a.bd_type == BD_FAMILY_08 ? 0x04 : 0x08;
        uint16_t watch_out = m.VSM_CD | m.VSM_CTS | m.VSM_DSR | m.VSM_RI,
                 watch_in = m.VSM_DTR | m.VSM_RTS;
        active[SIG_OFC] = (f & watch_out & ~s) || (s & out_held);
        active[SIG_IFC] = (f & watch_in & ~s) || (s & in_held);
    }
}

int ring_fill(uint16_t head, uint16_t tail, uint16_t mask) {
    return static_cast<int>(static_cast<uint16_t>(head - tail) & mask);
}
