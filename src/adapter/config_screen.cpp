// The line configuration screen: a concentrator adapter's configuration
// bytes and the decoded speed of every link of both lines, read once on
// entry.
#include <cstdio>

#include "adapter/adapter.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

namespace {

// The line configuration screen's window, of the window set.
WINDOW* ConfigWin = nullptr;
PANEL* ConfigPanel = nullptr;
SetWindow config_window("ConfigWin", ConfigWin, ConfigPanel);

// With more concentrators than this the links are not listed.
constexpr int kListed = 8;

// Text at (row, col), cut at the window's right frame.
void put(int row, int col, const char* text) {
    int room = getmaxx(ConfigWin) - 1 - col;
    if (room > 0) put_clipped(ConfigWin, row, col, room, text);
}

// The links of one line: " None.", or adapter to node 1 at `row` and node
// to node below it; config_list rows from `first` on.
void line_links(const adapt_info_rec& a, int row, int count, int first) {
    if (count <= 0 || first < 0 || first >= CONFIG_ROWS) {
        put(row, 4, " None.");
        return;
    }
    for (int j = 0; j < count && first + j < CONFIG_ROWS; ++j) {
        char text[160];
        std::snprintf(text, sizeof text, " %s   %s", link_label(j).text, a.config_list[first + j]);
        // The first link's label stands one column to the right.
        put(row + j, j == 0 ? 4 : 3, text);
    }
}

void draw(const adapt_info_rec& a) {
    int normal = look_text(), heading = look_heading();
    // A later visit may show fewer rows: nothing of an earlier one stays.
    wattrset(ConfigWin, normal);
    erase_win(ConfigWin);

    wattrset(ConfigWin, look_title());
    put(1, 26, "  Adapter Configuration  ");
    draw_rule(ConfigWin, 2);

    wattrset(ConfigWin, normal);
    char text[120];
    std::snprintf(text, sizeof text, "Config=%s", a.display_config);
    put(4, 2, text);
    wattrset(ConfigWin, heading);
    put(5, 2, "Line 1 Config:");

    bool listed = a.line1conc + a.line2conc <= kListed;
    wattrset(ConfigWin, normal);
    line_links(a, 6, listed ? a.line1conc : 0, first_link_row(a, 0));
    int line2_row = listed ? a.line1conc + 7 : 8;
    wattrset(ConfigWin, heading);
    put(line2_row, 2, "Line 2 Config:");
    wattrset(ConfigWin, normal);
    line_links(a, line2_row + 1, listed ? a.line2conc : 0, first_link_row(a, 1));
}

void key_line() {
    commandline(clbuf(), helpstr(), "ESC=Quit", "^P=Print", static_cast<char*>(nullptr));
    show_keyline();
}

}  // namespace

void print_config(int g, int kind) {
    adapt_info_rec& a = inventory().adapt_info[g];
    get_config(g, a, kind);
    show_panel(ConfigPanel);
    update_panels();
    doupdate();
    draw(a);
    key_line();
    wrefresh(ConfigWin);
    wrefresh(MainWin());

    // The shared keys alone; drawn once, the screen waits for them.
    Screen screen = make_screen(ConfigWin, info3);
    screen.invalid_look = look_text();
    screen.key_line = [] {
        key_line();
        wrefresh(ConfigWin);
        wrefresh(MainWin());
    };
    screen.panel = ConfigPanel;
    run_screen(screen);
}
