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
// A wait of ms milliseconds that lasts its whole time whatever signals cut
// the host's sleep short, and takes up neither an ending signal nor a new
// terminal size: the wait of a step (a modem's guard time), and of a test
// that runs without a screen's.
void ending_wait(unsigned ms);

void ending_reset();
