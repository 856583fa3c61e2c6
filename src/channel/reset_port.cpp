// Port reset: clears the busy and flow bytes of the port's channel structure.
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

namespace {

// The messages of the writes that failed, one after the other, for the record.
void note(char* failures, std::size_t size, const char* message) {
    std::size_t n = std::strlen(failures);
    std::snprintf(failures + n, size - n, "%s%s", n ? " " : "", message);
}

}  // namespace

void reset_port() {
    unsigned long base = chan_addr(channel);
    char failures[80] = "";
    rw.data[0] = 0;
    if (board_mem(RW_WRITE, slot, 0, base + CH_TBUSY, 1) != 0) {
        note(failures, sizeof failures, "Cannot reset (tbusy) the port!");
        ShowMsg("Cannot reset (tbusy) the port!");
    }
    rw.data[0] = 0;
    if (board_mem(RW_WRITE, slot, 0, base + CH_XVAL, 1) != 0) {
        note(failures, sizeof failures, "Cannot reset (xval) the port!");
        ShowMsg("Cannot reset (xval) the port!");
    }
    char name[32], what[64];
    port_name(slot, a_line, conc, channel, name, sizeof name);
    std::snprintf(what, sizeof what, "action=port-reset port=%s", name);
    const bool failed = failures[0] != '\0';
    host::record(failed, what, failed ? "failed" : "done", failed ? failures : nullptr);
}
