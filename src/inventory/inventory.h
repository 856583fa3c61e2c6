// Adapter inventory: one record per adapter, renewed on every identify
// pass, the concentrator state and link speed texts, and the selection.
#pragma once

#include <cstdint>

constexpr int MAX_ADAPTERS = 16;
constexpr int MAX_CONCS = 16;    // over both lines
constexpr int MAX_MODULES = 4;   // per concentrator

struct adapt_info_rec {
    char print_type[25];
    char bd_state[10];
    char modtype[4][5];
    uint16_t nmodules;
    unsigned long ioport;
    unsigned long physaddr;
    unsigned long physsize;
    int16_t bd_type;
    int16_t signal_map;
    char display_config[100];
    int line1conc;
    int line2conc;
    uint16_t nports;
    uint8_t nports_conc[MAX_CONCS][MAX_MODULES];
    uint16_t conc_start[MAX_CONCS];
    int16_t has_qm_modem;
    uint8_t qmm_conc[MAX_CONCS];
};

extern adapt_info_rec adapt_info[MAX_ADAPTERS];
extern char cons_tbl[MAX_CONCS][3];
extern char config_list[16][80];

extern int slot;
extern int selected_conc;
extern int adpt_line;
extern int a_line;
extern int conc;
extern int channel;
extern int qm_modem;

void print_identify();
void inventory_reset();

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

// kind 16: K/M, 24: RTK/M. 0, or -1 when the layout could not be read.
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
