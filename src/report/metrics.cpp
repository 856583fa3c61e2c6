// The metrics of every adapter, concentrator, module and port and of the
// host links, in the text format of Prometheus for the node exporter's
// textfile collector: written whole under a new name and renamed over the
// file, so that the collector never reads half of it.
//
// By default a port gives the series an alert needs: its up state and the
// input signals carrier, CTS and DSR (about 800 series on the built-in lab
// of 172 ports). --all-series adds the rest of the channel screen's row and
// the buffers' fill, twelve series a port. A run that cannot reach the
// drivers replaces the file too, with what it knows: the run failed, and
// when.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "driver/driver.h"
#include "platform/host.h"
#include "report/output.h"
#include "report/records.h"
#include "report/report.h"

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// A label's value with its backslashes, quotes and line ends escaped.
std::string escaped(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The samples of one metric, printed together after its help and type lines.
struct Family {
    const char* name;
    const char* type;
    const char* help;
    std::string samples;

    void add(const Labels& labels, unsigned long long value) {
        samples += name;
        if (!labels.empty()) {
            samples += '{';
            for (std::size_t i = 0; i < labels.size(); ++i) {
                if (i) samples += ',';
                samples += labels[i].first + "=\"" + escaped(labels[i].second) + '"';
            }
            samples += '}';
        }
        samples += ' ' + std::to_string(value) + '\n';
    }
    std::string text() const {
        if (samples.empty()) return "";
        return std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' +
               samples;
    }
};

Labels adapter_labels(const AdapterRecord& a) {
    return {{"adapter", std::to_string(a.number)}};
}

Labels place_labels(const AdapterRecord& a, int line, int conc) {
    Labels l = adapter_labels(a);
    l.push_back({"line", std::to_string(line)});
    l.push_back({"concentrator", std::to_string(conc + 1)});
    return l;
}

Labels port_labels(const PortRecord& p) {
    Labels l = p.adapter->kind == CHAN_SINGLE_LINE ? adapter_labels(*p.adapter)
                                                   : place_labels(*p.adapter, p.line, p.conc);
    l.push_back({"channel", std::to_string(p.chan + 1)});
    return l;
}

Labels with(Labels l, const char* key, const std::string& value) {
    l.push_back({key, value});
    return l;
}

// The signals a port gives without --all-series: the inputs whose loss an
// alert is about (the modem's carrier, its clear to send and data set ready).
bool alert_signal(int i) {
    return i == SIG_DCD || i == SIG_CTS || i == SIG_DSR;
}

// What one pass over the inventory read: per adapter, its ports (read) and
// its host-link counters. A run that could not reach the drivers has no
// adapters and knows only how many the drivers count.
struct AdapterReading {
    const AdapterRecord* a;
    std::vector<PortRecord> ports;
    bool counters_read = false;
    std::vector<CounterRecord> counters;
};
struct Reading {
    bool reached = false;
    int counted = 0;
    bool all_series = false;
    std::vector<AdapterReading> adapters;
};

// Each adapter the identify pass listed and described, and each of those
// whose screens open.
template <typename F>
void described(const Reading& r, F f) {
    for (const AdapterReading& ar : r.adapters)
        if (ar.a->listed && ar.a->described) f(*ar.a, ar);
}
template <typename F>
void with_screen(const Reading& r, F f) {
    described(r, [&](const AdapterRecord& a, const AdapterReading& ar) {
        if (a.has_screen) f(a, ar);
    });
}
template <typename F>
void each_port(const Reading& r, F f) {
    with_screen(r, [&](const AdapterRecord&, const AdapterReading& ar) {
        for (const PortRecord& p : ar.ports) f(p, port_labels(p));
    });
}
// Each counter of an adapter's host link that was read and has a source.
template <typename F>
void each_counter(const Reading& r, F f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading& ar) {
        for (const CounterRecord& c : ar.counters)
            if (c.read && c.has_source) f(adapter_labels(a), c);
    });
}

void port_signal_samples(const Reading& r, Family* f) {
    each_port(r, [&](const PortRecord& p, const Labels& pl) {
        if (!p.read) return;
        for (int i = 0; i < PORT_SIGNALS; ++i) {
            // One read of a direct-port port cannot tell data moving.
            if (!one_read_tells(p.direct, i)) continue;
            if (!r.all_series && !alert_signal(i)) continue;
            f->add(with(pl, "signal", signal_names[i]), p.active[i] ? 1 : 0);
        }
    });
}

void buffered_samples(const Reading& r, Family* f) {
    if (!r.all_series) return;
    each_port(r, [&](const PortRecord& p, const Labels& pl) {
        if (!p.read) return;
        if (p.tx_fill >= 0)
            f->add(with(pl, "direction", "transmit"), static_cast<unsigned long long>(p.tx_fill));
        if (p.rx_fill >= 0)
            f->add(with(pl, "direction", "receive"), static_cast<unsigned long long>(p.rx_fill));
    });
}

using Count = unsigned long long;

void metrics_success_samples(const Reading& r, Family* f) {
    f->add({}, r.reached ? 1 : 0);
}

// Drivers that answer and count no adapter are known to count none.
void adapters_samples(const Reading& r, Family* f) {
    if (r.reached || r.counted == 0) f->add({}, static_cast<Count>(r.counted));
}

void adapter_info_samples(const Reading& r, Family* f) {
    described(r, [&](const AdapterRecord& a, const AdapterReading&) {
        f->add(with(with(with(adapter_labels(a), "type", a.type), "bus", a.bus), "state", a.state),
               1);
    });
}

void adapter_up_samples(const Reading& r, Family* f) {
    for (const AdapterReading& ar : r.adapters)
        f->add(adapter_labels(*ar.a), ar.a->listed && ar.a->described && ar.a->up ? 1 : 0);
}

void adapter_ports_samples(const Reading& r, Family* f) {
    described(r, [&](const AdapterRecord& a, const AdapterReading&) {
        f->add(adapter_labels(a), static_cast<Count>(a.ports));
    });
}

void adapter_layout_up_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading&) {
        if (a.bd_type == BD_KM || a.bd_type == BD_RTKM)
            f->add(adapter_labels(a), a.layout_read ? 1 : 0);
    });
}

void concentrator_up_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading&) {
        for (const ConcRecord& c : a.concs)
            f->add(place_labels(a, c.line, c.conc), c.state == "AC" ? 1 : 0);
    });
}

void concentrator_info_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading&) {
        for (const ConcRecord& c : a.concs)
            f->add(with(with(place_labels(a, c.line, c.conc), "state", c.state), "link_speed",
                        c.speed),
                   1);
    });
}

void concentrator_ports_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading&) {
        for (const ConcRecord& c : a.concs)
            f->add(place_labels(a, c.line, c.conc), static_cast<Count>(c.ports));
    });
}

void module_info_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading&) {
        for (const ModuleRecord& m : a.modules)
            f->add(with(with(place_labels(a, 1, m.module), "type", m.type), "modems",
                        m.modems ? "yes" : "no"),
                   1);
    });
}

void module_ports_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading&) {
        for (const ModuleRecord& m : a.modules)
            f->add(place_labels(a, 1, m.module), static_cast<Count>(m.ports));
    });
}

void port_up_samples(const Reading& r, Family* f) {
    each_port(r, [&](const PortRecord& p, const Labels& pl) { f->add(pl, p.read ? 1 : 0); });
}

void host_counters_up_samples(const Reading& r, Family* f) {
    with_screen(r, [&](const AdapterRecord& a, const AdapterReading& ar) {
        if (has_host_counters(a)) f->add(adapter_labels(a), ar.counters_read ? 1 : 0);
    });
}

void host_transmit_packets_total_samples(const Reading& r, Family* f) {
    each_counter(r, [&](const Labels& al, const CounterRecord& c) {
        if (c.name == "TRANSMIT") f->add(al, c.value);
    });
}

void host_receive_packets_total_samples(const Reading& r, Family* f) {
    each_counter(r, [&](const Labels& al, const CounterRecord& c) {
        if (c.name.compare(0, 7, "RECEIVE") == 0)
            f->add(with(al, "path", c.name.substr(7)), c.value);
    });
}

void host_link_errors_total_samples(const Reading& r, Family* f) {
    each_counter(r, [&](const Labels& al, const CounterRecord& c) {
        if (c.name != "TRANSMIT" && c.name.compare(0, 7, "RECEIVE") != 0)
            f->add(with(al, "counter", c.name), c.value);
    });
}

void metrics_timestamp_seconds_samples(const Reading&, Family* f) {
    f->add({}, static_cast<Count>(host::current().time()));
}

// The families in the order of the file: name, type, help, and how their
// samples are got from what the pass read.
const struct FamilyRow {
    const char* name;
    const char* type;
    const char* help;
    void (*samples)(const Reading&, Family*);
} kFamilies[] = {
    {"kiv_metrics_success", "gauge",
     "1 when the run reached the drivers and read the adapters; 0 when it could not "
     "(no download device, no adapter the drivers serve), and the families of the "
     "adapters are left out.",
     metrics_success_samples},
    {"kiv_adapters", "gauge", "Adapters the drivers count.", adapters_samples},
    {"kiv_adapter_info", "gauge",
     "The identify screen's row of an adapter: its type, bus and state text (always 1).",
     adapter_info_samples},
    {"kiv_adapter_up", "gauge",
     "1 when the adapter's state is OK, 0 when it shows a fault or was not described.",
     adapter_up_samples},
    {"kiv_adapter_ports", "gauge", "Ports on the adapter.", adapter_ports_samples},
    {"kiv_adapter_layout_up", "gauge",
     "1 when the line layout of a concentrator adapter was read, 0 when it was not.",
     adapter_layout_up_samples},
    {"kiv_concentrator_up", "gauge",
     "1 when the concentrator is active (AC), 0 when it is down or its state "
     "could not be read.",
     concentrator_up_samples},
    {"kiv_concentrator_info", "gauge",
     "A concentrator's state text and the speed of the link into it (always 1).",
     concentrator_info_samples},
    {"kiv_concentrator_ports", "gauge", "Ports on the concentrator.", concentrator_ports_samples},
    {"kiv_module_info", "gauge",
     "A module of a module-based adapter: its type and whether it carries "
     "modems (always 1).",
     module_info_samples},
    {"kiv_module_ports", "gauge", "Ports on the module.", module_ports_samples},
    {"kiv_port_up", "gauge",
     "1 when the port's channel structure or port information was read, 0 when "
     "it was not.",
     port_up_samples},
    {"kiv_port_signal", "gauge",
     "The channel screen's signal row: data moving (TxD, RxD), the modem signals, "
     "and flow control holding output (OFC) or input (IFC); 1 active.",
     port_signal_samples},
    {"kiv_port_buffered_bytes", "gauge", "Bytes waiting in the port's transmit or receive buffer.",
     buffered_samples},
    {"kiv_host_counters_up", "gauge",
     "1 when every block of a concentrator adapter's host-link counters was "
     "read, 0 when one was not.",
     host_counters_up_samples},
    {"kiv_host_transmit_packets_total", "counter",
     "Packets sent on the adapter's host link (TRANSMIT); 32 bits, wraps.",
     host_transmit_packets_total_samples},
    {"kiv_host_receive_packets_total", "counter",
     "Packets received on each receive path of the host link (RECEIVE1 to "
     "RECEIVE5); 32 bits, wraps.",
     host_receive_packets_total_samples},
    {"kiv_host_link_errors_total", "counter",
     "The error and saturation counts of the host link, by the counters screen's "
     "names; 32 bits, wrap.",
     host_link_errors_total_samples},
    {"kiv_metrics_timestamp_seconds", "gauge",
     "When the metrics were read, in seconds since the epoch.", metrics_timestamp_seconds_samples},
};

// Reads every port and host link the families need, in the order the
// adapters come: false when something was not read or is not up.
bool read_all(const Inventory& inv, Reading* r) {
    bool ok = true;
    for (const AdapterRecord& a : inv.adapters) {
        r->adapters.push_back({&a, {}, false, {}});
        AdapterReading& ar = r->adapters.back();
        ok = ok && a.listed && a.described && a.up;
        if (!a.listed || !a.described || !a.has_screen) continue;
        if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) ok = ok && a.layout_read;
        for (const ConcRecord& c : a.concs) ok = ok && c.state == "AC";
        for (PortRecord& p : adapter_ports(a)) {
            read_port(&p, false);
            ok = ok && p.read;
            ar.ports.push_back(p);
        }
        if (!has_host_counters(a)) continue;
        ar.counters_read = read_counters(a, &ar.counters);
        ok = ok && ar.counters_read;
    }
    return ok;
}

// The families of what was read as the file's whole text, written over
// file.
bool write_metrics(const Reading& r, const std::string& file, const char* program) {
    std::string text;
    for (const FamilyRow& row : kFamilies) {
        Family f{row.name, row.type, row.help, ""};
        row.samples(r, &f);
        text += f.text();
    }
    // Read by the exporter, which runs as a user of its own.
    if (host::current().replace_file(file.c_str(), text.data(), text.size(), 0644) != 0) {
        std::fprintf(stderr, "%s: %s: cannot write the metrics: %s\n", program, file.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

void report_metrics_unread(const std::string& file, int counted, const char* program) {
    Reading r;
    r.counted = counted;
    write_metrics(r, file, program);
}

int report_metrics(const Inventory& inv, const std::string& file, bool all_series,
                   const char* program) {
    Reading r;
    r.reached = true;
    r.counted = inv.counted;
    r.all_series = all_series;
    const bool ok = read_all(inv, &r);
    if (!write_metrics(r, file, program)) return REPORT_NOT_WRITTEN;
    return ok ? REPORT_OK : REPORT_NOT_OK;
}
