// The board and direct-port loopback tests in their window: a frame for
// each cycle, the cycle, and the window's verdict after it.
#include "loopback/loopback.h"
#include "loopview/loopview.h"

void loop_back(const PortRef& port) {
    lb_window_begins("board", port);
    lb_show();
    for (int cycle = 1;; ++cycle) {
        lb_frame(" Loop Back Test ", 32);
        lb_cycle_begun();
        if (lb_cycle_over(board_cycle(port, cycle))) break;
    }
    lb_hide();
    lb_window_ends("board", port);
}

void lumo_loop_back(const PortRef& port) {
    lb_window_begins("direct-port", port);
    lb_show();
    LumoRun run;
    for (int cycle = 1;; ++cycle) {
        lb_frame(" Loop Back Test ", 32);
        lb_cycle_begun();
        const LbEnd end = lumo_cycle(port, cycle, &run);
        // A device that does not open ends the test at once; a failure
        // keeps the port open until its key.
        const bool over = run.opened ? lb_cycle_over(end) : true;
        lumo_release(&run);
        if (over) break;
    }
    // A port whose settings could not be put back is named before the
    // window goes.
    if (!run.restored) {
        lb_verdict_shows();
        lb_line(12, "***** Port Settings Could Not Be Restored.");
        get_lbkey();
    }
    lb_hide();
    lb_window_ends("direct-port", port);
}
