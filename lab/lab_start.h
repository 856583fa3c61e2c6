// The start of a run on the lab, shared by kiv-sim and kiv-lab-run: the
// speed-up and the faults from the environment, the lab (the file KIV_LAB or
// the one given, else the default lab), the sandbox (KIV_SIM_ROOT, else a new
// one in the temporary directory, removed when the run ends) with its help
// pages and modem files, and the simulated host on them.
#pragma once

#include "sim_host.h"

namespace lab {

// A lab that cannot be read or a sandbox that cannot be made ends the
// process here: one message, prefixed with who, and exit status 2. Null
// file: KIV_LAB. The host lives until the process ends.
SimHost* start_lab(const char* who, const char* file);

constexpr int kLabRefused = 2;

}  // namespace lab
