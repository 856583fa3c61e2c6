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
