// The flash-load screens: the choice of the image, each modem's load as it
// goes and the load report, over the screen that asked for the load.
#pragma once

#include "inventory/flash_scope.h"
#include "modem/modem.h"
#include "screen/screen.h"

// The load of the modems of target: its scope, and the adapter,
// concentrator and port the screen that offers it hands over.
void print_flashl(const FlashTarget& target);

// The window of the flash-load screens, of the window set, and its panel.
WINDOW* FLWin();
PANEL* FLPanel();

// The text of a row of FLWin from column 2 ends at column 76, inside the frame.
constexpr int kFlashTextWidth = 75;

// A new terminal size is laid out now, when one came, and an ending signal
// ends the program now: the load reads no key until its end, and reading a
// key is where either is otherwise taken up.
void flash_follow_terminal();

// The key-help line blanked (79 blanks, white on blue).
void modem_clear_keyline();
// FLWin blanked with the scope's title (the load's scrn2_msg) on row 1, the
// heading on row 2 at col, the rule on row 3 and the key-help line cleared;
// text attribute set.
void flash_frame(const char* title, const char* heading, int col);

// The load of one modem (load_modem_flash) drawn on FLWin: 1 when the
// operator cancelled at its countdown.
int show_modem_load(FlashLoad& load, int g, int cnc, int port);
