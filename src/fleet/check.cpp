// The check in the monitoring plugins' convention: one line a monitoring
// engine shows (the state, a summary, and after "|" the performance data
// as label=value[UOM];[warn];[crit];[min];[max]), then a line per problem.
#include <cstdio>
#include <cstdlib>

#include "fleet/fleet.h"

namespace {

// A number of a range: digits, one point, a leading minus.
bool number(const std::string& text, double* out) {
    if (text.empty() || text.size() > 24) return false;
    bool digit = false, point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else if (!(c == '-' && i == 0))
            return false;
    }
    if (!digit) return false;
    *out = std::strtod(text.c_str(), nullptr);
    return true;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A rate as the performance data gives it: at most two decimals, no
// trailing zeros.
std::string rate_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

const AdapterSample* numbered(const Sample& s, int index) {
    for (const AdapterSample& a : s.adapters)
        if (a.index == index) return &a;
    return nullptr;
}

// What the check found: counts for the performance data, problem lines.
struct Findings {
    std::size_t adapters = 0, not_ok = 0, concs_down = 0, ports = 0, unreadable = 0;
    bool counters_unread = false, layout_unread = false;
    double errors = 0;  // host-link errors over every adapter, between the samples
    std::vector<std::string> critical, warning, rises;
};

void find_adapter(const AdapterSample& a, const AdapterSample* later, Findings* f) {
    const std::string name = "adapter " + std::to_string(a.index);
    ++f->adapters;
    if (!a.read) {
        ++f->not_ok;
        f->critical.push_back(name + " could not be described");
        return;
    }
    if (!a.up) {
        ++f->not_ok;
        f->critical.push_back(name + " is not OK: " + a.state);
        return;
    }
    if (!a.layout_read) {
        f->layout_unread = true;
        f->warning.push_back(name + ": the line layout could not be read");
    }
    for (const ConcSample& c : a.concs) {
        const std::string cond = conc_condition(c);
        if (cond == "up") continue;
        ++f->concs_down;
        f->critical.push_back("concentrator " + c.name +
                              (cond == "down" ? " is down" : ": its state could not be read"));
    }
    for (const PortSample& p : a.ports) {
        ++f->ports;
        if (p.read) continue;
        ++f->unreadable;
        f->warning.push_back("port " + p.name + " could not be read");
    }
    if (!a.has_counters) return;
    if (!a.counters_read || !later || !later->counters_read) {
        f->counters_unread = true;
        f->warning.push_back(name + ": the host-link counters could not be read");
        return;
    }
    for (const CounterSample& c : later->counters)
        for (const CounterSample& w : a.counters) {
            if (w.name != c.name) continue;
            const std::uint32_t rise = c.value - w.value;
            if (rise == 0 || rise >= 0x80000000u) continue;
            f->errors += rise;
            f->rises.push_back(name + ": " + c.name + " rose by " + std::to_string(rise));
        }
}

std::string perfdata(const Findings& f, double rate, const Range& warning, const Range& critical) {
    return "adapters=" + std::to_string(f.adapters) +
           ";;;0 adapters_not_ok=" + std::to_string(f.not_ok) +
           ";;;0 concentrators_down=" + std::to_string(f.concs_down) +
           ";;;0 ports=" + std::to_string(f.ports) +
           ";;;0 ports_unreadable=" + std::to_string(f.unreadable) +
           ";;;0 link_errors=" + rate_text(rate) + ";" + warning.text + ";" + critical.text + ";0";
}

}  // namespace

bool parse_range(const std::string& text, Range* out, std::string* why) {
    Range r;
    r.set = true;
    r.text = text;
    std::string t = text;
    if (!t.empty() && t[0] == '@') {
        r.inside = true;
        t.erase(0, 1);
    }
    const std::size_t colon = t.find(':');
    bool good = true;
    if (colon == std::string::npos) {
        // "10": 0 to 10.
        good = number(t, &r.high);
        r.high_infinite = false;
    } else {
        const std::string low = t.substr(0, colon), high = t.substr(colon + 1);
        if (low == "~")
            r.low_infinite = true;
        else
            good = number(low, &r.low);
        if (good && !high.empty()) {
            good = number(high, &r.high);
            r.high_infinite = false;
        }
    }
    if (good && !r.low_infinite && !r.high_infinite && r.low > r.high) good = false;
    if (!good) {
        *why = "\"" + text + "\" is not a threshold range (N, N:, ~:N, N:M or @N:M)";
        return false;
    }
    *out = r;
    return true;
}

bool range_alerts(const Range& r, double v) {
    if (!r.set) return false;
    const bool within = (r.low_infinite || v >= r.low) && (r.high_infinite || v <= r.high);
    return r.inside ? within : !within;
}

CheckResult unknown_check(const std::string& why) {
    return {CHECK_UNKNOWN, "KIV UNKNOWN - " + why + "\n"};
}

CheckResult evaluate_check(const Sample& first, const Sample& second, double seconds,
                           const Range& warning, const Range& critical) {
    if (!first.reached) return unknown_check(first.why);
    if (!second.reached) return unknown_check(second.why);
    Findings f;
    for (const AdapterSample& a : first.adapters) find_adapter(a, numbered(second, a.index), &f);
    const double rate = seconds > 0 ? f.errors / seconds : f.errors;
    Range warn = warning;
    if (!warn.set) {
        // Without --warning any rise warns: the range 0 to 0.
        warn.set = true;
        warn.high_infinite = false;
    }
    const bool rate_critical = range_alerts(critical, rate);
    const bool rate_warning = !rate_critical && range_alerts(warn, rate);
    int status = CHECK_OK;
    if (!f.warning.empty() || rate_warning) status = CHECK_WARNING;
    if (!f.critical.empty() || rate_critical) status = CHECK_CRITICAL;

    std::vector<std::string> summary;
    if (f.not_ok) summary.push_back(plural(f.not_ok, "adapter", "adapters") + " not OK");
    if (f.concs_down)
        summary.push_back(plural(f.concs_down, "concentrator", "concentrators") + " down");
    if (f.unreadable) summary.push_back(plural(f.unreadable, "port", "ports") + " unreadable");
    if (f.layout_unread) summary.push_back("line layout unread");
    if (f.counters_unread) summary.push_back("host-link counters unread");
    if (rate_critical || rate_warning) summary.push_back(rate_text(rate) + " host-link errors/s");
    if (summary.empty())
        summary.push_back(plural(f.adapters, "adapter", "adapters") + ", " +
                          plural(f.ports, "port", "ports") + ", " + rate_text(rate) +
                          " host-link errors/s");
    static const char* const kStates[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    std::string text = std::string("KIV ") + kStates[status] + " - ";
    for (std::size_t i = 0; i < summary.size(); ++i) text += (i ? ", " : "") + summary[i];
    text += " | " + perfdata(f, rate, warning, critical) + "\n";
    for (const std::string& l : f.critical) text += l + "\n";
    for (const std::string& l : f.warning) text += l + "\n";
    if (rate_critical || rate_warning)
        for (const std::string& l : f.rises) text += l + "\n";
    return {status, text};
}
