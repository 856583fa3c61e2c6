// The fixed window set: created once, shown and hidden through panels.
#include <vector>

#include "screen/screen.h"
#include "settings/settings.h"

WINDOW *ChanWin, *ConfigWin, *CRWin, *ErrorWin, *HeadWin, *IdentWin, *LBWin, *FLWin, *MainWin,
    *VqmWin;
PANEL *ChanPanel, *ConfigPanel, *CRPanel, *ErrorPanel, *HeadPanel, *IdentPanel, *LBPanel, *FLPanel,
    *MainPanel, *VqmPanel;

namespace {

enum class Look { Boxed, Legend, Head, Background };

void make_win(WINDOW*& win, PANEL*& panel, int rows, int cols, int top, int left, Look look) {
    win = newwin(rows, cols, top, left);
    if (!win) return;
    panel = new_panel(win);
    win = panel_window(panel);
    switch (look) {
        case Look::Boxed:
            boxwin(win);
            break;
        case Look::Legend: {
            int a = look_good();
            wattron(win, a);
            fillwin(win, ' ');
            wattroff(win, a);
            solidbox(win);
            break;
        }
        case Look::Head: {
            int a = look_keyline();
            wattron(win, a);
            fillwin(win, ' ');
            draw_frame(win);
            wattroff(win, a);
            break;
        }
        case Look::Background:
            draw_background();
            // curses clears the terminal before the first update of a window
            // as large as the screen; CreateWins' own update has cleared it.
            clearok(win, FALSE);
            break;
    }
    keypad(win, TRUE);
    if (look != Look::Head) leaveok(win, TRUE);
    hide_panel(panel);
}

struct Kept {
    WINDOW* win;
    Placement place;
};
std::vector<Kept> kept;

// curses reads before the start of a window's lines when it refreshes one
// that begins on a row of the terminal but right of its last column: the
// windows at column 1 on a terminal of one column, the legend at column 10 on
// a narrower one, a dialog left where it was by a terminal that shrank. Such
// a window shows nothing there, so it is kept at the terminal's last column
// instead, with its size and text, and goes back to its own place (its home)
// once that place is on the terminal again.
struct Home {
    WINDOW* win;
    int top, left;
};
std::vector<Home> homes;

Home* home_of(WINDOW* w) {
    for (Home& h : homes)
        if (h.win == w) return &h;
    return nullptr;
}

void forget_home(WINDOW* w) {
    for (auto it = homes.begin(); it != homes.end();) it = it->win == w ? homes.erase(it) : it + 1;
}

bool past_the_right_edge(int top, int left) {
    return top < LINES && left >= COLS;
}

// As mvwin, but also for a window the terminal cannot hold whole (mvwin
// refuses those): made one cell, moved, and given back its size, text and
// cursor.
bool move_whole(WINDOW* w, int top, int left) {
    if (top < 0 || left < 0 || top >= LINES || left >= COLS) return false;
    const int rows = getmaxy(w), cols = getmaxx(w), y = getcury(w), x = getcurx(w);
    WINDOW* copy = newpad(rows, cols);
    if (!copy) return false;
    copywin(w, copy, 0, 0, 0, 0, rows - 1, cols - 1, FALSE);
    bool moved = wresize(w, 1, 1) == OK && mvwin(w, top, left) == OK;
    wresize(w, rows, cols);
    copywin(copy, w, 0, 0, 0, 0, rows - 1, cols - 1, FALSE);
    delwin(copy);
    wmove(w, y, x);
    touchwin(w);
    return moved;
}

// w belongs at (top, left): moved in from past the right edge, or back home.
void keep_in_reach(WINDOW* w, int top, int left) {
    if (!w) return;
    Home* home = home_of(w);
    if (past_the_right_edge(getbegy(w), getbegx(w))) {
        const int row = top >= 0 && top < LINES ? top : getbegy(w);
        if (!move_whole(w, row, COLS - 1)) return;
        if (home) {
            home->top = top;
            home->left = left;
        } else {
            homes.push_back({w, top, left});
        }
        return;
    }
    if (!home || past_the_right_edge(top, left)) return;
    if ((getbegy(w) != top || getbegx(w) != left) && !move_whole(w, top, left)) return;
    forget_home(w);
}

void drop(PANEL*& p, WINDOW*& w) {
    if (p) del_panel(p);
    if (w) delwin(w);
    p = nullptr;
    w = nullptr;
}

}  // namespace

void draw_background() {
    if (!MainWin) return;
    // The PC character set's medium shade (177): the terminal's
    // checkerboard, which curses maps to the shade where it can.
    int a = make_attr(0, COLOR_GREEN, COLOR_WHITE);
    wattron(MainWin, a);
    fillwin(MainWin, ACS_CKBOARD);
    // A row that ends in the alternate set costs a reset before the cursor
    // moves on: the last column is a stroke, and the first with it.
    for (int r = 0; r < getmaxy(MainWin); ++r) {
        stroke(MainWin, r, 0, ACS_CKBOARD, WACS_CKBOARD);
        stroke(MainWin, r, getmaxx(MainWin) - 1, ACS_CKBOARD, WACS_CKBOARD);
    }
    wattroff(MainWin, a);
}

void refresh_within(WINDOW* w) {
    if (!w) return;
    // The sizes looked up now: the wait before may have laid the screen out
    // for another size.
    if (getbegx(w) + getmaxx(w) > COLS)
        for (int row = 0; row < getmaxy(w); ++row)
            if (is_linetouched(w, row)) wtouchln(w, row, 1, 1);
    wrefresh(w);
}

void keep_window(WINDOW* w, Placement place) {
    if (!w) return;
    kept.push_back({w, place});
    keep_in_reach(w, getbegy(w), getbegx(w));
}

void forget_window(WINDOW* w) {
    for (auto it = kept.begin(); it != kept.end();) it = it->win == w ? kept.erase(it) : it + 1;
    forget_home(w);
}

// curses fits every window into a smaller terminal by cutting it, and stretches
// a window as tall or as wide as the terminal when it grows; both lose or
// spoil what the screens drew once. So each window is copied first and given
// back its size, place and text afterwards; only the background and the
// header take the new size, and they are drawn again. A window larger than the
// terminal is cut only when it is shown, as at a start on a small terminal.
void screen_resized() {
    int rows = 0, cols = 0;
    if (host::current().window_size(&rows, &cols) != 0) return;
    if (rows != LINES || cols != COLS) {
        struct Saved {
            WINDOW* win;
            WINDOW* copy;
            int rows, cols, top, left, y, x;
            Placement place;
        };
        std::vector<Saved> saved;
        // The copies are pads: curses leaves pads alone when the terminal changes.
        auto save = [&saved](WINDOW* w, Placement place) {
            if (!w) return;
            const int h = getmaxy(w), wd = getmaxx(w);
            WINDOW* copy = newpad(h, wd);
            if (copy && copywin(w, copy, 0, 0, 0, 0, h - 1, wd - 1, FALSE) == ERR) {
                delwin(copy);
                copy = nullptr;
            }
            saved.push_back(
                {w, copy, h, wd, getbegy(w), getbegx(w), getcury(w), getcurx(w), place});
        };
        for (WINDOW* w : {ChanWin, ConfigWin, CRWin, ErrorWin, IdentWin, LBWin, FLWin, VqmWin})
            save(w, nullptr);
        for (const Kept& k : kept) save(k.win, k.place);
        resize_term(rows, cols);
        for (const Saved& s : saved) {
            if (getmaxy(s.win) != s.rows || getmaxx(s.win) != s.cols)
                wresize(s.win, s.rows, s.cols);
            if (s.copy) {
                copywin(s.copy, s.win, 0, 0, 0, 0, s.rows - 1, s.cols - 1, FALSE);
                delwin(s.copy);
            }
            wmove(s.win, s.y, s.x);
            int top = s.top, left = s.left;
            if (const Home* home = home_of(s.win)) {
                top = home->top;
                left = home->left;
            }
            if (s.place) s.place(s.win, &top, &left);
            // A place the terminal cannot hold is refused; the window stays,
            // unless that leaves it past the right edge.
            if (getbegy(s.win) != top || getbegx(s.win) != left) mvwin(s.win, top, left);
            keep_in_reach(s.win, top, left);
        }
        KEY_LINE = LINES < 24 ? 23 : LINES - 1;
        if (MainWin && (getmaxy(MainWin) != LINES || getmaxx(MainWin) != COLS))
            wresize(MainWin, LINES, COLS);
        if (HeadWin && getmaxx(HeadWin) != COLS) wresize(HeadWin, 4, COLS);
        draw_background();
        draw_keyline();
        draw_header();
    }
    refresh_screen();
}

void CreateWins() {
    make_win(ChanWin, ChanPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft, Look::Boxed);
    make_win(ConfigWin, ConfigPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft,
             Look::Boxed);
    make_win(CRWin, CRPanel, 18, 60, 3, 10, Look::Legend);
    make_win(ErrorWin, ErrorPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft, Look::Boxed);
    make_win(HeadWin, HeadPanel, 4, COLS, 0, 0, Look::Head);
    make_win(IdentWin, IdentPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft, Look::Boxed);
    make_win(LBWin, LBPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft, Look::Boxed);
    make_win(FLWin, FLPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft, Look::Boxed);
    make_win(MainWin, MainPanel, LINES, COLS, 0, 0, Look::Background);
    make_win(VqmWin, VqmPanel, kScreenRows, kScreenCols, kScreenTop, kScreenLeft, Look::Boxed);
    for (WINDOW* w : {ChanWin, ConfigWin, CRWin, ErrorWin, IdentWin, LBWin, FLWin, VqmWin})
        keep_in_reach(w, getbegy(w), getbegx(w));
    update_panels();
    doupdate();
}

void (*screens_teardown)() = nullptr;

void DeleteWins() {
    // No stop from here on: curses' own stop handler would take the terminal
    // back into the program's modes after it has been given back.
    host::current().ending_begins();
    if (HeadPanel) hide_panel(HeadPanel);
    if (MainPanel) hide_panel(MainPanel);
    if (IdentPanel) hide_panel(IdentPanel);
    update_panels();
    doupdate();
    drop(ChanPanel, ChanWin);
    drop(ErrorPanel, ErrorWin);
    drop(IdentPanel, IdentWin);
    drop(LBPanel, LBWin);
    drop(MainPanel, MainWin);
    drop(VqmPanel, VqmWin);
    drop(FLPanel, FLWin);
    werase(stdscr);
    wrefresh(stdscr);
    endwin();
    // After curses' own end, which puts back what curses took for the shell's modes.
    restore_term();
    if (screens_teardown) screens_teardown();
    trace_close();
}

void windows_reset() {
    screens_teardown = nullptr;
    kept.clear();
    homes.clear();
    ChanWin = ConfigWin = CRWin = ErrorWin = HeadWin = IdentWin = LBWin = FLWin = MainWin = VqmWin =
        nullptr;
    ChanPanel = ConfigPanel = CRPanel = ErrorPanel = HeadPanel = IdentPanel = LBPanel = FLPanel =
        MainPanel = VqmPanel = nullptr;
}
