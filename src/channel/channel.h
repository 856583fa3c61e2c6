// Channel monitor: the snapshot of one port, the channel screen with its
// mode and speed texts, the port reset and the host-link counters.
#pragma once

#include <cstdint>

#include "inventory/inventory.h"

// One port's state in host byte order.
struct chan_rec {
    uint16_t tx_seg, tx_head, tx_tail, tx_mask;
    uint16_t rx_seg, rx_head, rx_tail, rx_mask;
    uint16_t in_modes, out_modes, ctl_modes;
    uint16_t port_opts;
    uint8_t sig_state, flow_sigs;
};

// Offsets in a board's 128-byte channel structure.
constexpr int CH_IN_MODES = 40;
constexpr int CH_OUT_MODES = 42;
constexpr int CH_CTL_MODES = 44;
constexpr int CH_TBUSY = 75;
constexpr int CH_PORT_OPTS = 80;
constexpr int CH_XVAL = 83;
constexpr int CH_SIG_STATE = 84;
constexpr int CH_FLOW_SIGS = 95;
constexpr unsigned long CHAN_BASE = 0x1000;  // channel structures, 128 bytes a port
constexpr int CHAN_SIZE = 128;

extern chan_rec bs;
extern uint16_t VSM_RTS, VSM_DTR, VSM_CTS, VSM_DSR, VSM_CD, VSM_RI;
extern uint16_t VSM_IN_FLOW, VSM_OUT_FLOW;

// Host-link counters of concentrator adapters (block at 0xD40).
extern long host_transmit, host_receive, host_trans_old, host_rec_old;
extern long err_rec, err_rec1, err_rec2, err_rec3, err_rec4, err_rec5;
constexpr long HOST_COUNT_FAILED = -99999999;

// Direct-port bookkeeping.
extern int save_channel;
extern int save_tx_head, save_rx_head;
extern int lumo_port_speed;

// The selected port lies in a modem group: the channel screen's T runs the
// modem test on it.
bool port_runs_modem_test();
// The channel structure of port chan of the selected concentrator.
unsigned long chan_addr(int chan);

// 0, or the result of the channel structure's read that failed (the record
// is then filled from the cleared data); a direct-port read gives -1 when the
// driver refused it (the record then keeps what it held).
int get_channel(int chan, chan_rec* dest);
int get_lumo_chan(int board, int chan, chan_rec* dest);
// The two parts of get_channel on an intelligent adapter: the host-link
// counters of a concentrator adapter (0, or -1 when the block could not be
// read) and the port's channel structure (as get_channel).
int get_host_counters();
int get_chan_struct(int chan, chan_rec* dest);
void set_signal_masks(int signal_map);

// The mode rows of the channel screen (rows 14 to 16 of ChanWin).
extern const char* const slowbaud[16];
extern const char* const fastbaud[144];
void input_mode_text(uint16_t in_modes, char* out, int size);
// A mode row has 62 columns for its flags, from column 15 to the frame.
constexpr int MODE_ROW_WIDTH = 62;
// The text as its mode row shows it: whole when it fits, otherwise cut with
// a ">" in the last column for what is missing.
void mode_row_text(const char* text, char* out, int size);
void output_mode_text(uint16_t out_modes, char* out, int size);
// The speed and framing text; speed_text is the speed part already chosen.
void control_mode_text(const char* speed_text, uint16_t ctl_modes, char* out, int size);
void table_speed_text(int bd_type, uint16_t ctl_modes, char* out, int size);
int actual_speed(int board, int chan);  // 0 when the board keeps no actual-speed table
// The three mode rows' texts of a record of channel chan of adapter g, and
// the speed part of the control modes as its source gives it (the board's
// actual-speed table, the direct-port driver's speed, or the baud code).
struct PortModes {
    char input[200];
    char output[200];
    char control[200];
    char speed[32];
};
void port_mode_texts(const chan_rec& rec, int g, int chan, PortModes* out);
void print_modes();

// The signal box of the channel screen: its legend at row 9 from column
// SIGNAL_LEGEND_COL (for a ChannelKind and the port's options: pins used as
// inputs are labelled as such), and the columns of row 10 under it, in the
// legend's order: data moving each way, the six modem signals (DSR and DCD
// exchanged when in_modes has 0x80), and the two directions held by flow
// control.
enum PortSignal {
    SIG_TXD,
    SIG_RXD,
    SIG_RTS,
    SIG_CTS,
    SIG_DSR,
    SIG_DCD,
    SIG_DTR,
    SIG_RI,
    SIG_OFC,
    SIG_IFC,
    PORT_SIGNALS
};
constexpr int SIGNAL_LEGEND_COL = 13;
extern const int signal_column[PORT_SIGNALS];
const char* signal_legend(ChannelKind kind, uint16_t port_opts);
// The legend's word over a signal's column, "" where the legend has none.
void signal_label(const char* legend, int sig, char* out, int size);
// Which columns are active for a record of adapter a (after the read that
// set the VSM_ masks).
void port_signals(const chan_rec& rec, const adapt_info_rec& a, bool active[PORT_SIGNALS]);
// Bytes waiting in a ring buffer from tail to head.
int ring_fill(uint16_t head, uint16_t tail, uint16_t mask);
// What the channel screen's keys open beyond the channel folder, set by the
// entry before the screens: the loopback test of a
// port with a modem, of a direct-port adapter's port and of any other
// board's port (T), and the modem firmware load of the port (M: scope 3,
// the port).
struct ChannelScreens {
    void (*modem_loopback)() = nullptr;
    void (*direct_loopback)() = nullptr;
    void (*board_loopback)() = nullptr;
    void (*flash_load)(int scope, int which) = nullptr;
};
extern ChannelScreens channel_screens;

void print_channel();
void reset_port();
void channel_reset();

// The rest of the counter block at 0xD40 and the block at 0xDE8, read by
// get_errors; err_data, err_rid and err_tid have columns but no source.
extern long err_relay, err_tbuf, err_uframe, err_fifo, err_orun, err_inc, err_crc, err_abstat,
    err_abrec, err_urun, err_check, err_ritem, err_addr, err_mtype, err_msize;
extern long err_host, err_conc, err_nack;
extern long err_data, err_rid, err_tid;
// Baselines of the host status counters, set by "Z"; they live for the
// whole program.
extern long host_transmit_save, err_rec_save, err_rec1_save, err_rec2_save, err_rec3_save,
    err_rec4_save, err_rec5_save;
extern long err_relay_save, err_tbuf_save, err_uframe_save, err_fifo_save, err_orun_save,
    err_inc_save, err_crc_save, err_abstat_save, err_abrec_save, err_urun_save, err_check_save,
    err_ritem_save, err_addr_save, err_mtype_save, err_msize_save;
extern long err_host_save, err_conc_save, err_nack_save;
extern long err_data_save, err_rid_save, err_tid_save;

// How far a host-link counter moved from its baseline. The board's counters
// are unsigned 32-bit and wrap, so this is the difference modulo 2^32.
uint32_t counter_moved(long counter, long save);
// A counter as its field of `width` columns (5 or more) shows it: how far it
// moved from its baseline, right-aligned, in thousands, millions or
// billions (K, M, G, rounded down) when its digits do not fit; "FAILED"
// when it could not be read (HOST_COUNT_FAILED).
void counter_field(long counter, long save, int width, char* out, int size);

// Refreshes the counters with the board and concentrator of the request
// get_channel made last; a block that cannot be read sets err_rec to
// HOST_COUNT_FAILED. 0; -1 when the block at 0xD40 could not be read (the
// counters keep their values), -2 when the one at 0xDE8 could not.
int get_errors();
void print_errcounts();
void errcounts_reset();

// The counters of the host status screen in the order it shows them: the
// heading over each field, the label of its group ("Activity Counters:"),
// the counter and its baseline, and where its value comes from.
enum CounterSource {
    COUNT_FROM_CHANNEL,   // the block at 0xD40 as get_channel (get_host_counters) reads it
    COUNT_FROM_COUNTERS,  // the block at 0xD40 as get_errors reads it
    COUNT_FROM_LINK,      // the block at 0xDE8
    COUNT_NO_SOURCE,      // a column without a counter: stays 0
};
struct HostCounterField {
    const char* name;
    const char* group;
    const long* counter;
    const long* save;
    CounterSource source;
};
constexpr int HOST_COUNTERS = 28;
// Fills at most max fields; the number filled.
int host_counter_fields(HostCounterField* out, int max);
