// Every port at once, without a screen: a sample of every adapter,
// concentrator or module and port a pass reads; the watch, which says what
// changed between two samples and when, and runs a program or writes the
// system log for each change; and the check, which turns two samples a
// second apart into the state a monitoring system shows.
//
// Everything here but the reader (read_sample.cpp) and the loops that call
// it is a function of its arguments.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PortCounts;

// The modem signals a watch follows, in the order of a port's events.
enum WatchSignal { WATCH_DCD, WATCH_CTS, WATCH_DSR, WATCH_RI, WATCH_DTR, WATCH_RTS, WATCH_SIGNALS };
const char* watch_signal_name(int signal);

// One port as one pass read it.
struct PortSample {
    std::string name;  // as the reports name it: "2:1:1:3", "1:4"
    // Its place, as the channel screen takes it: line from 1, the rest from 0.
    int line = 1, conc = 0, chan = 0;
    std::string conc_state;  // concentrator adapters: "AC", "DN", "**" (not read); else ""
    bool read = false;       // its channel structure or port information was read
    // The values below hold: read now, or the last read's carried over.
    bool known = false;
    std::string speed;  // "9600"
    bool signals[WATCH_SIGNALS] = {};
    std::string input_modes, output_modes, control_modes;  // "ICRNL:IXON"; "" none
    int tx_buffered = -1, rx_buffered = -1;                // -1: the port has no buffers to read
    bool moved = false;        // data moved since the read before (TxD or RxD active)
    bool moved_known = false;  // a direct port tells movement only between two reads
};

// A concentrator of a line, or a module of a module-based adapter.
struct ConcSample {
    std::string name;  // "2:1:1": adapter, line, concentrator (module) from 1
    bool module = false;
    std::string state;  // concentrators: "AC" up, "DN" down, "**" not read; modules: ""
};
// up, down, or unknown (its state was not read).
const char* conc_condition(const ConcSample& c);

// A host-link error counter of a concentrator adapter, as read (32 bits).
struct CounterSample {
    std::string name;  // the counters screen's heading: ERR_CRC
    std::uint32_t value = 0;
};

struct AdapterSample {
    int index = 0;         // from 1
    bool present = false;  // the drivers count it
    bool read = false;     // it was described
    bool known = false;    // the fields below hold (read now or carried over)
    std::string state;     // "OK", "FEP FAIL", "NO FEP/RT"
    bool up = false;       // its state is OK and its ports were read
    // A concentrator adapter's line layout was read, so that its
    // concentrators and ports are known; and the fields hold (read now or
    // carried over).
    bool layout_read = true;
    bool layout_known = true;
    std::vector<ConcSample> concs;
    std::vector<PortSample> ports;
    bool has_counters = false;  // a concentrator adapter: host-link counters
    bool counters_read = false;
    bool counters_known = false;
    std::vector<CounterSample> counters;
};

struct Sample {
    bool taken = false;    // a pass made it (a default Sample is none: no baseline)
    bool reached = false;  // the drivers answered and count an adapter
    std::string why;       // why not, when not reached
    int counted = 0;       // adapters the drivers count
    std::int64_t ms = 0;   // when the pass read it, milliseconds since the epoch
    std::vector<AdapterSample> adapters;
};

// One pass of the drivers (reader: read_sample.cpp): every adapter, or the
// one numbered adapter (from 1; 0 every one). The control devices are open.
// counts, when given, keeps each direct port's counts from one pass to the
// next (by the port's name), so that the pass after the first tells whether
// data moved between the two.
Sample read_sample(int adapter, std::map<std::string, PortCounts>* counts = nullptr);

// ---- the watch ----

// A change the watch saw. port is "" for an adapter's own event; for a
// concentrator's or module's the place "2:1:1".
struct WatchEvent {
    std::int64_t ms = 0;
    int adapter = 0;
    std::string port;
    std::string what;  // DCD ... RTS, speed, input_modes, output_modes, control_modes,
                       // concentrator, module, state, adapter, readable, counters_readable,
                       // or a host-link error counter's name
    std::string from, to;
};

// The changes from previous to current, at ms, in order: adapter by adapter,
// its own events, its concentrators and modules, its ports in the channel
// screen's order, its counters in the counters screen's. With no previous
// sample (the first pass) none.
std::vector<WatchEvent> watch_diff(const Sample& previous, const Sample& current, std::int64_t ms);
// The sample the next pass is compared with: current, with what it could not
// read carried over from previous (marked unread), so that a part that comes
// back is compared with what it was when it was last read.
Sample watch_baseline(const Sample& previous, const Sample& current);

// "2027-01-04T03:12:07.412Z": a moment in milliseconds since the epoch, UTC.
std::string utc_ms_text(std::int64_t ms);
// "2027-01-04T03:12:07.412Z 2:1:1:3 DCD on off": each field one word (a
// blank in it an underscore, an empty one "-").
std::string event_text(const WatchEvent& e);
// {"time":...,"adapter":2,"port":"2:1:1:3","what":"DCD","from":"on","to":"off"}
std::string event_json(const WatchEvent& e);

// Runs --exec PROGRAM for each event, one after the other in the order of
// the events: never through a shell, with KIV_EVENT_TIME, _ADAPTER, _PORT,
// _WHAT, _FROM and _TO set, /dev/null as its input. One that runs past the
// limit is ended; events that come while one runs wait their turn.
class HookRunner {
public:
    explicit HookRunner(std::string program, std::int64_t limit_ms = 10000)
        : program_(std::move(program)), limit_ms_(limit_ms) {}
    void add(const WatchEvent& e) { waiting_.push_back(e); }
    // Reaps the one running, ends it past its limit, starts the next: each
    // one that failed (exit status not 0, ended, could not start) as a line
    // in *failures.
    void poll(std::int64_t now_ms, std::vector<std::string>* failures);
    bool idle() const { return pid_ < 0 && waiting_.empty(); }
    // Ends the one running; the events not run yet are told in *failures.
    void stop(std::vector<std::string>* failures);

private:
    void start_next(std::int64_t now_ms, std::vector<std::string>* failures);

    std::string program_;
    std::int64_t limit_ms_;
    std::vector<WatchEvent> waiting_;
    long pid_ = -1;
    WatchEvent running_;
    std::int64_t started_ms_ = 0;
};

// ---- the check ----

// A threshold range of the monitoring plugins: "10" (alert outside 0..10),
// "10:" (below 10), "~:10" (above 10), "10:20" (outside), "@10:20" (inside).
struct Range {
    bool set = false;
    bool inside = false;  // "@": alert inside the range
    bool low_infinite = false;
    double low = 0;
    bool high_infinite = true;
    double high = 0;
    std::string text;  // as given, for the performance data
};
bool parse_range(const std::string& text, Range* out, std::string* why);
bool range_alerts(const Range& r, double value);

// Plugin states.
constexpr int CHECK_OK = 0;
constexpr int CHECK_WARNING = 1;
constexpr int CHECK_CRITICAL = 2;
constexpr int CHECK_UNKNOWN = 3;

struct CheckResult {
    int status = CHECK_UNKNOWN;
    std::string text;  // the first line, then a line per problem, each ending "\n"
};
// The check of two samples seconds apart: thresholds in host-link errors a
// second over every adapter (warning unset: any rise warns).
CheckResult evaluate_check(const Sample& first, const Sample& second, double seconds,
                           const Range& warning, const Range& critical);
// "KIV UNKNOWN - why": a check that could not run.
CheckResult unknown_check(const std::string& why);

// ---- the command line's entry points ----

struct WatchOptions {
    int adapter = 0;         // 0: every adapter
    int interval_ms = 1000;  // at least 100
    bool json = false;       // a JSON object a line
    std::string exec;        // PROGRAM for each event, or ""
    bool syslog = false;     // a system-log record for each event
    long passes = 0;         // 0: until an ending signal (a bounded run for tests)
    std::int64_t hook_limit_ms = 10000;
};
struct CheckOptions {
    int adapter = 0;
    Range warning, critical;
    int sample_ms = 1000;  // between the two samples
};

// The arguments after --watch or --check (argv[0] the first of them):
// true with the options, or false with why. A refused watch is a bad
// command line (why on standard error, status 1); a refused check prints
// unknown_check(why) on standard output and ends with CHECK_UNKNOWN, as a
// monitoring engine expects of a plugin.
bool parse_watch_options(int argc, const char* const* argv, WatchOptions* out, std::string* why);
bool parse_check_options(int argc, const char* const* argv, CheckOptions* out, std::string* why);

// The watch until an ending signal (128 + the signal) or the passes asked
// for (0); 255 when the drivers cannot be reached at the start or the output
// cannot be written; 1 for an adapter the drivers do not count.
int run_watch(const WatchOptions& options, const char* program);
// run_watch's loop, without the ending signals' handlers it installs.
int watch_loop(const WatchOptions& options, const char* program);
// The check, printed on standard output: its plugin status.
int run_check(const CheckOptions& options, const char* program);
