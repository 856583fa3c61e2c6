#include "screen/screen.h"
#include "screen/toolkit.h"

void screen_reset() {
    terminal_reset();
    windows_reset();
    attribs_reset();
    linedraw_reset();
    keyline_reset();
}
