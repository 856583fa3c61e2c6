#include <cstring>

#include "inventory/inventory.h"

adapt_info_rec adapt_info[MAX_ADAPTERS];
char cons_tbl[MAX_CONCS][3];
char config_list[16][80];

int slot = 0;
int selected_conc = 0;
int adpt_line = 0;
int a_line = 1;
int conc = 0;
int channel = 0;
int qm_modem = 0;

int conc_index() {
    return a_line == 1 ? conc : conc + adapt_info[slot].line1conc;
}

void inventory_reset() {
    identify_reset();
    line_config_reset();
    std::memset(adapt_info, 0, sizeof adapt_info);
    // No concentrator state is read before the first pass.
    for (auto& c : cons_tbl) std::strcpy(c, "NA");
    std::memset(config_list, 0, sizeof config_list);
    adapter_screens = AdapterScreens{};
    slot = selected_conc = adpt_line = conc = channel = qm_modem = 0;
    a_line = 1;
}
