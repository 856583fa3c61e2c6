// Channel monitor: the snapshot of one port, the channel screen with its
// mode and speed texts, the port reset and the host-link counters.
#pragma once

#include <cstdint>

#include "driver/records.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

// One port's state in host byte order: the board's channel structure, or
// what the direct-port driver tells of the port in the same fields.
struct chan_rec {
    uint16_t tx_seg, tx_head, tx_tail, tx_mask;
    uint16_t rx_seg, rx_head, rx_tail, rx_mask;
    uint16_t in_modes, out_modes, ctl_modes;
    uint16_t port_opts;
    uint8_t sig_state, flow_sigs;
    // Set by direct-port reads alone: the directions flow control holds
    // (non-zero: held) and the line speed in bits per second.
    uint16_t VSM_IN_FLOW, VSM_OUT_FLOW;
    int lumo_port_speed;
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

// Which bits of a port's signal byte are which modem signal (the VSM_
// masks): the board families lay the byte out in one of two ways, which
// the adapter record's signal_map names.
struct SignalMasks {
    uint16_t VSM_RTS, VSM_DTR, VSM_CTS, VSM_DSR, VSM_CD, VSM_RI;
};
SignalMasks signal_masks(int signal_map);
// The masks of the records of adapter a's ports.
SignalMasks port_signal_masks(const adapt_info_rec& a);

// Host-link counters of concentrator adapters (block at 0xD40).
extern long host_transmit, host_receive, host_trans_old, host_rec_old;
extern long err_rec, err_rec1, err_rec2, err_rec3, err_rec4, err_rec5;
constexpr long HOST_COUNT_FAILED = -99999999;

// The port lies in a modem group: the channel screen's T runs the modem
// test on it.
bool port_runs_modem_test(const PortRef& port);
// The port's concentrator (module) counted over both lines, line 1's first;
// -1 for an adapter past the inventory.
int port_conc_index(const PortRef& port);
// The port's channel structure in its board's memory.
unsigned long chan_addr(const PortRef& port);

// The record of a board's 128-byte channel structure.
chan_rec channel_record(const uint8_t* bytes);

// The direct-port bookkeeping: the driver counts the bytes each way, and
// save_tx_head and save_rx_head are the low 16 bits of both at a read of
// channel save_channel (255: none read yet).
struct PortCounts {
    int save_channel = 255;
    int save_tx_head = 0, save_rx_head = 0;
};
PortCounts port_counts(int chan, const ni_info_rec& ni);
// The data-movement rule of a direct port, from the counts of the last
// read (last) and of this one (now): the record's heads get now's counts,
// its tails last's when both are reads of the same channel, so that data
// moved since that read where they differ; a first read (no last read, or
// one of another channel) shows none moving.
void data_movement(const PortCounts& last, const PortCounts& now, chan_rec* rec);
// Whether one read of a port tells the signal's state: a direct port's
// data columns need two reads.
bool one_read_tells(bool direct, int sig);
// The record of the driver's port information of channel ni.channel, its
// data movement measured from last.
chan_rec direct_port_record(const ni_info_rec& ni, const PortCounts& last);

// Readers of one port: 0, or the result of the channel structure's read
// that failed (the record is then filled from the cleared data); a
// direct-port read gives -1 when the driver refused it (the record then
// keeps what it held). last: the counts of the last direct-port read of the
// port, renewed by this one; none given, the read is a first read.
int get_channel(const PortRef& port, chan_rec* dest, PortCounts* last = nullptr);
int get_lumo_chan(const PortRef& port, chan_rec* dest, PortCounts* last = nullptr);
// The two parts of get_channel on an intelligent adapter: the host-link
// counters of a concentrator adapter (0, or -1 when the block could not be
// read) and the port's channel structure (as get_channel).
int get_host_counters();
int get_chan_struct(const PortRef& port, chan_rec* dest);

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
// actual-speed table, the direct-port driver's speed in the record, or the
// baud code).
struct PortModes {
    char input[200];
    char output[200];
    char control[200];
    char speed[32];
};
void port_mode_texts(const chan_rec& rec, int g, int chan, PortModes* out);
// The mode rows of the channel screen (rows 14 to 16 of its window) for the
// record of the port.
void print_modes(WINDOW* win, const chan_rec& rec, const PortRef& port);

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
// The names of the signals, in the legend's order ("TxD" to "IFC"), as the
// plain legend shows them and the reports name them.
extern const char* const signal_names[PORT_SIGNALS];
// Which columns are active for a record of adapter a's port.
void port_signals(const chan_rec& rec, const adapt_info_rec& a, bool active[PORT_SIGNALS]);
// Bytes waiting in a ring buffer from tail to head.
int ring_fill(uint16_t head, uint16_t tail, uint16_t mask);
// What the channel screen's keys open beyond the channel folder, set by the
// entry before the screens: the loopback test of a
// port with a modem, of a direct-port adapter's port and of any other
// board's port (T), each on the port shown, and the modem firmware load of
// the port (M: scope 3, the port).
struct ChannelScreens {
    void (*modem_loopback)(const PortRef& port) = nullptr;
    void (*direct_loopback)(const PortRef& port) = nullptr;
    void (*board_loopback)(const PortRef& port) = nullptr;
    void (*flash_load)(FlashScope scope, int which) = nullptr;
};
extern ChannelScreens channel_screens;

// The channel screen, opened on port (its line, concentrator and channel:
// the screen's own selection from then on); port is left at the line and
// concentrator the screen showed last, channel 0. A direct-port adapter's
// screen takes the port's counts afresh on its first read.
void print_channel(PortRef& port);
// The same, opened on the selection the screens above it set (slot,
// a_line, conc, channel) and leaving it as the screen left its port.
void print_channel();
void reset_port(const PortRef& port);
void channel_reset();
void channel_screen_reset();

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
