// The header band over every screen, and the legend shown once at start.
#include <cstring>

#include "entry/entry.h"
#include "screen/screen.h"

const char* const kMakerCopyright =
    "Copyright (c) 1993-2026 Vexa Data Communications Inc.  All rights reserved.";
const char* const kMakerName = "Vexa Data Communications Inc.";
const char* const kMakerAddress1 = "1720 Ridgewell Parkway, Suite 400";
const char* const kMakerAddress2 = "Fernmoor, OR 97999";

void DisplayHeader() {
    int frame = make_attr(0, 7, 4);
    wattron(HeadWin, frame);
    fillwin(HeadWin, ' ');
    box(HeadWin, 0, 0);
    wattroff(HeadWin, frame);
    char title[64];
    std::snprintf(title, sizeof title, "Vexa Linewright  version %s", VERSION);
    int a = make_attr(A_BOLD, 3, 4);
    wattron(HeadWin, a);
    mvwaddstr(HeadWin, 1, center(HeadWin, static_cast<int>(std::strlen(title))), title);
    mvwaddstr(HeadWin, 2, center(HeadWin, static_cast<int>(std::strlen(kMakerCopyright))),
              kMakerCopyright);
    wattroff(HeadWin, a);
    show_panel(MainPanel);
    show_panel(HeadPanel);
    update_panels();
    doupdate();
    wrefresh(MainWin);
    wrefresh(HeadWin);
}

void ShowCopyright() {
    // The rights notice rows stay blank in this release; the maker's name
    // and address follow.
    static const struct {
        int row, col;
        const char* text;
    } lines[] = {
        {2, 18, ""}, {4, 4, ""}, {5, 4, ""}, {6, 4, ""}, {7, 4, ""},
        {9, 17, kMakerName}, {10, 17, kMakerAddress1}, {11, 17, kMakerAddress2},
    };
    int a = make_attr(0, 2, 0);
    wattron(CRWin, a);
    for (const auto& l : lines) mvwaddstr(CRWin, l.row, l.col, l.text);
    wattroff(CRWin, a);
    int prompt = make_attr(A_BOLD | A_STANDOUT, 7, 4);
    wattron(CRWin, prompt);
    mvwaddstr(CRWin, 15, 15, " Press ANY key to continue ");
    wattroff(CRWin, prompt);
    touchwin(CRWin);
    keypad(CRWin, TRUE);
    show_panel(MainPanel);
    show_panel(CRPanel);
    update_panels();
    doupdate();
    wrefresh(MainWin);
    wrefresh(CRWin);
    read_key(CRWin);
    // Hidden, the legend is not refreshed again: that would paint it back
    // over the background where no later window covers it.
    hide_panel(CRPanel);
    update_panels();
    doupdate();
}
