// Command-line options and the host test.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "entry/entry.h"
#include "platform/option_reader.h"

void usage() {
    std::fputs("  usage: kiv -f logfile \n", stdout);
    std::fflush(stdout);
    std::exit(1);
}

// Reads the options "f:l:dm?r". Returns 0 to go on, or the status to exit
// with after a message (a log file name that would not fit).
int parse_options(int argc, char** argv) {
    // '+': stop at the first operand; operands after the options are ignored.
    // The usage line is the only message.
    host::OptionReader options(argc, argv, "+f:l:dm?r");
    int c;
    while ((c = options.next()) != -1) {
        switch (c) {
            case 'f':
            case 'l': {
                const char* name = options.value();
                if (std::strlen(name) >= sizeof logfile) {
                    std::fprintf(stderr, "%s: log file name longer than %zu characters: %.40s...\n",
                                 argv[0], sizeof logfile - 1, name);
                    return 1;
                }
                std::strcpy(logfile, name);
                break;
            }
            case 'd': {
                if (dfp) host::current().fclose(dfp);
                dfp = host::current().fopen("/tmp/kivdebug", "w");
                const int error = errno;
                debug = dfp != nullptr;
                // Before curses starts: the line stays on the terminal's own
                // screen. Whatever kept the trace from being written is named.
                if (!dfp) {
                    const char* why = host::current().refusal();
                    std::fprintf(stderr, "%s: /tmp/kivdebug: %s: no debug trace\n", argv[0],
                                 why ? why : std::strerror(error));
                }
                break;
            }
            case 'm':
                copyright_msg = 0;
                break;
            case 'r':
                resetport = 1;
                break;
            default:
                usage();
        }
    }
    return 0;
}

void check_svr3() {
    host::current().uname(&os_info);
    ISSVR3 = std::strcmp(os_info.sysname, "unix") == 0 &&
             std::strcmp(os_info.release, "3.2") == 0 && std::strcmp(os_info.version, "2") == 0;
}
