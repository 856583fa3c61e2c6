// The debug trace: printf-style lines in "/tmp/kivdebug" while -d is on.
#include <cstdarg>

#include "settings/settings.h"

void trace(const char* fmt, ...) {
    if (!debug || !dfp) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(dfp, fmt, ap);
    va_end(ap);
}

void trace_heading(const char* title) {
    trace("***** %s *****\n", title);
}

void trace_group(const char* title, const char* fmt, ...) {
    if (!debug || !dfp) return;
    trace_heading(title);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(dfp, fmt, ap);
    va_end(ap);
    trace_flush();
}

void trace_flush() {
    if (debug && dfp) std::fflush(dfp);
}

void trace_close() {
    if (debug && dfp) {
        std::fflush(dfp);
        host::current().fclose(dfp);
        dfp = nullptr;
        debug = 0;
    }
}
