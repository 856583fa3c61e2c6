// The channel screen: one port live, re-read once a second.
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "inventory/inventory.h"
#include "screen/screen.h"
#include "settings/settings.h"

ChannelScreens channel_screens;

namespace {

enum class Kind { SingleLine, ModuleBased, Concentrator };
enum Highlight { kNone = 0, kLine = 1, kConc = 2, kChannel = 3 };

const char* const propeller[4] = {"|", "/", "-", "\\"};
int sync_trans_index = 0;
int sync_rec_index = 0;

Kind kind_of(const adapt_info_rec& a) {
    switch (channel_kind(a)) {
        case CHAN_SINGLE_LINE:
            return Kind::SingleLine;
        case CHAN_MODULE_BASED:
            return Kind::ModuleBased;
        default:
            return Kind::Concentrator;
    }
}

int conc_count() {
    const adapt_info_rec& a = adapt_info[slot];
    return a_line == 1 ? a.line1conc : a.line2conc;
}

// Ports of the selected concentrator in its module groups.
const uint8_t* groups() {
    int ci = conc_index();
    static const uint8_t none[MAX_MODULES] = {0, 0, 0, 0};
    return ci >= 0 && ci < MAX_CONCS ? adapt_info[slot].nports_conc[ci] : none;
}

// The bit of qmm_conc that stands for the module group of the channel.
int group_bit_of(int chan) {
    const uint8_t* n = groups();
    if (chan < n[0]) return 0;
    if (chan < n[0] + n[1]) return 2;
    if (chan < n[0] + n[1] + n[2]) return 4;
    return 8;
}

uint8_t modem_marks() {
    int ci = conc_index();
    return ci >= 0 && ci < MAX_CONCS ? adapt_info[slot].qmm_conc[ci] : 0;
}

// The port lies in a modem group: the module's own mark (bit 0) or the
// channel's group bit.
bool modem_present(int group) {
    return (modem_marks() & 1) || (modem_marks() & group);
}

int last_channel(Kind kind) {
    const adapt_info_rec& a = adapt_info[slot];
    if (kind == Kind::SingleLine) return a.nports - 1;
    if (kind == Kind::ModuleBased) return (conc < MAX_CONCS ? a.nports_conc[conc][0] : 0) - 1;
    const uint8_t* n = groups();
    return n[0] + n[1] + n[2] + n[3] - 1;
}

// The look of the propellers, which turn every second beside text in `look`.
// Where `look` is white on black with no other attribute, the colours of the
// terminal's plain pair, the propellers are drawn plain: the same on the
// screen, and curses then sends only the new character each second instead
// of a colour change before it and an attribute reset after it (on a
// serial console 11 bytes a second instead of 45).
int mark_look(int look) {
    if ((static_cast<chtype>(look) & ~A_COLOR) != 0) return look;
    short pair = static_cast<short>(PAIR_NUMBER(look)), fg, bg, plain_fg, plain_bg;
    if (pair == 0) return A_NORMAL;
    if (pair_content(pair, &fg, &bg) == ERR || pair_content(0, &plain_fg, &plain_bg) == ERR)
        return look;
    return fg == plain_fg && bg == plain_bg ? static_cast<int>(A_NORMAL) : look;
}

void title(Kind kind, int hl) {
    const adapt_info_rec& a = adapt_info[slot];
    int bold = look_heading(), normal = look_text();
    int lit = make_attr(A_STANDOUT | A_REVERSE, COLOR_WHITE, COLOR_BLACK);
    if (kind == Kind::SingleLine) {
        wattrset(ChanWin, bold);
        mvwprintw(ChanWin, 5, 26, "%s Channel %2d", a.print_type, channel + 1);
        return;
    }
    wattrset(ChanWin, bold);
    mvwaddstr(ChanWin, 1, 2, "Adapter Config:");
    wattrset(ChanWin, normal);
    if (kind == Kind::ModuleBased) {
        mvwprintw(ChanWin, 2, 8, "Number of KBL Modules = %d", a.nmodules);
        wmove(ChanWin, 5, 26);
        if (hl == kConc) {
            wattrset(ChanWin, bold);
            wprintw(ChanWin, "KBL - %d", conc + 1);
            wattrset(ChanWin, normal);
            wprintw(ChanWin, ", Channel %2d", channel + 1);
        } else if (hl == kChannel) {
            wprintw(ChanWin, "KBL - %d, ", conc + 1);
            wprintw(ChanWin, "Channel %2d", channel + 1);
        } else {
            wprintw(ChanWin, "KBL - %d,", conc + 1);
            wprintw(ChanWin, " Channel %2d", channel + 1);
        }
        return;
    }
    mvwprintw(ChanWin, 2, 8, "Line 1 - %d", a.line1conc);
    mvwprintw(ChanWin, 3, 8, "Line 2 - %d", a.line2conc);
    // The propellers turn when packets moved over the host link since the
    // last refresh.
    const HostLink& link = host_link();
    if (link.trans_old < link.counters.host_transmit) sync_trans_index = (sync_trans_index + 1) % 4;
    if (link.rec_old < link.counters.host_receive) sync_rec_index = (sync_rec_index + 1) % 4;
    mvwaddstr(ChanWin, 2, 55, "Sync Packets TxD : ");
    wattrset(ChanWin, mark_look(normal));
    wprintw(ChanWin, "%s", propeller[sync_trans_index]);
    wattrset(ChanWin, normal);
    mvwaddstr(ChanWin, 3, 55, "Sync Packets RxD : ");
    wattrset(ChanWin, mark_look(normal));
    wprintw(ChanWin, "%s", propeller[sync_rec_index]);
    wattrset(ChanWin, normal);
    wmove(ChanWin, 5, 21);
    char line[24], cnc[32], chn[24];
    std::snprintf(line, sizeof line, "Line %d", a_line);
    std::snprintf(cnc, sizeof cnc, "Concentrator %d", conc + 1);
    std::snprintf(chn, sizeof chn, "Channel %2d", channel + 1);
    auto part = [&](bool on, const char* text) {
        wattrset(ChanWin, on ? lit : normal);
        waddstr(ChanWin, text);
    };
    part(hl == kLine, line);
    part(false, ", ");
    part(hl == kConc, cnc);
    part(false, ", ");
    part(hl == kChannel, chn);
    wattrset(ChanWin, normal);
}

void signal_box() {
    int line = make_attr(A_ALTCHARSET, COLOR_GREEN, COLOR_BLACK);
    wattrset(ChanWin, line);
    mvwaddch(ChanWin, 6, 7, ACS_ULCORNER);
    mvwhline(ChanWin, 6, 8, ACS_HLINE, 62);
    mvwaddch(ChanWin, 6, 70, ACS_URCORNER);
    mvwvline(ChanWin, 7, 7, ACS_VLINE, 5);
    mvwvline(ChanWin, 7, 70, ACS_VLINE, 5);
    mvwaddch(ChanWin, 12, 7, ACS_LLCORNER);
    mvwhline(ChanWin, 12, 8, ACS_HLINE, 62);
    mvwaddch(ChanWin, 12, 70, ACS_LRCORNER);
}

void labels(Kind kind) {
    const adapt_info_rec& a = adapt_info[slot];
    wattrset(ChanWin, look_text());
    mvwaddstr(ChanWin, 9, SIGNAL_LEGEND_COL, signal_legend(channel_kind(a), bs.port_opts));
    if (kind == Kind::SingleLine) {
        mvwaddstr(ChanWin, 9, 66, "   ");
    } else if (kind == Kind::ModuleBased) {
        mvwprintw(ChanWin, 9, 66, "%s", conc < MAX_MODULES ? a.modtype[conc] : "");
    } else {
        int ci = conc_index();
        const char* st = ci >= 0 && ci < MAX_CONCS ? cons_tbl[ci] : "**";
        wattrset(ChanWin, std::strcmp(st, "AC") == 0
                              ? make_attr(A_STANDOUT, COLOR_GREEN, COLOR_BLACK)
                              : make_attr(A_STANDOUT, COLOR_RED, COLOR_BLACK));
        mvwaddstr(ChanWin, 9, 67, st);
    }
}

void signal(int col, bool active, bool data = false) {
    if (!active) {
        wattrset(ChanWin, look_good());
        mvwaddch(ChanWin, 10, col, '_');
    } else if (data) {
        wattrset(ChanWin, make_attr(A_STANDOUT | A_BLINK, COLOR_WHITE, COLOR_GREEN));
        mvwaddch(ChanWin, 10, col, 'X');
    } else {
        wattrset(ChanWin, make_attr(A_STANDOUT, COLOR_WHITE, COLOR_GREEN));
        mvwaddch(ChanWin, 10, col, ' ');
    }
}

void signals() {
    bool active[PORT_SIGNALS];
    port_signals(bs, adapt_info[slot], active);
    for (int i = 0; i < PORT_SIGNALS; ++i)
        signal(signal_column[i], active[i], i == SIG_TXD || i == SIG_RXD);
    int normal = look_text();
    wattrset(ChanWin, normal);
    mvwaddstr(ChanWin, 13, 24, "Signal Active = ");
    wattrset(ChanWin, make_attr(A_STANDOUT, COLOR_WHITE, COLOR_GREEN));
    waddch(ChanWin, ' ');
    wattrset(ChanWin, normal);
    mvwaddstr(ChanWin, 13, 46, "Inactive =");
    wattrset(ChanWin, look_good());
    mvwaddch(ChanWin, 13, 57, '_');
    wattrset(ChanWin, normal);
}

void key_line(int group) {
    const adapt_info_rec& a = adapt_info[slot];
    const char* none = nullptr;
    if (a.bd_type == BD_MODULE || a.bd_type == BD_FAMILY_08) {
        bool m = conc < MAX_CONCS && (a.qmm_conc[conc] & 1);
        if (m)
            commandline(clbuf, helpstr, "ESC=Quit", lrudstr, "M=LoadModem", "T=LoopBack",
                        "^P=Print", none);
        else
            commandline(clbuf, helpstr, "ESC=Quit", lrudstr, "T=LoopBack", "^P=Print", none);
    } else if (modem_marks() & group) {
        commandline(clbuf, helpstr, "ESC=Quit", lrudstr, "N=Change Line", "M=LoadModem",
                    "T=LoopBack", "^P=Print", none);
    } else {
        commandline(clbuf, helpstr, "ESC=Quit", lrudstr, "N=Change Line", "T=LoopBack", "^P=Print",
                    none);
    }
    show_keyline();
}

void draw(Kind kind, int hl, int group) {
    wattrset(ChanWin, look_text());
    erase_win(ChanWin);
    title(kind, hl);
    signal_box();
    labels(kind);
    signals();
    print_modes();
    key_line(group);
    wrefresh(ChanWin);
}

void no_more_on_line() {
    wattrset(ChanWin, look_heading());
    char text[24];
    std::snprintf(text, sizeof text, "No more on line %d", a_line);
    notice(ChanWin, 15, 55, text, true);
}

void move_conc(Kind kind, bool next, int& group) {
    if (kind == Kind::SingleLine) return;
    int count = conc_count();
    if (count == 1) {
        no_more_on_line();
    } else if (next) {
        conc = conc + 1 >= count ? 0 : conc + 1;
        channel = 0;
    } else {
        conc = conc == 0 ? (count > 0 ? count - 1 : 0) : conc - 1;
        channel = 0;
    }
    group = group_bit_of(channel);
}

void move_channel(Kind kind, bool next, int& group) {
    int last = last_channel(kind);
    if (next) {
        channel = channel >= last ? 0 : channel + 1;
    } else if (channel > 0) {
        channel--;
    } else if (last > 0) {
        // Concentrator adapters of other families do not wrap downwards. The
        // type text decides: a K/M or RTK/M board whose bus code is not known
        // has the text "UNKNOWN" and does not wrap either.
        const char* t = adapt_info[slot].print_type;
        if (kind != Kind::Concentrator || std::strstr(t, "K/M") || std::strstr(t, "RTK/M"))
            channel = last;
    }
    if (kind == Kind::Concentrator) group = group_bit_of(channel);
}

void change_line(Kind kind, int& group) {
    wattrset(ChanWin, look_text());
    for (int r = 14; r <= 16; ++r) mvwprintw(ChanWin, r, 1, "%76s", "");
    wrefresh(ChanWin);
    if (kind == Kind::SingleLine) return;
    const adapt_info_rec& a = adapt_info[slot];
    if (a_line == 1 && a.line2conc > 0)
        a_line = 2;
    else if (a_line == 2 && a.line1conc > 0)
        a_line = 1;
    // Stay on a concentrator and a port that exist on the new line.
    int count = conc_count();
    if (conc >= count) conc = count > 0 ? count - 1 : 0;
    int first_group = groups()[0];
    if (channel >= first_group) channel = first_group > 0 ? first_group - 1 : 0;
    group = group_bit_of(channel);
}

}  // namespace

bool port_runs_modem_test() {
    // The module-based screen keeps the module's own mark alone: its
    // channel moves leave the group at 0.
    return modem_present(kind_of(adapt_info[slot]) == Kind::Concentrator ? group_bit_of(channel)
                                                                         : 0);
}

void print_channel() {
    Kind kind = kind_of(adapt_info[slot]);
    if (kind == Kind::SingleLine) {
        conc = 0;
        a_line = 1;
    }
    int hl = kNone, group = 0;
    // The keys of the screen, in the order of its key-help line; letters act
    // alike in either case.
    const ScreenKey keys[] = {
        {{kCtrlK, KEY_UP, 'k'},
         [&] {
             move_conc(kind, true, group);
             hl = kConc;
             return Step::Redraw;
         }},
        {{kCtrlJ, KEY_DOWN, 'j'},
         [&] {
             move_conc(kind, false, group);
             hl = kConc;
             return Step::Redraw;
         }},
        {{KEY_RIGHT, 'l'},
         [&] {
             move_channel(kind, true, group);
             hl = kChannel;
             return Step::Redraw;
         }},
        {{KEY_LEFT, 'h'},
         [&] {
             move_channel(kind, false, group);
             hl = kChannel;
             return Step::Redraw;
         }},
        {{'n'},
         [&] {
             change_line(kind, group);
             hl = kLine;
             return Step::Redraw;
         }},
        {{'m'},
         [&] {
             if (!modem_present(group))
                 invalid_key(ChanWin);
             else
                 channel_screens.flash_load(3, channel);
             hl = kNone;
             return Step::Redraw;
         }},
        {{'t'},
         [&] {
             visit(ChanPanel, [] {
                 if (port_runs_modem_test())
                     channel_screens.modem_loopback();
                 else if (adapt_info[slot].bd_type == BD_DIRECT)
                     channel_screens.direct_loopback();
                 else
                     channel_screens.board_loopback();
             });
             hl = kNone;
             return Step::Redraw;
         }},
        {{'r'},
         [&] {
             if (resetport)
                 reset_port();
             else
                 invalid_key(ChanWin);
             hl = kNone;
             return Step::Redraw;
         }},
        // The digits and letters of the keys of a line configuration are
        // taken and do nothing.
        {{'1', '2', '3', '4', '5', '6'}, nullptr},
        {{'7', '8', '9', 'a', 'b', 'c'}, nullptr},
        {{'d', 'e', 'f', 'g'}, nullptr},
    };
    Screen screen = make_screen(ChanWin, nullptr, keys);
    screen.any_case = true;
    screen.mode = timed(10);
    screen.draw = [&] {
        // The concentrator states are read before the port, so that a
        // channel structure that cannot be read leaves its "vv" or "ww"
        // in the status for this pass's drawing.
        if (kind != Kind::SingleLine) get_status(slot);
        get_channel(channel, &bs);
        // The help page depends on the port: its pins may be inputs.
        screen.help = kind != Kind::SingleLine && (bs.port_opts & 0x20) ? info5 : info4;
        draw(kind, hl, group);
    };
    // A highlight shows what a move changed until the next refresh; a
    // shared key other than the repaint, or a key of no use here, takes it
    // away at once.
    screen.idle = [&] {
        hl = kNone;
        return Step::Redraw;
    };
    screen.after_key = [&](int c) {
        if (c != kCtrlL && !screen_owns(screen, c)) hl = kNone;
    };
    screen.panel = ChanPanel;
    show_panel(ChanPanel);
    update_panels();
    doupdate();
    run_screen(screen);
    channel = 0;
}

void channel_screen_reset() {
    channel_screens = ChannelScreens{};
    sync_trans_index = 0;
    sync_rec_index = 0;
}
