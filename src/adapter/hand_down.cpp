// The screens below the adapter screens that do not yet take their port as
// an argument read it from the selection globals (inventory.h): the channel
// screen's reads (its host-link refresh, the board loopback of T), the host
// status screen and the flash load. The adapter screens open those here,
// with the globals set from the port they hand down; nothing else of the
// adapter layer names the globals.
#include "adapter/adapter.h"
#include "channel/channel.h"
#include "inventory/inventory.h"
#include "modem/modem.h"
#include "monitor/monitor.h"

namespace {

void set_selection(const PortRef& port) {
    slot = port.g;
    a_line = port.line;
    conc = port.conc;
    channel = port.chan;
}

}  // namespace

void open_channel(PortRef& port) {
    set_selection(port);
    print_channel(port);
}

void open_host_status(const PortRef& port) {
    set_selection(port);
    print_errcounts(port);
}
