// The ending steps: what puts right a test or a load in progress (modems
// sent commands, nodes made) when the program ends by a signal or because
// the terminal is gone. They know nothing of curses: the screens' ending
// runs them before it gives the terminal back, and a loopback run without a
// screen runs them itself.
#pragma once

// A step: on adds it, off takes it away. A step reads no key.
void at_ending(void (*step)(), bool on);
// The steps added, each once.
void run_ending_steps();
// How the program is ending, for a step's record: "signal-N" for an ending
// signal, "terminal-lost" when the terminal can no longer be read.
const char* ending_name();

void ending_reset();
