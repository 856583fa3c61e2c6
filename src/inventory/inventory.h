// Adapter inventory: one record per adapter, renewed on every identify
// pass, the concentrator state and link speed texts, and the selection.
#pragma once

#include <cstdint>

#include "driver/records.h"

constexpr int MAX_ADAPTERS = 16;
constexpr int MAX_CONCS = 16;   // over both lines
constexpr int MAX_MODULES = 4;  // per concentrator

// The class of a board, from the family of its type word (0x38 bits).
enum BoardType : int16_t {
    BD_UNKNOWN = 0,    // family 0x28: a family this release does not know
    BD_MODULE = 1,     // module-based, family 0x20: Vqm and Vt
    BD_KM = 2,         // concentrator adapter K/M, family 0x10
    BD_RTKM = 3,       // concentrator adapter RTK/M, family 0x18
    BD_FAMILY_08 = 4,  // family 0x08 (Vd)
    // 5: no family gives it; its row of the fast speed table is kept.
    BD_DIRECT = 6,     // direct-port, family 0x00: Lumo, Lumo Brisk, Trellcard
    BD_QUENVALE = 7,   // family 0x30
    BD_RAPIDLINE = 8,  // family 0x38, Rapidline 7000
};
constexpr int BOARD_TYPES = 9;  // rows of the fast speed table, one per class

// The line kinds of a concentrator adapter: the layout bytes of a K/M line
// hold 16 port counts, those of an RTK/M line 24.
constexpr int KIND_KM = 16;
constexpr int KIND_RTKM = 24;

struct adapt_info_rec {
    char print_type[25];       // the type text of the identify row, bus suffix included
    char bd_state[10];         // "OK" or the fault text of the state column
    char modtype[4][5];        // module-based: the type text of each module slot
    uint16_t nmodules;         // module-based: modules recognised
    unsigned long ioport;      // I/O port base
    unsigned long physaddr;    // memory window address
    unsigned long physsize;    // memory window size in bytes
    int16_t bd_type;           // a BoardType
    int16_t signal_map;        // which bits of the signal byte are which signal (1 or 2)
    char display_config[100];  // concentrator adapters: the layout bytes as a text
    int line1conc;             // concentrators (modules) on line 1
    int line2conc;             // concentrators on line 2
    uint16_t nports;           // ports on the board
    uint8_t nports_conc[MAX_CONCS][MAX_MODULES];  // ports per concentrator and module group
    uint16_t conc_start[MAX_CONCS];               // module-based: the first port of each module
    int16_t has_qm_modem;                         // non-zero when any module carries modems
    uint8_t qmm_conc[MAX_CONCS];  // per concentrator: bit 0 modems, bits 1-3 the group with them
};

extern adapt_info_rec adapt_info[MAX_ADAPTERS];
// The state of each concentrator over both lines: "AC" up, "DN" down, "NA"
// not read, "**" the states could not be read, "vv"/"ww" the port could not.
extern char cons_tbl[MAX_CONCS][3];
extern char config_list[16][80];  // link speed texts, line 1's links then line 2's

// The selection, shared by the screens from the identify screen down.
extern int slot;           // the highlighted adapter of the identify screen
extern int selected_conc;  // adapter screens: 0 the line, n the n-th concentrator (module)
extern int adpt_line;      // adapter screens: the selected line, 0 or 1
extern int a_line;         // channel screen: the line, 1 or 2
extern int conc;           // channel screen: the concentrator (module) on the line, from 0
extern int channel;        // channel screen: the port, from 0
extern int qm_modem;       // non-zero when an adapter of the last pass has modem modules
// One port of the inventory: adapter g, line 1 or 2 (1 on a single-line
// adapter), the concentrator or module counted on the line from 0, and the
// channel from 0. What a port's readers and decoders are handed instead of
// the screens' selection.
struct PortRef {
    int g = 0;
    int line = 1;
    int conc = 0;
    int chan = 0;
};

// The channel screen's concentrator over both lines: conc on line a_line of
// adapter slot.
int conc_index();

// The screens RETURN on the identify screen opens, set by the entry before
// print_identify: the channel screen, the channel screen of a direct-port
// adapter (its bookkeeping set for a first read), the module screen and the
// adapter configuration screen (with the line kind), and the modem firmware
// load (scope 0: every modem of the inventory).
struct AdapterScreens {
    void (*channel)() = nullptr;
    void (*direct_channel)() = nullptr;
    void (*modules)() = nullptr;
    void (*lines)(int kind) = nullptr;
    void (*flash_load)(int scope, int which) = nullptr;
};
extern AdapterScreens adapter_screens;

// The type text of a Vt board (family 0x20, subtype 3).
extern const char* Vtname;

// One identify pass without drawing: counts the boards, then describes and
// decodes each into adapt_info. described[g] (if given) is set for each
// adapter whose description was read, and decoded (if given) is called with
// g right after: the concentrator states and link speeds of a concentrator
// adapter are those of the last adapter decoded (cons_tbl, config_list).
// Returns total_boards.
int identify_pass(bool described[MAX_ADAPTERS], void (*decoded)(int g, const di_rec& di) = nullptr);

// What RETURN on the identify screen opens for adapter g, with the adapter
// routed to the control device the screen's requests go to (and, for the module-based
// and one-module boards, the line counts and a_line), as the identify screen
// sets them before it opens the screen.
enum AdapterView { VIEW_NONE, VIEW_CHANNEL, VIEW_DIRECT_CHANNEL, VIEW_MODULES, VIEW_LINES };
AdapterView select_adapter(int g);

// How the channel screen places an adapter's ports: on one line of its own
// (bd_type 4, 6, 7, 8, or a Vt), in the modules of the KBL line
// (module-based), or in the concentrators of two lines.
enum ChannelKind { CHAN_SINGLE_LINE, CHAN_MODULE_BASED, CHAN_CONCENTRATOR };
ChannelKind channel_kind(const adapt_info_rec& a);
// A port as the operator names it, counted from 1: "ADAPTER:LINE:CONC:CHANNEL"
// on an adapter with lines (module-based: line 1, the module), "ADAPTER:CHANNEL"
// on a single-line one. line is 1 or 2, conc counted on the line, all from 0
// but line.
void port_name(int g, int line, int conc_on_line, int chan, char* out, int size);
// The same for a concentrator counted over both lines (line 1's first).
void port_name_across(int g, int conc_across, int chan, char* out, int size);
// The adapter's state is "OK": its screens can be opened.
bool adapter_up(const adapt_info_rec& a);

void print_identify();
void inventory_reset();
void identify_reset();
void line_config_reset();

// Line configuration of concentrator adapters (K/M and RTK/M): the layout
// bytes at 0xCD0, the concentrator states at 0xE10 and the module codes at
// 0x13C of each RTK/M concentrator, decoded into the record of adapter g,
// cons_tbl and config_list. Nothing is stored past 16 concentrators, four
// module slots or 16 config_list rows; the counts still count every
// concentrator the layout describes.
constexpr int MAX_LINE_TOKENS = 20;  // tokens of one line that the decoding uses
constexpr int SPEED_CODES = 75;      // link speed codes 0x00 to 0x4A
extern const char* const speed_table[SPEED_CODES];
// The text of a link speed code; for a code past the table a text naming it
// (in a buffer the next such call reuses).
const char* link_speed_text(int code);

// kind KIND_KM or KIND_RTKM. 0, or -1 when the layout could not be read.
int get_config(int g, int kind);
// 0, or -1 when the state bytes could not be read (every state "**").
int get_status(int g);
// The line texts of a configuration text; each returns a buffer of its own
// that the next call of the same function reuses.
const char* line1conf(int g, const char* text);
const char* line2conf(int g, const char* text);
// tokens: MAX_LINE_TOKENS entries, those past the line empty. Both return
// the number of concentrators on the line.
int parse_cx(int g, const char tokens[][3], int first_row);
int parse_dod(int g, const char tokens[][3], int n, int first_row);
