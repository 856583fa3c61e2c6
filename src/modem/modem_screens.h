// What the modem screens share among themselves.
#pragma once

#include "modem/modem.h"
#include "screen/screen.h"

// The key-help line blanked (79 blanks, white on blue).
void modem_clear_keyline();
// One text on the key-help line, blinking (a prompt to press a key).
void modem_keyline_blink(const char* text);
// FLWin blanked with the scope's title on row 1, the heading on row 2 at
// col, the rule on row 3 and the key-help line cleared; text attribute set.
void flash_frame(const char* heading, int col);
