// Adapter inventory: one record per adapter, renewed on every identify
// pass, with its concentrator states and link speed texts, and the selection.
#pragma once

#include <cstdint>

#include "driver/records.h"
#include "inventory/flash_scope.h"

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

constexpr int CONFIG_ROWS = 16;  // link speed texts an adapter keeps

struct adapt_info_rec {
    char print_type[25];       // the type text of the identify row, bus suffix included
    char type[20];             // the type text without the bus ("K/M ", "Vexa Lumo ")
    char bus[5];               // the bus ("PCI", "EISA", "MC", "ISA"); "" when none is named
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
    // The state of each concentrator over both lines: "AC" up, "DN" down, "NA"
    // not read, "**" the states could not be read, "vv"/"ww" the port could not.
    char cons_tbl[MAX_CONCS][3];
    char config_list[CONFIG_ROWS][80];  // link speed texts, line 1's links then line 2's
};

// What an identify pass found: the drivers' count and a record per adapter.
// A pass renews the records of the adapters it describes; the others keep
// what an earlier pass left.
struct AdapterInventory {
    int counted = 0;                    // adapters the drivers count
    bool described[MAX_ADAPTERS] = {};  // whose description the last pass read
    di_rec di[MAX_ADAPTERS] = {};       // each description as the last pass read it
    adapt_info_rec adapt_info[MAX_ADAPTERS];
    bool qm_modem = false;  // an adapter of the last pass has modem modules
    AdapterInventory() noexcept;
};

// The inventory the screens show and the reports read: the identify
// screen's passes fill it.
AdapterInventory& inventory();

// The type text of the identify row: the type, then the bus in parentheses.
void format_type(const char* type, const char* bus, char* out, int size);

// The link into the i-th concentrator of a line (from 0) as the screens and
// the reports label it: "Adapt to Node 1", "Node 1 to Node 2", ...
struct LinkLabel {
    char text[32];
};
LinkLabel link_label(int i);
// The config_list row of the first link of a line (0 line 1, 1 line 2):
// line 2's follow line 1's and the row of line 1's closing speed.
int first_link_row(const adapt_info_rec& a, int line);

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

// The port's concentrator counted over both lines (line 1's first): its
// index into the adapter's tables (cons_tbl, nports_conc, conc_start,
// qmm_conc); -1 for an adapter outside the inventory.
int conc_index(const PortRef& port);

// The type text of a Vt board (family 0x20, subtype 3).
constexpr const char* Vtname = "Vt ";

// One identify pass without drawing: counts the boards, then describes and
// decodes each into inv. With km_states the concentrator states of each K/M
// adapter are read right after its layout, as its screen reads them (an
// RTK/M layout's decoding reads them always). Returns the count.
int identify_pass(AdapterInventory& inv, bool km_states = false);

// What RETURN on the identify screen opens for adapter g, with the adapter
// routed to the control device the screen's requests go to (and, for the module-based
// and one-module boards, the line counts), as the identify screen sets them
// before it opens the screen. VIEW_CHANNEL, VIEW_DIRECT_CHANNEL and
// VIEW_MODULES open on a screen of one line.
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

void inventory_reset();
void line_config_reset();

// Line configuration of concentrator adapters (K/M and RTK/M): the layout
// bytes at 0xCD0, the concentrator states at 0xE10 and the module codes at
// 0x13C of each RTK/M concentrator, decoded into the record of the adapter
// (its cons_tbl and config_list). Nothing is stored past 16 concentrators,
// four module slots or 16 config_list rows; the counts still count every
// concentrator the layout describes.
constexpr int MAX_LINE_TOKENS = 20;  // tokens of one line that the decoding uses
constexpr int SPEED_CODES = 75;      // link speed codes 0x00 to 0x4A
extern const char* const speed_table[SPEED_CODES];
// The text of a link speed code; for a code past the table a text naming it
// (in a buffer the next such call reuses).
const char* link_speed_text(int code);

constexpr int LAYOUT_BYTES = 48;  // the layout at 0xCD0, ended by 0xFF when shorter
constexpr int STATE_BYTES = 16;   // the states at 0xE10: line 1's eight, line 2's eight

// The readers: each makes the requests for adapter g and decodes what they
// read into a, the adapter's record. kind KIND_KM or KIND_RTKM. 0, or -1
// when the layout (the states) could not be read.
int get_config(int g, adapt_info_rec& a, int kind);
int get_status(int g, adapt_info_rec& a);

// The decoders. The layout's bytes as a text: two hex digits a byte up to
// the end mark, then "ff" (display_config).
struct LayoutText {
    char text[100];
};
LayoutText layout_text(const uint8_t bytes[LAYOUT_BYTES]);
// The states of a's concentrators from the state bytes, or every state "**"
// (its third byte kept) when they could not be read (bytes null).
void decode_states(adapt_info_rec& a, const uint8_t* bytes);
// The line texts of a configuration text, with the count and first module's
// port count of each of the line's concentrators set in a (line 2's entries
// after line 1's).
struct LineText {
    char text[100];
};
LineText line1conf(adapt_info_rec& a, const char* text);
LineText line2conf(adapt_info_rec& a, const char* text);
// tokens: MAX_LINE_TOKENS entries, those past the line empty. Both write the
// line's link speeds into a's config_list from first_row on and return the
// number of concentrators on the line; parse_dod also stores the port counts
// of the modules after the first. g names the adapter in the trace.
int parse_cx(adapt_info_rec& a, const char tokens[][3], int first_row);
int parse_dod(int g, adapt_info_rec& a, const char tokens[][3], int n, int first_row);
// A module code (at 0x1AC of a module-based board, at 0x13C of an RTK/M
// concentrator) that names a modem module.
bool modem_code(uint8_t code);
// The module slots of a module-based board from its four module codes at
// 0x1AC: their type texts, ports, first ports and modems.
void decode_modules(adapt_info_rec& a, const uint8_t codes[4]);
