// The screen skeleton: the keys every screen shares, the visit to a deeper
// screen, the timed notice and the rule under a title.
#include <cstring>

#include "platform/host.h"
#include "screen/screen.h"

void notice(WINDOW* w, int row, int col, const char* text, bool ring) {
    if (ring) beep();
    mvwaddstr(w, row, col, text);
    wrefresh(w);
    screen_wait(w, 1000);
    mvwprintw(w, row, col, "%*s", static_cast<int>(std::strlen(text)), "");
    wrefresh(w);
}

void invalid_key(WINDOW* w) {
    notice(w, 16, 60, "Invalid key");
}

void draw_rule(WINDOW* w, int row) {
    const int width = getmaxx(w);
    wattrset(w, look_rule());
    stroke(w, row, 0, ACS_LTEE, WACS_LTEE);
    mvwhline(w, row, 1, ACS_HLINE, width - 2);
    stroke(w, row, width - 1, ACS_RTEE, WACS_RTEE);
}

namespace {

const ScreenKey* own_key(const Screen& s, int c) {
    for (std::size_t i = 0; i < s.nkeys; ++i)
        for (int k : s.keys[i].keys) {
            if (k == 0) break;
            if (k == c) return &s.keys[i];
        }
    return nullptr;
}

}  // namespace

bool repaint_key(int c) {
    if (c != kCtrlL) return false;
    refresh_screen();
    return true;
}

bool screen_owns(const Screen& s, int c) {
    return own_key(s, c) != nullptr;
}

Step screen_key(const Screen& s, int c) {
    if (const ScreenKey* k = own_key(s, c)) return k->act ? k->act() : Step::Stay;
    switch (c) {
        case '?':
        case KEY_F(1):
            info_screen(s.help, nullptr);
            update_panels();
            touchwin(s.win);
            wrefresh(s.win);
            return Step::Stay;
        case kCtrlP:
        case KEY_PRINT:
            capture_screen(s.win);
            return Step::Stay;
        case kCtrlL:
            repaint_key(c);
            return Step::Stay;
        case kEsc:
        case 'q':
        case 'Q':
            return Step::Leave;
        default:
            if (!s.refuse_others) return Step::Stay;
            if (s.invalid_look) wattrset(s.win, s.invalid_look);
            invalid_key(s.win);
            return Step::Stay;
    }
}

void leave_panel(PANEL* p) {
    hide_panel(p);
    update_panels();
}

void visit(PANEL* p, const std::function<void()>& deeper) {
    hide_panel(p);
    update_panels();
    deeper();
    show_panel(p);
    touchwin(panel_window(p));
    update_panels();
    doupdate();
}
