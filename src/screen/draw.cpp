// Small drawing operations shared by the screens.
#include "screen/screen.h"

int center(WINDOW* w, int len) {
    int col = getmaxx(w) / 2 - (len + 1) / 2;
    return col < 0 ? 0 : col;
}

void fillwin(WINDOW* w, chtype ch) {
    int rows = getmaxy(w), cols = getmaxx(w);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) mvwaddch(w, r, c, ch);
}

void solidbox(WINDOW* w) {
    int a = make_attr(A_STANDOUT, 0, 4);
    wattron(w, a);
    int rows = getmaxy(w), cols = getmaxx(w);
    for (int c = 0; c < cols; ++c) {
        mvwaddch(w, 0, c, ' ');
        mvwaddch(w, rows - 1, c, ' ');
    }
    for (int r = 0; r < rows; ++r) {
        mvwaddch(w, r, 0, ' ');
        mvwaddch(w, r, cols - 1, ' ');
    }
    wattroff(w, a);
}

void boxwin(WINDOW* w) {
    int a = make_attr(0, 6, 0);
    wattron(w, a);
    box(w, 0, 0);
    wattroff(w, a);
}
