// kiv-module-entry: the module screen on the simulated lab, with the module
// equipment given on the command line.
//
//   KIV_LAB=lab.toml KIV_SIM_ROOT=dir [KIV_SIM_SPEEDUP=n] [KIV_SIM_FAIL=kind:n]
//   kiv-module-entry [options] [MODULE...]
//
// MODULE is one module slot, in slot order, as the identify screen would
// have decoded it: TEXT,PORTS or TEXT,PORTS,modem ("16qm,16", "M4qm,4,modem",
// "0xff,0" for an empty slot). A slot with ports counts as a module; at most
// four slots. The adapter is adapter 1, a module-based board that is up.
// The program starts as kiv does, opens the module screen as the identify
// screen does for such a board, and ends with exit status 0 when the screen
// returns. A bad lab, sandbox or module ends it before curses starts, with
// status 2.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adapter/adapter.h"
#include "default_lab.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "help_pages.h"
#include "inventory/inventory.h"
#include "lab_file.h"
#include "modems.h"
#include "sandbox.h"
#include "screen/screen.h"
#include "sim_host.h"

namespace {

constexpr int kRefused = 2;
constexpr int kSlot = 0;
lab::SimHost* sim_host = nullptr;

// The calls made, in the journal, as kiv-sim counts them.
void journal_calls() {
    if (sim_host) sim_host->journal_calls();
}

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "kiv-module-entry: %s\n", why.c_str());
    std::exit(kRefused);
}

// One slot "TEXT,PORTS[,modem]" into the record, as the module probe fills it.
void take_module(adapt_info_rec& a, int j, const char* arg) {
    std::string s = arg;
    size_t comma = s.find(',');
    if (comma == std::string::npos || comma == 0 || comma > 4)
        refuse("module " + s + ": expected TEXT,PORTS[,modem] with a text of 1 to 4 characters");
    std::string text = s.substr(0, comma), rest = s.substr(comma + 1);
    bool modem = false;
    size_t comma2 = rest.find(',');
    if (comma2 != std::string::npos) {
        if (rest.substr(comma2 + 1) != "modem")
            refuse("module " + s + ": the third part may only be \"modem\"");
        modem = true;
        rest = rest.substr(0, comma2);
    }
    char* end = nullptr;
    long ports = std::strtol(rest.c_str(), &end, 10);
    if (rest.empty() || *end || ports < 0 || ports > 255)
        refuse("module " + s + ": ports must be 0 to 255");
    std::snprintf(a.modtype[j], sizeof a.modtype[j], "%s", text.c_str());
    if (ports > 0) {
        a.nports_conc[j][0] = static_cast<uint8_t>(ports);
        a.nmodules++;
        if (modem) {
            a.qmm_conc[j] = 1;
            a.has_qm_modem = 1;
            inventory().qm_modem = true;
        }
    }
    if (j >= 1)
        a.conc_start[j] = static_cast<uint16_t>(a.conc_start[j - 1] + a.nports_conc[j - 1][0]);
    a.nports = static_cast<uint16_t>(a.nports + ports);
}

}  // namespace

int main(int argc, char** argv) {
    lab::Lab lab;
    const char* file = std::getenv("KIV_LAB");
    if (file && *file) {
        lab::LabError err;
        if (!lab::load_lab_file(file, &lab, &err)) refuse(err.text());
    } else {
        lab = lab::default_lab();
    }
    const char* root = std::getenv("KIV_SIM_ROOT");
    if (!root || !*root) refuse("KIV_SIM_ROOT must name the sandbox");
    lab::Sandbox sandbox(root);
    if (!sandbox.prepare()) refuse(std::string("cannot make the sandbox: ") + std::strerror(errno));
    if (lab::place_help_pages(sandbox.root()) < 0)
        refuse(std::string("cannot place the help pages: ") + std::strerror(errno));
    if (lab::place_modem_files(sandbox) < 0)
        refuse(std::string("cannot place the demonstration modem files: ") + std::strerror(errno));
    auto* sim = new lab::SimHost(std::move(lab), sandbox);
    if (!sim->ready()) refuse(std::string("cannot start the journal: ") + std::strerror(errno));
    int speedup = 1;
    if (!lab::parse_speedup(std::getenv("KIV_SIM_SPEEDUP"), &speedup))
        refuse("KIV_SIM_SPEEDUP: expected a whole number from 1 to " +
               std::to_string(lab::SimHost::kMaxSpeedup));
    sim->set_speedup(speedup);
    std::string why;
    if (!sim->faults().from_environment(&why)) refuse(why);
    sim_host = sim;
    std::atexit(journal_calls);
    host::install(sim);

    std::strcpy(logfile, "/tmp/kivlog");
    if (int status = parse_options(argc, argv).status) return status;
    inventory_reset();
    adapt_info_rec& a = inventory().adapt_info[kSlot];
    for (auto& m : a.modtype) std::strcpy(m, "    ");
    int slots = argc - optind;
    if (slots > MAX_MODULES) refuse("at most four module slots");
    for (int j = 0; j < slots; ++j) take_module(a, j, argv[optind + j]);
    std::strcpy(a.print_type, "Vqm (EISA)");
    std::strcpy(a.bd_state, "OK");
    a.bd_type = 1;
    a.signal_map = 1;

    start_screens();

    // What the identify screen sets before it opens the module screen.
    PortRef selected{kSlot, 1, 0, 0};
    a.line1conc = a.nmodules;
    a.line2conc = 0;
    route_adapter(kSlot, Device::Quib);
    print_Vqmconf(selected);

    DeleteWins();
    return 0;
}
