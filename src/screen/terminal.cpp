// The terminal: curses start and end, the two read modes of standard input.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ending/ending.h"
#include "screen/screen.h"
#include "screen/toolkit.h"
#include "settings/settings.h"
// The terminal description, read before curses starts; after the project's
// headers, since its names of capabilities are macros.
#include <term.h>

namespace {
int curses_flag = 0;    // CURSES
int key_line_row = 23;  // KEY_LINE
host::Termio tbuf;      // working copy of change_term
host::Termio sbuf;      // settings before the latest change_term
int read_tenths = 0;    // TIME of the read mode in force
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
// its control sequence as ESC and plain bytes, and Alt and a key comes as ESC
// and the key. Whatever follows the ESC within the escape delay is one key
// nobody knows, taken whole: ESC [ with parameters and a final byte, the
// Linux console's ESC [ [ and a letter, a mouse report (ESC [ M and three
// bytes of button, column and row, any of which could pass for a key), ESC O
// and a letter, or ESC and any one key. A lone ESC is an ESC.
int after_escape(WINDOW* w) {
    int c = key_within_delay(w);
    if (c == ERR) return kEsc;
    if (c == KEY_RESIZE) {  // curses' own, after a stop: no key came with the ESC
        ungetch(c);
        return kEsc;
    }
    if (c == '[') {
        c = key_within_delay(w);
        if (c == '[') {
            key_within_delay(w);
            return KEY_UNKNOWN_SEQUENCE;
        }
        if (c == 'M') {
            for (int i = 0; i < 3; ++i)
                if (key_within_delay(w) == ERR) break;
            return KEY_UNKNOWN_SEQUENCE;
        }
        // Parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes, then the final byte.
        for (int n = 0; n < 32 && c != ERR && !final_byte(c); ++n) {
            if (c < 0x20 || c > 0x3F) {
                ungetch(c);
                break;
            }
            c = key_within_delay(w);
        }
        return KEY_UNKNOWN_SEQUENCE;
    }
    if (c == 'O') {
        c = key_within_delay(w);
        if (c != ERR && !final_byte(c)) ungetch(c);
        return KEY_UNKNOWN_SEQUENCE;
    }
    return KEY_UNKNOWN_SEQUENCE;
}

// The terminal is gone (hung up, closed) when its settings cannot be read.
bool terminal_lost() {
    host::Termio t;
    return host::current().ioctl(host::kStdin, host::kTCGETA, &t) != 0;
}

[[noreturn]] void end_without_terminal() {
    host::current().ending_begins();
    trace("\n***** Terminal lost *****\n");
    trace("The terminal cannot be read: the program ends.\n");
    trace_flush();
    run_ending_steps();
    curses_flag = 0;
    DeleteWins();
    std::exit(kTerminalLost);
}

// A hangup, quit or termination signal: the program ends here, in its main
// flow, with the terminal as it was and the modems put back.
[[noreturn]] void end_by_signal(int sig) {
    host::current().ending_begins();
    host::current().ending_taken();
    trace("\n***** Ended by signal %d *****\n", sig);
    trace_flush();
    run_ending_steps();
    curses_flag = 0;
    DeleteWins();
    std::exit(host::kSignalStatusBase + sig);
}

// What takes the terminal out of the program's screen, from its
// description: for an ending the host must make without curses.
void hand_leave_text() {
    std::string text;
    for (const char* cap : {"rmcup", "cnorm", "sgr0"}) {
        const char* s = tigetstr(const_cast<char*>(cap));
        // (char*)-1: a name that is no string capability.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        if (s && s != reinterpret_cast<const char*>(-1)) text += s;
    }
    host::current().leave_text(text.c_str());
}

// A stop: the terminal given back to the shell as curses leaves it, and
// the screen again when the program continues. Keys typed before the stop
// are kept.
void leave_for_stop() {
    if (curses_flag && term_screen) endwin();
}
void back_from_stop() {
    if (!curses_flag || !term_screen) return;
    // Settings the shell made meanwhile are the ones to give back next time.
    def_shell_mode();
    doupdate();
}

// Without a terminal on standard input there are no keys to read: said
// before curses writes anything, so that the reason is not lost.
void need_input_terminal(host::Host& h) {
    host::Termio found;
    if (h.ioctl(host::kStdin, host::kTCGETA, &found) != 0) {
        const int error = errno;
        curses_flag = 0;
        if (!h.isatty(host::kStdin))
            std::fprintf(stderr, "%s: standard input is not a terminal\n", invoked_as);
        else
            std::fprintf(stderr, "%s: the settings of standard input cannot be read: %s\n",
                         invoked_as, std::strerror(error));
        std::exit(255);
    }
}

// The description is looked at before curses writes anything: a type
// without one, or one that cannot place its cursor (dumb, a printing
// terminal), which would have every screen written to it blind. Whether
// there is one (setupterm's answer), and the size it takes, LINES and
// COLUMNS first; a description that cannot place the cursor ends here.
int look_at_description(const char* term, int* rows, int* cols) {
    int found_description = 0;
    bool addressable = false;
    if (setupterm(nullptr, 1, &found_description) == OK) {
        const char* cup = tigetstr(const_cast<char*>("cup"));
        // NOLINTNEXTLINE(performance-no-int-to-ptr): (char*)-1, as above
        addressable = cup && cup != reinterpret_cast<const char*>(-1);
        *rows = tigetnum(const_cast<char*>("lines"));
        *cols = tigetnum(const_cast<char*>("cols"));
        del_curterm(cur_term);
    }
    if (found_description == 1 && !addressable) {
        curses_flag = 0;
        std::fprintf(stderr,
                     "%s: terminal type \"%s\" has no cursor addressing: not a full-screen "
                     "terminal\n",
                     invoked_as, term ? term : "");
        std::exit(255);
    }
    return found_description;
}

// Curses made no screen: why, and the program ends.
[[noreturn]] void no_screen(host::Host& h, const char* term, int found_description, int rows,
                            int cols) {
    curses_flag = 0;
    if (found_description == 1) {
        // The description is there; what curses cannot make is the screen,
        // of a size LINES and COLUMNS or the terminal gave it.
        const char* env_rows = h.getenv("LINES");
        const char* env_cols = h.getenv("COLUMNS");
        std::fprintf(stderr,
                     "%s: terminal type \"%s\": curses cannot make a screen of %d lines and %d "
                     "columns%s\n",
                     invoked_as, term ? term : "", rows, cols,
                     (env_rows && *env_rows) || (env_cols && *env_cols)
                         ? " (the size LINES and COLUMNS give)"
                         : "");
        std::exit(255);
    }
    std::fprintf(stderr, "%s: unknown terminal type \"%s\": no terminal description\n", invoked_as,
                 term ? term : "");
    std::exit(255);
}

// The terminal's modes for the screens: every key as it is typed.
void take_keys(host::Host& h) {
    nonl();
    // curses' cbreak turns ISIG on again, so it goes first and the local
    // modes are cleared after it: ^C, ^\ and ^Z must arrive as keys.
    noecho();
    cbreak();
    host::Termio t;
    if (h.ioctl(host::kStdin, host::kTCGETA, &t) != 0) EndCurses();
    t.c_lflag &= static_cast<unsigned short>(
        ~(host::kISIG | host::kICANON | host::kECHO | host::kECHOE | host::kECHOK | host::kECHONL));
    t.c_cc[host::kVMIN] = 1;
    t.c_cc[host::kVTIME] = 0;
    if (h.ioctl(host::kStdin, host::kTCSETA, &t) != 0) EndCurses();
}

}  // namespace

void StartCurses() {
    curses_flag = 1;
    std::setlocale(LC_ALL, "");
    host::Host& h = host::current();
    const char* term = h.getenv("TERM");
    need_input_terminal(h);
    int rows = -1, cols = -1;  // the size the description takes, LINES and COLUMNS first
    const int found_description = look_at_description(term, &rows, &cols);
    // The settings to put back are the ones found here, before curses.
    h.watch_endings();
    choose_line_drawing(term);
    // Taken before curses starts, which then leaves stops to the program.
    h.watch_stops(leave_for_stop, back_from_stop);
    term_screen = found_description == 1 ? newterm(nullptr, stdout, stdin) : nullptr;
    if (!term_screen) no_screen(h, term, found_description, rows, cols);
    // A lone ESC must reach the screens at once.
    if (!h.getenv("ESCDELAY")) set_escdelay(25);
    take_keys(h);
    def_prog_mode();
    hand_leave_text();
    h.ignore_interrupt();
    // A new window size is taken up by read_key, which keeps every window
    // as it is (curses' own handling cuts the windows a smaller terminal
    // cannot hold).
    host::current().watch_window_size();
    keypad(stdscr, TRUE);
    start_color();
    lay_out_key_line();
}

int CURSES() {
    return curses_flag;
}

int KEY_LINE() {
    return key_line_row;
}

void lay_out_key_line() {
    key_line_row = LINES < 24 ? 23 : LINES - 1;
}

void curses_started() {
    curses_flag = 1;
    lay_out_key_line();
}

int EndCurses() {
    if (!curses_flag) return 0;
    curses_flag = 0;
    DeleteWins();
    std::exit(255);
}

int change_term(int vmin, int vtime) {
    host::Host& h = host::current();
    // A request that fails leaves the terminal in the mode before, in which
    // keys are still read.
    host::Benign benign("a read mode not set: keys are read in the mode before");
    bool read = h.ioctl(host::kStdin, host::kTCGETA, &tbuf) == 0;
    h.ioctl(host::kStdin, host::kTCGETA, &sbuf);
    tbuf.c_cc[host::kVMIN] = static_cast<unsigned char>(vmin);
    tbuf.c_cc[host::kVTIME] = static_cast<unsigned char>(vtime);
    read_tenths = vmin == 0 ? vtime : 0;
    // Settings that could not be read are not applied: the record of before
    // (all zeros before the first read) would set the line's speed to 0, its
    // characters to five bits and its receiver off.
    int r = read ? h.ioctl(host::kStdin, host::kTCSETAW, &tbuf) : -1;
    // curses puts its saved program modes back when the program continues
    // after a stop: they must be the read mode in force, not the one at start.
    if (curses_flag) def_prog_mode();
    return r;
}

// The settings standard input had before the program started, which the
// host kept before curses began: whatever modes the program went through,
// and whatever curses made of a stop and continue, the terminal is left as
// it was found. Without such settings there is nothing to re-apply.
int restore_term() {
    return host::current().restore_terminal();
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
//
// A terminal dragged to a new size changes it many times a second. The
// first change a timed read meets is laid out at once; after it the read's
// further waits are not cut short by changes (they come as one when the
// wait is over), so that a storm of any rate costs a timed read one more
// layout, not one a change, and the read ends at most one time-out after
// its first change. A waiting read lays out every change at once: nothing
// it shows runs out meanwhile.
int read_key(WINDOW* w) {
    host::Host& h = host::current();
    bool laid_out = false;
    auto lay_out = [&] {
        screen_resized();
        laid_out = true;
    };
    // After a layout the waits of a timed read are not cut short by
    // changes; the hold ends with each wait, so that the changes it held
    // come as one.
    bool held = false;  // the last wait was held
    auto get = [&] {
        held = laid_out && read_tenths > 0;
        if (held) h.hold_window_changes(true);
        int c = wgetch(w);
        if (held) h.hold_window_changes(false);
        return c;
    };
    for (;;) {
        if (int sig = h.ending_signal()) end_by_signal(sig);
        if (h.window_size_changed()) lay_out();
        const bool waiting = read_tenths == 0;
        if (waiting) wtimeout(w, kWakeMs);
        int c = get();
        if (waiting) wtimeout(w, -1);
        if (c == KEY_RESIZE) {  // curses' own, after a stop
            lay_out();
            continue;
        }
        // A key typed just after the terminal changed size acts on the new
        // layout: a dialog it opens is made for the size it is shown at.
        if (c != ERR && h.window_size_changed()) lay_out();
        if (c == kEsc) return after_escape(w);
        if (c != ERR) return c;
        if (int sig = h.ending_signal()) end_by_signal(sig);
        if (terminal_lost()) end_without_terminal();
        if (waiting) continue;  // a wake-up; a window change is taken up at the top
        // The empty read curses queued, taken; a key behind it stays.
        auto take_empty_read = [w] {
            nodelay(w, TRUE);
            int again = wgetch(w);
            nodelay(w, FALSE);
            if (again != ERR) ungetch(again);
        };
        if (h.window_size_changed()) {
            lay_out();
            // The change cut the timed read short: no time-out, read on,
            // without the empty read curses queued for the cut one (it would
            // end the next read at once). A held read was not cut short:
            // its time is out.
            if (!held) {
                take_empty_read();
                continue;
            }
        }
        if (read_tenths > 0) h.terminal_timeout(100u * static_cast<unsigned>(read_tenths));
        take_empty_read();
        return c;
    }
}

void terminal_reset() {
    curses_flag = 0;
    std::memset(&tbuf, 0, sizeof tbuf);
    std::memset(&sbuf, 0, sizeof sbuf);
    read_tenths = 0;
    key_line_row = 23;
    ending_reset();
}
