// The reader of a watch's or a check's sample: one identify pass, then every
// port of every adapter whose screens open as the --port report reads it,
// and the host-link counters as the --counters report reads them. All of it
// goes through the report layer's readers, which set the screens' selection
// before each port; kept to this one file, the only one of the layer that
// makes driver requests.
#include <cstddef>

#include "fleet/fleet.h"
#include "platform/host.h"
#include "report/records.h"

namespace {

// A mode row's names without the colons and blanks the screen sets around
// them: ":ICRNL:IXON:" is "ICRNL:IXON".
std::string trimmed(const char* text) {
    std::string s = text;
    const std::size_t from = s.find_first_not_of(": ");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(": ") + 1 - from);
}

PortSample port_sample(PortRecord& p, std::map<std::string, PortCounts>* counts) {
    // A direct port's movement is told by the counts of the read before.
    const bool had = counts && p.direct && counts->count(p.name) > 0;
    read_port(&p, true, counts && p.direct ? &(*counts)[p.name] : nullptr);
    PortSample s;
    s.name = p.name;
    s.line = p.line;
    s.conc = p.conc;
    s.chan = p.chan;
    s.conc_state = p.conc_state;
    s.read = p.read;
    s.known = p.read;
    if (!p.read) return s;
    static const int kFrom[WATCH_SIGNALS] = {SIG_DCD, SIG_CTS, SIG_DSR, SIG_RI, SIG_DTR, SIG_RTS};
    for (int i = 0; i < WATCH_SIGNALS; ++i) s.signals[i] = p.active[kFrom[i]];
    s.speed = trimmed(p.modes.speed);
    s.input_modes = trimmed(p.modes.input);
    s.output_modes = trimmed(p.modes.output);
    s.control_modes = trimmed(p.modes.control);
    s.tx_buffered = p.tx_fill;
    s.rx_buffered = p.rx_fill;
    s.moved_known = !p.direct || had;
    s.moved = s.moved_known && (p.active[SIG_TXD] || p.active[SIG_RXD]);
    return s;
}

AdapterSample adapter_sample(const AdapterRecord& a, std::map<std::string, PortCounts>* counts) {
    AdapterSample s;
    s.index = a.number;
    s.present = true;
    s.read = a.listed && a.described;
    s.known = s.read;
    if (!s.read) return s;
    s.state = a.state;
    s.up = a.up && a.has_screen;
    if (!s.up) return s;
    s.layout_read = s.layout_known = !has_host_counters(a) || a.layout_read;
    for (const ConcRecord& c : a.concs)
        s.concs.push_back({std::to_string(a.number) + ":" + std::to_string(c.line) + ":" +
                               std::to_string(c.conc + 1),
                           false, c.state});
    for (const ModuleRecord& m : a.modules)
        s.concs.push_back(
            {std::to_string(a.number) + ":1:" + std::to_string(m.module + 1), true, ""});
    for (PortRecord& p : adapter_ports(a)) s.ports.push_back(port_sample(p, counts));
    s.has_counters = has_host_counters(a);
    if (!s.has_counters) return s;
    std::vector<CounterRecord> cs;
    s.counters_read = read_counters(a, &cs);
    s.counters_known = s.counters_read;
    // The error counters: activity (packets moved) is no fault.
    for (const CounterRecord& c : cs)
        if (c.has_source && c.group != "activity") s.counters.push_back({c.name, c.value});
    return s;
}

}  // namespace

Sample read_sample(int adapter, std::map<std::string, PortCounts>* counts) {
    Sample s;
    s.taken = true;
    s.ms = host::current().clock_ms();
    Inventory inv;
    take_inventory(&inv);
    s.counted = inv.counted;
    s.reached = inv.counted > 0;
    if (!s.reached) {
        s.why = "The drivers installed DO NOT support KIV.";
        return s;
    }
    for (const AdapterRecord& a : inv.adapters)
        if (adapter == 0 || a.number == adapter) s.adapters.push_back(adapter_sample(a, counts));
    return s;
}
