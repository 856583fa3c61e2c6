// kiv-fleet-entry: the watch and the check on the simulated lab, as kiv-sim
// will run them, for the monitoring engine's check (scripts/monitor-check.sh)
// until kiv-sim's command line takes --watch and --check itself.
//
//   KIV_LAB=lab.toml [KIV_SIM_ROOT=dir] kiv-fleet-entry --check [ADAPTER] [-w RANGE] [-c RANGE]
//   KIV_LAB=lab.toml [KIV_SIM_ROOT=dir] kiv-fleet-entry --watch [ADAPTER] [--interval S] ...
//
// A bad command line is the check's UNKNOWN (status 3), the watch's status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/entry.h"
#include "fleet/fleet.h"
#include "lab_start.h"
#include "platform/host.h"
#include "sim_host.h"

int main(int argc, char** argv) {
    host::hold_standard_descriptors();
    const bool check = argc >= 2 && std::strcmp(argv[1], "--check") == 0;
    const bool watch = argc >= 2 && std::strcmp(argv[1], "--watch") == 0;
    if (!check && !watch) {
        std::fprintf(stderr, "usage: kiv-fleet-entry --check|--watch [options]\n");
        return check ? CHECK_UNKNOWN : 1;
    }
    lab::SimHost* sim = lab::start_lab("kiv-fleet-entry", nullptr);
    host::install(sim);
    kiv_reset_all();
    check_svr3();
    release_number();
    std::string why;
    int status;
    if (check) {
        CheckOptions o;
        if (!parse_check_options(argc - 2, argv + 2, &o, &why)) {
            std::printf("%s", unknown_check(why).text.c_str());
            status = CHECK_UNKNOWN;
        } else {
            status = run_check(o, "kiv-fleet-entry");
        }
    } else {
        WatchOptions o;
        if (!parse_watch_options(argc - 2, argv + 2, &o, &why)) {
            std::fprintf(stderr, "kiv-fleet-entry: %s\n", why.c_str());
            status = 1;
        } else {
            status = run_watch(o, "kiv-fleet-entry");
        }
    }
    std::fflush(stdout);
    sim->journal_calls();
    std::exit(status);
}
