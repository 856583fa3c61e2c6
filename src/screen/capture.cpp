// Screen capture: the header and a window as plain text in the log file.
#include <cstring>
#include <string>

#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// Line-drawing cells in either the VT100 or the PC console coding become
// ASCII.
int plain(chtype cell) {
    // The low byte is the character; the attribute and colour bits above it are dropped here and
    // tested separately. Code 120 is thus the letter x in ordinary text and becomes | only when
    // A_ALTCHARSET is set.
    int ch = static_cast<int>(cell & 0xFF);
    if (!(cell & A_ALTCHARSET)) return ch;
    switch (ch) {
        case 51:
        case 52:
        case 67:
        case 116:
        case 117:
        case 120:
            return '|';
        case 63:
        case 64:
        case 89:
        case 90:
        case 106:
        case 107:
        case 108:
        case 109:
            return '+';
        case 68:
        case 113:
            return '-';
        default:
            return ch;
    }
}

// A stroke drawn in Unicode (stroke) is the alternate set's character it
// stands for.
chtype cell(WINDOW* w, int row, int col) {
    static const struct {
        wchar_t wide;
        char letter;
    } kStrokes[] = {{L'\u2502', 'x'}, {L'\u2500', 'q'}, {L'\u250c', 'l'},
                    {L'\u2510', 'k'}, {L'\u2514', 'm'}, {L'\u2518', 'j'},
                    {L'\u251c', 't'}, {L'\u2524', 'u'}, {L'\u2592', 'a'}};
    cchar_t cc;
    wchar_t wc[CCHARW_MAX + 1] = {};
    attr_t attrs = 0;
    short pair = 0;
    if (mvwin_wch(w, row, col, &cc) == OK && getcchar(&cc, wc, &attrs, &pair, nullptr) == OK)
        for (const auto& s : kStrokes)
            if (wc[0] == s.wide) return static_cast<chtype>(s.letter) | A_ALTCHARSET;
    return mvwinch(w, row, col);
}

}  // namespace

void screen_print(WINDOW* w, std::FILE* f) {
    int rows = getmaxy(w), cols = getmaxx(w);
    int top = getbegy(w), left = getbegx(w);
    bool head = w == HeadWin();
    if (!head)
        for (int i = 0; i < top - 4; ++i) std::fputc('\n', f);
    int cy, cx;
    getyx(w, cy, cx);
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < left; ++i) std::fputc(' ', f);
        for (int c = 0; c < cols; ++c) std::fputc(plain(cell(w, r, c)), f);
        std::fputc('\n', f);
    }
    wmove(w, cy, cx);
    if (!head) std::fputs("\n\n", f);
}

void screen_save(WINDOW* win, const char* name) {
    host::Host& h = host::current();
    const char* mode = "w";
    if (h.access(name, host::kExists) == 0) {
        // As wide as the name needs, but never wider than the screen: a name
        // that does not fit keeps its end.
        int len = text_columns(name);
        int width = len + 20 < 26 ? 26 : len + 20;
        if (width > getmaxx(MainWin())) width = getmaxx(MainWin());
        std::string exists = fit_name("File %s exists,", name, width - 7);
        Transient box(10, width, 9, getmaxx(MainWin()) / 2 - width / 2,
                      [](WINDOW* q, int* top, int* left) {
                          *top = 9;
                          *left = getmaxx(MainWin()) / 2 - getmaxx(q) / 2;
                      });
        if (!box) {
            ShowMsg("Error creating a new window/panel");
            EndCurses();
        }
        WINDOW* w = box.win();
        bool cancelled = false;
        auto choose = [&](const char* chosen, bool cancel) {
            return [&mode, &cancelled, chosen, cancel] {
                mode = chosen;
                cancelled = cancel;
                return Step::Leave;
            };
        };
        // Any other key, ESC too, is ignored: the question stays.
        const ScreenKey keys[] = {
            {{'A', 'a'}, choose("a", false)},
            {{'O', 'o'}, choose("w", false)},
            {{'Q', 'q'}, choose("w", true)},
        };
        Screen question = make_screen(w, nullptr, keys);
        question.shared = kRepaintKey;
        question.others = Others::Ignore;
        question.draw = [&] {
            int a = make_attr(0, COLOR_BLACK, COLOR_CYAN);
            wattron(w, a);
            fillwin(w, ' ');
            draw_frame(w);
            put_clipped(w, 2, 3, width - 4, exists.c_str());
            mvwaddstr(w, 3, 3, "Choose Option:");
            mvwaddstr(w, 5, width / 2 - 10, "'A' = Append To File");
            mvwaddstr(w, 6, width / 2 - 10, "'O' = Overwrite File");
            mvwaddstr(w, 7, width / 2 - 10, "'Q' = Quit");
            wattroff(w, a);
            update_panels();
            doupdate();
        };
        run_screen(question);
        box.hide();
        if (cancelled) {
            update_panels();
            doupdate();
            return;
        }
    }
    std::FILE* f = h.fopen(name, mode);
    if (!f) {
        if (const char* why = h.refusal()) {
            trace_heading("Debug info from screen_save");
            trace("Refused to write %s: %s\n", name, why);
            trace_flush();
        }
        ShowMsg(msg_with_name("Error opening file %s", name).c_str());
        return;
    }
    screen_print(HeadWin(), f);
    screen_print(win, f);
    // A capture that did not reach the file is not reported as saved.
    bool failed = std::fflush(f) != 0 || std::ferror(f);
    ShowMsg(msg_with_name(failed ? "Error writing file %s" : "Screen saved to %s", name).c_str());
    h.fclose(f);
}

void capture_screen(WINDOW* win) {
    screen_save(win, logfile);
    // touchwin marks every line as changed, so that wrefresh repaints the whole window even though
    // its contents are the same.
    touchwin(win);
    wrefresh(win);
    update_panels();
    doupdate();
}
