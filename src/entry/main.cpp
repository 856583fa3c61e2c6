// The life of the program, from the start-up checks to the exit.
#include <cstdlib>
#include <cstring>

#include "adapter/adapter.h"
#include "channel/channel.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "flashview/flashview.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "loopback/modem_loopback.h"
#include "loopview/loopview.h"
#include "modem/modem.h"
#include "monitor/monitor.h"
#include "screen/screen.h"

void start_screens() {
    check_svr3();
    release_number();
    StartCurses();
    CreateWins();
    TermDepSetup();
    set_screens_teardown(close_devs);
    if (Open_Devs() != 0) download_device_error();
    if (copyright_msg) ShowCopyright();
    DisplayHeader();
}

int kiv_main(int argc, char** argv) {
    host::Host& h = host::current();
    invoked_as = program_name(argv[0]);
    std::strcpy(logfile, "/tmp/kivlog");
    if (h.getuid() != 0) {
        std::fprintf(stderr, "You must be a super-user to execute %s!\n", argv[0]);
        // A check that cannot run is the plugins' UNKNOWN, never status 1.
        if (!asks_check(argc, argv)) std::exit(1);
        std::fputs(unknown_check("not run by the super-user").text.c_str(), stdout);
        std::exit(CHECK_UNKNOWN);
    }
    const CommandLine line = parse_options(argc, argv);
    if (line.status) std::exit(line.status);
    inventory_reset();
    if (!line.capture.file.empty()) {
        check_svr3();
        release_number();
        std::exit(run_capture(line.capture, program_name(argv[0])));
    }
    if (line.report.mode != ReportMode::none) {
        check_svr3();
        release_number();
        std::exit(run_report(line.report, program_name(argv[0])));
    }
    if (line.fleet != FleetMode::none) {
        check_svr3();
        release_number();
        std::exit(line.fleet == FleetMode::watch ? run_watch(line.watch, invoked_as)
                                                 : run_check(line.check, invoked_as));
    }
    start_screens();
    print_identify();
    DeleteWins();
    std::exit(0);
}

void kiv_reset_all() {
    settings_reset();
    driver_reset();
    screen_reset();
    inventory_reset();
    channel_reset();
    monitor_reset();
    adapter_reset();
    modem_reset();
    loopback_reset();
}
