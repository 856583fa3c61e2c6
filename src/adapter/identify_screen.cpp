// The identify screen: every adapter the drivers serve, renewed once a
// second; the main loop of the program. RETURN opens the screen that fits
// the highlighted adapter, M the flash load of every modem.
#include <cstdlib>
#include <cstring>

#include "adapter/adapter.h"
#include "driver/driver.h"
#include "flashview/flashview.h"
#include "inventory/inventory.h"
#include "monitor/monitor.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// The identify screen's window, under every other screen's, of the window set.
WINDOW* IdentWin = nullptr;
PANEL* IdentPanel = nullptr;
SetWindow ident_window("IdentWin", IdentWin, IdentPanel, SetRole::Base);

// Rows 3 to 16 of the window hold one adapter each; row 17 is the frame.
constexpr int kFirstRow = 3;
constexpr int kShownAdapters = 14;

bool first_pass = true;

// The screen's selection: the highlighted adapter (g), and the port the
// channel screen opens on, where the last channel screen left it.
PortRef selection;

// A row from the adapter's record as the pass left it.
void draw_row(const adapt_info_rec& a, int g) {
    int row = kFirstRow + g;
    bool selected = g == selection.g;
    int row_attr = selected ? look_highlight() : look_good();
    wattrset(IdentWin, row_attr);
    mvwprintw(IdentWin, row, 1, "%76s", "");
    mvwprintw(IdentWin, row, 3, "%d", g + 1);
    mvwaddstr(IdentWin, row, 5, a.print_type);
    if (adapter_up(a)) {
        wattrset(IdentWin, look_good());
        mvwaddstr(IdentWin, row, 33, a.bd_state);
    } else {
        wattrset(IdentWin, look_alarm());
        mvwaddstr(IdentWin, row, 30, a.bd_state);
    }
    wattrset(IdentWin, selected ? look_keyline() : look_good());
    unsigned long kb = a.physsize / 1024;
    mvwprintw(IdentWin, row, 41, "%5lX", a.ioport);
    mvwprintw(IdentWin, row, 51, "%5lX", a.physaddr);
    mvwprintw(IdentWin, row, 63, "%3dK", kb > 2048 ? 0 : static_cast<int>(kb));
    mvwprintw(IdentWin, row, 71, "%3d", a.nports);
    wattrset(IdentWin, look_text());
}

void blank_row(int g) {
    wattrset(IdentWin, A_NORMAL);
    mvwprintw(IdentWin, kFirstRow + g, 1, "%76s", "");
}

void trace_inventory(const AdapterInventory& inv) {
    trace_heading("Debug info from print_identify");
    const Drivers& d = drivers();
    trace("num_boards1 (/dev/vorldl): %d\n", d.num_boards1);
    trace("num_boards2 (/dev/quibdl): %d\n", d.num_boards2);
    if (!ISSVR3) trace("num_boards3 (/dev/zentdl): %d\n", d.num_boards3);
    trace("num_boards4 (/dev/mirkdl): %d\n", d.num_boards4);
    for (int g = 0; g < d.total_boards && g < MAX_ADAPTERS; ++g) {
        const adapt_info_rec& a = inv.adapt_info[g];
        for (int j = 0; j < 4; ++j) {
            trace("adapt_info[%d].modtype[%d]: %s\n", g, j, a.modtype[j]);
            trace("adapt_info[%d].nmodules: %d\n", g, a.nmodules);
        }
        trace("adapt_info[%d].print_type: %s\n", g, a.print_type);
        trace("adapt_info[%d].bd_state: %s\n", g, a.bd_state);
        trace("adapt_info[%d].ioport: %lX\n", g, a.ioport);
        trace("adapt_info[%d].physaddr: %lX\n", g, a.physaddr);
        trace("adapt_info[%d].physsize: %dK\n", g, static_cast<int>(a.physsize / 1024));
        trace("adapt_info[%d].nports: %d\n", g, a.nports);
    }
    trace_flush();
}

void key_line() {
    if (inventory().qm_modem)
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", "P=Ports", "M=LoadModem",
                    updnstr(), "^P=Print", static_cast<char*>(nullptr));
    else
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", "P=Ports", updnstr(),
                    "^P=Print", static_cast<char*>(nullptr));
    show_keyline();
}

// Adapters the list can show and the highlight can reach.
int listed() {
    const int total = drivers().total_boards;
    return total < kShownAdapters ? total : kShownAdapters;
}

// One pass drawn: the rows of the adapters described, the others blanked.
// No adapter at all ends the program.
void identify_screen_pass() {
    AdapterInventory& inv = inventory();
    if (identify_pass(inv) == 0) {
        DeleteWins();
        std::fprintf(stderr, "The drivers installed DO NOT support %s.\n", "KIV");
        std::exit(255);
    }
    // Fewer adapters than before: the highlight moves onto the last one left,
    // so that RETURN never opens a record of an adapter that is gone.
    if (selection.g >= listed()) selection.g = listed() - 1;
    for (int g = 0; g < kShownAdapters; ++g) {
        if (inv.described[g])
            draw_row(inv.adapt_info[g], g);
        else
            blank_row(g);
    }
    if (first_pass) trace_inventory(inv);
}

// RETURN on the highlighted adapter: the screen that fits its kind.
void open_adapter() {
    adapt_info_rec& a = inventory().adapt_info[selection.g];
    if (!adapter_up(a)) {
        notice(IdentWin, 16, 55, "Adapter Failure.", true);
        return;
    }
    const AdapterView view = select_adapter(selection.g);
    // The channel and module screens show one line.
    if (view != VIEW_LINES && view != VIEW_NONE) selection.line = 1;
    switch (view) {
        case VIEW_CHANNEL:
        case VIEW_DIRECT_CHANNEL:
            // A direct port's screen takes its counts afresh at its first read.
            visit(IdentPanel, [] { print_channel(selection); });
            break;
        case VIEW_MODULES:
            visit(IdentPanel, [] { print_Vqmconf(selection); });
            break;
        case VIEW_LINES:
            visit(IdentPanel,
                  [&] { print_adptconf(selection, a.bd_type == BD_RTKM ? KIND_RTKM : KIND_KM); });
            break;
        case VIEW_NONE:
            break;
    }
}

}  // namespace

void identify_reset() {
    first_pass = true;
    selection = PortRef{};
}

// The state text decides: the record keeps no state byte, and the module

void print_identify() {
    for (auto& a : inventory().adapt_info) std::memset(a.config_list, 0, sizeof a.config_list);
    wattrset(IdentWin, look_title());
    mvwaddstr(IdentWin, 1, 1,
              "         Type                  State   I/O Addr   Mem Addr  Mem Size  #Ports");
    draw_rule(IdentWin, 2);
    wattrset(IdentWin, A_NORMAL);
    // The first pass's rows are drawn before the terminal is updated: the
    // whole screen arrives in one update.
    show_panel(IdentPanel);

    // The keys of the screen, in the order of its key-help line.
    const ScreenKey keys[] = {
        {{kReturn},
         [] {
             open_adapter();
             update_panels();
             doupdate();
             return Step::Redraw;
         }},
        {{'P', 'p'},
         [] {
             const int g = selection.g;
             if (!adapter_up(inventory().adapt_info[g]) || select_adapter(g) == VIEW_NONE) {
                 notice(IdentWin, 16, 55, "Adapter Failure.", true);
                 return Step::Redraw;
             }
             visit(IdentPanel, [g] { print_ports_overview(g); });
             return Step::Redraw;
         }},
        {{'M', 'm'},
         [] {
             if (!inventory().qm_modem) {
                 invalid_key(IdentWin);
                 return Step::Redraw;
             }
             print_flashl(flash_system());
             touchwin(IdentWin);
             wrefresh(IdentWin);
             return Step::Redraw;
         }},
        {{'j', KEY_DOWN},
         [] {
             selection.g = selection.g >= listed() - 1 ? 0 : selection.g + 1;
             return Step::Redraw;
         }},
        {{'k', KEY_UP},
         [] {
             selection.g = selection.g <= 0 ? listed() - 1 : selection.g - 1;
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(IdentWin, info1, keys);
    screen.mode = timed(10);
    screen.draw = [] {
        identify_screen_pass();
        if (inventory().qm_modem || first_pass) key_line();
        first_pass = false;
        wrefresh(IdentWin);
    };
    screen.key_line = key_line;
    screen.leave = [] {
        hide_panel(IdentPanel);
        key_line();
    };
    run_screen(screen);
}
