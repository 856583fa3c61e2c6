// kiv-sim: the program on the simulated lab.
//
//   KIV_LAB=lab.toml KIV_SIM_ROOT=dir [KIV_SIM_SPEEDUP=n] [KIV_SIM_FAIL=kind:n[+]]
//   [KIV_SIM_FAIL_RATE=r KIV_SIM_FAIL_SEED=s] kiv-sim [kiv options]
//
// Reads the lab (or takes the default lab), sets up the sandbox, installs the
// simulated host and runs the program. A bad lab file ends it before the
// program starts, with one message and exit status 2. A lab file is followed
// while the program runs: a changed file replaces the lab. The host calls
// the program made are counted in the journal when it ends.
#include <cstdlib>

#include "entry/entry.h"
#include "lab_start.h"
#include "platform/host.h"
#include "sim_host.h"

namespace {

lab::SimHost* sim_host = nullptr;

void journal_calls() {
    if (sim_host) sim_host->journal_calls();
}

}  // namespace

int main(int argc, char** argv) {
    host::hold_standard_descriptors();
    // Lives until the process ends: the program leaves through exit() from
    // several places and may still call the host on its way out.
    sim_host = lab::start_lab("kiv-sim", nullptr);
    std::atexit(journal_calls);
    host::install(sim_host);
    kiv_main(argc, argv);
}
