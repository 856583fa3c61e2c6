// What the watch says: the changes between two samples, in an order that
// depends on nothing but the samples, and their lines.
#include <cstdio>

#include "fleet/fleet.h"
#include "report/output.h"

const char* watch_signal_name(int signal) {
    static const char* const kNames[WATCH_SIGNALS] = {"DCD", "CTS", "DSR", "RI", "DTR", "RTS"};
    return signal >= 0 && signal < WATCH_SIGNALS ? kNames[signal] : "";
}

const char* conc_condition(const ConcSample& c) {
    if (c.module || c.state == "AC") return "up";
    return c.state == "DN" ? "down" : "unknown";
}

namespace {

const char* yes_no(bool b) {
    return b ? "yes" : "no";
}

template <typename T>
const T* named(const std::vector<T>& list, const std::string& name) {
    for (const T& x : list)
        if (x.name == name) return &x;
    return nullptr;
}

const AdapterSample* numbered(const Sample& s, int index) {
    for (const AdapterSample& a : s.adapters)
        if (a.index == index) return &a;
    return nullptr;
}

class Events {
public:
    Events(std::int64_t ms, std::vector<WatchEvent>* out) : ms_(ms), out_(out) {}
    void add(int adapter, const std::string& port, const std::string& what, const std::string& from,
             const std::string& to) {
        if (from != to) out_->push_back({ms_, adapter, port, what, from, to});
    }

private:
    std::int64_t ms_;
    std::vector<WatchEvent>* out_;
};

void port_events(int adapter, const PortSample& was, const PortSample& now, Events& ev) {
    ev.add(adapter, now.name, "readable", yes_no(was.read), yes_no(now.read));
    if (!was.known || !now.read) return;
    for (int i = 0; i < WATCH_SIGNALS; ++i)
        ev.add(adapter, now.name, watch_signal_name(i), was.signals[i] ? "on" : "off",
               now.signals[i] ? "on" : "off");
    ev.add(adapter, now.name, "speed", was.speed, now.speed);
    ev.add(adapter, now.name, "input_modes", was.input_modes, now.input_modes);
    ev.add(adapter, now.name, "output_modes", was.output_modes, now.output_modes);
    ev.add(adapter, now.name, "control_modes", was.control_modes, now.control_modes);
}

void conc_events(const AdapterSample& was, const AdapterSample& now, Events& ev) {
    for (const ConcSample& c : now.concs) {
        const ConcSample* w = named(was.concs, c.name);
        const char* kind = c.module ? "module" : "concentrator";
        ev.add(now.index, c.name, kind, w ? conc_condition(*w) : "down", conc_condition(c));
    }
    // A module the layout no longer shows is down.
    for (const ConcSample& c : was.concs)
        if (!named(now.concs, c.name))
            ev.add(now.index, c.name, c.module ? "module" : "concentrator", conc_condition(c),
                   "down");
}

void counter_events(const AdapterSample& was, const AdapterSample& now, Events& ev) {
    ev.add(now.index, "", "counters_readable", yes_no(was.counters_read),
           yes_no(now.counters_read));
    if (!was.counters_known || !now.counters_read) return;
    for (const CounterSample& c : now.counters) {
        const CounterSample* w = named(was.counters, c.name);
        if (!w) continue;
        // The counters are 32 bits and wrap; one that went back was reset
        // with its board, and is a new baseline.
        const std::uint32_t rise = c.value - w->value;
        if (rise != 0 && rise < 0x80000000u)
            ev.add(now.index, "", c.name, std::to_string(w->value), std::to_string(c.value));
    }
}

void adapter_events(const AdapterSample& was, const AdapterSample& now, Events& ev) {
    ev.add(now.index, "", "readable", yes_no(was.read), yes_no(now.read));
    if (!was.known || !now.read) return;
    ev.add(now.index, "", "state", was.state, now.state);
    // The parts of an adapter whose screens do not open, or did not, are
    // not read: its state says why.
    if (!was.up || !now.up) return;
    // Without its line layout an adapter's concentrators and ports are not
    // known: the layout's event stands for them.
    ev.add(now.index, "", "layout_readable", yes_no(was.layout_read), yes_no(now.layout_read));
    if (was.layout_known && now.layout_read) {
        conc_events(was, now, ev);
        for (const PortSample& p : now.ports)
            if (const PortSample* w = named(was.ports, p.name)) port_events(now.index, *w, p, ev);
    }
    if (now.has_counters && was.has_counters) counter_events(was, now, ev);
}

PortSample carried(const PortSample& was, const PortSample& now) {
    if (now.read || !was.known) return now;
    PortSample p = was;
    p.read = false;
    p.conc_state = now.conc_state;
    return p;
}

AdapterSample carried(const AdapterSample& was, const AdapterSample& now) {
    if (!now.read) {
        if (!was.known) return now;
        AdapterSample a = was;
        a.present = now.present;
        a.read = false;
        // Its ports and counters as they were: the adapter's own event
        // tells they are not read.
        return a;
    }
    AdapterSample a = now;
    if (a.up && !a.layout_read && was.up && was.layout_known) {
        a.concs = was.concs;
        a.ports = was.ports;
        a.layout_known = true;
    }
    for (PortSample& p : a.ports)
        if (const PortSample* w = named(was.ports, p.name)) p = carried(*w, p);
    if (a.has_counters && !a.counters_read && was.counters_known) {
        a.counters = was.counters;
        a.counters_known = true;
    }
    return a;
}

}  // namespace

Sample watch_baseline(const Sample& previous, const Sample& current) {
    if (!previous.taken) return current;
    Sample next = current;
    if (!current.reached) {
        // Drivers that do not answer leave every adapter as it was, unread.
        next.adapters.clear();
        for (const AdapterSample& a : previous.adapters) {
            AdapterSample gone;
            gone.index = a.index;
            gone.present = true;
            next.adapters.push_back(carried(a, gone));
        }
        return next;
    }
    for (AdapterSample& a : next.adapters)
        if (const AdapterSample* w = numbered(previous, a.index)) a = carried(*w, a);
    return next;
}

std::vector<WatchEvent> watch_diff(const Sample& previous, const Sample& current, std::int64_t ms) {
    std::vector<WatchEvent> out;
    if (!previous.taken) return out;
    const Sample now = watch_baseline(previous, current);
    Events ev(ms, &out);
    // Adapters in the order of their numbers, those of either sample.
    int last = 0;
    for (const AdapterSample& a : previous.adapters) last = a.index > last ? a.index : last;
    for (const AdapterSample& a : now.adapters) last = a.index > last ? a.index : last;
    for (int g = 1; g <= last; ++g) {
        const AdapterSample* was = numbered(previous, g);
        const AdapterSample* is = numbered(now, g);
        if (!was && !is) continue;
        if (!was || !is) {
            ev.add(g, "", "adapter", was ? "present" : "absent", is ? "present" : "absent");
            continue;
        }
        adapter_events(*was, *is, ev);
    }
    return out;
}

std::string utc_ms_text(std::int64_t ms) {
    std::int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    const std::int64_t in_day = ms - days * 86400000;
    // The civil date of a day count since 1970-01-01 (proleptic Gregorian,
    // in eras of 400 years from 0000-03-01).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(
        text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
        static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
        static_cast<long long>(in_day / 3600000), static_cast<long long>(in_day / 60000 % 60),
        static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(in_day % 1000));
    return text;
}

std::string event_text(const WatchEvent& e) {
    return utc_ms_text(e.ms) + ' ' + (e.port.empty() ? std::to_string(e.adapter) : e.port) + ' ' +
           word(e.what) + ' ' + word(e.from) + ' ' + word(e.to);
}

std::string event_json(const WatchEvent& e) {
    Json j;
    j["time"] = utc_ms_text(e.ms);
    j["adapter"] = e.adapter;
    j["port"] = e.port.empty() ? Json(nullptr) : Json(e.port);
    j["what"] = e.what;
    j["from"] = e.from;
    j["to"] = e.to;
    return j.dump();
}
