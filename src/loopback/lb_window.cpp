// The loopback test window: LBWin's frame, the key-help line texts of the
// tests, and their waits for a key.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "screen/screen.h"
#include "settings/settings.h"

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

const LbView window_view = {window_line, window_wait, nullptr};
const LbView* view = &window_view;

}  // namespace

WINDOW* LBWin() {
    return lb_win;
}
PANEL* LBPanel() {
    return lb_panel;
}

void lb_use_view(const LbView* v) {
    view = v ? v : &window_view;
}

void lb_line(int row, const char* fmt, ...) {
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    view->line(row, text);
}

void lb_wait(unsigned ms) {
    view->wait(ms);
}

void lb_verdict_shows() {
    // Keys typed while the test ran were meant for the test (a halt), not
    // for a verdict the operator has not seen yet: only a key pressed once
    // the verdict is on the screen answers it.
    if (view == &window_view && CURSES()) flushinp();
}

void lb_reason(const char* fmt, ...) {
    char reason[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    if (view->reason) view->reason(reason);
}

void lb_fail(int row, const char* fmt, ...) {
    lb_verdict_shows();
    char reason[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    if (view->reason) view->reason(reason);
    lb_line(row, "***** %s", reason);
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

LbEnd lb_compare(const uint8_t* pattern, const char* received, const char* heading) {
    lb_line(8, "Loop Back: Verifying %d bytes.", LB_LENGTH);
    if (std::memcmp(pattern, received, LB_LENGTH) != 0) {
        lb_fail(9, "Loop Back Failure Verifying %d Bytes.", LB_LENGTH);
        lb_line(10, "***** Data Incorrectly Transferred.");
        trace_heading(heading);
        trace("Data compare failure\n");
        trace("test_data: %s\n", reinterpret_cast<const char*>(pattern));
        trace("read_data: %s\n", received);
        trace_flush();
        return LbEnd::failed;
    }
    lb_line(9, "Loop Back Test Passed.");
    lb_cycle_passed();
    return LbEnd::passed;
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

namespace {

int cycles_begun = 0, cycles_passed = 0;
bool set_up_failed = false;
char second_port[32] = "";

}  // namespace

void lb_cycle_begun() {
    ++cycles_begun;
}

void lb_cycle_passed() {
    ++cycles_passed;
}

void lb_tally_with(const char* port, bool failed) {
    std::snprintf(second_port, sizeof second_port, "%s", port);
    set_up_failed = failed;
}

namespace {

const char* test_at_ending = nullptr;
PortRef port_at_ending;

void record_at_ending() {
    if (test_at_ending) lb_record(port_at_ending, test_at_ending, ending_name());
    test_at_ending = nullptr;
}

}  // namespace

void lb_record_at_ending(const char* test, const PortRef& port) {
    test_at_ending = test;
    port_at_ending = port;
    at_ending(record_at_ending, test != nullptr);
}

void lb_record(const PortRef& port, const char* test, const char* ended) {
    char name[32], what[160];
    port_name(port.g, port.line, port.conc, port.chan, name, sizeof name);
    char with[48] = "";
    if (second_port[0]) std::snprintf(with, sizeof with, " with=%s", second_port);
    std::snprintf(what, sizeof what, "action=loopback-test test=%s port=%s%s cycles=%d passed=%d",
                  test, name, with, cycles_begun, cycles_passed);
    // A run that ended before its first cycle because no second modem was
    // chosen has no verdict of its own; one whose modems did not connect
    // failed.
    const bool failed = ended || set_up_failed || cycles_passed != cycles_begun;
    const char* outcome = ended                           ? ended
                          : set_up_failed                 ? "failed"
                          : cycles_begun == 0             ? "no-cycle"
                          : cycles_passed == cycles_begun ? "passed"
                                                          : "failed";
    host::record(failed, what, outcome);
    cycles_begun = cycles_passed = 0;
    set_up_failed = false;
    second_port[0] = '\0';
}
