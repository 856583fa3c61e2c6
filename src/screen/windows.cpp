// The fixed window set: created once, shown and hidden through panels.
#include "driver/driver.h"
#include "entry/entry.h"
#include "screen/screen.h"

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
            int a = make_attr(0, 2, 0);
            wattron(win, a);
            fillwin(win, ' ');
            wattroff(win, a);
            solidbox(win);
            break;
        }
        case Look::Head: {
            int a = make_attr(0, 7, 4);
            wattron(win, a);
            fillwin(win, ' ');
            box(win, 0, 0);
            wattroff(win, a);
            break;
        }
        case Look::Background: {
            // The PC character set's medium shade (177): the terminal's
            // checkerboard, which curses maps to the shade where it can.
            int a = make_attr(0, 2, 7);
            wattron(win, a);
            fillwin(win, ACS_CKBOARD);
            wattroff(win, a);
            break;
        }
    }
    keypad(win, TRUE);
    if (look != Look::Head) leaveok(win, TRUE);
    hide_panel(panel);
}

void drop(PANEL*& p, WINDOW*& w) {
    if (p) del_panel(p);
    if (w) delwin(w);
    p = nullptr;
    w = nullptr;
}

}  // namespace

void CreateWins() {
    make_win(ChanWin, ChanPanel, 18, 78, 5, 1, Look::Boxed);
    make_win(ConfigWin, ConfigPanel, 18, 78, 5, 1, Look::Boxed);
    make_win(CRWin, CRPanel, 18, 60, 3, 10, Look::Legend);
    make_win(ErrorWin, ErrorPanel, 18, 78, 5, 1, Look::Boxed);
    make_win(HeadWin, HeadPanel, 4, COLS, 0, 0, Look::Head);
    make_win(IdentWin, IdentPanel, 18, 78, 5, 1, Look::Boxed);
    make_win(LBWin, LBPanel, 18, 78, 5, 1, Look::Boxed);
    make_win(FLWin, FLPanel, 18, 78, 5, 1, Look::Boxed);
    make_win(MainWin, MainPanel, LINES, COLS, 0, 0, Look::Background);
    make_win(VqmWin, VqmPanel, 18, 78, 5, 1, Look::Boxed);
    update_panels();
    doupdate();
}

void DeleteWins() {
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
    restore_term();
    endwin();
    close_devs();
    if (debug && dfp) {
        std::fflush(dfp);
        host::current().fclose(dfp);
        dfp = nullptr;
        debug = 0;
    }
}

void windows_reset() {
    ChanWin = ConfigWin = CRWin = ErrorWin = HeadWin = IdentWin = LBWin = FLWin = MainWin =
        VqmWin = nullptr;
    ChanPanel = ConfigPanel = CRPanel = ErrorPanel = HeadPanel = IdentPanel = LBPanel = FLPanel =
        MainPanel = VqmPanel = nullptr;
}
