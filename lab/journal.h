// The journal: one line per driver request the lab answers, flushed as it is
// written, so that a test or an administrator can follow what the program
// asked of the drivers. The line format is documented in docs/lab-format.md.
#pragma once

#include <cstdio>
#include <string>

namespace lab {

class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Start a new journal at path (a real path); false when it cannot be made.
    bool open(const std::string& path);
    bool is_open() const { return f_ != nullptr; }

    // One line, without its newline.
    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* f_ = nullptr;
};

}  // namespace lab
