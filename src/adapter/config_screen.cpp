// The line configuration screen: a concentrator adapter's configuration
// bytes and the decoded speed of every link of both lines, read once on
// entry.
#include <cstdio>

#include "adapter/adapter.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

namespace {

// With more concentrators than this the links are not listed.
constexpr int kListed = 8;

// Text at (row, col), cut at the window's right frame.
void put(int row, int col, const char* text) {
    int room = getmaxx(ConfigWin) - 1 - col;
    if (room > 0) mvwaddnstr(ConfigWin, row, col, text, room);
}

void link_row(int row, int col, const char* label, const char* speed) {
    char text[160];
    std::snprintf(text, sizeof text, "%s   %s", label, speed);
    put(row, col, text);
}

// The links of one line: " None.", or adapter to node 1 at `row` and node
// to node below it; config_list rows from `first` on.
void line_links(int row, int count, int first) {
    const int rows = sizeof config_list / sizeof config_list[0];
    if (count <= 0 || first < 0 || first >= rows) {
        put(row, 4, " None.");
        return;
    }
    link_row(row, 4, " Adapt to Node 1", config_list[first]);
    for (int j = 1; j < count && first + j < rows; ++j) {
        char label[40];
        std::snprintf(label, sizeof label, " Node %d to Node %d", j, j + 1);
        link_row(row + j, 3, label, config_list[first + j]);
    }
}

void draw() {
    const adapt_info_rec& a = adapt_info[slot];
    int normal = make_attr(0, 7, 0), heading = make_attr(A_BOLD, 7, 0);
    // A later visit may show fewer rows: nothing of an earlier one stays.
    wattrset(ConfigWin, normal);
    erase_win(ConfigWin);

    wattrset(ConfigWin, make_attr(A_BOLD, 7, 4));
    put(1, 26, "  Adapter Configuration  ");
    wattrset(ConfigWin, make_attr(A_ALTCHARSET, 6, 0));
    mvwaddch(ConfigWin, 2, 0, ACS_LTEE);
    mvwhline(ConfigWin, 2, 1, ACS_HLINE, 76);
    mvwaddch(ConfigWin, 2, 77, ACS_RTEE);

    wattrset(ConfigWin, normal);
    char text[120];
    std::snprintf(text, sizeof text, "Config=%s", a.display_config);
    put(4, 2, text);
    wattrset(ConfigWin, heading);
    put(5, 2, "Line 1 Config:");

    bool listed = a.line1conc + a.line2conc <= kListed;
    wattrset(ConfigWin, normal);
    line_links(6, listed ? a.line1conc : 0, 0);
    int line2_row = listed ? a.line1conc + 7 : 8;
    wattrset(ConfigWin, heading);
    put(line2_row, 2, "Line 2 Config:");
    wattrset(ConfigWin, normal);
    line_links(line2_row + 1, listed ? a.line2conc : 0, a.line1conc + 1);
}

void key_line() {
    commandline(clbuf, helpstr, "ESC=Quit", "^P=Print", static_cast<char*>(nullptr));
    show_keyline();
}

}  // namespace

void print_config(int kind) {
    get_config(slot, kind);
    show_panel(ConfigPanel);
    update_panels();
    doupdate();
    draw();
    key_line();
    wrefresh(ConfigWin);
    wrefresh(MainWin);

    change_term(1, 0);
    for (;;) {
        int c = read_key(ConfigWin);
        switch (c) {
            case ERR:
                break;
            case '?':
            case KEY_F(1):
                info_screen(info3, nullptr);
                key_line();
                update_panels();
                doupdate();
                break;
            case 12:
                refresh_screen();
                break;
            case 16:
            case KEY_PRINT:
                capture_screen(ConfigWin);
                break;
            case 27:
            case 'Q':
            case 'q':
                hide_panel(ConfigPanel);
                update_panels();
                doupdate();
                return;
            default:
                wattrset(ConfigWin, make_attr(0, 7, 0));
                invalid_key(ConfigWin);
                wrefresh(ConfigWin);
                wrefresh(MainWin);
                break;
        }
    }
}
