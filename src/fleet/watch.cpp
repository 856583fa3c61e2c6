// The watch's and the check's runs: the control devices opened as the
// reports open them, passes spaced on the host's clock (the lab's virtual
// clock in tests), and every line written whole and flushed at once, so
// that a reader at the other end of a pipe sees each change as it comes.
#include <cstdio>

#include "driver/driver.h"
#include "fleet/fleet.h"
#include "platform/host.h"
#include "settings/settings.h"

namespace {

// The most a wait sleeps before it looks at the hooks and the signals.
constexpr std::int64_t kSliceMs = 100;

const char* const kNoDevice =
    "cannot open the download device (/dev/welk_kiv_0 to /dev/welk_kiv_7): the Vexa drivers "
    "are not loaded, or the host needs a reboot after installing them";

bool put_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

struct Watch {
    const WatchOptions& options;
    const char* program;
    HookRunner hooks;
    std::vector<std::string> failures;

    void tell_failures() {
        for (const std::string& f : failures) {
            std::fprintf(stderr, "%s: %s\n", program, f.c_str());
            if (options.syslog) host::current().record_event(true, f.c_str());
        }
        std::fflush(stderr);
        failures.clear();
    }
    void poll_hooks() {
        if (options.exec.empty()) return;
        hooks.poll(host::current().monotonic_ms(), &failures);
        tell_failures();
    }
    // The pass's events written, recorded and handed to the hook: false
    // when the output cannot be written.
    bool put(const std::vector<WatchEvent>& events) {
        for (const WatchEvent& e : events) {
            const std::string text = event_text(e);
            if (!put_line(options.json ? event_json(e) : text)) return false;
            if (options.syslog) host::current().record_event(false, text.c_str());
            if (!options.exec.empty()) hooks.add(e);
        }
        poll_hooks();
        return true;
    }
    // Waits until the steady clock reaches until: the ending signal that
    // cut it short, or 0.
    int wait(std::int64_t until) {
        host::Host& h = host::current();
        for (;;) {
            if (int sig = h.ending_signal()) return sig;
            const std::int64_t now = h.monotonic_ms();
            if (now >= until) return 0;
            const std::int64_t left = until - now;
            h.sleep_ms(static_cast<unsigned>(left < kSliceMs ? left : kSliceMs));
            poll_hooks();
        }
    }
    int end(int status) {
        hooks.stop(&failures);
        tell_failures();
        close_devs();
        trace_close();
        return status;
    }
};

}  // namespace

// The loop of run_watch, without the signal handlers it installs.
int watch_loop(const WatchOptions& options, const char* program) {
    host::Host& h = host::current();
    if (Open_Devs() != 0) {
        std::fprintf(stderr, "%s: %s\n", program, kNoDevice);
        close_devs();
        trace_close();
        return 255;
    }
    Watch w{options, program, HookRunner(options.exec, options.hook_limit_ms), {}};
    Sample base;
    std::int64_t next = h.monotonic_ms();
    for (long pass = 0; options.passes == 0 || pass < options.passes; ++pass) {
        Sample s = read_sample(options.adapter);
        if (!base.taken && options.adapter > 0 && s.reached && options.adapter > s.counted) {
            std::fprintf(stderr, "%s: no adapter %d: the drivers count %d\n", program,
                         options.adapter, s.counted);
            return w.end(1);
        }
        if (!s.reached) {
            // Drivers loaded again answer on descriptors opened again.
            close_devs();
            Open_Devs();
        }
        const std::vector<WatchEvent> events = watch_diff(base, s, s.ms);
        base = watch_baseline(base, s);
        if (!w.put(events)) {
            std::fprintf(stderr, "%s: the events cannot be written\n", program);
            return w.end(255);
        }
        if (options.passes != 0 && pass + 1 == options.passes) break;
        next += options.interval_ms;
        // A pass that took longer than the interval is followed at once.
        if (next < h.monotonic_ms()) next = h.monotonic_ms();
        if (int sig = w.wait(next)) {
            h.ending_taken();
            return w.end(host::kSignalStatusBase + sig);
        }
    }
    // A bounded run lets its hooks finish.
    while (!w.hooks.idle() && !h.ending_signal()) {
        h.sleep_ms(static_cast<unsigned>(kSliceMs / 10));
        w.poll_hooks();
    }
    return w.end(0);
}

int run_watch(const WatchOptions& options, const char* program) {
    host::Host& h = host::current();
    if (!h.standard_output_open()) {
        std::fprintf(stderr, "%s: standard output is closed: no watch\n", program);
        return 255;
    }
    h.watch_endings();
    h.watch_interrupt();
    return watch_loop(options, program);
}

int run_check(const CheckOptions& options, const char* program) {
    host::Host& h = host::current();
    CheckResult r;
    if (!h.standard_output_open()) return CHECK_UNKNOWN;
    if (Open_Devs() != 0) {
        r = unknown_check(kNoDevice);
    } else {
        const std::int64_t from = h.monotonic_ms();
        const Sample first = read_sample(options.adapter);
        if (first.reached && options.adapter > first.counted) {
            r = unknown_check("no adapter " + std::to_string(options.adapter) +
                              ": the drivers count " + std::to_string(first.counted));
        } else {
            // The counters' second sample, the interval after the first.
            while (h.monotonic_ms() < from + options.sample_ms) {
                const std::int64_t left = from + options.sample_ms - h.monotonic_ms();
                h.sleep_ms(static_cast<unsigned>(left));
            }
            const Sample second = read_sample(options.adapter);
            const double seconds = static_cast<double>(h.monotonic_ms() - from) / 1000.0;
            r = evaluate_check(first, second, seconds, options.warning, options.critical);
        }
    }
    close_devs();
    trace_close();
    if (!put_line(r.text.substr(0, r.text.size() - 1))) return CHECK_UNKNOWN;
    return r.status;
}
