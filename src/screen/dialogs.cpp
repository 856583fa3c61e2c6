// The yes/no question and the message box every screen shares.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// The frame and the title of a dialog: cyan on black, the title in bold
// white on red centred on the top border.
void dialog_frame(WINDOW* w, const char* title) {
    boxwin(w);
    int a = look_dialog_title();
    wattron(w, a);
    mvwaddstr(w, 0, center(w, static_cast<int>(std::strlen(title))), title);
    wattroff(w, a);
}

}  // namespace

std::string fit_name(const char* format, const char* name, int room, bool keep_start) {
    const char* at = std::strstr(format, "%s");
    std::string before(format, at ? static_cast<std::size_t>(at - format) : std::strlen(format));
    std::string after(at ? at + 2 : "");
    std::size_t len = std::strlen(name);
    int name_room = room - text_columns(before.c_str()) - text_columns(after.c_str());
    int cols = 0;
    std::string shown = shown_text(name, len, INT_MAX, &cols);
    if (cols > name_room) {
        if (name_room <= 3) {
            shown = shown_tail(name, len, name_room);
        } else if (!keep_start) {
            shown = "..." + shown_tail(name, len, name_room - 3);
        } else {
            // The start and the end; the end has the odd column.
            int head_cols = 0;
            std::string head = shown_text(name, len, (name_room - 3) / 2, &head_cols);
            shown = head + "..." + shown_tail(name, len, name_room - 3 - head_cols);
        }
    }
    return before + shown + after;
}

std::string msg_with_name(const char* format, const char* name) {
    return fit_name(format, name, getmaxx(MainWin()) - 8);
}

// A text wider than its box is cut at the box's frame: the box is never wider
// than the screen, and never missing. Texts with names are fitted first.
int AskYN(const char* question) {
    int len = text_columns(question);
    if (len > COLS - 8) len = COLS - 8 > 0 ? COLS - 8 : 0;
    Transient box(5, len + 8, (LINES - 5) / 2, (COLS - len - 8) / 2,
                  [](WINDOW* q, int* top, int* left) {
                      *top = (LINES - 5) / 2;
                      *left = (COLS - getmaxx(q)) / 2;
                  });
    if (!box) return 0;
    WINDOW* w = box.win();
    dialog_frame(w, " User Input ");
    put_clipped(w, 2, 4, len, question);
    show_panel(box.panel());
    update_panels();
    doupdate();
    wrefresh(w);
    flushinp();
    // Y or N in either case answers; every other key is ignored.
    int answer = 0;
    auto yes = [&answer] {
        answer = 'Y';
        return Step::Leave;
    };
    auto no = [&answer] {
        answer = 'N';
        return Step::Leave;
    };
    const ScreenKey keys[] = {{{'Y', 'y'}, yes}, {{'N', 'n'}, no}};
    Screen question_box = make_screen(w, nullptr, keys);
    question_box.shared = kRepaintKey;
    question_box.others = Others::Ignore;
    run_screen(question_box);
    mvwaddch(w, 2, 4 + len, static_cast<chtype>(answer));
    wrefresh(w);
    trace_heading("Debug info from AskYN");
    trace("Question: %s\n", question);
    trace("Answer: %s\n", answer == 'Y' ? "TRUE" : "FALSE");
    trace_flush();
    wrefresh(w);
    screen_wait(w, 1000);
    box.close();
    flushinp();
    return answer == 'Y';
}

void ShowMsg(const char* text) {
    int len = text_columns(text);
    int room = getmaxx(MainWin()) - 8;
    if (len > room) len = room > 0 ? room : 0;
    int width = len + 8;
    int row = getmaxy(MainWin()) / 2 - 3;
    int col = getmaxx(MainWin()) / 2 - width / 2;
    Transient box(6, width, row, col, [](WINDOW* q, int* top, int* left) {
        *top = getmaxy(MainWin()) / 2 - 3;
        *left = getmaxx(MainWin()) / 2 - getmaxx(q) / 2;
    });
    trace_heading("Debug info from ShowMsg");
    trace("Error message: %s\n", text);
    trace("LINES: %d, COLUMNS: %d\n", LINES, COLS);
    trace("startx: %d, starty: %d\n", col, row);
    trace("height: %d, width: %d\n", 6, width);
    trace_flush();
    if (!box) return;
    WINDOW* w = box.win();
    dialog_frame(w, " Message ");
    put_clipped(w, 2, 4, len, text);
    int prompt = look_prompt();
    wattron(w, prompt);
    mvwaddstr(w, 4, width / 2 - 12, "Press ANY key to continue");
    wattroff(w, prompt);
    // The box takes the next key, whatever it is: the key-help line says so
    // while it shows, and the screen's own comes back when it goes.
    char under[kKeyLineBytes];
    std::memcpy(under, clbuf(), kKeyLineBytes);
    show_panel(box.panel());
    commandline(clbuf(), "Press ANY key to continue.", static_cast<char*>(nullptr));
    show_keyline();
    prompt_key(w);
    box.hide();
    std::memcpy(clbuf(), under, kKeyLineBytes);
    show_keyline();
}

// "Cannot open the download device": shown when no welk node opens; a key
// ends the program.
void download_device_error() {
    {
        // Read as every dialog reads: a function or arrow key is one key,
        // not an ESC with bytes left over for the shell.
        Transient box(12, 60, 7, 10);
        if (WINDOW* w = box ? box.win() : nullptr) {
            int frame = look_keyline();
            wattrset(w, frame);
            fillwin(w, ' ');
            draw_frame(w);
            int title = look_dialog_title();
            wattrset(w, title);
            mvwaddstr(w, 0, center(w, 23), " Download Device Error ");
            wattrset(w, frame);
            mvwaddstr(w, 2, 2, "Cannot open the download device.");
            mvwaddstr(w, 3, 2, "Possible causes:");
            mvwaddstr(w, 5, 2, "  1) Vexa drivers are not loaded.");
            mvwaddstr(w, 6, 2, "  2) Need to reboot after installing drivers.");
            wattrset(w, look_title());
            mvwaddstr(w, 9, center(w, 25), "Press ANY key to continue");
            wattrset(w, A_NORMAL);
            show_panel(box.panel());
            update_panels();
            doupdate();
            wrefresh(w);
            prompt_key(w);
            // Whatever of a key is still arriving goes with the program.
            flushinp();
            box.close();
        }
    }
    EndCurses();
    std::exit(255);  // EndCurses returns only when curses was not active
}
