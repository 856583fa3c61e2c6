// The loopback test window: LBWin's frame, the key-help line texts of the
// tests, and their waits for a key.
#include <cstring>

#include "loopback/loopback.h"
#include "screen/screen.h"
#include "settings/settings.h"

void lb_frame(const char* title, int col) {
    wattrset(LBWin, look_text());
    erase_win(LBWin);
    wattrset(LBWin, look_title());
    mvwaddstr(LBWin, 1, col, title);
    draw_rule(LBWin, 2);
    // A blank key-help line, the one a resize draws again.
    lb_keyline("", look_keyline());
    wattrset(LBWin, look_text());
    wrefresh(LBWin);
}

void lb_keyline(const char* text, int attr) {
    commandline(clbuf, text, static_cast<const char*>(nullptr));
    show_keyline(attr);
}

int lb_wait_key() {
    return prompt_key(LBWin);
}

void get_lbkey() {
    // "-" is no answer: the prompt is shown again and waits on.
    const ScreenKey keys[] = {{{'-'}, [] { return Step::Redraw; }}};
    Screen prompt = make_screen(LBWin, nullptr, keys);
    prompt.shared = kRepaintKey;
    prompt.others = Others::Answer;
    prompt.draw = [] {
        lb_keyline("Press ANY key to Continue",
                   make_attr(A_STANDOUT | A_BLINK, COLOR_WHITE, COLOR_BLUE));
    };
    run_screen(prompt);
}

void lb_hide() {
    hide_panel(LBPanel);
    update_panels();
    doupdate();
}

bool lb_halted() {
    lb_keyline("Press ANY key to Halt the test", look_keyline());
    // A second for a key. A repaint is no answer: the test goes on as if no
    // key came.
    const ScreenKey keys[] = {{{kCtrlL}, [] {
                                   refresh_screen();
                                   return Step::Leave;
                               }}};
    Screen wait = make_screen(LBWin, nullptr, keys);
    wait.shared = 0;
    wait.others = Others::Answer;
    wait.mode = timed(10);
    wait.idle = [] { return Step::Leave; };
    const int c = run_screen(wait);
    return c != ERR && c != kCtrlL;
}

int lb_passed() {
    wrefresh(LBWin);
    if (!lb_halted()) {
        mvwaddstr(LBWin, 16, 22, "     No Response: Test will resume");
        wrefresh(LBWin);
        return 0;
    }
    mvwaddstr(LBWin, 16, 22, "     Test Halted by the user      ");
    wrefresh(LBWin);
    get_lbkey();
    lb_keyline("Press ANY key to Halt the test", look_keyline());
    return 1;
}

int lb_verify(const uint8_t* pattern, const char* received, const char* heading) {
    mvwprintw(LBWin, 8, 2, "Loop Back: Verifying %d bytes.", LB_LENGTH);
    wrefresh(LBWin);
    if (std::memcmp(pattern, received, LB_LENGTH) != 0) {
        mvwprintw(LBWin, 9, 2, "***** Loop Back Failure Verifying %d Bytes.", LB_LENGTH);
        mvwaddstr(LBWin, 10, 2, "***** Data Incorrectly Transferred.");
        wrefresh(LBWin);
        get_lbkey();
        trace_heading(heading);
        trace("Data compare failure\n");
        trace("test_data: %s\n", reinterpret_cast<const char*>(pattern));
        trace("read_data: %s\n", received);
        trace_flush();
        return 1;
    }
    mvwaddstr(LBWin, 9, 2, "Loop Back Test Passed.");
    return lb_passed();
}
