// The channel screen: one port live, re-read once a second.
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "flashview/flashview.h"
#include "inventory/inventory.h"
#include "loopview/loopview.h"
#include "monitor/monitor.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// The channel screen's window, of the window set.
WINDOW* ChanWin = nullptr;
PANEL* ChanPanel = nullptr;
SetWindow chan_window("ChanWin", ChanWin, ChanPanel);

enum class Kind { SingleLine, ModuleBased, Concentrator };
enum Highlight { kNone = 0, kLine = 1, kConc = 2, kChannel = 3 };

const char* const propeller[4] = {"|", "/", "-", "\\"};
int sync_trans_index = 0;
int sync_rec_index = 0;

// The record the screen shows, kept from one opening to the next: a
// direct-port read that the driver refuses leaves it as it was.
chan_rec bs;

// The screen's own state while it runs: the port it shows (its selection),
// what a move highlights, the module group of the channel, the counts of
// the last direct-port read, and the concentrator state as this pass shows
// it ("vv" or "ww" when the port's structure could not be read).
struct ChannelView {
    PortRef port;
    Kind kind;
    int hl;
    int group;
    PortCounts counts;
    char state[3];
};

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

int conc_count(const PortRef& p) {
    const adapt_info_rec& a = inventory().adapt_info[p.g];
    return p.line == 1 ? a.line1conc : a.line2conc;
}

int last_channel(const ChannelView& v) {
    const adapt_info_rec& a = inventory().adapt_info[v.port.g];
    const int c = v.port.conc;
    if (v.kind == Kind::SingleLine) return a.nports - 1;
    if (v.kind == Kind::ModuleBased) return (c < MAX_CONCS ? a.nports_conc[c][0] : 0) - 1;
    const uint8_t* n = port_group_sizes(v.port);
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

void title(const ChannelView& v) {
    const Kind kind = v.kind;
    const int hl = v.hl, module = v.port.conc, chan = v.port.chan;
    const adapt_info_rec& a = inventory().adapt_info[v.port.g];
    int bold = look_heading(), normal = look_text();
    int lit = make_attr(A_STANDOUT | A_REVERSE, COLOR_WHITE, COLOR_BLACK);
    if (kind == Kind::SingleLine) {
        wattrset(ChanWin, bold);
        mvwprintw(ChanWin, 5, 26, "%s Channel %2d", a.print_type, chan + 1);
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
            wprintw(ChanWin, "KBL - %d", module + 1);
            wattrset(ChanWin, normal);
            wprintw(ChanWin, ", Channel %2d", chan + 1);
        } else if (hl == kChannel) {
            wprintw(ChanWin, "KBL - %d, ", module + 1);
            wprintw(ChanWin, "Channel %2d", chan + 1);
        } else {
            wprintw(ChanWin, "KBL - %d,", module + 1);
            wprintw(ChanWin, " Channel %2d", chan + 1);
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
    std::snprintf(line, sizeof line, "Line %d", v.port.line);
    std::snprintf(cnc, sizeof cnc, "Concentrator %d", module + 1);
    std::snprintf(chn, sizeof chn, "Channel %2d", chan + 1);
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

void labels(const ChannelView& v) {
    const adapt_info_rec& a = inventory().adapt_info[v.port.g];
    const int module = v.port.conc;
    wattrset(ChanWin, look_text());
    mvwaddstr(ChanWin, 9, SIGNAL_LEGEND_COL, signal_legend(channel_kind(a), bs.port_opts));
    if (v.kind == Kind::SingleLine) {
        mvwaddstr(ChanWin, 9, 66, "   ");
    } else if (v.kind == Kind::ModuleBased) {
        mvwprintw(ChanWin, 9, 66, "%s", module < MAX_MODULES ? a.modtype[module] : "");
    } else {
        const char* st = v.state;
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

void signals(const PortRef& p) {
    bool active[PORT_SIGNALS];
    port_signals(bs, inventory().adapt_info[p.g], active);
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

void key_line(const ChannelView& v) {
    const adapt_info_rec& a = inventory().adapt_info[v.port.g];
    const char* none = nullptr;
    if (a.bd_type == BD_MODULE || a.bd_type == BD_FAMILY_08) {
        bool m = v.port.conc < MAX_CONCS && (a.qmm_conc[v.port.conc] & 1);
        if (m)
            commandline(clbuf(), helpstr(), "ESC=Quit", lrudstr(), "M=LoadModem", "T=LoopBack",
                        "^P=Print", none);
        else
            commandline(clbuf(), helpstr(), "ESC=Quit", lrudstr(), "T=LoopBack", "^P=Print", none);
    } else if (port_modem_marks(v.port) & v.group) {
        commandline(clbuf(), helpstr(), "ESC=Quit", lrudstr(), "N=Change Line", "M=LoadModem",
                    "T=LoopBack", "^P=Print", none);
    } else {
        commandline(clbuf(), helpstr(), "ESC=Quit", lrudstr(), "N=Change Line", "T=LoopBack",
                    "^P=Print", none);
    }
    show_keyline();
}

void draw(const ChannelView& v) {
    wattrset(ChanWin, look_text());
    erase_win(ChanWin);
    title(v);
    signal_box();
    labels(v);
    signals(v.port);
    print_modes(ChanWin, bs, v.port);
    key_line(v);
    wrefresh(ChanWin);
}

void no_more_on_line(int line) {
    wattrset(ChanWin, look_heading());
    char text[24];
    std::snprintf(text, sizeof text, "No more on line %d", line);
    notice(ChanWin, 15, 55, text, true);
}

// The keys of the screen: each leaves the highlight its move shows, and the
// pass follows.
Step move_conc(ChannelView& v, bool next) {
    v.hl = kConc;
    if (v.kind == Kind::SingleLine) return Step::Redraw;
    PortRef& p = v.port;
    int count = conc_count(p);
    if (count == 1) {
        no_more_on_line(p.line);
    } else if (next) {
        p.conc = p.conc + 1 >= count ? 0 : p.conc + 1;
        p.chan = 0;
    } else {
        p.conc = p.conc == 0 ? (count > 0 ? count - 1 : 0) : p.conc - 1;
        p.chan = 0;
    }
    v.group = port_group_bit(p);
    return Step::Redraw;
}

Step move_channel(ChannelView& v, bool next) {
    v.hl = kChannel;
    int last = last_channel(v);
    int& chan = v.port.chan;
    if (next) {
        chan = chan >= last ? 0 : chan + 1;
    } else if (chan > 0) {
        chan--;
    } else if (last > 0) {
        // Concentrator adapters of other families do not wrap downwards. The
        // type text decides: a K/M or RTK/M board whose bus code is not known
        // has the text "UNKNOWN" and does not wrap either.
        const char* t = inventory().adapt_info[v.port.g].print_type;
        if (v.kind != Kind::Concentrator || std::strstr(t, "K/M") || std::strstr(t, "RTK/M"))
            chan = last;
    }
    if (v.kind == Kind::Concentrator) v.group = port_group_bit(v.port);
    return Step::Redraw;
}

Step change_line(ChannelView& v) {
    v.hl = kLine;
    wattrset(ChanWin, look_text());
    for (int r = 14; r <= 16; ++r) mvwprintw(ChanWin, r, 1, "%76s", "");
    wrefresh(ChanWin);
    if (v.kind == Kind::SingleLine) return Step::Redraw;
    PortRef& p = v.port;
    const adapt_info_rec& a = inventory().adapt_info[p.g];
    if (p.line == 1 && a.line2conc > 0)
        p.line = 2;
    else if (p.line == 2 && a.line1conc > 0)
        p.line = 1;
    // Stay on a concentrator and a port that exist on the new line.
    int count = conc_count(p);
    if (p.conc >= count) p.conc = count > 0 ? count - 1 : 0;
    int first_group = port_group_sizes(p)[0];
    if (p.chan >= first_group) p.chan = first_group > 0 ? first_group - 1 : 0;
    v.group = port_group_bit(p);
    return Step::Redraw;
}

// M: the modem firmware load of the port.
Step load_modem(ChannelView& v) {
    v.hl = kNone;
    if (!port_in_modem_group(v.port, v.group)) {
        invalid_key(ChanWin);
        return Step::Redraw;
    }
    print_flashl(flash_port(v.port.g, port_conc_index(v.port), v.port.conc, v.port.chan));
    return Step::Redraw;
}

// T: the loopback test that fits the port.
Step loop_back(ChannelView& v) {
    v.hl = kNone;
    const PortRef& p = v.port;
    visit(ChanPanel, [&p] {
        if (port_runs_modem_test(p))
            loop_back_modem(p);
        else if (inventory().adapt_info[p.g].bd_type == BD_DIRECT)
            lumo_loop_back(p);
        else
            loop_back(p);
    });
    return Step::Redraw;
}

// R: the port reset, where the command line allows it.
Step reset_key(ChannelView& v) {
    v.hl = kNone;
    if (resetport)
        reset_port(v.port, ShowMsg);
    else
        invalid_key(ChanWin);
    return Step::Redraw;
}

// One pass's reads: the concentrator states before the port, so that a
// channel structure that cannot be read shows its "vv" or "ww" in the
// status of this pass's drawing (a direct-port adapter's screen shows no
// state).
void read_pass(ChannelView& v) {
    if (v.kind != Kind::SingleLine) get_status(v.port.g, inventory().adapt_info[v.port.g]);
    int ci = port_conc_index(v.port);
    std::strcpy(v.state,
                ci >= 0 && ci < MAX_CONCS ? inventory().adapt_info[v.port.g].cons_tbl[ci] : "**");
    if (get_channel(v.port, &bs, &v.counts) != 0 && ci >= 0 && ci < MAX_CONCS)
        std::strcpy(v.state, v.port.line == 1 ? "vv" : "ww");
}

}  // namespace

void print_channel(PortRef& port) {
    ChannelView v{port, kind_of(inventory().adapt_info[port.g]), kNone, 0, PortCounts{}, "**"};
    if (v.kind == Kind::SingleLine) {
        v.port.conc = 0;
        v.port.line = 1;
    }
    // The keys in the order of its key-help line; letters act alike in
    // either case.
    const ScreenKey keys[] = {
        {{kCtrlK, KEY_UP, 'k'}, [&] { return move_conc(v, true); }},
        {{kCtrlJ, KEY_DOWN, 'j'}, [&] { return move_conc(v, false); }},
        {{KEY_RIGHT, 'l'}, [&] { return move_channel(v, true); }},
        {{KEY_LEFT, 'h'}, [&] { return move_channel(v, false); }},
        {{'n'}, [&] { return change_line(v); }},
        {{'m'}, [&] { return load_modem(v); }},
        {{'t'}, [&] { return loop_back(v); }},
        {{'r'}, [&] { return reset_key(v); }},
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
        read_pass(v);
        // The help page depends on the port: its pins may be inputs.
        screen.help = v.kind != Kind::SingleLine && (bs.port_opts & 0x20) ? info5 : info4;
        draw(v);
    };
    // A highlight shows what a move changed until the next refresh; a
    // shared key other than the repaint, or a key of no use here, takes it
    // away at once.
    screen.idle = [&] {
        v.hl = kNone;
        return Step::Redraw;
    };
    screen.after_key = [&](int c) {
        if (c != kCtrlL && !screen_owns(screen, c)) v.hl = kNone;
    };
    screen.panel = ChanPanel;
    show_panel(ChanPanel);
    update_panels();
    doupdate();
    run_screen(screen);
    port = v.port;
    port.chan = 0;
}

void channel_screen_reset() {
    sync_trans_index = 0;
    sync_rec_index = 0;
    bs = chan_rec{};
}

void monitor_reset() {
    channel_screen_reset();
    errcounts_reset();
}
