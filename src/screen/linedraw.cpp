// Line drawing under a UTF-8 locale. curses draws the frames, rules and the
// background's shade in the terminal's alternate character set, with the
// characters the description's acsc names for them. A description made for
// the PC console (ansi, cons25) names 8-bit bytes of the PC's own character
// set, which a terminal in UTF-8 does not have: curses would send them as
// the Latin-1 letters of the same codes (a frame of "ÚÄÄ¿" and "³"), two
// bytes each. There curses is told to draw line drawing in Unicode instead,
// as it already does where a description has no acsc at all.
#include <langinfo.h>

#include <cstdlib>
#include <cstring>

#include "screen/screen.h"

// term.h makes macros of the capabilities' short names (columns, lines):
// it comes after every other header.
// clang-format off
#include <term.h>
// clang-format on

namespace {

bool utf8_locale() {
    const char* set = nl_langinfo(CODESET);
    return set && (!std::strcmp(set, "UTF-8") || !std::strcmp(set, "utf8"));
}

// The description's line drawing holds a character outside 7-bit ASCII.
bool eight_bit_line_drawing(const char* term) {
    int err = 0;
    if (setupterm(const_cast<char*>(term), 1, &err) != OK) return false;
    const char* acsc = tigetstr(const_cast<char*>("acsc"));
    bool eight = false;
    if (acsc && acsc != reinterpret_cast<const char*>(-1))
        for (const char* p = acsc; *p; ++p) eight = eight || static_cast<unsigned char>(*p) >= 0x80;
    del_curterm(cur_term);
    return eight;
}

}  // namespace

void choose_line_drawing(const char* term) {
    // NCURSES_NO_UTF8_ACS is curses' own switch; an operator's setting stands.
    if (!term || std::getenv("NCURSES_NO_UTF8_ACS") || !utf8_locale()) return;
    if (eight_bit_line_drawing(term)) setenv("NCURSES_NO_UTF8_ACS", "1", 1);
}
