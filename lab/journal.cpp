/*
 * Writes printf-style lines to one owned file, flushing each, and drops them while none is open.
 */
#include "journal.h"

#include <cstdarg>

#include "platform/posix_flags.h"

namespace lab {

Journal::~Journal() {
    if (f_) std::fclose(f_);
}

bool Journal::open(const std::string& path) {
    // Reopening closes the earlier journal first.
    if (f_) std::fclose(f_);
    f_ = host::posix_fopen(path.c_str(), "w");
    return f_ != nullptr;
}

void Journal::line(const char* fmt, ...) {
    if (!f_) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f_, fmt, ap);
    va_end(ap);
    std::fputc('\n', f_);
    std::fflush(f_);
}

}  // namespace lab
