// The modem loopback test: two embedded modems of one module call each
// other and pass test blocks back and forth.
#pragma once

#include <cstdint>

// The ports of a module's modem groups (counts of its four groups, the modem
// mask) that may be the second line beside port `first`, at most max of
// them; text gets their runs ("1 - 3, 5 - 8"), at most size - 1 characters.
// The number of candidates.
int lb_modem_candidates(const uint8_t counts[4], uint8_t mask, int first, int* ports, int max,
                        char* text, int size);

void loop_back_modem();
