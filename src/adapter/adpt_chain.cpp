// The chain drawing the adapter configuration screen and its condensed form
// share: the chain of a line with its states, the links under it and the
// port counts of a concentrator.
#include <cstdio>
#include <cstring>

#include "adapter/adapter.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

namespace {

constexpr int kConcWidth = 7;  // columns of one concentrator in a chain

// A config_list row, or "" for a row outside the table.
const char* link_text(int r) {
    const int rows = sizeof config_list / sizeof config_list[0];
    return r >= 0 && r < rows ? config_list[r] : "";
}

// The config_list row of the line's first link.
int first_link(int line) {
    return line == 0 ? 0 : adapt_info[slot].line1conc + 1;
}

}  // namespace

int adpt_concs(int line) {
    const adapt_info_rec& a = adapt_info[slot];
    return line == 0 ? a.line1conc : a.line2conc;
}

int adpt_entry(int line, int i) {
    return line == 0 ? i : adapt_info[slot].line1conc + i;
}

bool adpt_valid_entry(int e) {
    return e >= 0 && e < MAX_CONCS;
}

void adpt_put(int row, int col, const char* text, int attr) {
    const int last_row = getmaxy(AdptWin()) - 2, last_col = getmaxx(AdptWin()) - 2;
    if (row < 1 || row > last_row || col > last_col) return;
    int skip = col < 1 ? 1 - col : 0;
    int len = static_cast<int>(std::strlen(text));
    if (skip >= len) return;
    wattrset(AdptWin(), attr);
    put_clipped(AdptWin(), row, col + skip, last_col - (col + skip) + 1, text + skip);
}

void adpt_putch(int row, int col, chtype ch, int attr) {
    if (row < 1 || row > getmaxy(AdptWin()) - 2 || col < 1 || col > getmaxx(AdptWin()) - 2) return;
    wattrset(AdptWin(), attr);
    mvwaddch(AdptWin(), row, col, ch);
}

int adpt_ports(int line, int i) {
    int e = adpt_entry(line, i);
    if (!adpt_valid_entry(e)) return 0;
    const uint8_t* n = adapt_info[slot].nports_conc[e];
    return n[0] + n[1] + n[2] + n[3];
}

void adpt_chain_row(int row, int line) {
    const int n = adpt_concs(line), ln = look_line();
    const bool current = adpt_line == line;
    adpt_putch(row, 2, ACS_VLINE, ln);
    adpt_put(row, 3, line == 0 ? "Adapt Line 1" : "Adapt Line 2",
             current && selected_conc == 0 ? look_selected() : look_good());
    adpt_putch(row, 16, n > 0 ? ACS_LTEE : ACS_VLINE, ln);
    for (int i = 0; i < n; ++i) {
        int x = kConcWidth * i, e = adpt_entry(line, i);
        for (int c = 17; c <= 19; ++c) adpt_putch(row, c + x, ACS_HLINE, ln);
        adpt_putch(row, 20 + x, ACS_RTEE, ln);
        const char* state = adpt_valid_entry(e) ? cons_tbl[e] : "**";
        bool selected = current && selected_conc == i + 1;
        int attr;
        if (std::strcmp(state, "AC") == 0)
            attr = selected ? look_selected() : look_good();
        else
            attr = selected ? make_attr(A_BLINK | A_STANDOUT, COLOR_BLACK, COLOR_RED)
                            : make_attr(0, COLOR_BLACK, COLOR_RED);
        adpt_put(row, 21 + x, state, attr);
        adpt_putch(row, 23 + x, i + 1 < n ? ACS_LTEE : ACS_VLINE, ln);
    }
}

void adpt_links(int row, int line) {
    const int n = adpt_concs(line), first = first_link(line), normal = look_text();
    if (n <= 0) {
        adpt_put(row, 4, "None.", normal);
        return;
    }
    char text[120];
    std::snprintf(text, sizeof text, "Adapt to Node 1    %.79s", link_text(first));
    adpt_put(row, 4, text, normal);
    for (int j = 1; j < n && first + j < 16; ++j) {
        std::snprintf(text, sizeof text, "Node %d to Node %d    %.79s", j, j + 1,
                      link_text(first + j));
        adpt_put(row + j, 3, text, normal);
    }
}
