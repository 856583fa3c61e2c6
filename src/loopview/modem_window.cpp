// The modem loopback test in its window: the second line chosen among the
// modems of the port's module, test blocks until a failure or a key, and the
// modems put back, each step shown in LBWin.
#include <cstdio>

#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "loopback/modem_loopback.h"
#include "loopview/loopview.h"
#include "screen/screen.h"

namespace {

constexpr int kMaxCandidates = 48;
const char* const kTitle = " Modem qm Loop Back Test ";

void frame() {
    lb_frame(kTitle, 27);
}

// The second key of a port number: RETURN keeps the first digit, a digit
// makes two; anything else makes no number, and ^L repaints.
int port_entry(int first_digit) {
    const int c = prompt_key(LBWin());
    if (c == kReturn) return first_digit;
    if (c >= '0' && c <= '9') return first_digit * 10 + (c - '0');
    return -1;
}

// The chooser's lines: the first line, the candidates (text), the prompt
// and its key-help line.
void draw_choice(const PortRef& port, const char* text) {
    frame();
    mvwaddstr(LBWin(), 3, 2, "Two lines required for Modem qm Loop Back Test");
    mvwprintw(LBWin(), 4, 2, "First line is: KBL %d, Port %d", port.conc + 1, port.chan + 1);
    mvwprintw(LBWin(), 5, 2, "Available lines on KBL %d: Ports %s", port.conc + 1, text);
    mvwaddstr(LBWin(), 6, 2, "Please enter your choice for second line");
    char item[100];
    std::snprintf(item, sizeof item, "%s = Second Channel", text);
    commandline(clbuf(), helpstr(), "ESC=Quit", item, "^P=Print", static_cast<char*>(nullptr));
    show_keyline();
    wrefresh(LBWin());
}

// Step 2: the second line, or -1 when the operator left.
int choose_second(const PortRef& port, int c) {
    const adapt_info_rec& a = inventory().adapt_info[port.g];
    int ports[kMaxCandidates];
    char text[80];
    int n = lb_modem_candidates(a.nports_conc[c], a.qmm_conc[c], port.chan, ports, kMaxCandidates,
                                text, sizeof text);
    // A digit picks a port; a key that is neither a digit nor a shared key
    // does nothing.
    int chosen = -1;
    auto digit = [&](int d) {
        return [&, d] {
            int entry = port_entry(d);
            for (int i = 0; i < n; ++i)
                if (entry == ports[i] + 1) {
                    chosen = ports[i];
                    return Step::Leave;
                }
            notice(LBWin(), 16, 55, "Invalid Port");
            return Step::Redraw;
        };
    };
    const ScreenKey keys[] = {
        {{'1'}, digit(1)}, {{'2'}, digit(2)}, {{'3'}, digit(3)}, {{'4'}, digit(4)},
        {{'5'}, digit(5)}, {{'6'}, digit(6)}, {{'7'}, digit(7)}, {{'8'}, digit(8)},
        {{'9'}, digit(9)}, {{'0'}, digit(0)},
    };
    Screen screen = make_screen(LBWin(), info8, keys);
    screen.others = Others::Ignore;
    screen.draw = [&] { draw_choice(port, text); };
    run_screen(screen);
    return chosen;
}

// Step 6 on the window: test blocks until a failure or a key.
void test_loop() {
    for (int test = 1;; ++test) {
        frame();
        lb_cycle_begun();
        if (lb_modem_cycle(test) != LbEnd::passed) return;
        wrefresh(LBWin());
        if (lb_halted()) {
            lb_verdict_shows();
            mvwaddstr(LBWin(), 16, 22, "     Test Halted by the user      ");
            wrefresh(LBWin());
            return;
        }
    }
}

// Step 7 on the window: the modems put back, then a key.
void restore() {
    wattrset(LBWin(), look_text());
    lb_keyline("Returning Loop Back Modems to Original User Settings", look_keyline());
    lb_modem_end();
    lb_verdict_shows();
    lb_keyline("Press ANY key to Continue", look_selected());
    lb_wait_key();
    lb_hide();
}

void modem_test(const PortRef& port) {
    const int c = lb_modem_concentrator(port);
    if (c < 0) return;
    lb_show();
    int second = choose_second(port, c);
    if (second < 0) {
        hide_panel(LBPanel());
        wattrset(LBWin(), look_text());
        erase_win(LBWin());
        update_panels();
        doupdate();
        return;
    }
    frame();
    if (lb_modem_begin(port, second)) test_loop();
    restore();
}

}  // namespace

void loop_back_modem(const PortRef& port) {
    lb_window_begins("modem", port);
    modem_test(port);
    lb_window_ends("modem", port);
}
