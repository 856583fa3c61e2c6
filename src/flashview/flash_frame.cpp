// What the flash-load windows share: the frame with the scope's title, a
// heading and the rule under it, and the key-help line.
#include <cstring>

#include "flashview/flashview.h"
#include "platform/host.h"
#include "screen/screen.h"

namespace {
// The window of the flash-load screens, of the window set.
WINDOW* fl_win = nullptr;
PANEL* fl_panel = nullptr;
SetWindow fl_window("FLWin", fl_win, fl_panel);
}  // namespace

WINDOW* FLWin() {
    return fl_win;
}
PANEL* FLPanel() {
    return fl_panel;
}

void flash_follow_terminal() {
    host::Host& h = host::current();
    // An ending signal is taken here as a key read takes it (the port
    // closed, the node removed, the load's record made), rather than by the
    // host's alarm, which ends the program without those steps when the
    // load's next key read is more than its seconds away.
    if (h.ending_signal() != 0) {
        int c = read_key(FLWin());
        if (c != ERR) ungetch(c);
    }
    if (h.window_size_changed()) screen_resized();
}

void modem_clear_keyline() {
    int a = look_keyline();
    wattrset(MainWin(), a);
    mvwprintw(MainWin(), KEY_LINE(), 0, "%79s", "");
    wattrset(MainWin(), A_NORMAL);
}

void flash_frame(const char* title, const char* heading, int col) {
    wattrset(FLWin(), look_text());
    erase_win(FLWin());
    wattrset(FLWin(), look_title());
    mvwaddstr(FLWin(), 1, center(FLWin(), static_cast<int>(std::strlen(title))), title);
    mvwaddstr(FLWin(), 2, col, heading);
    draw_rule(FLWin(), 3);
    modem_clear_keyline();
    wattrset(FLWin(), look_text());
}
