// The adapter configuration screen: the two lines of a concentrator adapter
// as chains of concentrators with their live states and port counts, and
// under each chain the speed of every link; re-read once a second.
#include <cstdio>
#include <cstring>
#include <memory>

#include "adapter/adapter.h"
#include "flashview/flashview.h"
#include "inventory/inventory.h"
#include "monitor/monitor.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// The adapter window while the screen runs: made for each visit, its
// height the adapter's, by CreateConcPanel; null otherwise.
const Transient* adpt_window = nullptr;

constexpr int kMaxShown = 14;   // concentrators the screen shows over both lines
constexpr int kMinHeight = 18;  // the window is never shorter than the other screens'
constexpr int kFullLayout = 8;  // from this many on the layout packs the two lines
constexpr int kConcWidth = 7;   // columns of one concentrator in a chain

int condensed = 0;
int offset = -1;  // 0: an empty row between line 1's links and line 2
bool first_pass = true;
AdapterSelection sel;

// The record of the adapter the screen shows: the one of the port handed
// to it.
adapt_info_rec& shown(const PortRef& port) {
    return inventory().adapt_info[port.g];
}

bool has_modems_selected(const adapt_info_rec& a) {
    if (sel.selected_conc == 0) return a.has_qm_modem != 0;
    int k = adpt_entry(a, sel.adpt_line, sel.selected_conc - 1);
    return adpt_valid_entry(k) && a.qmm_conc[k] != 0;
}

void key_line(const adapt_info_rec& a) {
    const char* none = nullptr;
    if (has_modems_selected(a))
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", "M=LoadModem", lrudstr(),
                    "S=Status", "^P=Print", none);
    else
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", lrudstr(), "S=Status",
                    "^P=Print", none);
    show_keyline();
}

void trace_layout(const adapt_info_rec& a) {
    trace_heading("Debug info from print_adptconf");
    trace("line1conc: %d\n", a.line1conc);
    trace("line2conc: %d\n", a.line2conc);
    for (int c = 0; c < a.line1conc + a.line2conc && c < MAX_CONCS; ++c)
        trace("nports_conc[%d]: %d %d %d %d\n", c, a.nports_conc[c][0], a.nports_conc[c][1],
              a.nports_conc[c][2], a.nports_conc[c][3]);
    trace_flush();
}

// Window rows (r = first row of the line): the box around the label, the
// concentrator boxes above and below the chain row, the port counts, the
// heading and the links.
void draw_line(const adapt_info_rec& a, const AdapterSelection& s, int r, int line) {
    const int n = adpt_concs(a, line), ln = look_line();
    adpt_putch(r, 2, ACS_ULCORNER, ln);
    adpt_putch(r + 2, 2, ACS_LLCORNER, ln);
    for (int c = 3; c <= 15; ++c) {
        adpt_putch(r, c, ACS_HLINE, ln);
        adpt_putch(r + 2, c, ACS_HLINE, ln);
    }
    adpt_putch(r, 16, ACS_URCORNER, ln);
    adpt_putch(r + 2, 16, ACS_LRCORNER, ln);
    adpt_chain_row(a, s, r + 1, line);
    for (int i = 0; i < n; ++i) {
        int x = kConcWidth * i;
        adpt_putch(r, 20 + x, ACS_ULCORNER, ln);
        adpt_putch(r + 2, 20 + x, ACS_LLCORNER, ln);
        adpt_putch(r, 23 + x, ACS_URCORNER, ln);
        adpt_putch(r + 2, 23 + x, ACS_LRCORNER, ln);
        char count[8];
        std::snprintf(count, sizeof count, "[%02d]", adpt_ports(a, line, i));
        // A count is shown whole or not at all: a cut one would read as another.
        if (20 + x + 3 <= getmaxx(AdptWin()) - 2) adpt_put(r + 3, 20 + x, count, look_text());
    }
    adpt_put(r + 3, 2, line == 0 ? "Line 1 Config:" : "Line 2 Config:", look_heading());
    adpt_links(a, r + 4, line);
}

// Line 2 starts after line 1's links; a line 1 without concentrators keeps
// its "None." row.
void draw_full(const adapt_info_rec& a, const AdapterSelection& s) {
    int r2 = a.line1conc + 6 + offset;
    draw_line(a, s, 1, 0);
    draw_line(a, s, r2 < 6 ? 6 : r2, 1);
}

// The window goes with its Transient, when print_adptconf returns.
void leave() {
    leave_panel(AdptPanel());
}

// RETURN: the line configuration page on a line's label, the channel screen
// of a concentrator otherwise.
Step open_selected(PortRef& port, int kind) {
    visit(AdptPanel(), [&port, kind] {
        if (sel.selected_conc == 0) {
            port.conc = 0;
            print_config(port.g, kind);
        } else {
            port.conc = sel.selected_conc - 1;
            port.line = sel.adpt_line + 1;
            print_channel(port);
        }
    });
    return Step::Redraw;
}

// M: the modems of the adapter on a line's label, of the concentrator
// otherwise.
Step load_modems(const PortRef& port) {
    const adapt_info_rec& a = shown(port);
    if (!has_modems_selected(a)) {
        wattrset(AdptWin(), look_text());
        invalid_key(AdptWin());
    } else if (sel.selected_conc == 0) {
        print_flashl(flash_adapter(port.g));
    } else {
        print_flashl(
            flash_concentrator(port.g, adpt_entry(a, sel.adpt_line, sel.selected_conc - 1)));
    }
    touchwin(AdptWin());
    wrefresh(AdptWin());
    return Step::Redraw;
}

}  // namespace

WINDOW* AdptWin() {
    return adpt_window ? adpt_window->win() : nullptr;
}
PANEL* AdptPanel() {
    return adpt_window ? adpt_window->panel() : nullptr;
}

void adptconf_loop(PortRef& port, int kind, AdptDraw draw) {
    key_line(shown(port));
    wrefresh(MainWin());
    wrefresh(HeadWin());
    wrefresh(AdptWin());
    first_pass = true;
    // The keys of the screen, in the order of its key-help line.
    const ScreenKey keys[] = {
        {{kReturn}, [&port, kind] { return open_selected(port, kind); }},
        {{'M', 'm'}, [&port] { return load_modems(port); }},
        {{'h', KEY_LEFT},
         [&port] {
             const int count = adpt_concs(shown(port), sel.adpt_line);
             sel.selected_conc = sel.selected_conc <= 0 ? count : sel.selected_conc - 1;
             return Step::Redraw;
         }},
        {{'l', KEY_RIGHT},
         [&port] {
             const int count = adpt_concs(shown(port), sel.adpt_line);
             sel.selected_conc = sel.selected_conc >= count ? 0 : sel.selected_conc + 1;
             return Step::Redraw;
         }},
        {{'j', 'k', KEY_DOWN, KEY_UP},
         [&port] {
             sel.adpt_line = sel.adpt_line == 0 ? 1 : 0;
             const int count = adpt_concs(shown(port), sel.adpt_line);
             if (sel.selected_conc > count) sel.selected_conc = count;
             return Step::Redraw;
         }},
        {{'S', 's'},
         [&port] {
             visit(AdptPanel(), [&port] { print_errcounts(port); });
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(AdptWin(), info2, keys);
    screen.invalid_look = look_text();
    screen.mode = timed(10);
    // Each pass reads the concentrators' states.
    screen.draw = [&port, draw] {
        adapt_info_rec& a = shown(port);
        get_status(port.g, a);
        draw(a, sel);
        wattrset(AdptWin(), look_text());
        if (first_pass) {
            trace_layout(a);
            wrefresh(MainWin());
            wrefresh(HeadWin());
            first_pass = false;
        }
        wrefresh(AdptWin());
    };
    screen.key_line = [&port] { key_line(shown(port)); };
    screen.leave = leave;
    run_screen(screen);
}

void print_c_adptconf(PortRef& port, int kind) {
    adptconf_loop(port, kind, adpt_draw_condensed);
}

std::unique_ptr<Transient> CreateConcPanel(const adapt_info_rec& a, int* condense) {
    const int total = a.line1conc + a.line2conc;
    const bool both = a.line1conc > 0 && a.line2conc > 0;
    if (total > kMaxShown) {
        char msg[100];
        std::snprintf(msg, sizeof msg,
                      "You have %d concentrators configured, the maximum allowed is 14", total);
        ShowMsg(msg);
        return nullptr;
    }
    // The window starts on row 5 and the key-help line takes the last row;
    // a line without concentrators has its "None." row in addition.
    const int needed = total + 16 + ((both || total < kFullLayout) ? 0 : 1);
    if (LINES < needed) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "Sorry, we need %d lines to display the information",
                      needed);
        ShowMsg(msg);
        if (!AskYN("Would you like to use a condensed mode? [Y/N] ")) {
            *condense = 0;
            return nullptr;
        }
        *condense = 1;
    }
    int height = both ? total + 10 : total + 11;
    if (height < kMinHeight || *condense) height = kMinHeight;
    auto window = std::make_unique<Transient>(height, kScreenCols, kScreenTop, kScreenLeft);
    if (*window)
        boxwin(window->win());
    else
        window.reset();
    trace_heading("Debug info from CreateConcPanel");
    trace("lines_needed: %d\n", needed);
    trace("win_lines: %d\n", height);
    trace("condense: %s\n", *condense ? "TRUE" : "FALSE");
    trace("panel creation: %s\n", window ? "SUCCESSFUL" : "FAILED!!!");
    trace_flush();
    return window;
}

void print_adptconf(PortRef& port, int kind) {
    condensed = 0;
    offset = -1;
    sel = AdapterSelection{};
    adapt_info_rec& a = shown(port);
    get_config(port.g, a, kind);
    const std::unique_ptr<Transient> window = CreateConcPanel(a, &condensed);
    if (!window) return;
    adpt_window = window.get();
    // Whichever form runs, the window is the screen's until it returns.
    struct Gone {
        ~Gone() { adpt_window = nullptr; }
    } gone;
    const int total = a.line1conc + a.line2conc;
    if (total < kFullLayout && !condensed) offset = 0;
    if (total >= kFullLayout && condensed) {
        print_c_adptconf(port, kind);
        return;
    }
    adptconf_loop(port, kind, draw_full);
}

void adapter_reset() {
    adpt_window = nullptr;
    condensed = 0;
    offset = -1;
    first_pass = true;
    sel = AdapterSelection{};
    identify_reset();
}
