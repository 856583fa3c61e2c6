// The key-help line layout: up to twelve labels, taken from the input
// split at newlines, spread over the 80 columns. The line is laid out in a
// buffer of exactly 81 bytes, so that a byte written past it is caught.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "screen/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    std::vector<std::string> labels;
    while (in.left() && labels.size() < 12) labels.push_back(in.until('\n'));
    const char* l[13] = {};
    for (size_t i = 0; i < labels.size(); ++i) l[i] = labels[i].c_str();

    std::unique_ptr<char[]> dest(new char[81]);
    std::memset(dest.get(), 'x', 80);  // a line left by the screen before
    dest[80] = '\0';
    int r = commandline(dest.get(), l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9],
                        l[10], l[11], static_cast<char*>(nullptr));
    if (!l[0]) {
        if (r != -1) std::abort();
        return 0;
    }
    size_t total = 0, n = 0;
    for (; n < 12 && l[n]; ++n) total += std::strlen(l[n]);
    const size_t len = std::strlen(dest.get());
    if (total > 80) {
        if (r != -1) std::abort();
    } else if (std::strncmp(dest.get(), "Option list is too long", 23) != 0) {
        // A line that fits holds its labels in order within the 80
        // columns (fewer where the blanks do not share out evenly).
        if (r != 0 || len > 80) std::abort();
        const char* p = dest.get();
        for (size_t i = 0; i < n; ++i) {
            const char* at = *l[i] ? std::strstr(p, l[i]) : p;
            if (!at) std::abort();
            p = at + std::strlen(l[i]);
        }
    }
    return 0;
}
