// The terminal: curses start and end, the two read modes of standard input.
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "inventory/inventory.h"
#include "screen/screen.h"

int CURSES = 0;
host::Termio tbuf;
host::Termio sbuf;
int KEY_LINE = 23;

namespace {
bool sbuf_valid = false;  // change_term has saved a record
int read_tenths = 0;      // TIME of the read mode in force
SCREEN* term_screen = nullptr;
}  // namespace

void StartCurses() {
    CURSES = 1;
    std::setlocale(LC_ALL, "");
    const char* term = std::getenv("TERM");
    term_screen = newterm(nullptr, stdout, stdin);
    if (!term_screen) {
        CURSES = 0;
        std::fprintf(stderr, "kiv: unknown terminal type \"%s\": no terminal description\n",
                     term ? term : "");
        std::exit(255);
    }
    // A lone ESC must reach the screens at once.
    if (!std::getenv("ESCDELAY")) set_escdelay(25);
    nonl();
    // curses' cbreak turns ISIG on again, so it goes first and the local
    // modes are cleared after it: ^C, ^\ and ^Z must arrive as keys.
    noecho();
    cbreak();
    host::Termio t;
    if (host::current().ioctl(host::kStdin, host::kTCGETA, &t) != 0) EndCurses();
    t.c_lflag &= static_cast<unsigned short>(
        ~(host::kISIG | host::kICANON | host::kECHO | host::kECHOE | host::kECHOK | host::kECHONL));
    t.c_cc[host::kVMIN] = 1;
    t.c_cc[host::kVTIME] = 0;
    if (host::current().ioctl(host::kStdin, host::kTCSETA, &t) != 0) EndCurses();
    def_prog_mode();
    std::signal(SIGINT, SIG_IGN);
    keypad(stdscr, TRUE);
    start_color();
    for (auto& c : cons_tbl) std::strcpy(c, "NA");
    KEY_LINE = LINES < 24 ? 23 : LINES - 1;
}

int EndCurses() {
    if (!CURSES) return 0;
    CURSES = 0;
    DeleteWins();
    std::exit(255);
}

int change_term(int vmin, int vtime) {
    host::Host& h = host::current();
    h.ioctl(host::kStdin, host::kTCGETA, &tbuf);
    if (h.ioctl(host::kStdin, host::kTCGETA, &sbuf) == 0) sbuf_valid = true;
    tbuf.c_cc[host::kVMIN] = static_cast<unsigned char>(vmin);
    tbuf.c_cc[host::kVTIME] = static_cast<unsigned char>(vtime);
    read_tenths = vmin == 0 ? vtime : 0;
    return h.ioctl(host::kStdin, host::kTCSETAW, &tbuf);
}

// Without a saved record there is nothing to re-apply.
int restore_term() {
    if (!sbuf_valid) return 0;
    return host::current().ioctl(host::kStdin, host::kTCSETAW, &sbuf);
}

void refresh_screen() {
    touchwin(curscr);
    wrefresh(curscr);
}

void erase_win(WINDOW* w) {
    int rows = getmaxy(w), cols = getmaxx(w);
    for (int r = 1; r < rows - 1; ++r)
        for (int c = 1; c < cols - 1; ++c) mvwaddch(w, r, c, ' ');
}

// With MIN 0 and TIME 10 a timed-out read leaves an empty read in curses'
// key queue, which the next call would hand out at once: take it here, so
// that a live screen sees one -1 a second.
int read_key(WINDOW* w) {
    int c = wgetch(w);
    if (c == ERR && read_tenths > 0)
        host::current().terminal_timeout(100u * static_cast<unsigned>(read_tenths));
    if (c == ERR) {
        nodelay(w, TRUE);
        int again = wgetch(w);
        nodelay(w, FALSE);
        if (again != ERR) ungetch(again);
    }
    return c;
}

void terminal_reset() {
    CURSES = 0;
    std::memset(&tbuf, 0, sizeof tbuf);
    std::memset(&sbuf, 0, sizeof sbuf);
    sbuf_valid = false;
    read_tenths = 0;
    KEY_LINE = 23;
}
