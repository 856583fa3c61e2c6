// Command-line options and the host test.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "platform/option_reader.h"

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

// The command line as it is read: what the options asked for so far.
struct Parse {
    const char* argv0 = "kiv";
    CommandLine line;
    std::string mode_name;      // the mode's option ("--list"), "" before one
    bool capture = false;       // --capture-lab was given
    bool count_given = false;   // --count was given
    std::string screen_option;  // the first option of the screens given ("-f"), or ""
    std::string first_other;    // the first option given other than -d ("--list"), or ""
};

struct Option;
// What an option does with its value (null without one): 0 to go on, or
// the status to end with after a message.
using Take = int (*)(Parse& p, const Option& o, const char* value);

// An option: a short one by its letter, a long one by its name; a mode's
// option names its mode.
struct Option {
    char letter;       // a short option's letter, 0 for a long option
    const char* name;  // a long option's name, null for a short one
    bool value;        // it takes a value
    Take take;
    ReportMode mode = ReportMode::none;
    bool once = true;  // a long option given twice is a bad command line
    // An option of the screens alone, refused beside a mode or a capture
    // (-d goes with them as well).
    bool screens = false;
};

// A bad command line of the long form: the reason and the whole synopsis
// on standard error.
int bad_usage(const char* argv0, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_name(argv0), why.c_str());
    report_usage(stderr, program_name(argv0));
    return 1;
}

int take_logfile(Parse& p, const Option&, const char* name) {
    if (std::strlen(name) >= sizeof logfile) {
        std::fprintf(stderr, "%s: log file name longer than %zu characters: %.40s...\n",
                     program_name(p.argv0), sizeof logfile - 1, name);
        return 1;
    }
    std::strcpy(logfile, name);
    return 0;
}

int take_debug(Parse& p, const Option&, const char*) {
    if (dfp) host::current().fclose(dfp);
    dfp = host::current().fopen("/tmp/kivdebug", "w");
    const int error = errno;
    debug = dfp != nullptr;
    // Before curses starts: the line stays on the terminal's own screen.
    // Whatever kept the trace from being written is named.
    if (!dfp) {
        const char* why = host::current().refusal();
        std::fprintf(stderr, "%s: /tmp/kivdebug: %s: no debug trace\n", program_name(p.argv0),
                     why ? why : std::strerror(error));
    }
    return 0;
}

// A mode's option: one mode at a time.
int take_mode(Parse& p, const Option& o, const char* arg) {
    ReportRequest& r = p.line.report;
    if (r.mode != ReportMode::none && r.mode != o.mode)
        return bad_usage(p.argv0, p.mode_name + " and --" + o.name + ": one at a time");
    r.mode = o.mode;
    r.target = arg ? arg : "";
    p.mode_name = std::string("--") + o.name;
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

int take_count(Parse& p, const Option&, const char* arg) {
    if (!cycle_count(arg, &p.line.report.count))
        return bad_usage(p.argv0, std::string("--count ") + arg +
                                      ": a number of cycles from 1 to " +
                                      std::to_string(REPORT_MAX_CYCLES));
    p.count_given = true;
    return 0;
}

int take_with(Parse& p, const Option&, const char* arg) {
    if (!*arg) return bad_usage(p.argv0, "--with names nothing");
    p.line.report.with = arg;
    return 0;
}

// --watch and --check: what follows them is theirs (fleet_rest).
int take_fleet(Parse& p, const Option& o, const char*) {
    p.line.fleet = std::strcmp(o.name, "watch") == 0 ? FleetMode::watch : FleetMode::check;
    p.mode_name = std::string("--") + o.name;
    return 0;
}

int take_capture(Parse& p, const Option&, const char* arg) {
    p.capture = true;
    p.line.capture.file = arg;
    return 0;
}

// Every option the program reads, the long ones in the order the reader
// tries their prefixes.
const Option kOptions[] = {
    {'f', nullptr, true, take_logfile, ReportMode::none, true, true},
    {'l', nullptr, true, take_logfile, ReportMode::none, true, true},
    {'d', nullptr, false, take_debug},
    {'m', nullptr, false,
     [](Parse&, const Option&, const char*) {
         copyright_msg = 0;
         return 0;
     },
     ReportMode::none, true, true},
    {'r', nullptr, false,
     [](Parse&, const Option&, const char*) {
         resetport = 1;
         return 0;
     },
     ReportMode::none, true, true},
    {0, "list", false, take_mode, ReportMode::list},
    {0, "show", true, take_mode, ReportMode::show},
    {0, "port", true, take_mode, ReportMode::port},
    {0, "counters", true, take_mode, ReportMode::counters},
    {0, "metrics", true, take_mode, ReportMode::metrics},
    {0, "loopback", true, take_mode, ReportMode::loopback},
    {0, "count", true, take_count},
    {0, "with", true, take_with},
    {0, "json", false,
     [](Parse& p, const Option&, const char*) {
         p.line.report.json = true;
         return 0;
     }},
    {0, "help", false, take_mode, ReportMode::help},
    {0, "version", false, take_mode, ReportMode::version},
    {0, "watch", false, take_fleet},
    {0, "check", false, take_fleet},
    {0, "capture-lab", true, take_capture},
    {0, "with-data", false,
     [](Parse& p, const Option&, const char*) {
         p.line.capture.with_data = true;
         return 0;
     }},
    {0, "force", false,
     [](Parse& p, const Option&, const char*) {
         p.line.capture.force = true;
         return 0;
     }},
    {0, "all-series", false,
     [](Parse& p, const Option&, const char*) {
         p.line.report.all_series = true;
         return 0;
     },
     ReportMode::none, false},
};
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// A long option's key for the reader: past every character.
constexpr int kLongKey = 256;

// The reader's list of the long options, each keyed by its place in kOptions.
std::vector<host::LongOption> long_options() {
    std::vector<host::LongOption> longs;
    for (int i = 0; i < kOptionCount; ++i)
        if (kOptions[i].name) longs.push_back({kOptions[i].name, kOptions[i].value, kLongKey + i});
    longs.push_back({nullptr, false, 0});
    return longs;
}

// The reader's string of the short options: '+' stops at the first operand
// (operands after the options are ignored); "-?" is the usage line's, as
// every option the reader refuses.
std::string short_options() {
    std::string shorts = "+";
    for (const Option& o : kOptions)
        if (o.letter) shorts += o.value ? std::string{o.letter, ':'} : std::string{o.letter};
    return shorts + "?";
}

// The option the reader gave, or null for one it refused.
const Option* option_of(int c) {
    if (c >= kLongKey && c < kLongKey + kOptionCount) return &kOptions[c - kLongKey];
    for (const Option& o : kOptions)
        if (o.letter && o.letter == c) return &o;
    return nullptr;
}

// An option the reader refused: a long option it does not know, or one
// without its argument, is the long form's error; every other is the usage
// line's.
int refused_option(const host::OptionReader& options, int argc, char** argv, int at) {
    if (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
        std::string name = argv[at];
        const bool known = options.refused() != 0;
        if (known && name.find('=') != std::string::npos)
            return bad_usage(argv[0], name.substr(0, name.find('=')) + " takes no argument");
        if (known) return bad_usage(argv[0], name + " needs its argument");
        return bad_usage(argv[0], "unknown option " + name.substr(0, name.find('=')));
    }
    usage();
}

// What the long options may be given with.
int check_request(const Parse& p) {
    const ReportRequest& r = p.line.report;
    const bool json_mode = r.mode == ReportMode::list || r.mode == ReportMode::show ||
                           r.mode == ReportMode::port || r.mode == ReportMode::counters ||
                           r.mode == ReportMode::loopback;
    if (r.json && !json_mode)
        return bad_usage(p.argv0,
                         r.mode == ReportMode::none
                             ? "--json goes with --list, --show, --port, --counters or --loopback"
                             : "--json does not go with " + p.mode_name);
    if (r.mode != ReportMode::loopback && (p.count_given || !r.with.empty()))
        return bad_usage(
            p.argv0, std::string(p.count_given ? "--count" : "--with") + " goes with --loopback");
    if (r.all_series && r.mode != ReportMode::metrics)
        return bad_usage(p.argv0, "--all-series goes with --metrics");
    if ((r.mode == ReportMode::metrics || r.mode == ReportMode::show ||
         r.mode == ReportMode::port || r.mode == ReportMode::counters ||
         r.mode == ReportMode::loopback) &&
        r.target.empty())
        return bad_usage(p.argv0, p.mode_name + " names nothing");
    return 0;
}

// The capture stands alone: no mode beside it, its two options only with it.
int check_capture(const Parse& p) {
    const CaptureRequest& c = p.line.capture;
    if (p.capture && p.line.report.mode != ReportMode::none)
        return bad_usage(p.argv0, p.mode_name + " and --capture-lab: one at a time");
    if (!p.capture && (c.with_data || c.force))
        return bad_usage(p.argv0, std::string(c.with_data ? "--with-data" : "--force") +
                                      " goes with --capture-lab");
    if (p.capture && c.file.empty()) return bad_usage(p.argv0, "--capture-lab names nothing");
    return 0;
}

// What follows the options, and the options together. The screens' own
// form ignores what follows its options; the long form takes no operand,
// and a long option after one is never read.
int check_line(const Parse& p, int argc, char** argv, int operand) {
    const bool long_form = p.capture || p.line.report.mode != ReportMode::none;
    for (int i = operand; i < argc; ++i) {
        if (long_form)
            return bad_usage(argv[0], std::string("\"") + argv[i] +
                                          "\": an operand, and the long options take none");
        if (std::strncmp(argv[i], "--", 2) == 0)
            return bad_usage(argv[0], std::string("\"") + argv[operand] + "\" before " + argv[i] +
                                          ": an operand, and the long options take none");
    }
    if (long_form && !p.screen_option.empty())
        return bad_usage(argv[0], p.screen_option + " goes with the screens, not with " +
                                      (p.capture ? "--capture-lab" : p.mode_name));
    if (int status = check_capture(p)) return status;
    return check_request(p);
}

// The arguments after --watch or --check, from argv[at], read by the
// fleet's own parser; before the mode only -d. A refused check answers as a
// monitoring plugin: its UNKNOWN line on standard output, status 3.
int fleet_rest(Parse& p, int argc, char** argv, int at) {
    std::string why;
    const char* const* rest = argv + at;
    const bool watch = p.line.fleet == FleetMode::watch;
    if (!p.first_other.empty())
        why = p.first_other + " before " + p.mode_name + ": only -d goes before it";
    else if (watch ? parse_watch_options(argc - at, rest, &p.line.watch, &why)
                   : parse_check_options(argc - at, rest, &p.line.check, &why))
        return 0;
    if (watch) return bad_usage(p.argv0, "--watch: " + why);
    std::fputs(unknown_check(why).text.c_str(), stdout);
    std::fflush(stdout);
    return CHECK_UNKNOWN;
}

}  // namespace

bool asks_check(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return false;
        if (arg.compare(0, 2, "--") != 0 || arg.size() < 3) continue;
        const std::string name = arg.substr(2, arg.find('=') - 2);
        const Option* match = nullptr;
        int matches = 0;
        for (const Option& o : kOptions) {
            if (!o.name || std::strncmp(o.name, name.c_str(), name.size()) != 0) continue;
            ++matches;
            match = &o;
            if (name == o.name) {
                matches = 1;
                break;
            }
        }
        if (matches == 1 && match->take == take_fleet)
            return std::strcmp(match->name, "check") == 0;
    }
    return false;
}

// Reads the options "f:l:dm?r" and the long options of the modes without a
// screen: what they asked for, or the status to exit with after a message.
CommandLine parse_options(int argc, char** argv) {
    const std::vector<host::LongOption> longs = long_options();
    const std::string shorts = short_options();
    host::OptionReader options(argc, argv, shorts.c_str(), longs.data());
    Parse p;
    p.argv0 = argv[0];
    bool given[kOptionCount] = {};  // the long options given, each at most once
    for (;;) {
        const int at = options.index();
        const int c = options.next();
        if (c == -1) break;
        const Option* o = option_of(c);
        if (!o) {
            p.line.status = refused_option(options, argc, argv, at);
            return p.line;
        }
        const std::size_t i = static_cast<std::size_t>(o - kOptions);
        if (o->name && o->once && given[i]) {
            std::string name = argv[at];
            p.line.status = bad_usage(
                argv[0], name.substr(0, name.find('=')) + " is given twice: once is all it means");
            return p.line;
        }
        given[i] = true;
        if (o->screens && p.screen_option.empty()) p.screen_option = std::string("-") + o->letter;
        if (o->letter != 'd' && o->take != take_fleet && p.first_other.empty()) {
            const std::string name = argv[at];
            p.first_other = name.substr(0, name.find('='));
        }
        if ((p.line.status = o->take(p, *o, options.value()))) return p.line;
        if (p.line.fleet != FleetMode::none) {
            p.line.status = fleet_rest(p, argc, argv, options.index());
            return p.line;
        }
    }
    p.line.status = check_line(p, argc, argv, options.index());
    return p.line;
}

host::Uname check_svr3() {
    host::Uname os_info{};
    host::current().uname(&os_info);
    ISSVR3 = std::strcmp(os_info.sysname, "unix") == 0 &&
             std::strcmp(os_info.release, "3.2") == 0 && std::strcmp(os_info.version, "2") == 0;
    return os_info;
}
