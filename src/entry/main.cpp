// The life of the program, from the start-up checks to the exit.
#include <cstdlib>
#include <cstring>

#include "adapter/adapter.h"
#include "channel/channel.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "modem/modem.h"
#include "screen/screen.h"

int kiv_main(int argc, char** argv) {
    host::Host& h = host::current();
    std::strcpy(logfile, "/tmp/kivlog");
    if (h.getuid() != 0) {
        std::fprintf(stderr, "You must be a super-user to execute %s!\n", argv[0]);
        std::exit(1);
    }
    if (int status = parse_options(argc, argv)) std::exit(status);
    check_svr3();
    release_number();
    StartCurses();
    CreateWins();
    TermDepSetup();
    Open_Devs();
    if (copyright_msg) ShowCopyright();
    DisplayHeader();
    print_identify();
    DeleteWins();
    std::exit(0);
}

void kiv_reset_all() {
    entry_reset();
    driver_reset();
    screen_reset();
    inventory_reset();
    channel_reset();
    adapter_reset();
    modem_reset();
}
