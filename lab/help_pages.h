// The help pages the program shows, built into kiv-sim so that a sandbox
// always has them.
#pragma once

#include <cstddef>
#include <string>

namespace lab {

struct HelpPage {
    const char* name;  // "kiv_info1" ...
    std::size_t size;
    const unsigned char* bytes;
};

extern const HelpPage kHelpPages[];
extern const int kHelpPageCount;

// Writes each page into <root>/etc/vexa/text/info/ where no file of that
// name is there yet: a page an administrator or a test put there stays.
// The number of pages written, or -1 when one could not be written.
int place_help_pages(const std::string& root);

}  // namespace lab
