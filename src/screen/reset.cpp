#include <cstring>
#include <initializer_list>

#include "screen/screen.h"

void terminal_reset();
void windows_reset();
void linedraw_reset();

void screen_reset() {
    terminal_reset();
    windows_reset();
    attribs_reset();
    linedraw_reset();
    std::memset(clbuf, 0, sizeof clbuf);
    for (char* s : {helpstr, lrudstr, updnstr, pgdnstr, pgupstr}) std::memset(s, 0, 80);
}
