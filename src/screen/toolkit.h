// What the screen toolkit's own files share, and no screen calls: the
// resets of each file's state (screen_reset calls them) and the key-help
// row laid out for the terminal's size.
#pragma once

void terminal_reset();
void windows_reset();
void linedraw_reset();
void keyline_reset();
// KEY_LINE for the terminal's rows: LINES - 1, or 23 on fewer than 24.
void lay_out_key_line();
