// The loopback tests' window: LBWin with LBPanel, shared by the board,
// direct-port and modem tests, their frames and prompts, and the tests as
// the channel screen's T runs them. The cycles themselves are the loopback
// layer's; while a test's window is up they show their lines in it.
#pragma once

#include "loopback/loopback.h"
#include "screen/screen.h"

// ---- the test window, shared by every loopback test (lb_window.cpp)

// The test window, of the window set, and its panel.
WINDOW* LBWin();
PANEL* LBPanel();

// A test's window begins: the cycles' lines go to it, and an ending records
// the run on port as test's (its name: "board", "direct-port", "modem").
void lb_window_begins(const char* test, const PortRef& port);
// It ends: the run recorded, the cycles' view no longer the window's.
void lb_window_ends(const char* test, const PortRef& port);
// Show LBPanel and update the screen.
void lb_show();
// Blank LBWin, the title at (1, col) in bold white on blue, the rule on row 2,
// the key-help line blanked; LBWin is left in the normal attribute.
void lb_frame(const char* title, int col);
// text alone on the key-help line, centred, in attribute attr.
void lb_keyline(const char* text, int attr);
// One key, waited for; ^L and a resize repaint and are not the key.
int lb_wait_key();
// "Press ANY key to Continue" until a key other than "-".
void get_lbkey();
// Hide LBPanel and update the screen.
void lb_hide();
// "Press ANY key to Halt the test", and a second for a key: true when the
// operator pressed one (^L repaints, and is none).
bool lb_halted();
// After "Loop Back Test Passed.": a second for a key. 0: no key, the next
// cycle starts; 1: the operator halted the test (the window is still shown).
int lb_passed();
// The window after a cycle that ended: a failure waits for a key; a pass
// gives the operator a second to halt. true: the test is over (the window
// still shown); false: the next cycle starts.
bool lb_cycle_over(LbEnd end);

// ---- the tests in their window (lb_tests.cpp, modem_window.cpp)

// The board test on the port, cycle after cycle until a failure or a key.
void loop_back(const PortRef& port);
// The direct-port test on the port, the same way; a port whose settings
// could not be put back is named before the window goes.
void lumo_loop_back(const PortRef& port);
// The modem test: the second line chosen among the port's module's modems,
// the modems called, test blocks until a failure or a key, and the modems
// put back.
void loop_back_modem(const PortRef& port);
