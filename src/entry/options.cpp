// Command-line options and the host test.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/entry.h"
#include "platform/option_reader.h"

ReportRequest report_request;

void usage() {
    std::fputs("  usage: kiv -f logfile \n", stdout);
    std::fflush(stdout);
    std::exit(1);
}

const char* program_name(const char* argv0) {
    const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    return slash ? slash + 1 : argv0 ? argv0 : "kiv";
}

namespace {

// The long options of the modes without a screen, beside the short ones.
enum LongOption {
    kList = 256,
    kShow,
    kPort,
    kCounters,
    kMetrics,
    kLoopback,
    kCount,
    kWith,
    kJson,
    kHelp,
    kVersion,
    kCaptureLab,
    kWithData,
    kForce,
    kAllSeries,
};

const host::LongOption kLongOptions[] = {
    {"list", false, kList},
    {"show", true, kShow},
    {"port", true, kPort},
    {"counters", true, kCounters},
    {"metrics", true, kMetrics},
    {"loopback", true, kLoopback},
    {"count", true, kCount},
    {"with", true, kWith},
    {"json", false, kJson},
    {"help", false, kHelp},
    {"version", false, kVersion},
    {"capture-lab", true, kCaptureLab},
    {"with-data", false, kWithData},
    {"force", false, kForce},
    {"all-series", false, kAllSeries},
    {nullptr, false, 0},
};

// A bad command line of the long form: the reason and the whole synopsis
// on standard error.
int bad_usage(const char* argv0, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_name(argv0), why.c_str());
    report_usage(stderr, program_name(argv0));
    return 1;
}

int set_mode(ReportMode m, const char* name, const char* arg, const char* argv0,
             const char** mode_name) {
    ReportRequest& r = report_request;
    if (r.mode != ReportMode::none && r.mode != m)
        return bad_usage(argv0, std::string(*mode_name) + " and --" + name + ": one at a time");
    r.mode = m;
    r.target = arg ? arg : "";
    *mode_name = name == std::string("list")       ? "--list"
                 : name == std::string("show")     ? "--show"
                 : name == std::string("port")     ? "--port"
                 : name == std::string("counters") ? "--counters"
                 : name == std::string("metrics")  ? "--metrics"
                 : name == std::string("loopback") ? "--loopback"
                 : name == std::string("help")     ? "--help"
                                                   : "--version";
    return 0;
}

// --count N: a number of cycles from 1 to REPORT_MAX_CYCLES.
bool cycle_count(const char* text, int* out) {
    if (!text || !*text || std::strlen(text) > 7) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    const long n = std::strtol(text, nullptr, 10);
    if (n < 1 || n > REPORT_MAX_CYCLES) return false;
    *out = static_cast<int>(n);
    return true;
}

// What the long options may be given with.
int check_request(const char* argv0, const char* mode_name, bool count_given) {
    const ReportRequest& r = report_request;
    const bool json_mode = r.mode == ReportMode::list || r.mode == ReportMode::show ||
                           r.mode == ReportMode::port || r.mode == ReportMode::counters ||
                           r.mode == ReportMode::loopback;
    if (r.json && !json_mode)
        return bad_usage(argv0,
                         r.mode == ReportMode::none
                             ? "--json goes with --list, --show, --port, --counters or --loopback"
                             : std::string("--json does not go with ") + mode_name);
    if (r.mode != ReportMode::loopback && (count_given || !r.with.empty()))
        return bad_usage(argv0,
                         std::string(count_given ? "--count" : "--with") + " goes with --loopback");
    if (r.all_series && r.mode != ReportMode::metrics)
        return bad_usage(argv0, "--all-series goes with --metrics");
    if ((r.mode == ReportMode::metrics || r.mode == ReportMode::show ||
         r.mode == ReportMode::port || r.mode == ReportMode::counters ||
         r.mode == ReportMode::loopback) &&
        r.target.empty())
        return bad_usage(argv0, std::string(mode_name) + " names nothing");
    return 0;
}

// The capture stands alone: no mode beside it, its two options only with it.
int check_capture(const char* argv0, const char* mode_name, bool capture) {
    const CaptureRequest& c = capture_request;
    if (capture && report_request.mode != ReportMode::none)
        return bad_usage(argv0, std::string(mode_name) + " and --capture-lab: one at a time");
    if (!capture && (c.with_data || c.force))
        return bad_usage(argv0, std::string(c.with_data ? "--with-data" : "--force") +
                                    " goes with --capture-lab");
    if (capture && c.file.empty()) return bad_usage(argv0, "--capture-lab names nothing");
    return 0;
}

}  // namespace

// Reads the options "f:l:dm?r" and the long options of the modes without a
// screen. Returns 0 to go on, or the status to exit with after a message.
int parse_options(int argc, char** argv) {
    // '+': stop at the first operand; operands after the options are ignored.
    host::OptionReader options(argc, argv, "+f:l:dm?r", kLongOptions);
    const char* mode_name = "";
    bool capture = false;
    bool count_given = false;
    // The long options given, each at most once, and the first option of
    // the screens given beside them.
    bool given[kForce + 1 - kList] = {};
    const char* screen_option = nullptr;
    int c;
    for (;;) {
        const int at = options.index();
        c = options.next();
        if (c == -1) break;
        const char* arg = options.value();
        int status = 0;
        if (c >= kList && c <= kForce) {
            if (given[c - kList]) {
                std::string name = argv[at];
                return bad_usage(argv[0], name.substr(0, name.find('=')) +
                                              " is given twice: once is all it means");
            }
            given[c - kList] = true;
        } else if (c == 'f' || c == 'l' || c == 'm' || c == 'r') {
            static const char* const kShort[] = {"-f", "-l", "-m", "-r"};
            if (!screen_option) screen_option = kShort[std::strchr("flmr", c) - "flmr"];
        }
        switch (c) {
            case 'f':
            case 'l': {
                const char* name = options.value();
                if (std::strlen(name) >= sizeof logfile) {
                    std::fprintf(stderr, "%s: log file name longer than %zu characters: %.40s...\n",
                                 program_name(argv[0]), sizeof logfile - 1, name);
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
                    std::fprintf(stderr, "%s: /tmp/kivdebug: %s: no debug trace\n",
                                 program_name(argv[0]), why ? why : std::strerror(error));
                }
                break;
            }
            case 'm':
                copyright_msg = 0;
                break;
            case 'r':
                resetport = 1;
                break;
            case kList:
                status = set_mode(ReportMode::list, "list", nullptr, argv[0], &mode_name);
                break;
            case kShow:
                status = set_mode(ReportMode::show, "show", arg, argv[0], &mode_name);
                break;
            case kPort:
                status = set_mode(ReportMode::port, "port", arg, argv[0], &mode_name);
                break;
            case kCounters:
                status = set_mode(ReportMode::counters, "counters", arg, argv[0], &mode_name);
                break;
            case kMetrics:
                status = set_mode(ReportMode::metrics, "metrics", arg, argv[0], &mode_name);
                break;
            case kLoopback:
                status = set_mode(ReportMode::loopback, "loopback", arg, argv[0], &mode_name);
                break;
            case kCount:
                if (!cycle_count(arg, &report_request.count))
                    return bad_usage(argv[0], std::string("--count ") + arg +
                                                  ": a number of cycles from 1 to " +
                                                  std::to_string(REPORT_MAX_CYCLES));
                count_given = true;
                break;
            case kWith:
                if (!*arg) return bad_usage(argv[0], "--with names nothing");
                report_request.with = arg;
                break;
            case kHelp:
                status = set_mode(ReportMode::help, "help", nullptr, argv[0], &mode_name);
                break;
            case kVersion:
                status = set_mode(ReportMode::version, "version", nullptr, argv[0], &mode_name);
                break;
            case kCaptureLab:
                capture = true;
                capture_request.file = arg;
                break;
            case kWithData:
                capture_request.with_data = true;
                break;
            case kForce:
                capture_request.force = true;
                break;
            case kJson:
                report_request.json = true;
                break;
            case kAllSeries:
                report_request.all_series = true;
                break;
            default:
                // A long option the program does not know, or one without
                // its argument, is the long form's error; every other is the
                // usage line's.
                if (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
                    std::string name = argv[at];
                    const bool known = options.refused() != 0;
                    if (known && name.find('=') != std::string::npos)
                        return bad_usage(argv[0],
                                         name.substr(0, name.find('=')) + " takes no argument");
                    if (known) return bad_usage(argv[0], name + " needs its argument");
                    return bad_usage(argv[0], "unknown option " + name.substr(0, name.find('=')));
                }
                usage();
        }
        if (status) return status;
    }
    const bool long_form = capture || report_request.mode != ReportMode::none;
    // The screens' own form ignores what follows its options; the long form
    // takes no operand, and a long option after one is never read.
    const int operand = options.index();
    for (int i = operand; i < argc; ++i) {
        if (long_form)
            return bad_usage(argv[0], std::string("\"") + argv[i] +
                                          "\": an operand, and the long options take none");
        if (std::strncmp(argv[i], "--", 2) == 0)
            return bad_usage(argv[0], std::string("\"") + argv[operand] + "\" before " + argv[i] +
                                          ": an operand, and the long options take none");
    }
    if (long_form && screen_option)
        return bad_usage(argv[0], std::string(screen_option) + " goes with the screens, not with " +
                                      (capture ? "--capture-lab" : mode_name));
    if (int status = check_capture(argv[0], mode_name, capture)) return status;
    return check_request(argv[0], mode_name, count_given);
}

void check_svr3() {
    host::current().uname(&os_info);
    ISSVR3 = std::strcmp(os_info.sysname, "unix") == 0 &&
             std::strcmp(os_info.release, "3.2") == 0 && std::strcmp(os_info.version, "2") == 0;
}
