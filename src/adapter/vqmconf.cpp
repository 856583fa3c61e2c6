// The module screen: the KBL line of a module-based adapter as a chain of
// boxes, the adapter label first, then one box per module with its type.
// It waits for keys and shows nothing live.

#include "adapter/adapter.h"
#include "flashview/flashview.h"
#include "inventory/inventory.h"
#include "monitor/monitor.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// The module screen's window, of the window set.
WINDOW* VqmWin = nullptr;
PANEL* VqmPanel = nullptr;
SetWindow vqm_window("VqmWin", VqmWin, VqmPanel);

// Eight columns per module from column 20; the seventh box ends at column
// 75, and the eighth would reach the frame: modules after the seventh are
// counted and can be selected, but not drawn.
constexpr int kDrawn = 7;

AdapterSelection sel;

int line_look() {
    return look_line();
}

// Blinking standout white on blue when selected, green on black otherwise.
int item_look(bool selected) {
    return selected ? look_selected() : look_good();
}

// The record holds the type texts of four module slots.
const char* type_text(const adapt_info_rec& a, int i) {
    // An index outside the four slots gives four blanks, the width of the type field, so a module
    // past the fourth still gets a box, with nothing in it.
    return i >= 0 && i < MAX_MODULES ? a.modtype[i] : "    ";
}

// Here n is a selection as selected_conc holds it: 0 is the adapter label and module n has its
// mark in qmm_conc[n - 1], so n = 3 tests qmm_conc[2].
bool module_has_modems(const adapt_info_rec& a, int n) {
    return n >= 1 && n <= MAX_CONCS && a.qmm_conc[n - 1] != 0;
}

// The boxes' corners and joints stand alone between blanks and the type
// texts: strokes (stroke); only the adapter box's top and bottom are runs.
void adapter_box() {
    wattrset(VqmWin, line_look());
    mvwhline(VqmWin, 3, 4, ACS_HLINE, 15);
    mvwhline(VqmWin, 5, 4, ACS_HLINE, 15);
    stroke(VqmWin, 3, 3, ACS_ULCORNER, WACS_ULCORNER);
    stroke(VqmWin, 3, 19, ACS_URCORNER, WACS_URCORNER);
    stroke(VqmWin, 4, 3, ACS_VLINE, WACS_VLINE);
    stroke(VqmWin, 4, 19, ACS_LTEE, WACS_LTEE);
    stroke(VqmWin, 5, 3, ACS_LLCORNER, WACS_LLCORNER);
    stroke(VqmWin, 5, 19, ACS_LRCORNER, WACS_LRCORNER);
}

void chain(const adapt_info_rec& a) {
    wattrset(VqmWin, item_look(sel.selected_conc == 0 && sel.adpt_line == 0));
    mvwaddstr(VqmWin, 4, 4, "Adapt KBL Line");
    int shown = a.nmodules < kDrawn ? a.nmodules : kDrawn;
    for (int i = 0; i < shown; ++i) {
        int x = 8 * i;
        wattrset(VqmWin, line_look());
        stroke(VqmWin, 4, 20 + x, ACS_HLINE, WACS_HLINE);
        stroke(VqmWin, 4, 21 + x, ACS_HLINE, WACS_HLINE);
        stroke(VqmWin, 3, 22 + x, ACS_ULCORNER, WACS_ULCORNER);
        stroke(VqmWin, 4, 22 + x, ACS_RTEE, WACS_RTEE);
        stroke(VqmWin, 5, 22 + x, ACS_LLCORNER, WACS_LLCORNER);
        wattrset(VqmWin, item_look(sel.selected_conc == i + 1 && sel.adpt_line == 0));
        mvwaddnstr(VqmWin, 4, 23 + x, type_text(a, i), 4);
        wattrset(VqmWin, line_look());
        stroke(VqmWin, 3, 27 + x, ACS_URCORNER, WACS_URCORNER);
        stroke(VqmWin, 4, 27 + x, i + 1 < a.nmodules ? ACS_LTEE : ACS_VLINE,
               i + 1 < a.nmodules ? WACS_LTEE : WACS_VLINE);
        stroke(VqmWin, 5, 27 + x, ACS_LRCORNER, WACS_LRCORNER);
    }
    wattrset(VqmWin, look_text());
}

void trace_modules(int g, const adapt_info_rec& a) {
    trace_heading("Debug info from print_Vqmconf");
    trace("slot: %d\n", g);
    for (int i = 0; i < a.nmodules; ++i) trace("Module type[%d]: %s\n", i, type_text(a, i));
    trace_flush();
}

void key_line(const adapt_info_rec& a) {
    const char* end = nullptr;
    if (sel.selected_conc == 0) {
        if (a.has_qm_modem)
            commandline(clbuf(), helpstr(), "ESC=Quit", "M=LoadModem", lrudstr(), "^P=Print", end);
        else
            commandline(clbuf(), helpstr(), "ESC=Quit", lrudstr(), "^P=Print", end);
    } else if (module_has_modems(a, sel.selected_conc)) {
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", "M=LoadModem", lrudstr(),
                    "^P=Print", end);
    } else {
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", lrudstr(), "^P=Print", end);
    }
    show_keyline();
}

}  // namespace

void print_Vqmconf(PortRef& port) {
    const adapt_info_rec& a = inventory().adapt_info[port.g];
    sel = AdapterSelection{};
    // The modules are drawn before the terminal is updated: the screen
    // arrives in one update.
    show_panel(VqmPanel);
    adapter_box();
    chain(a);
    key_line(a);
    wrefresh(VqmWin);

    // The keys of the screen, in the order of its key-help line.
    const ScreenKey keys[] = {
        {{kReturn},
         [&port] {
             if (sel.selected_conc == 0) {
                 wattrset(VqmWin, look_text());
                 invalid_key(VqmWin);
                 return Step::Redraw;
             }
             port.conc = sel.selected_conc - 1;
             port.line = sel.adpt_line + 1;
             visit(VqmPanel, [&port] { print_channel(port); });
             return Step::Redraw;
         }},
        {{'M', 'm'},
         [&a, &port] {
             if (sel.selected_conc == 0 && a.has_qm_modem) {
                 print_flashl(flash_adapter(port.g));
             } else if (sel.selected_conc > 0 && sel.selected_conc <= MAX_CONCS &&
                        a.qmm_conc[sel.selected_conc - 1]) {
                 print_flashl(flash_concentrator(port.g, sel.selected_conc - 1));
             } else {
                 wattrset(VqmWin, look_text());
                 invalid_key(VqmWin);
                 return Step::Redraw;
             }
             touchwin(VqmWin);
             wrefresh(VqmWin);
             return Step::Redraw;
         }},
        {{'h', KEY_LEFT},
         [&a] {
             sel.selected_conc = sel.selected_conc > 0 ? sel.selected_conc - 1 : a.nmodules;
             return Step::Redraw;
         }},
        {{'l', KEY_RIGHT},
         [&a] {
             sel.selected_conc = sel.selected_conc >= a.nmodules ? 0 : sel.selected_conc + 1;
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(VqmWin, info6, keys);
    screen.invalid_look = look_text();
    bool first = true;
    screen.draw = [&] {
        chain(a);
        if (first) {
            trace_modules(port.g, a);
            update_panels();
            doupdate();
            wrefresh(MainWin());
            wrefresh(HeadWin());
            first = false;
        }
        wrefresh(VqmWin);
    };
    screen.key_line = [&a] {
        key_line(a);
        wrefresh(MainWin());
        wrefresh(VqmWin);
    };
    screen.panel = VqmPanel;
    run_screen(screen);
}
