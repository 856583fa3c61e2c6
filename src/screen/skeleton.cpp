// The screen runner: the read of every screen and prompt, the keys every
// screen shares, the visit to a deeper screen, the transient windows, the
// timed notice and the rule under a title.
#include <cstring>

#include "platform/host.h"
#include "screen/screen.h"

void notice(WINDOW* w, int row, int col, const char* text, bool ring) {
    if (ring) beep();
    mvwaddstr(w, row, col, text);
    refresh_within(w);
    // The wait may lay the screen out for a new size: the blanks are
    // refreshed for the size of then.
    screen_wait(w, 1000);
    mvwprintw(w, row, col, "%*s", static_cast<int>(std::strlen(text)), "");
    refresh_within(w);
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

// The first entry holding c wins. A 0 ends a key list early; a full list of six needs none.
const ScreenKey* own_key(const Screen& s, int c) {
    for (std::size_t i = 0; i < s.nkeys; ++i)
        for (int k : s.keys[i].keys) {
            if (k == 0) break;
            if (k == c) return &s.keys[i];
        }
    return nullptr;
}

bool takes(const Screen& s, unsigned keys) {
    return (s.shared & keys) != 0;
}

Step others(const Screen& s) {
    switch (s.others) {
        case Others::Answer:
            return Step::Leave;
        case Others::Ignore:
            return Step::Redraw;
        case Others::Refuse:
            break;
    }
    if (s.invalid_look) wattrset(s.win, s.invalid_look);
    invalid_key(s.win);
    return Step::Redraw;
}

int folded(const Screen& s, int c) {
    return s.any_case && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

Screen make_screen(WINDOW* win, const char* help) {
    return Screen{win, help, nullptr, 0};
}

bool screen_owns(const Screen& s, int c) {
    return own_key(s, folded(s, c)) != nullptr;
}

Step screen_key(const Screen& s, int c) {
    c = folded(s, c);
    if (const ScreenKey* k = own_key(s, c)) return k->act ? k->act() : Step::Redraw;
    switch (c) {
        case '?':
        case KEY_F(1):
            if (!takes(s, kHelpKeys)) break;
            info_screen(s.help, nullptr);
            update_panels();
            touchwin(s.win);
            wrefresh(s.win);
            return Step::Redraw;
        case kCtrlP:
        case KEY_PRINT:
            if (!takes(s, kPrintKeys)) break;
            capture_screen(s.win);
            return Step::Redraw;
        case kCtrlL:
            if (!takes(s, kRepaintKey)) break;
            refresh_screen();
            return Step::Redraw;
        case kEsc:
        case 'q':
        case 'Q':
            if (!takes(s, kLeaveKeys)) break;
            return Step::Leave;
        default:
            break;
    }
    return others(s);
}

int run_screen(const Screen& s) {
    if (s.draw) s.draw();
    for (;;) {
        change_term(s.mode.tenths == 0 ? 1 : 0, s.mode.tenths);
        const int c = folded(s, read_key(s.win));
        Step step;
        if (c == ERR)
            step = s.idle ? s.idle() : Step::Redraw;
        else
            step = screen_key(s, c);
        if (step == Step::Leave) {
            if (s.leave) {
                s.leave();
            } else if (s.panel) {
                leave_panel(s.panel);
                wattrset(s.win, A_NORMAL);
                erase_win(s.win);
            }
            return c;
        }
        if (c != ERR && s.key_line) s.key_line();
        if (c != ERR && s.after_key) s.after_key(c);
        if (step == Step::Redraw && s.draw) s.draw();
    }
}

int prompt_key(WINDOW* w) {
    Screen prompt = make_screen(w, nullptr);
    prompt.others = Others::Answer;
    prompt.shared = kRepaintKey;
    return run_screen(prompt);
}

void leave_panel(PANEL* p) {
    hide_panel(p);
    update_panels();
}

void visit(PANEL* p, const std::function<void()>& deeper) {
    hide_panel(p);
    // This changes only curses' virtual screen; the terminal keeps the old picture until the next
    // update.
    update_panels();
    deeper();
    show_panel(p);
    touchwin(panel_window(p));
    update_panels();
    doupdate();
}

Transient::Transient(int rows, int cols, int top, int left, Placement place) {
    win_ = newwin(rows, cols, top, left);
    if (!win_) return;
    panel_ = new_panel(win_);
    if (!panel_) {
        delwin(win_);
        win_ = nullptr;
        return;
    }
    keypad(win_, TRUE);
    keep_window(win_, place);
}

Transient::~Transient() {
    if (!panel_) return;
    forget_window(win_);
    del_panel(panel_);
    delwin(win_);
}

void Transient::hide() {
    if (panel_) hide_panel(panel_);
}

void Transient::close() {
    if (!panel_) return;
    hide();
    update_panels();
    doupdate();
}
