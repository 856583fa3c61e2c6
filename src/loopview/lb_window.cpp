// The loopback test window: LBWin's frame, the key-help line texts of the
// tests, their waits for a key, and the view the tests' cycles show their
// lines through while the window is up.
#include "loopback/loopback.h"
#include "loopview/loopview.h"
#include "screen/screen.h"

namespace {

// The test window of the three tests, of the window set.
WINDOW* lb_win = nullptr;
PANEL* lb_panel = nullptr;
SetWindow lb_window("LBWin", lb_win, lb_panel);

void window_line(int row, const char* text) {
    mvwaddstr(LBWin(), row, 2, text);
    wrefresh(LBWin());
}

void window_wait(unsigned ms) {
    screen_wait(LBWin(), ms);
}

// Keys typed while the test ran were meant for the test (a halt), not for
// a verdict the operator has not seen yet: only a key pressed once the
// verdict is on the screen answers it.
void window_verdict() {
    if (CURSES()) flushinp();
}

const LbView window_view = {window_line, window_wait, nullptr, window_verdict};

}  // namespace

WINDOW* LBWin() {
    return lb_win;
}
PANEL* LBPanel() {
    return lb_panel;
}

void lb_window_begins(const char* test, const PortRef& port) {
    lb_use_view(&window_view);
    lb_record_at_ending(test, port);
}

void lb_window_ends(const char* test, const PortRef& port) {
    lb_record_at_ending(nullptr);
    lb_record(port, test);
    lb_use_view(nullptr);
}

void lb_show() {
    show_panel(LBPanel());
    update_panels();
    doupdate();
}

void lb_frame(const char* title, int col) {
    wattrset(LBWin(), look_text());
    erase_win(LBWin());
    wattrset(LBWin(), look_title());
    mvwaddstr(LBWin(), 1, col, title);
    draw_rule(LBWin(), 2);
    // A blank key-help line, the one a resize draws again.
    lb_keyline("", look_keyline());
    wattrset(LBWin(), look_text());
    wrefresh(LBWin());
}

void lb_keyline(const char* text, int attr) {
    commandline(clbuf(), text, static_cast<const char*>(nullptr));
    show_keyline(attr);
}

int lb_wait_key() {
    return prompt_key(LBWin());
}

void get_lbkey() {
    // "-" is no answer: the prompt is shown again and waits on.
    const ScreenKey keys[] = {{{'-'}, [] { return Step::Redraw; }}};
    Screen prompt = make_screen(LBWin(), nullptr, keys);
    prompt.shared = kRepaintKey;
    prompt.others = Others::Answer;
    prompt.draw = [] {
        lb_keyline("Press ANY key to Continue",
                   make_attr(A_STANDOUT | A_BLINK, COLOR_WHITE, COLOR_BLUE));
    };
    run_screen(prompt);
}

void lb_hide() {
    hide_panel(LBPanel());
    update_panels();
    doupdate();
}

bool lb_halted() {
    lb_keyline("Press ANY key to Halt the test", look_keyline());
    // A second for a key. A repaint is no answer and does not end the
    // second: the read begins again, so that the verdict stays its whole
    // second after the last repaint.
    const ScreenKey keys[] = {{{kCtrlL}, [] {
                                   refresh_screen();
                                   return Step::Stay;
                               }}};
    Screen wait = make_screen(LBWin(), nullptr, keys);
    wait.shared = 0;
    wait.others = Others::Answer;
    wait.mode = timed(10);
    wait.idle = [] { return Step::Leave; };
    const int c = run_screen(wait);
    return c != ERR;
}

int lb_passed() {
    wrefresh(LBWin());
    if (!lb_halted()) {
        mvwaddstr(LBWin(), 16, 22, "     No Response: Test will resume");
        wrefresh(LBWin());
        return 0;
    }
    lb_verdict_shows();
    mvwaddstr(LBWin(), 16, 22, "     Test Halted by the user      ");
    wrefresh(LBWin());
    get_lbkey();
    lb_keyline("Press ANY key to Halt the test", look_keyline());
    return 1;
}

bool lb_cycle_over(LbEnd end) {
    switch (end) {
        case LbEnd::passed:
            return lb_passed() != 0;
        case LbEnd::busy:
            lb_keyline("Press ANY key to Continue",
                       make_attr(A_STANDOUT | A_BLINK, COLOR_WHITE, COLOR_BLUE));
            wrefresh(LBWin());
            lb_wait_key();
            return true;
        default:
            get_lbkey();
            return true;
    }
}
