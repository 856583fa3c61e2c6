// The lab kiv-sim runs when no lab file is named.
#pragma once

#include "lab_model.h"

namespace lab {

// The lab file text of the default lab (the same text as data/labs/default.toml).
const char* default_lab_text();

// The default lab, parsed.
Lab default_lab();

}  // namespace lab
