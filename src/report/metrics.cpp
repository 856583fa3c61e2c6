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

Family success_family() {
    return {"kiv_metrics_success", "gauge",
            "1 when the run reached the drivers and read the adapters; 0 when it could not "
            "(no download device, no adapter the drivers serve), and the families of the "
            "adapters are left out.",
            ""};
}

Family stamp_family() {
    return {"kiv_metrics_timestamp_seconds", "gauge",
            "When the metrics were read, in seconds since the epoch.", ""};
}

// The families, in order, as the file's whole text, written over file.
bool write_metrics(const std::vector<const Family*>& families, const std::string& file,
                   const char* program) {
    std::string text;
    for (const Family* f : families) text += f->text();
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
    Family success = success_family();
    Family adapters{"kiv_adapters", "gauge", "Adapters the drivers count.", ""};
    Family stamp = stamp_family();
    success.add({}, 0);
    // Drivers that answer and count no adapter are known to count none.
    if (counted == 0) adapters.add({}, 0);
    stamp.add({}, static_cast<unsigned long long>(host::current().time()));
    write_metrics({&success, &adapters, &stamp}, file, program);
}

int report_metrics(const Inventory& inv, const std::string& file, bool all_series,
                   const char* program) {
    Family success = success_family();
    Family adapters{"kiv_adapters", "gauge", "Adapters the drivers count.", ""};
    Family info{"kiv_adapter_info", "gauge",
                "The identify screen's row of an adapter: its type, bus and state text (always 1).",
                ""};
    Family up{"kiv_adapter_up", "gauge",
              "1 when the adapter's state is OK, 0 when it shows a fault or was not described.",
              ""};
    Family ports{"kiv_adapter_ports", "gauge", "Ports on the adapter.", ""};
    Family layout{"kiv_adapter_layout_up", "gauge",
                  "1 when the line layout of a concentrator adapter was read, 0 when it was not.",
                  ""};
    Family conc_up{"kiv_concentrator_up", "gauge",
                   "1 when the concentrator is active (AC), 0 when it is down or its state "
                   "could not be read.",
                   ""};
    Family conc_info{"kiv_concentrator_info", "gauge",
                     "A concentrator's state text and the speed of the link into it (always 1).",
                     ""};
    Family conc_ports{"kiv_concentrator_ports", "gauge", "Ports on the concentrator.", ""};
    Family module_info{"kiv_module_info", "gauge",
                       "A module of a module-based adapter: its type and whether it carries "
                       "modems (always 1).",
                       ""};
    Family module_ports{"kiv_module_ports", "gauge", "Ports on the module.", ""};
    Family port_up{"kiv_port_up", "gauge",
                   "1 when the port's channel structure or port information was read, 0 when "
                   "it was not.",
                   ""};
    Family signal{"kiv_port_signal", "gauge",
                  "The channel screen's signal row: data moving (TxD, RxD), the modem signals, "
                  "and flow control holding output (OFC) or input (IFC); 1 active.",
                  ""};
    Family buffered{"kiv_port_buffered_bytes", "gauge",
                    "Bytes waiting in the port's transmit or receive buffer.", ""};
    Family counters_up{"kiv_host_counters_up", "gauge",
                       "1 when every block of a concentrator adapter's host-link counters was "
                       "read, 0 when one was not.",
                       ""};
    Family transmit{"kiv_host_transmit_packets_total", "counter",
                    "Packets sent on the adapter's host link (TRANSMIT); 32 bits, wraps.", ""};
    Family receive{"kiv_host_receive_packets_total", "counter",
                   "Packets received on each receive path of the host link (RECEIVE1 to "
                   "RECEIVE5); 32 bits, wraps.",
                   ""};
    Family errors{"kiv_host_link_errors_total", "counter",
                  "The error and saturation counts of the host link, by the counters screen's "
                  "names; 32 bits, wrap.",
                  ""};
    Family stamp = stamp_family();

    bool ok = true;
    success.add({}, 1);
    adapters.add({}, static_cast<unsigned long long>(inv.counted));
    for (const AdapterRecord& a : inv.adapters) {
        const Labels al = adapter_labels(a);
        const bool fine = a.listed && a.described && a.up;
        ok = ok && fine;
        up.add(al, fine ? 1 : 0);
        if (!a.listed || !a.described) continue;
        info.add(with(with(with(al, "type", a.type), "bus", a.bus), "state", a.state), 1);
        ports.add(al, static_cast<unsigned long long>(a.ports));
        if (!a.has_screen) continue;
        if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) {
            layout.add(al, a.layout_read ? 1 : 0);
            ok = ok && a.layout_read;
        }
        for (const ConcRecord& c : a.concs) {
            const Labels cl = place_labels(a, c.line, c.conc);
            conc_up.add(cl, c.state == "AC" ? 1 : 0);
            ok = ok && c.state == "AC";
            conc_info.add(with(with(cl, "state", c.state), "link_speed", c.speed), 1);
            conc_ports.add(cl, static_cast<unsigned long long>(c.ports));
        }
        for (const ModuleRecord& m : a.modules) {
            const Labels ml = place_labels(a, 1, m.module);
            module_info.add(with(with(ml, "type", m.type), "modems", m.modems ? "yes" : "no"), 1);
            module_ports.add(ml, static_cast<unsigned long long>(m.ports));
        }
        for (PortRecord& p : adapter_ports(a)) {
            read_port(&p, false);
            const Labels pl = port_labels(p);
            port_up.add(pl, p.read ? 1 : 0);
            ok = ok && p.read;
            if (!p.read) continue;
            for (int i = 0; i < PORT_SIGNALS; ++i) {
                // One read of a direct-port port cannot tell data moving.
                if (!one_read_tells(p.direct, i)) continue;
                if (!all_series && !alert_signal(i)) continue;
                signal.add(with(pl, "signal", signal_names[i]), p.active[i] ? 1 : 0);
            }
            if (!all_series) continue;
            if (p.tx_fill >= 0)
                buffered.add(with(pl, "direction", "transmit"),
                             static_cast<unsigned long long>(p.tx_fill));
            if (p.rx_fill >= 0)
                buffered.add(with(pl, "direction", "receive"),
                             static_cast<unsigned long long>(p.rx_fill));
        }
        if (!has_host_counters(a)) continue;
        std::vector<CounterRecord> cs;
        const bool read = read_counters(a, &cs);
        counters_up.add(al, read ? 1 : 0);
        ok = ok && read;
        for (const CounterRecord& c : cs) {
            if (!c.read || !c.has_source) continue;
            if (c.name == "TRANSMIT")
                transmit.add(al, c.value);
            else if (c.name.compare(0, 7, "RECEIVE") == 0)
                receive.add(with(al, "path", c.name.substr(7)), c.value);
            else
                errors.add(with(al, "counter", c.name), c.value);
        }
    }
    stamp.add({}, static_cast<unsigned long long>(host::current().time()));

    if (!write_metrics({&success, &adapters, &info, &up, &ports, &layout, &conc_up, &conc_info,
                        &conc_ports, &module_info, &module_ports, &port_up, &signal, &buffered,
                        &counters_up, &transmit, &receive, &errors, &stamp},
                       file, program))
        return REPORT_NOT_WRITTEN;
    return ok ? REPORT_OK : REPORT_NOT_OK;
}
