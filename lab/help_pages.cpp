/*
 * Fills a sandbox with the built-in help pages, skipping names already taken.
 */
#include "help_pages.h"

#include <sys/stat.h>

#include <cstdio>

namespace lab {

int place_help_pages(const std::string& root) {
    int written = 0;
    for (int i = 0; i < kHelpPageCount; ++i) {
        std::string path = root + "/etc/vexa/text/info/" + kHelpPages[i].name;
        struct stat st;
        // lstat also finds a dangling link, which therefore counts as taken.
        if (::lstat(path.c_str(), &st) == 0) continue;
        std::FILE* f = std::fopen(path.c_str(), "wx");
        if (!f) return -1;
        bool ok = std::fwrite(kHelpPages[i].bytes, 1, kHelpPages[i].size, f) == kHelpPages[i].size;
        // Closing comes first in the expression, so the file is closed even after a short write.
        ok = std::fclose(f) == 0 && ok;
        if (!ok) return -1;
        ++written;
    }
    return written;
}

}  // namespace lab
