// The loopback test window: LBWin's frame, the key-help line texts of the
// tests, and their waits for a key.
#include "loopback/loopback.h"
#include "screen/screen.h"

void lb_frame(const char* title, int col) {
    wattrset(LBWin, make_attr(0, 7, 0));
    erase_win(LBWin);
    wattrset(LBWin, make_attr(A_BOLD, 7, 4));
    mvwaddstr(LBWin, 1, col, title);
    wattrset(LBWin, make_attr(A_ALTCHARSET, 6, 0));
    mvwhline(LBWin, 2, 1, ACS_HLINE, 77);
    mvwaddch(LBWin, 2, 0, ACS_LTEE);
    mvwaddch(LBWin, 2, 77, ACS_RTEE);
    wattrset(MainWin, make_attr(0, 7, 4));
    mvwprintw(MainWin, KEY_LINE, 0, "%79s", "");
    wattrset(MainWin, A_NORMAL);
    wattrset(LBWin, make_attr(0, 7, 0));
    wrefresh(MainWin);
    wrefresh(LBWin);
}

void lb_keyline(const char* text, int attr) {
    commandline(clbuf, text, static_cast<const char*>(nullptr));
    show_keyline(attr);
}

// ^L repaints, and so does a change of the terminal's size: neither is the
// operator's answer to a prompt.
static bool repaint_key(int c) {
    if (c != 12 && c != KEY_RESIZE) return false;
    refresh_screen();
    return true;
}

int lb_wait_key() {
    int c;
    change_term(1, 0);
    do {
        c = read_key(LBWin);
    } while (repaint_key(c));
    change_term(0, 10);
    return c;
}

void get_lbkey() {
    int c;
    do {
        lb_keyline("Press ANY key to Continue", make_attr(A_STANDOUT | A_BLINK, 7, 4));
        c = lb_wait_key();
    } while (c == '-');
}

void lb_hide() {
    hide_panel(LBPanel);
    update_panels();
    doupdate();
}

int lb_passed() {
    wrefresh(LBWin);
    lb_keyline("Press ANY key to Halt the test", make_attr(0, 7, 4));
    change_term(0, 10);
    int c = read_key(LBWin);
    // A repaint is no answer: the test goes on as if no key came.
    if (c == ERR || repaint_key(c)) {
        mvwaddstr(LBWin, 16, 22, "     No Response: Test will resume");
        wrefresh(LBWin);
        return 0;
    }
    mvwaddstr(LBWin, 16, 22, "     Test Halted by the user      ");
    wrefresh(LBWin);
    get_lbkey();
    lb_keyline("Press ANY key to Halt the test", make_attr(0, 7, 4));
    change_term(0, 10);
    return 1;
}
