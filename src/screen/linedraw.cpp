// Line drawing under a UTF-8 locale. curses draws the frames, rules and the
// background's shade in the terminal's alternate character set, with the
// characters the description's acsc names for them. A description made for
// the PC console (ansi, cons25) names 8-bit bytes of the PC's own character
// set, which a terminal in UTF-8 does not have: curses would send them as
// the Latin-1 letters of the same codes (a frame of "ÚÄÄ¿" and "³"), two
// bytes each. There curses is told to draw line drawing in Unicode instead,
// as it already does where a description has no acsc at all.
#include <cstring>

#include "screen/screen.h"

// term.h makes macros of the capabilities' short names (columns, lines):
// it comes after every other header.
// clang-format off
#include <term.h>
// clang-format on

namespace {

bool utf8_locale() {
    const char* set = host::current().codeset();
    return set && (!std::strcmp(set, "UTF-8") || !std::strcmp(set, "utf8"));
}

// The description's line drawing holds a character outside 7-bit ASCII.
bool eight_bit_line_drawing(const char* term) {
    int err = 0;
    if (setupterm(const_cast<char*>(term), 1, &err) != OK) return false;
    const char* acsc = tigetstr(const_cast<char*>("acsc"));
    bool eight = false;
    // tigetstr answers (char*)-1 for a name that is no string capability.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (acsc && acsc != reinterpret_cast<const char*>(-1))
        for (const char* p = acsc; *p; ++p) eight = eight || static_cast<unsigned char>(*p) >= 0x80;
    del_curterm(cur_term);
    return eight;
}

// 1: strokes in Unicode, 0: in the alternate set, -1: not asked yet.
int unicode = -1;

}  // namespace

// On a terminal in colour every change into the alternate character set and
// out of it costs curses a full attribute change with both colours again
// (17 bytes on xterm), and before each cursor move it leaves the set with a
// reset of everything and takes it up again after the move (44 bytes). A
// line-drawing character in UTF-8 costs two bytes more than in the set and
// no change at all. So where the locale is UTF-8 and the screens are in
// colour, the strokes that stand alone (the sides and corners of a frame,
// the tees of a rule, the background's cells at the row ends) are drawn as
// the Unicode characters, and only the runs (the top and bottom of a frame,
// a rule's line, the rest of the background) in the alternate set. The
// terminal shows the same characters either way.
bool unicode_strokes() {
    if (unicode < 0)
        unicode = utf8_locale() && (static_cast<attr_t>(look_frame()) & A_COLOR) != 0 ? 1 : 0;
    return unicode == 1;
}

void stroke(WINDOW* w, int row, int col, chtype acs, const cchar_t* wide) {
    if (unicode_strokes())
        mvwadd_wch(w, row, col, wide);
    else
        mvwaddch(w, row, col, acs);
}

void linedraw_reset() {
    unicode = -1;
}

void choose_line_drawing(const char* term) {
    // NCURSES_NO_UTF8_ACS is curses' own switch; an operator's setting stands.
    host::Host& h = host::current();
    if (!term || h.getenv("NCURSES_NO_UTF8_ACS") || !utf8_locale()) return;
    if (eight_bit_line_drawing(term)) h.setenv("NCURSES_NO_UTF8_ACS", "1");
}
