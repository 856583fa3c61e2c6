// The terminal: curses start and end, the two read modes of standard input.
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/settings.h"
#include "screen/screen.h"

int CURSES = 0;
host::Termio tbuf;
host::Termio sbuf;
int KEY_LINE = 23;

namespace {
bool sbuf_valid = false;  // change_term has saved a record
int read_tenths = 0;      // TIME of the read mode in force
SCREEN* term_screen = nullptr;

// In waiting mode a read gives up this often, so that a window change that
// came just before the read began is taken up soon.
constexpr int kWakeMs = 250;

// A key that follows within the escape delay, or ERR.
int key_within_delay(WINDOW* w) {
    wtimeout(w, get_escdelay());
    int c = wgetch(w);
    wtimeout(w, -1);
    return c;
}

bool final_byte(int c) {
    return c >= 0x40 && c <= 0x7E;
}

// After an ESC: a terminal whose description lacks a key it sends gives
// its control sequence as ESC and plain bytes. ESC [ with parameters and a
// final byte, or ESC O and a letter, arriving within the escape delay, is
// one key nobody knows; anything else after the ESC stays for the next read.
int after_escape(WINDOW* w) {
    int c = key_within_delay(w);
    if (c == '[') {
        // Parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes, then the final byte.
        for (int n = 0; n < 32; ++n) {
            c = key_within_delay(w);
            if (c == ERR || final_byte(c)) break;
            if (c < 0x20 || c > 0x3F) {
                ungetch(c);
                break;
            }
        }
        return KEY_UNKNOWN_SEQUENCE;
    }
    if (c == 'O') {
        c = key_within_delay(w);
        if (c != ERR && !final_byte(c)) ungetch(c);
        return KEY_UNKNOWN_SEQUENCE;
    }
    if (c != ERR) ungetch(c);
    return 27;
}

// The terminal is gone (hung up, closed) when its settings cannot be read.
bool terminal_lost() {
    host::Termio t;
    return host::current().ioctl(host::kStdin, host::kTCGETA, &t) != 0;
}

// The steps a screen in the middle of a test or a load runs at an ending.
constexpr int kMaxEndingSteps = 4;
void (*ending_steps[kMaxEndingSteps])() = {};

void run_ending_steps() {
    for (auto& step : ending_steps) {
        void (*run)() = step;
        step = nullptr;  // each once, also when a step ends the program again
        if (run) run();
    }
}

[[noreturn]] void end_without_terminal() {
    trace("\n***** Terminal lost *****\n");
    trace("The terminal cannot be read: the program ends.\n");
    trace_flush();
    run_ending_steps();
    CURSES = 0;
    DeleteWins();
    std::exit(kTerminalLost);
}

// A hangup, quit or termination signal: the program ends here, in its main
// flow, with the terminal as it was and the modems put back.
[[noreturn]] void end_by_signal(int sig) {
    host::current().ending_taken();
    trace("\n***** Ended by signal %d *****\n", sig);
    trace_flush();
    run_ending_steps();
    CURSES = 0;
    DeleteWins();
    std::exit(host::kSignalStatusBase + sig);
}

// What takes the terminal out of the program's screen, from its
// description: for an ending the host must make without curses.
void hand_leave_text() {
    std::string text;
    for (const char* cap : {"rmcup", "cnorm", "sgr0"}) {
        const char* s = tigetstr(const_cast<char*>(cap));
        if (s && s != reinterpret_cast<const char*>(-1)) text += s;
    }
    host::current().leave_text(text.c_str());
}

}  // namespace

void StartCurses() {
    CURSES = 1;
    std::setlocale(LC_ALL, "");
    const char* term = std::getenv("TERM");
    // The settings to put back are the ones found here, before curses.
    host::current().watch_endings();
    choose_line_drawing(term);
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
    hand_leave_text();
    std::signal(SIGINT, SIG_IGN);
    // A new window size is taken up by read_key, which keeps every window
    // as it is (curses' own handling cuts the windows a smaller terminal
    // cannot hold).
    host::current().watch_window_size();
    keypad(stdscr, TRUE);
    start_color();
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
    // A request that fails leaves the terminal in the mode before, in which
    // keys are still read.
    host::Benign benign("a read mode not set: keys are read in the mode before");
    bool read = h.ioctl(host::kStdin, host::kTCGETA, &tbuf) == 0;
    if (h.ioctl(host::kStdin, host::kTCGETA, &sbuf) == 0) sbuf_valid = true;
    tbuf.c_cc[host::kVMIN] = static_cast<unsigned char>(vmin);
    tbuf.c_cc[host::kVTIME] = static_cast<unsigned char>(vtime);
    read_tenths = vmin == 0 ? vtime : 0;
    // Settings that could not be read are not applied: the record of before
    // (all zeros before the first read) would set the line's speed to 0, its
    // characters to five bits and its receiver off.
    int r = read ? h.ioctl(host::kStdin, host::kTCSETAW, &tbuf) : -1;
    // curses puts its saved program modes back when the program continues
    // after a stop: they must be the read mode in force, not the one at start.
    if (CURSES) def_prog_mode();
    return r;
}

// Without a saved record there is nothing to re-apply.
int restore_term() {
    if (!sbuf_valid) return 0;
    host::Benign benign("the read mode put back: curses puts the terminal's own back");
    return host::current().ioctl(host::kStdin, host::kTCSETAW, &sbuf);
}

// The whole terminal, drawn again from the panels in their order: what
// curses believes the terminal shows may itself be wrong.
void refresh_screen() {
    for (PANEL* p = panel_above(nullptr); p; p = panel_above(p)) touchwin(panel_window(p));
    update_panels();
    clearok(curscr, TRUE);
    doupdate();
}

void erase_win(WINDOW* w) {
    int rows = getmaxy(w), cols = getmaxx(w);
    for (int r = 1; r < rows - 1; ++r)
        for (int c = 1; c < cols - 1; ++c) mvwaddch(w, r, c, ' ');
}

// With MIN 0 and TIME 10 a timed-out read leaves an empty read in curses'
// key queue, which the next call would hand out at once: take it here, so
// that a live screen sees one -1 a second. A new window size is not a key:
// the screen is laid out again and the read goes on. A read that fails
// while the terminal is gone ends the program.
int read_key(WINDOW* w) {
    host::Host& h = host::current();
    for (;;) {
        if (int sig = h.ending_signal()) end_by_signal(sig);
        if (h.window_size_changed()) screen_resized();
        const bool waiting = read_tenths == 0;
        if (waiting) wtimeout(w, kWakeMs);
        int c = wgetch(w);
        if (waiting) wtimeout(w, -1);
        if (c == KEY_RESIZE) {  // curses' own, after a stop
            screen_resized();
            continue;
        }
        if (c == kEsc) return after_escape(w);
        if (c != ERR) return c;
        if (int sig = h.ending_signal()) end_by_signal(sig);
        if (terminal_lost()) end_without_terminal();
        if (waiting) continue;  // a wake-up; a window change is taken up at the top
        if (h.window_size_changed()) {
            // The change cut the timed read short: no time-out, read on.
            screen_resized();
            continue;
        }
        if (read_tenths > 0) h.terminal_timeout(100u * static_cast<unsigned>(read_tenths));
        nodelay(w, TRUE);
        int again = wgetch(w);
        nodelay(w, FALSE);
        if (again != ERR) ungetch(again);
        return c;
    }
}

void at_ending(void (*step)(), bool on) {
    for (auto& entry : ending_steps)
        if (entry == step) entry = nullptr;
    if (!on) return;
    for (auto& entry : ending_steps)
        if (!entry) {
            entry = step;
            return;
        }
}

void terminal_reset() {
    CURSES = 0;
    std::memset(&tbuf, 0, sizeof tbuf);
    std::memset(&sbuf, 0, sizeof sbuf);
    sbuf_valid = false;
    read_tenths = 0;
    KEY_LINE = 23;
    for (auto& step : ending_steps) step = nullptr;
}
