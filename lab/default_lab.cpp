// The default lab: data/labs/default.toml, built into kiv-sim.
#include "default_lab.h"

#include <cstdio>
#include <cstdlib>

#include "lab_file.h"

namespace lab {

// data/labs/default.toml, built in when the build is configured.
extern const char kDefaultLabText[];

const char* default_lab_text() {
    return kDefaultLabText;
}

Lab default_lab() {
    Lab lab;
    LabError err;
    if (!parse_lab(kDefaultLabText, "default lab", &lab, &err)) {
        std::fprintf(stderr, "kiv-sim: %s\n", err.text().c_str());
        std::abort();  // the built-in lab is part of the program
    }
    return lab;
}

}  // namespace lab
