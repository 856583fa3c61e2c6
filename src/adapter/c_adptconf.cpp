// The concentrator screen: the condensed form of the adapter configuration
// screen for 8 to 14 concentrators on a short terminal. Each line and its
// concentrators take one row, the line's links follow right under it.
#include <cstdio>

#include "adapter/adapter.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

namespace {

constexpr int kConcWidth = 7;  // columns of one concentrator in a chain

// A concentrator with more than one module shows its port count over the
// tee and the first state letter; a count that does not fit whole is left out.
void port_counts(int row, int line) {
    const adapt_info_rec& a = adapt_info[slot];
    const int n = line == 0 ? a.line1conc : a.line2conc;
    for (int i = 0; i < n; ++i) {
        int e = line == 0 ? i : a.line1conc + i, col = 20 + kConcWidth * i;
        if (e < 0 || e >= MAX_CONCS) break;
        const uint8_t* ports = a.nports_conc[e];
        if (!ports[1] && !ports[2] && !ports[3]) continue;
        if (col + 1 > getmaxx(AdptWin()) - 2) break;
        char count[8];
        std::snprintf(count, sizeof count, "%02d", adpt_ports(line, i));
        adpt_put(row, col, count, look_text());
    }
}

}  // namespace

// Line 2 on the row after line 1's links, or after line 1's "None.".
void adpt_draw_condensed() {
    const int l1 = adapt_info[slot].line1conc, line2_row = l1 > 0 ? l1 + 2 : 3;
    adpt_chain_row(1, 0);
    port_counts(1, 0);
    adpt_links(2, 0);
    adpt_chain_row(line2_row, 1);
    port_counts(line2_row, 1);
    adpt_links(line2_row + 1, 1);
}
