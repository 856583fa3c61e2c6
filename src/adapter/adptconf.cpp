// The adapter configuration screen: the two lines of a concentrator adapter
// as chains of concentrators with their live states and port counts, and
// under each chain the speed of every link; re-read once a second.
#include <cstdio>
#include <cstring>

#include "adapter/adapter.h"
#include "channel/channel.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "modem/modem.h"
#include "screen/screen.h"

WINDOW* AdptWin = nullptr;
PANEL* AdptPanel = nullptr;

namespace {

constexpr int kMaxShown = 14;   // concentrators the screen shows over both lines
constexpr int kMinHeight = 18;  // the window is never shorter than the other screens'
constexpr int kFullLayout = 8;  // from this many on the layout packs the two lines
constexpr int kConcWidth = 7;   // columns of one concentrator in a chain

int condensed = 0;
int offset = -1;  // 0: an empty row between line 1's links and line 2
bool first_pass = true;

int concs(int line) {
    const adapt_info_rec& a = adapt_info[slot];
    return line == 0 ? a.line1conc : a.line2conc;
}

// The entry of the i-th concentrator of a line in the tables over both lines.
int entry(int line, int i) {
    return line == 0 ? i : adapt_info[slot].line1conc + i;
}

bool valid_entry(int e) {
    return e >= 0 && e < MAX_CONCS;
}

// A config_list row, or "" for a row outside the table.
const char* link_text(int r) {
    const int rows = sizeof config_list / sizeof config_list[0];
    return r >= 0 && r < rows ? config_list[r] : "";
}

// The config_list row of the line's first link.
int first_link(int line) {
    return line == 0 ? 0 : adapt_info[slot].line1conc + 1;
}

int line_attr() {
    return make_attr(A_ALTCHARSET, 7, 0);
}
int selected_attr() {
    return make_attr(A_BLINK | A_STANDOUT, 7, 4);
}

bool has_modems_selected() {
    const adapt_info_rec& a = adapt_info[slot];
    if (selected_conc == 0) return a.has_qm_modem != 0;
    int k = entry(adpt_line, selected_conc - 1);
    return valid_entry(k) && a.qmm_conc[k] != 0;
}

void key_line() {
    const char* none = nullptr;
    if (has_modems_selected())
        commandline(clbuf, helpstr, "ESC=Quit", "RETURN=Accept", "M=LoadModem", lrudstr, "S=Status",
                    "^P=Print", none);
    else
        commandline(clbuf, helpstr, "ESC=Quit", "RETURN=Accept", lrudstr, "S=Status", "^P=Print",
                    none);
    show_keyline();
}

void trace_layout() {
    const adapt_info_rec& a = adapt_info[slot];
    trace("***** Debug info from print_adptconf *****\n");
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
void draw_line(int r, int line) {
    const int n = concs(line), ln = line_attr();
    adpt_putch(r, 2, ACS_ULCORNER, ln);
    adpt_putch(r + 2, 2, ACS_LLCORNER, ln);
    for (int c = 3; c <= 15; ++c) {
        adpt_putch(r, c, ACS_HLINE, ln);
        adpt_putch(r + 2, c, ACS_HLINE, ln);
    }
    adpt_putch(r, 16, ACS_URCORNER, ln);
    adpt_putch(r + 2, 16, ACS_LRCORNER, ln);
    adpt_chain_row(r + 1, line);
    for (int i = 0; i < n; ++i) {
        int x = kConcWidth * i;
        adpt_putch(r, 20 + x, ACS_ULCORNER, ln);
        adpt_putch(r + 2, 20 + x, ACS_LLCORNER, ln);
        adpt_putch(r, 23 + x, ACS_URCORNER, ln);
        adpt_putch(r + 2, 23 + x, ACS_LRCORNER, ln);
        char count[8];
        std::snprintf(count, sizeof count, "[%02d]", adpt_ports(line, i));
        // A count is shown whole or not at all: a cut one would read as another.
        if (20 + x + 3 <= getmaxx(AdptWin) - 2) adpt_put(r + 3, 20 + x, count, make_attr(0, 7, 0));
    }
    adpt_put(r + 3, 2, line == 0 ? "Line 1 Config:" : "Line 2 Config:", make_attr(A_BOLD, 7, 0));
    adpt_links(r + 4, line);
}

// Line 2 starts after line 1's links; a line 1 without concentrators keeps
// its "None." row.
void draw_full() {
    int r2 = adapt_info[slot].line1conc + 6 + offset;
    draw_line(1, 0);
    draw_line(r2 < 6 ? 6 : r2, 1);
}

void leave() {
    hide_panel(AdptPanel);
    update_panels();
    doupdate();
    forget_window(AdptWin);
    del_panel(AdptPanel);
    delwin(AdptWin);
    AdptPanel = nullptr;
    AdptWin = nullptr;
}

// Back from a deeper screen: the adapter window on top again.
void show_again() {
    show_panel(AdptPanel);
    touchwin(AdptWin);
    update_panels();
    doupdate();
}

void invalid() {
    wattrset(AdptWin, make_attr(0, 7, 0));
    invalid_key(AdptWin);
}

}  // namespace

void adpt_put(int row, int col, const char* text, int attr) {
    const int last_row = getmaxy(AdptWin) - 2, last_col = getmaxx(AdptWin) - 2;
    if (row < 1 || row > last_row || col > last_col) return;
    int skip = col < 1 ? 1 - col : 0;
    int len = static_cast<int>(std::strlen(text));
    if (skip >= len) return;
    int room = last_col - (col + skip) + 1;
    wattrset(AdptWin, attr);
    mvwaddnstr(AdptWin, row, col + skip, text + skip, len - skip < room ? len - skip : room);
}

void adpt_putch(int row, int col, chtype ch, int attr) {
    if (row < 1 || row > getmaxy(AdptWin) - 2 || col < 1 || col > getmaxx(AdptWin) - 2) return;
    wattrset(AdptWin, attr);
    mvwaddch(AdptWin, row, col, ch);
}

int adpt_ports(int line, int i) {
    int e = entry(line, i);
    if (!valid_entry(e)) return 0;
    const uint8_t* n = adapt_info[slot].nports_conc[e];
    return n[0] + n[1] + n[2] + n[3];
}

void adpt_chain_row(int row, int line) {
    const int n = concs(line), ln = line_attr();
    const bool current = adpt_line == line;
    adpt_putch(row, 2, ACS_VLINE, ln);
    adpt_put(row, 3, line == 0 ? "Adapt Line 1" : "Adapt Line 2",
             current && selected_conc == 0 ? selected_attr() : make_attr(0, 2, 0));
    adpt_putch(row, 16, n > 0 ? ACS_LTEE : ACS_VLINE, ln);
    for (int i = 0; i < n; ++i) {
        int x = kConcWidth * i, e = entry(line, i);
        for (int c = 17; c <= 19; ++c) adpt_putch(row, c + x, ACS_HLINE, ln);
        adpt_putch(row, 20 + x, ACS_RTEE, ln);
        const char* state = valid_entry(e) ? cons_tbl[e] : "**";
        bool selected = current && selected_conc == i + 1;
        int attr;
        if (std::strcmp(state, "AC") == 0)
            attr = selected ? selected_attr() : make_attr(0, 2, 0);
        else
            attr = selected ? make_attr(A_BLINK | A_STANDOUT, 0, 1) : make_attr(0, 0, 1);
        adpt_put(row, 21 + x, state, attr);
        adpt_putch(row, 23 + x, i + 1 < n ? ACS_LTEE : ACS_VLINE, ln);
    }
}

void adpt_links(int row, int line) {
    const int n = concs(line), first = first_link(line), normal = make_attr(0, 7, 0);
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

void adptconf_loop(int kind, void (*draw)()) {
    key_line();
    wrefresh(MainWin);
    wrefresh(HeadWin);
    wrefresh(AdptWin);
    first_pass = true;
    for (;;) {
        get_status(slot);
        draw();
        wattrset(AdptWin, make_attr(0, 7, 0));
        change_term(0, 10);
        if (first_pass) {
            trace_layout();
            wrefresh(MainWin);
            wrefresh(HeadWin);
            first_pass = false;
        }
        wrefresh(AdptWin);
        int c = read_key(AdptWin);
        const int count = concs(adpt_line);
        switch (c) {
            case ERR:
                break;
            case 'h':
            case KEY_LEFT:
                selected_conc = selected_conc <= 0 ? count : selected_conc - 1;
                break;
            case 'l':
            case KEY_RIGHT:
                selected_conc = selected_conc >= count ? 0 : selected_conc + 1;
                break;
            case 'j':
            case 'k':
            case KEY_DOWN:
            case KEY_UP:
                adpt_line = adpt_line == 0 ? 1 : 0;
                if (selected_conc > concs(adpt_line)) selected_conc = concs(adpt_line);
                break;
            case 13:
                // The next screen paints over this one in its own update:
                // showing the background in between would cost a serial
                // console some 2 KB more.
                hide_panel(AdptPanel);
                update_panels();
                if (selected_conc == 0) {
                    conc = 0;
                    print_config(kind);
                } else {
                    conc = selected_conc - 1;
                    a_line = adpt_line + 1;
                    print_channel();
                }
                show_again();
                break;
            case 'S':
            case 's':
                hide_panel(AdptPanel);
                update_panels();
                print_errcounts();
                show_again();
                break;
            case '?':
            case KEY_F(1):
                info_screen(info2, nullptr);
                touchwin(AdptWin);
                wrefresh(AdptWin);
                update_panels();
                break;
            case 16:
            case KEY_PRINT:
                capture_screen(AdptWin);
                break;
            case 12:
                refresh_screen();
                break;
            case 27:
            case 'q':
            case 'Q':
                leave();
                return;
            case 'M':
            case 'm':
                if (!has_modems_selected()) {
                    invalid();
                    break;
                }
                if (selected_conc == 0)
                    print_flashl(1, 0);
                else
                    print_flashl(2, entry(adpt_line, selected_conc - 1));
                touchwin(AdptWin);
                wrefresh(AdptWin);
                break;
            default:
                invalid();
                break;
        }
        if (c != ERR) key_line();
    }
}

PANEL* CreateConcPanel(int* condense) {
    const adapt_info_rec& a = adapt_info[slot];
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
    AdptWin = newwin(height, 78, 5, 1);
    AdptPanel = AdptWin ? new_panel(AdptWin) : nullptr;
    if (AdptPanel) {
        boxwin(AdptWin);
        keypad(AdptWin, TRUE);
        keep_window(AdptWin);
    } else if (AdptWin) {
        delwin(AdptWin);
        AdptWin = nullptr;
    }
    trace("***** Debug info from CreateConcPanel *****\n");
    trace("lines_needed: %d\n", needed);
    trace("win_lines: %d\n", height);
    trace("condense: %s\n", *condense ? "TRUE" : "FALSE");
    trace("panel creation: %s\n", AdptPanel ? "SUCCESSFUL" : "FAILED!!!");
    trace_flush();
    return AdptPanel;
}

void print_adptconf(int kind) {
    condensed = 0;
    offset = -1;
    get_config(slot, kind);
    if (!CreateConcPanel(&condensed)) return;
    const adapt_info_rec& a = adapt_info[slot];
    const int total = a.line1conc + a.line2conc;
    if (total < kFullLayout && !condensed) offset = 0;
    if (total >= kFullLayout && condensed) {
        print_c_adptconf(kind);
        return;
    }
    adptconf_loop(kind, draw_full);
}

void adapter_reset() {
    AdptWin = nullptr;
    AdptPanel = nullptr;
    condensed = 0;
    offset = -1;
    first_pass = true;
}
