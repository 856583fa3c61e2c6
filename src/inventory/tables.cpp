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

void identify_reset();
void line_config_reset();

void inventory_reset() {
    identify_reset();
    line_config_reset();
    std::memset(adapt_info, 0, sizeof adapt_info);
    std::memset(cons_tbl, 0, sizeof cons_tbl);
    std::memset(config_list, 0, sizeof config_list);
    slot = selected_conc = adpt_line = conc = channel = qm_modem = 0;
    a_line = 1;
}
