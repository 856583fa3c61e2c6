// The header band over every screen, and the legend shown once at start.
#include <cstring>

#include "screen/screen.h"
#include "settings/settings.h"

namespace {

constexpr const char* kMakerCopyright =
    "Copyright (c) 1993-2026 Vexa Data Communications Inc.  All rights reserved.";
constexpr const char* kMakerName = "Vexa Data Communications Inc.";
constexpr const char* kMakerAddress1 = "1720 Ridgewell Parkway, Suite 400";
constexpr const char* kMakerAddress2 = "Fernmoor, OR 97999";

// The legend: 18 x 60 from row 3, column 10.
WINDOW* CRWin = nullptr;
PANEL* CRPanel = nullptr;
SetWindow legend_window("CRWin", CRWin, CRPanel, 18, 60, 3, 10, SetLook::Legend);

// A line centred in the header, cut inside its frame on a narrow terminal.
void header_line(int row, const char* text) {
    const int len = static_cast<int>(std::strlen(text));
    const int inside = getmaxx(HeadWin()) - 2;
    if (inside <= 0) return;
    int col = center(HeadWin(), len);
    if (col < 1) col = 1;
    int room = inside + 1 - col;
    if (room <= 0) return;
    mvwaddnstr(HeadWin(), row, col, text, len < room ? len : room);
}

}  // namespace

void draw_header() {
    if (!HeadWin()) return;
    int frame = look_keyline();
    wattron(HeadWin(), frame);
    fillwin(HeadWin(), ' ');
    draw_frame(HeadWin());
    wattroff(HeadWin(), frame);
    char title[64];
    std::snprintf(title, sizeof title, "Vexa Linewright  version %s", VERSION);
    int a = make_attr(A_BOLD, COLOR_YELLOW, COLOR_BLUE);
    wattron(HeadWin(), a);
    header_line(1, title);
    header_line(2, kMakerCopyright);
    wattroff(HeadWin(), a);
}

// The band reaches the terminal with the first screen's update: painted now,
// the background would be painted once more under that screen's window.
void DisplayHeader() {
    draw_header();
    show_panel(MainPanel());
    show_panel(HeadPanel());
    update_panels();
}

void ShowCopyright() {
    // The rights notice rows stay blank in this release; the maker's name
    // and address follow.
    static const struct {
        int row, col;
        const char* text;
    } lines[] = {
        {2, 18, ""},
        {4, 4, ""},
        {5, 4, ""},
        {6, 4, ""},
        {7, 4, ""},
        {9, 17, kMakerName},
        {10, 17, kMakerAddress1},
        {11, 17, kMakerAddress2},
    };
    int a = look_good();
    wattron(CRWin, a);
    for (const auto& l : lines) mvwaddstr(CRWin, l.row, l.col, l.text);
    wattroff(CRWin, a);
    int prompt = look_prompt();
    wattron(CRWin, prompt);
    mvwaddstr(CRWin, 15, 15, " Press ANY key to continue ");
    wattroff(CRWin, prompt);
    touchwin(CRWin);
    keypad(CRWin, TRUE);
    show_panel(MainPanel());
    show_panel(CRPanel);
    update_panels();
    doupdate();
    wrefresh(MainWin());
    wrefresh(CRWin);
    prompt_key(CRWin);
    // Hidden, the legend is not refreshed again: that would paint it back
    // over the background where no later window covers it. Nor is the
    // terminal updated: the identify screen paints over the legend in its
    // own update, rather than after the background painted where it was.
    hide_panel(CRPanel);
    update_panels();
}
