// The modem loopback test: two embedded modems of one module call each
// other and pass test blocks back and forth.
#pragma once

#include <cstdint>

#include "loopback/loopback.h"

// The ports of a module's modem groups (counts of its four groups, the modem
// mask) that may be the second line beside port `first`, at most max of
// them; text gets their runs ("1 - 3, 5 - 8"), at most size - 1 characters.
// The number of candidates.
int lb_modem_candidates(const uint8_t counts[4], uint8_t mask, int first, int* ports, int max,
                        char* text, int size);

// The index in the tables of the port's concentrator, whose modem groups the
// test chooses from; -1 (and the trace says so) when the tables do not hold
// it: it has no modems to test, and no other concentrator stands in.
int lb_modem_concentrator(const PortRef& port);

// The modems of the port and of port `second` (from 0) of its concentrator
// made ready: their nodes made and opened, factory options, no echo, the
// loop-back modes, and the call connected. false: a step failed (the view is
// given the reason). Whatever the result, lb_modem_end follows; until then an
// ending puts the modems back.
bool lb_modem_begin(const PortRef& port, int second);
// One test block, numbered test, from the line whose turn it is to the
// other; the roles swap after a pass.
LbEnd lb_modem_cycle(int test);
// Every modem that was sent a command put back ("+++", ATZ), its node gone.
void lb_modem_end();
