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
    line_links(6, listed ? a.line1conc : 0, 0);
    int line2_row = listed ? a.line1conc + 7 : 8;
    wattrset(ConfigWin, heading);
    put(line2_row, 2, "Line 2 Config:");
    wattrset(ConfigWin, normal);
    line_links(line2_row + 1, listed ? a.line2conc : 0, a.line1conc + 1);
}

void key_line() {
    commandline(clbuf(), helpstr(), "ESC=Quit", "^P=Print", static_cast<char*>(nullptr));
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
