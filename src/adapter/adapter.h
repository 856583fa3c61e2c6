// Adapter and concentrator screens: the line diagrams of a concentrator
// adapter and their condensed form, the module chain of a module-based
// adapter, and the line configuration page.
#pragma once

#include <memory>

#include "inventory/inventory.h"
#include "screen/screen.h"

// The selection of the adapter configuration screen and of the module
// screen: the line (0 line 1, 1 line 2) and on it 0 its label, n its n-th
// concentrator (module). Each screen opens on line 1's label.
struct AdapterSelection {
    int selected_conc = 0;
    int adpt_line = 0;
};

// The screens RETURN on the identify screen opens are handed its selection:
// port.g the highlighted adapter, and the line, concentrator and channel the
// channel screen opens on. Each screen moves the port to what it opens; the
// channel screen leaves it at the line and concentrator it showed last.
// kind: 16 for a K/M adapter, 24 for an RTK/M adapter.
void print_adptconf(PortRef& port, int kind);
// The adapter window for the visit to a's screen, framed; null when it
// cannot be shown.
std::unique_ptr<Transient> CreateConcPanel(const adapt_info_rec& a, int* condensed);
void print_c_adptconf(PortRef& port, int kind);
// The line configuration page of adapter g.
void print_config(int g, int kind);
void print_Vqmconf(PortRef& port);

// The adapter window and its panel while print_adptconf runs; null otherwise.
WINDOW* AdptWin();
PANEL* AdptPanel();

// The chain drawing both forms share (adpt_chain.cpp), from the adapter's
// record a and the screen's selection s.
// Concentrators on a line; the entry of its i-th concentrator in the tables
// over both lines, and whether an entry is inside them.
int adpt_concs(const adapt_info_rec& a, int line);
int adpt_entry(const adapt_info_rec& a, int line, int i);
bool adpt_valid_entry(int e);
// What the adapter configuration screen and its condensed form share. Lines
// are 0 (line 1) and 1 (line 2). Nothing is drawn on or beyond AdptWin's frame.
void adpt_put(int row, int col, const char* text, int attr);
void adpt_putch(int row, int col, chtype ch, int attr);
// The chain of a line on one row: its label box side, the label, and per
// concentrator the link, the tees and the state.
void adpt_chain_row(const adapt_info_rec& a, const AdapterSelection& s, int row, int line);
// The links of a line from `row`: "None.", or adapter to node 1 and node to
// node below it.
void adpt_links(const adapt_info_rec& a, int row, int line);
// Ports of the i-th concentrator of a line, over its four modules.
int adpt_ports(const adapt_info_rec& a, int line, int i);
// The keys, the key-help line and the live pass of both forms, with the
// layout drawn by draw; hides AdptPanel when the operator leaves.
using AdptDraw = void (*)(const adapt_info_rec& a, const AdapterSelection& s);
void adptconf_loop(PortRef& port, int kind, AdptDraw draw);
// The condensed layout (c_adptconf.cpp).
void adpt_draw_condensed(const adapt_info_rec& a, const AdapterSelection& s);

// The identify screen (identify_screen.cpp): the program's main loop.
void print_identify();
// The identify screen's state: its first pass, and its selection.
void identify_reset();
// The ports overview of adapter g (from 0), opened with P on the identify
// screen (ports_overview.cpp).
void print_ports_overview(int g);

void adapter_reset();
