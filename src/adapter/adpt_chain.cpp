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
const char* link_text(const adapt_info_rec& a, int r) {
    return r >= 0 && r < CONFIG_ROWS ? a.config_list[r] : "";
}

}  // namespace

int adpt_concs(const adapt_info_rec& a, int line) {
    return line == 0 ? a.line1conc : a.line2conc;
}

int adpt_entry(const adapt_info_rec& a, int line, int i) {
    return line == 0 ? i : a.line1conc + i;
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

int adpt_ports(const adapt_info_rec& a, int line, int i) {
    int e = adpt_entry(a, line, i);
    if (!adpt_valid_entry(e)) return 0;
    const uint8_t* n = a.nports_conc[e];
    return n[0] + n[1] + n[2] + n[3];
}

void adpt_chain_row(const adapt_info_rec& a, const AdapterSelection& s, int row, int line) {
    const int n = adpt_concs(a, line), ln = look_line();
    const bool current = s.adpt_line == line;
    adpt_putch(row, 2, ACS_VLINE, ln);
    adpt_put(row, 3, line == 0 ? "Adapt Line 1" : "Adapt Line 2",
             current && s.selected_conc == 0 ? look_selected() : look_good());
    adpt_putch(row, 16, n > 0 ? ACS_LTEE : ACS_VLINE, ln);
    for (int i = 0; i < n; ++i) {
        int x = kConcWidth * i, e = adpt_entry(a, line, i);
        for (int c = 17; c <= 19; ++c) adpt_putch(row, c + x, ACS_HLINE, ln);
        adpt_putch(row, 20 + x, ACS_RTEE, ln);
        const char* state = adpt_valid_entry(e) ? a.cons_tbl[e] : "**";
        bool selected = current && s.selected_conc == i + 1;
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

void adpt_links(const adapt_info_rec& a, int row, int line) {
    const int n = adpt_concs(a, line), first = first_link_row(a, line), normal = look_text();
    if (n <= 0) {
        adpt_put(row, 4, "None.", normal);
        return;
    }
    char text[120];
    // The first link is labelled even past the table; the others only inside it.
    for (int j = 0; j < n && (j == 0 || first + j < CONFIG_ROWS); ++j) {
        std::snprintf(text, sizeof text, "%s    %.79s", link_label(j).text,
                      link_text(a, first + j));
        // The first link's label stands one column to the right.
        adpt_put(row + j, j == 0 ? 4 : 3, text, normal);
    }
}
