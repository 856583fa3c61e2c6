// kiv-floor: the least a curses screen that redraws once a second writes.
// It draws one boxed 18x78 window, as kiv's screens are, and draws and
// refreshes it again every second for the seconds given (default 30).
#include <curses.h>

#include <cstdlib>

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    initscr();
    cbreak();
    noecho();
    WINDOW* w = newwin(18, 78, 5, 1);
    for (int i = 0; i < seconds; ++i) {
        box(w, 0, 0);
        wrefresh(w);
        napms(1000);
    }
    endwin();
    return 0;
}
