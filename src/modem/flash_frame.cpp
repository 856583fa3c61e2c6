// What the flash-load windows share: the frame with the scope's title, a
// heading and the rule under it, and the key-help line.
#include <cstring>

#include "modem/modem_screens.h"
#include "platform/host.h"
#include "screen/screen.h"

void flash_follow_terminal() {
    if (host::current().window_size_changed()) screen_resized();
}

void modem_clear_keyline() {
    int a = look_keyline();
    wattrset(MainWin, a);
    mvwprintw(MainWin, KEY_LINE, 0, "%79s", "");
    wattrset(MainWin, A_NORMAL);
}

void flash_frame(const char* title, const char* heading, int col) {
    wattrset(FLWin, look_text());
    erase_win(FLWin);
    wattrset(FLWin, look_title());
    mvwaddstr(FLWin, 1, center(FLWin, static_cast<int>(std::strlen(title))), title);
    mvwaddstr(FLWin, 2, col, heading);
    draw_rule(FLWin, 3);
    modem_clear_keyline();
    wattrset(FLWin, look_text());
}
