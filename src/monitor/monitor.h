// The monitor: the screens that show one port live (the channel screen, with
// its mode rows) and the host link of a concentrator adapter (the host
// status screen), drawn from what the channel layer reads and decodes.
#pragma once

#include "channel/channel.h"
#include "inventory/flash_scope.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

// The channel screen, opened on port (its line, concentrator and channel:
// the screen's own selection from then on); port is left at the line and
// concentrator the screen showed last, channel 0. A direct-port adapter's
// screen takes the port's counts afresh on its first read.
void print_channel(PortRef& port);
// The channel screen's state kept from one opening to the next (the record
// it shows, its propellers).
void channel_screen_reset();

// The mode rows of the channel screen (rows 14 to 16 of its window) for the
// record of the port.
void print_modes(WINDOW* win, const chan_rec& rec, const PortRef& port);

// The host status screen of port's adapter: the host link's counters as
// differences from a baseline the operator sets with "Z", which lives for
// the whole program. Each pass reads port as the channel screen does, which
// refreshes the counters the channel read takes, then the rest of them.
void print_errcounts(const PortRef& port);
void errcounts_reset();

// The monitor's state: channel_screen_reset and errcounts_reset.
void monitor_reset();
