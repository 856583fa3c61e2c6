// The lab file reader on any text: a lab it takes, or a refusal whose
// message names the file.
#include <cstdlib>
#include <string>

#include "lab_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    lab::Lab model;
    lab::LabError err;
    if (!lab::parse_lab(text, "fuzz.toml", &model, &err)) {
        const std::string t = err.text();
        if (t.compare(0, 10, "fuzz.toml:") != 0 || err.message.empty()) std::abort();
    }
    return 0;
}
