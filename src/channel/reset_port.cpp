// Port reset: clears the busy and flow bytes of the port's channel structure.
#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

void reset_port() {
    unsigned long base = chan_addr(channel);
    rw.data[0] = 0;
    if (board_mem(RW_WRITE, slot, 0, base + CH_TBUSY, 1) != 0)
        ShowMsg("Cannot reset (tbusy) the port!");
    rw.data[0] = 0;
    if (board_mem(RW_WRITE, slot, 0, base + CH_XVAL, 1) != 0)
        ShowMsg("Cannot reset (xval) the port!");
}
