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
void port_counts(const adapt_info_rec& a, int row, int line) {
    const int n = adpt_concs(a, line);
    for (int i = 0; i < n; ++i) {
        int e = adpt_entry(a, line, i), col = 20 + kConcWidth * i;
        if (e < 0 || e >= MAX_CONCS) break;
        const uint8_t* ports = a.nports_conc[e];
        if (!ports[1] && !ports[2] && !ports[3]) continue;
        if (col + 1 > getmaxx(AdptWin()) - 2) break;
        char count[8];
        std::snprintf(count, sizeof count, "%02d", adpt_ports(a, line, i));
        adpt_put(row, col, count, look_text());
    }
}

}  // namespace

// Line 2 on the row after line 1's links, or after line 1's "None.".
void adpt_draw_condensed(const adapt_info_rec& a, const AdapterSelection& s) {
    const int l1 = a.line1conc, line2_row = l1 > 0 ? l1 + 2 : 3;
    adpt_chain_row(a, s, 1, 0);
    port_counts(a, 1, 0);
    adpt_links(a, 2, 0);
    adpt_chain_row(a, s, line2_row, 1);
    port_counts(a, line2_row, 1);
    adpt_links(a, line2_row + 1, 1);
}
