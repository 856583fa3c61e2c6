// The host status counters of a concentrator adapter: packets on each
// receive path and the error counts of its link hardware and firmware,
// shown as differences from a baseline the operator zeroes with "Z".
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

long err_relay, err_tbuf, err_uframe, err_fifo, err_orun, err_inc, err_crc, err_abstat, err_abrec,
    err_urun, err_check, err_ritem, err_addr, err_mtype, err_msize;
long err_host, err_conc, err_nack;
long err_data, err_rid, err_tid;

long host_transmit_save, err_rec_save, err_rec1_save, err_rec2_save, err_rec3_save, err_rec4_save,
    err_rec5_save;
long err_relay_save, err_tbuf_save, err_uframe_save, err_fifo_save, err_orun_save, err_inc_save,
    err_crc_save, err_abstat_save, err_abrec_save, err_urun_save, err_check_save, err_ritem_save,
    err_addr_save, err_mtype_save, err_msize_save;
long err_host_save, err_conc_save, err_nack_save;
long err_data_save, err_rid_save, err_tid_save;

namespace {

// The host status counters' window, of the window set.
WINDOW* ErrorWin = nullptr;
PANEL* ErrorPanel = nullptr;
SetWindow error_window("ErrorWin", ErrorWin, ErrorPanel);

// 0xD40: 32 counters of 32 bits in board byte order; host_transmit at
// offset 4 is get_channel's.
constexpr unsigned long kCounterAddr = 0xD40;
constexpr int kCounterLen = 128;
// 0xDE8: the host ping, concentrator and negative-acknowledge counts.
constexpr unsigned long kLinkAddr = 0xDE8;
constexpr int kLinkLen = 12;

struct Field {
    int offset;
    long* counter;
};

const Field kCounterBlock[] = {
    {8, &err_rec},     {12, &err_rec1},   {16, &err_rec2},   {20, &err_rec3},   {24, &err_rec4},
    {28, &err_rec5},   {40, &err_relay},  {44, &err_tbuf},   {60, &err_uframe}, {72, &err_fifo},
    {80, &err_orun},   {84, &err_inc},    {88, &err_crc},    {96, &err_abstat}, {100, &err_abrec},
    {104, &err_urun},  {108, &err_check}, {112, &err_ritem}, {116, &err_addr},  {120, &err_mtype},
    {124, &err_msize},
};
const Field kLinkBlock[] = {{0, &err_host}, {4, &err_conc}, {8, &err_nack}};

long s32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<long>(static_cast<int32_t>(INT(v)));
}

// Reads a block with the command, board and concentrator of the last request.
bool read_block(unsigned long address, int length, const Field* fields, std::size_t n) {
    if (mem_request(request_fd(slot), rw.command, rw.board, rw.conc, address, length) != 0)
        return false;
    for (std::size_t i = 0; i < n; ++i) *fields[i].counter = s32(rw.data + fields[i].offset);
    return true;
}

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
    long* counter;
    long* save;
    Mark mark;
    const char* name;  // the heading over its field
};

const Place kPlaces[] = {
    {4, 20, 8, &err_rec1, &err_rec1_save, Mark::Idle, "RECEIVE1"},
    {4, 30, 8, &err_rec2, &err_rec2_save, Mark::None, "RECEIVE2"},
    {4, 40, 8, &err_rec3, &err_rec3_save, Mark::None, "RECEIVE3"},
    {4, 50, 8, &err_rec4, &err_rec4_save, Mark::None, "RECEIVE4"},
    {4, 60, 7, &err_rec5, &err_rec5_save, Mark::None, "RECEIVE5"},
    {4, 69, 8, &host_transmit, &host_transmit_save, Mark::None, "TRANSMIT"},
    {7, 17, 8, &err_uframe, &err_uframe_save, Mark::Moved, "ERR_UFRAM"},
    {7, 28, 9, &err_abstat, &err_abstat_save, Mark::Moved, "ERR_ABSTAT"},
    {7, 39, 8, &err_inc, &err_inc_save, Mark::Moved, "ERR_INC"},
    {7, 49, 8, &err_crc, &err_crc_save, Mark::Moved, "ERR_CRC"},
    {7, 59, 8, &err_data, &err_data_save, Mark::Moved, "ERR_DATA"},
    {7, 69, 8, &err_nack, &err_nack_save, Mark::Moved, "ERR_NACK"},
    {10, 21, 9, &err_tbuf, &err_tbuf_save, Mark::Moved, "ERR_TBUF"},
    {10, 32, 9, &err_fifo, &err_fifo_save, Mark::Moved, "ERR_FIFO"},
    {10, 43, 9, &err_orun, &err_orun_save, Mark::Moved, "ERR_ORUN"},
    {10, 56, 8, &err_relay, &err_relay_save, Mark::Moved, "ERR_TBUSY"},
    {10, 69, 8, &err_ritem, &err_ritem_save, Mark::Moved, "ERR_RITEM"},
    {13, 9, 8, &err_rec, &err_rec_save, Mark::Moved, "ERR_REC0"},
    {13, 19, 8, &err_addr, &err_addr_save, Mark::Moved, "ERR_ADDR"},
    {13, 30, 8, &err_mtype, &err_mtype_save, Mark::Moved, "ERR_MTYPE"},
    {13, 41, 8, &err_msize, &err_msize_save, Mark::Moved, "ERR_MSIZE"},
    {13, 50, 8, &err_rid, &err_rid_save, Mark::Moved, "ERR_RID"},
    {13, 59, 8, &err_tid, &err_tid_save, Mark::Moved, "ERR_TID"},
    {13, 69, 8, &err_host, &err_host_save, Mark::Moved, "ERR_PING"},
    {16, 21, 8, &err_abrec, &err_abrec_save, Mark::Moved, "ERR_ABREC"},
    {16, 33, 8, &err_urun, &err_urun_save, Mark::Moved, "ERR_URUN"},
    {16, 45, 8, &err_conc, &err_conc_save, Mark::Moved, "ERR_CONC"},
    {16, 58, 8, &err_check, &err_check_save, Mark::Moved, "ERR_CHECK"},
};
static_assert(sizeof kPlaces / sizeof kPlaces[0] == 28, "one place per counter");

// Each group: its label at column 1, its column headings on the same row,
// its values on the row below.
const struct {
    int row;
    const char* label;
    int col;
    const char* heading;
} kGroups[] = {
    {3, "Activity Counters:", 19, " RECEIVE1  RECEIVE2  RECEIVE3  RECEIVE4 RECEIVE5  TRANSMIT"},
    {6, "Sync Counters:", 15, " ERR_UFRAM  ERR_ABSTAT   ERR_INC   ERR_CRC  ERR_DATA  ERR_NACK"},
    {9, "Saturation Counters:", 21, " ERR_TBUF   ERR_FIFO   ERR_ORUN   ERR_TBUSY    ERR_RITEM"},
    {12, "FEP/RT:", 8, " ERR_REC0  ERR_ADDR  ERR_MTYPE  ERR_MSIZE  ERR_RID  ERR_TID  ERR_PING"},
    {15, "Hardware Counters:", 19, " ERR_ABREC    ERR_URUN    ERR_CONC    ERR_CHECK"},
};

bool in_block(const Field* fields, std::size_t n, const long* counter) {
    for (std::size_t i = 0; i < n; ++i)
        if (fields[i].counter == counter) return true;
    return false;
}

// Text at (row, col), cut at the window's frame.
void put(int row, int col, const char* text) {
    int room = getmaxx(ErrorWin) - 1 - col;
    if (room > 0) put_clipped(ErrorWin, row, col, room, text);
}

void field(const Place& p) {
    char text[32];
    counter_field(*p.counter, *p.save, p.width, text, sizeof text);
    put(p.row, p.col, text);
}

bool marked(const Place& p) {
    switch (p.mark) {
        case Mark::Moved:
            return *p.counter != *p.save;
        case Mark::Idle:
            return host_receive == host_rec_old;
        case Mark::None:
            break;
    }
    return false;
}

void draw() {
    wattrset(ErrorWin, look_title());
    put(1, 32, " HOST STATUS ");

    for (const auto& g : kGroups) {
        wattrset(ErrorWin, look_keyline());
        put(g.row, 1, g.label);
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
        field(p);
    }
    int alarm = make_attr(A_BOLD, COLOR_RED, COLOR_BLACK);
    wattrset(ErrorWin, alarm);
    for (const Place& p : kPlaces)
        if (marked(p)) field(p);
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

int host_counter_fields(HostCounterField* out, int max) {
    int n = 0;
    for (const Place& p : kPlaces) {
        if (n >= max) break;
        HostCounterField& f = out[n++];
        f.name = p.name;
        f.group = "";
        for (const auto& g : kGroups)
            if (g.row + 1 == p.row) f.group = g.label;
        f.counter = p.counter;
        f.save = p.save;
        if (p.counter == &host_transmit)
            f.source = COUNT_FROM_CHANNEL;
        else if (in_block(kCounterBlock, sizeof kCounterBlock / sizeof kCounterBlock[0], p.counter))
            f.source = COUNT_FROM_COUNTERS;
        else if (in_block(kLinkBlock, sizeof kLinkBlock / sizeof kLinkBlock[0], p.counter))
            f.source = COUNT_FROM_LINK;
        else
            f.source = COUNT_NO_SOURCE;
    }
    return n;
}

uint32_t counter_moved(long counter, long save) {
    return static_cast<uint32_t>(static_cast<uint32_t>(counter) - static_cast<uint32_t>(save));
}

void counter_field(long counter, long save, int width, char* out, int size) {
    if (counter == HOST_COUNT_FAILED) {
        std::snprintf(out, static_cast<std::size_t>(size), "%*s", width, "FAILED");
        return;
    }
    // Thousands, millions, billions, rounded down: a counter never shows
    // more than it counted.
    static const struct {
        unsigned long divisor;
        const char* suffix;
    } scales[] = {{1, ""}, {1000, "K"}, {1000000, "M"}, {1000000000, "G"}};
    const unsigned long moved = counter_moved(counter, save);
    for (const auto& s : scales) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%lu%s", moved / s.divisor, s.suffix);
        if (n <= width || s.divisor == 1000000000) {
            std::snprintf(out, static_cast<std::size_t>(size), "%*s", width, text);
            return;
        }
    }
}

int get_errors() {
    if (!read_block(kCounterAddr, kCounterLen, kCounterBlock,
                    sizeof kCounterBlock / sizeof kCounterBlock[0])) {
        err_rec = HOST_COUNT_FAILED;
        return -1;
    }
    if (!read_block(kLinkAddr, kLinkLen, kLinkBlock, sizeof kLinkBlock / sizeof kLinkBlock[0])) {
        err_rec = HOST_COUNT_FAILED;
        return -2;
    }
    return 0;
}

void print_errcounts() {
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
             for (const Place& p : kPlaces)
                 if (*p.counter != HOST_COUNT_FAILED) *p.save = *p.counter;
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(ErrorWin, info7, keys);
    screen.others = Others::Ignore;
    screen.mode = timed(40);
    bool keys_shown = false;
    screen.draw = [&keys_shown] {
        chan_rec rec;
        get_channel(PortRef{slot, a_line, conc, channel}, &rec);
        get_errors();
        draw();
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
    err_relay = err_tbuf = err_uframe = err_fifo = err_orun = err_inc = err_crc = err_abstat =
        err_abrec = err_urun = err_check = err_ritem = err_addr = err_mtype = err_msize = 0;
    err_host = err_conc = err_nack = 0;
    err_data = err_rid = err_tid = 0;
    for (const Place& p : kPlaces) *p.save = 0;
}
