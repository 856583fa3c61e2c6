// The channel screen's mode rows: the texts of the channel layer, each under
// its label inside the window's frame.
#include "monitor/monitor.h"

namespace {

// One mode row: its bold label, the row cleared, then the flags from
// column 15, kept inside the frame.
void mode_row(WINDOW* win, int row, const char* label, int blanks, const char* text) {
    wattrset(win, look_heading());
    mvwaddstr(win, row, 1, label);
    wattrset(win, look_text());
    wprintw(win, "%*s", blanks, "");
    char shown[MODE_ROW_WIDTH + 1];
    mode_row_text(text, shown, sizeof shown);
    mvwaddstr(win, row, 15, shown);
}

}  // namespace

void print_modes(WINDOW* win, const chan_rec& rec, const PortRef& port) {
    PortModes m;
    port_mode_texts(rec, port.g, port.chan, &m);
    mode_row(win, 14, "  Input Modes ", 59, m.input);
    mode_row(win, 15, " Output Modes ", 59, m.output);
    mode_row(win, 16, "Control Modes ", 62, m.control);
    wattrset(win, A_NORMAL);
}
