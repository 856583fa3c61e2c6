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
// counters of a concentrator adapter (refresh_host_link) and the port's
// channel structure (as get_channel).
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
// the port (M: the port scope, the port shown).
struct ChannelScreens {
    void (*modem_loopback)(const PortRef& port) = nullptr;
    void (*direct_loopback)(const PortRef& port) = nullptr;
    void (*board_loopback)(const PortRef& port) = nullptr;
    void (*flash_load)(const FlashTarget& target) = nullptr;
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

// The host-link counters of a concentrator adapter, as read: the block at
// 0xD40 (32 counters of 32 bits in board byte order) and the block at
// 0xDE8 (the host ping, concentrator and negative-acknowledge counts), each
// sign-extended. host_receive is the sum of the five receive paths, kept
// like one of the board's counters. err_data, err_rid and err_tid have
// columns on the host status screen but no source: they stay 0.
struct HostCounters {
    long host_transmit = 0, host_receive = 0;
    long err_rec = 0, err_rec1 = 0, err_rec2 = 0, err_rec3 = 0, err_rec4 = 0, err_rec5 = 0;
    long err_relay = 0, err_tbuf = 0, err_uframe = 0, err_fifo = 0, err_orun = 0, err_inc = 0,
         err_crc = 0, err_abstat = 0, err_abrec = 0, err_urun = 0, err_check = 0, err_ritem = 0,
         err_addr = 0, err_mtype = 0, err_msize = 0;
    long err_host = 0, err_conc = 0, err_nack = 0;
    long err_data = 0, err_rid = 0, err_tid = 0;
};
// A counter whose block could not be read.
constexpr long HOST_COUNT_FAILED = -99999999;
constexpr unsigned long HOST_COUNTER_ADDR = 0xD40;
constexpr int HOST_COUNTER_LEN = 128;
constexpr unsigned long HOST_LINK_ADDR = 0xDE8;
constexpr int HOST_LINK_LEN = 12;
using CounterBlock = uint8_t[HOST_COUNTER_LEN];
using LinkBlock = uint8_t[HOST_LINK_LEN];

// The counters a block gives, over before for those it does not give. The
// block at 0xD40 as the channel read takes it: host_transmit (offset 4),
// err_rec, the five receive paths and host_receive, their sum.
HostCounters channel_counters(const HostCounters& before, const CounterBlock& block);
// The same block as the host status screen takes it: every err_ counter in
// it; host_transmit and host_receive stay the channel read's.
HostCounters status_counters(const HostCounters& before, const CounterBlock& block);
// The block at 0xDE8: err_host, err_conc and err_nack.
HostCounters link_counters(const HostCounters& before, const LinkBlock& block);

// What a reader gives: the counters after its reads, and its result.
struct HostCountersRead {
    HostCounters counters;
    int result = 0;
};
// The channel read's part for adapter g (the adapter itself, conc 0):
// result 0, or -1 when the block at 0xD40 could not be read (host_transmit
// and host_receive are then HOST_COUNT_FAILED, the rest as before).
HostCountersRead get_host_counters(int g, const HostCounters& before);
// The host status screen's reads for adapter g: result 0; -1 when the
// block at 0xD40 could not be read (err_rec HOST_COUNT_FAILED, the rest as
// before, and 0xDE8 is not asked for), -2 when the one at 0xDE8 could not
// (the first block's counters read, err_rec HOST_COUNT_FAILED, the link's
// as before).
HostCountersRead get_errors(int g, const HostCounters& before);

// The host link as the reads of the program leave it: the counters last
// read (every channel read of a concentrator adapter refreshes them, and the
// host status screen's reads), and the transmit and receive counts before
// the last channel read that succeeded. The channel screen's propellers and
// the host status screen's RECEIVE1 mark compare the two.
struct HostLink {
    HostCounters counters;
    long trans_old = 0, rec_old = 0;
};
const HostLink& host_link();
// get_host_counters for adapter g over the host link; its result.
int refresh_host_link(int g);
// get_errors for adapter g over the host link; its result.
int refresh_host_errors(int g);
void host_link_reset();

// How far a host-link counter moved from its baseline. The board's counters
// are unsigned 32-bit and wrap, so this is the difference modulo 2^32.
uint32_t counter_moved(long counter, long save);
// A counter as its field of `width` columns (5 or more) shows it: how far it
// moved from its baseline, right-aligned, in thousands, millions or
// billions (K, M, G, rounded down) when its digits do not fit; "FAILED"
// when it could not be read (HOST_COUNT_FAILED).
void counter_field(long counter, long save, int width, char* out, int size);

// The host status screen: the host link's counters as differences from a
// baseline the operator sets with "Z", which lives for the whole program.
void print_errcounts();
void errcounts_reset();

// The counters of the host status screen in the order it shows them: the
// heading over each field, the label of its group ("Activity Counters:"),
// the counter, and where its value comes from.
enum CounterSource {
    COUNT_FROM_CHANNEL,   // the block at 0xD40 as get_host_counters reads it
    COUNT_FROM_COUNTERS,  // the block at 0xD40 as get_errors reads it
    COUNT_FROM_LINK,      // the block at 0xDE8
    COUNT_NO_SOURCE,      // a column without a counter: stays 0
};
struct HostCounterField {
    const char* name;
    const char* group;
    long HostCounters::*counter;
    CounterSource source;
};
constexpr int HOST_COUNTERS = 28;
// Fills at most max fields; the number filled.
int host_counter_fields(HostCounterField* out, int max);
// The label of each group in the order the screen shows them, and the
// number of groups.
constexpr int HOST_COUNTER_GROUPS = 5;
extern const char* const host_counter_groups[HOST_COUNTER_GROUPS];
