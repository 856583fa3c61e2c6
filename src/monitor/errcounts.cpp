// The host status counters of a concentrator adapter: packets on each
// receive path and the error counts of its link hardware and firmware,
// shown as differences from a baseline the operator zeroes with "Z".
#include "channel/channel.h"
#include "inventory/inventory.h"
#include "monitor/monitor.h"
#include "screen/screen.h"

namespace {

// The host status counters' window, of the window set.
WINDOW* ErrorWin = nullptr;
PANEL* ErrorPanel = nullptr;
SetWindow error_window("ErrorWin", ErrorWin, ErrorPanel);

// The baseline "Z" sets: the counters as they were then. It lives for the
// whole program, so the screen opened again counts from the same "Z".
HostCounters baseline;

// Where each counter is shown: its field on the window (the columns under
// its heading) and when it is drawn again in bold red. Drawing, the marks
// and "Z" all go by this one table.
enum class Mark {
    None,
    Moved,  // differs from its baseline
    Idle,   // RECEIVE1: no packet on any receive path since the read before
};

struct Place {
    int row, col, width;
    long HostCounters::*counter;
    Mark mark;
};

const Place kPlaces[] = {
    {4, 20, 8, &HostCounters::err_rec1, Mark::Idle},
    {4, 30, 8, &HostCounters::err_rec2, Mark::None},
    {4, 40, 8, &HostCounters::err_rec3, Mark::None},
    {4, 50, 8, &HostCounters::err_rec4, Mark::None},
    {4, 60, 7, &HostCounters::err_rec5, Mark::None},
    {4, 69, 8, &HostCounters::host_transmit, Mark::None},
    {7, 17, 8, &HostCounters::err_uframe, Mark::Moved},
    {7, 28, 9, &HostCounters::err_abstat, Mark::Moved},
    {7, 39, 8, &HostCounters::err_inc, Mark::Moved},
    {7, 49, 8, &HostCounters::err_crc, Mark::Moved},
    {7, 59, 8, &HostCounters::err_data, Mark::Moved},
    {7, 69, 8, &HostCounters::err_nack, Mark::Moved},
    {10, 21, 9, &HostCounters::err_tbuf, Mark::Moved},
    {10, 32, 9, &HostCounters::err_fifo, Mark::Moved},
    {10, 43, 9, &HostCounters::err_orun, Mark::Moved},
    {10, 56, 8, &HostCounters::err_relay, Mark::Moved},
    {10, 69, 8, &HostCounters::err_ritem, Mark::Moved},
    {13, 9, 8, &HostCounters::err_rec, Mark::Moved},
    {13, 19, 8, &HostCounters::err_addr, Mark::Moved},
    {13, 30, 8, &HostCounters::err_mtype, Mark::Moved},
    {13, 41, 8, &HostCounters::err_msize, Mark::Moved},
    {13, 50, 8, &HostCounters::err_rid, Mark::Moved},
    {13, 59, 8, &HostCounters::err_tid, Mark::Moved},
    {13, 69, 8, &HostCounters::err_host, Mark::Moved},
    {16, 21, 8, &HostCounters::err_abrec, Mark::Moved},
    {16, 33, 8, &HostCounters::err_urun, Mark::Moved},
    {16, 45, 8, &HostCounters::err_conc, Mark::Moved},
    {16, 58, 8, &HostCounters::err_check, Mark::Moved},
};
static_assert(sizeof kPlaces / sizeof kPlaces[0] == HOST_COUNTERS, "one place per counter");

// Each group (host_counter_groups): its label at column 1, its column
// headings on the same row, its values on the row below.
const struct {
    int row;
    int col;
    const char* heading;
} kGroups[HOST_COUNTER_GROUPS] = {
    {3, 19, " RECEIVE1  RECEIVE2  RECEIVE3  RECEIVE4 RECEIVE5  TRANSMIT"},
    {6, 15, " ERR_UFRAM  ERR_ABSTAT   ERR_INC   ERR_CRC  ERR_DATA  ERR_NACK"},
    {9, 21, " ERR_TBUF   ERR_FIFO   ERR_ORUN   ERR_TBUSY    ERR_RITEM"},
    {12, 8, " ERR_REC0  ERR_ADDR  ERR_MTYPE  ERR_MSIZE  ERR_RID  ERR_TID  ERR_PING"},
    {15, 19, " ERR_ABREC    ERR_URUN    ERR_CONC    ERR_CHECK"},
};

// Text at (row, col), cut at the window's frame.
void put(int row, int col, const char* text) {
    int room = getmaxx(ErrorWin) - 1 - col;
    if (room > 0) put_clipped(ErrorWin, row, col, room, text);
}

void field(const Place& p, const HostCounters& now) {
    char text[32];
    counter_field(now.*p.counter, baseline.*p.counter, p.width, text, sizeof text);
    put(p.row, p.col, text);
}

bool marked(const Place& p, const HostLink& link) {
    switch (p.mark) {
        case Mark::Moved:
            return link.counters.*p.counter != baseline.*p.counter;
        case Mark::Idle:
            return link.counters.host_receive == link.rec_old;
        case Mark::None:
            break;
    }
    return false;
}

void draw(const HostLink& link) {
    wattrset(ErrorWin, look_title());
    put(1, 32, " HOST STATUS ");

    for (int i = 0; i < HOST_COUNTER_GROUPS; ++i) {
        const auto& g = kGroups[i];
        wattrset(ErrorWin, look_keyline());
        put(g.row, 1, host_counter_groups[i]);
        wattrset(ErrorWin, look_heading());
        put(g.row, g.col, g.heading);
    }

    // Each value row is blanked inside the frame before its fields: nothing
    // of a wider value before stays.
    wattrset(ErrorWin, look_good());
    int blanked = -1;
    for (const Place& p : kPlaces) {
        if (p.row != blanked) {
            mvwhline(ErrorWin, p.row, 1, ' ', getmaxx(ErrorWin) - 2);
            blanked = p.row;
        }
        field(p, link.counters);
    }
    int alarm = make_attr(A_BOLD, COLOR_RED, COLOR_BLACK);
    wattrset(ErrorWin, alarm);
    for (const Place& p : kPlaces)
        if (marked(p, link)) field(p, link.counters);
    wattroff(ErrorWin, alarm);
    wattrset(ErrorWin, A_NORMAL);
    wrefresh(ErrorWin);
}

void key_line() {
    commandline(clbuf(), helpstr(), "ESC=Quit", "Z=Zero Counters", "^P=Print",
                static_cast<char*>(nullptr));
    show_keyline();
}

}  // namespace

void print_errcounts(const PortRef& port) {
    show_panel(ErrorPanel);
    update_panels();
    doupdate();
    wrefresh(ErrorWin);
    draw_rule(ErrorWin, 2);

    // The keys of the screen, in the order of its key-help line; any other
    // key, and no key within four seconds, is a pass.
    const ScreenKey keys[] = {
        {{'Z', 'z'},
         [] {
             // A counter that could not be read has no value to count from.
             const HostCounters& now = host_link().counters;
             for (const Place& p : kPlaces)
                 if (now.*p.counter != HOST_COUNT_FAILED) baseline.*p.counter = now.*p.counter;
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(ErrorWin, info7, keys);
    screen.others = Others::Ignore;
    screen.mode = timed(40);
    bool keys_shown = false;
    screen.draw = [&keys_shown, &port] {
        chan_rec rec;
        get_channel(port, &rec);
        refresh_host_errors(port.g);
        draw(host_link());
        if (!keys_shown) key_line();
        keys_shown = true;
    };
    // The help page leaves its own key-help line: the pass shows this one
    // again after its values, as the first pass does.
    screen.after_key = [&keys_shown](int c) {
        if (c == '?' || c == KEY_F(1)) keys_shown = false;
    };
    // The hidden window is not refreshed: that would paint it back over the
    // screen below.
    screen.panel = ErrorPanel;
    run_screen(screen);
}

void errcounts_reset() {
    baseline = HostCounters{};
}
