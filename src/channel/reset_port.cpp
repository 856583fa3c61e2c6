// Port reset: clears the busy and flow bytes of the port's channel structure.
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "platform/host.h"

namespace {

// The messages of the writes that failed, one after the other, for the record.
void note(char* failures, std::size_t size, const char* message) {
    std::size_t n = std::strlen(failures);
    std::snprintf(failures + n, size - n, "%s%s", n ? " " : "", message);
}

}  // namespace

void reset_port(const PortRef& port, void (*tell)(const char* message)) {
    unsigned long base = chan_addr(port);
    char failures[80] = "";
    const uint8_t zero = 0;
    if (board_write(port.g, 0, base + CH_TBUSY, &zero, 1) != 0) {
        note(failures, sizeof failures, "Cannot reset (tbusy) the port!");
        tell("Cannot reset (tbusy) the port!");
    }
    if (board_write(port.g, 0, base + CH_XVAL, &zero, 1) != 0) {
        note(failures, sizeof failures, "Cannot reset (xval) the port!");
        tell("Cannot reset (xval) the port!");
    }
    char name[32], what[64];
    port_name(port.g, port.line, port.conc, port.chan, name, sizeof name);
    std::snprintf(what, sizeof what, "action=port-reset port=%s", name);
    const bool failed = failures[0] != '\0';
    host::record(failed, what, failed ? "failed" : "done", failed ? failures : nullptr);
}
