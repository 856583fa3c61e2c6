// The fixed window set: created once, shown and hidden through panels.
#include <cstring>
#include <vector>

#include "screen/screen.h"
#include "screen/toolkit.h"
#include "settings/settings.h"

namespace {

// The toolkit's own windows of the set.
WINDOW* main_win = nullptr;
PANEL* main_panel = nullptr;
WINDOW* head_win = nullptr;
PANEL* head_panel = nullptr;

// The screens' windows of the set, in the order their SetWindows were made
// (their files' static initialisation, before the program's main).
SetWindow* first_set = nullptr;
SetWindow* last_set = nullptr;

void (*screens_teardown)() = nullptr;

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

SetWindow::SetWindow(const char* name_, WINDOW*& win_, PANEL*& panel_, SetRole role_) noexcept
    : name(name_),
      win(win_),
      panel(panel_),
      rows(kScreenRows),
      cols(kScreenCols),
      top(kScreenTop),
      left(kScreenLeft),
      look(SetLook::Framed),
      role(role_) {
    (last_set ? last_set->next_ : first_set) = this;
    last_set = this;
}

SetWindow::SetWindow(const char* name_, WINDOW*& win_, PANEL*& panel_, int rows_, int cols_,
                     int top_, int left_, SetLook look_) noexcept
    : name(name_),
      win(win_),
      panel(panel_),
      rows(rows_),
      cols(cols_),
      top(top_),
      left(left_),
      look(look_),
      role(SetRole::Screen) {
    (last_set ? last_set->next_ : first_set) = this;
    last_set = this;
}

WINDOW* MainWin() {
    return main_win;
}
PANEL* MainPanel() {
    return main_panel;
}
WINDOW* HeadWin() {
    return head_win;
}
PANEL* HeadPanel() {
    return head_panel;
}

WINDOW* set_window(const char* name) {
    if (!std::strcmp(name, "MainWin")) return main_win;
    if (!std::strcmp(name, "HeadWin")) return head_win;
    for (const SetWindow* s = first_set; s; s = s->next())
        if (!std::strcmp(name, s->name)) return s->win;
    return nullptr;
}

void set_screens_teardown(void (*teardown)()) {
    screens_teardown = teardown;
}

void draw_background() {
    WINDOW* const MainWin = main_win;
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
        for (const SetWindow* s = first_set; s; s = s->next()) save(s->win, nullptr);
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
        lay_out_key_line();
        if (main_win && (getmaxy(main_win) != LINES || getmaxx(main_win) != COLS))
            wresize(main_win, LINES, COLS);
        if (head_win && getmaxx(head_win) != COLS) wresize(head_win, 4, COLS);
        draw_background();
        draw_keyline();
        draw_header();
    }
    refresh_screen();
}

void CreateWins() {
    // A colour pair is numbered when a look first asks for it: the frames'
    // first, then the legend's, the header's and the background's.
    for (SetWindow* s = first_set; s; s = s->next())
        if (s->look == SetLook::Framed)
            make_win(s->win, s->panel, s->rows, s->cols, s->top, s->left, Look::Boxed);
    for (SetWindow* s = first_set; s; s = s->next())
        if (s->look == SetLook::Legend)
            make_win(s->win, s->panel, s->rows, s->cols, s->top, s->left, Look::Legend);
    make_win(head_win, head_panel, 4, COLS, 0, 0, Look::Head);
    make_win(main_win, main_panel, LINES, COLS, 0, 0, Look::Background);
    for (const SetWindow* s = first_set; s; s = s->next())
        keep_in_reach(s->win, getbegy(s->win), getbegx(s->win));
    update_panels();
    doupdate();
}

void DeleteWins() {
    // No stop from here on: curses' own stop handler would take the terminal
    // back into the program's modes after it has been given back.
    host::current().ending_begins();
    if (head_panel) hide_panel(head_panel);
    if (main_panel) hide_panel(main_panel);
    for (const SetWindow* s = first_set; s; s = s->next())
        if (s->role == SetRole::Base && s->panel) hide_panel(s->panel);
    update_panels();
    doupdate();
    // Deleting a panel draws nothing: the terminal shows what the update
    // left until stdscr is refreshed.
    for (SetWindow* s = first_set; s; s = s->next()) drop(s->panel, s->win);
    drop(main_panel, main_win);
    drop(head_panel, head_win);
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
    for (SetWindow* s = first_set; s; s = s->next()) {
        s->win = nullptr;
        s->panel = nullptr;
    }
    main_win = head_win = nullptr;
    main_panel = head_panel = nullptr;
}
