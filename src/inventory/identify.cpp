// The identify screen: the main loop over every adapter.
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

// For now the screen takes the inventory once and waits for one key.
void print_identify() {
    count_boards();
    for (int g = 0; g < total_boards && g < MAX_ADAPTERS; ++g) describe_board(g);
    change_term(1, 0);
    read_key(MainWin);
}
