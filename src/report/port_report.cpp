// A port as the channel screen shows it: named as the operator names it,
// selected as the screens above the channel screen select it, and read as
// one pass of the channel screen reads it.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "report/output.h"
#include "report/records.h"
#include "report/report.h"

namespace {

// A number of a port name, counted from 1.
bool number(const std::string& text, int* out) {
    if (text.empty() || text.size() > 4) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::stoi(text);
    return *out >= 1;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? colon : colon - from));
        if (colon == std::string::npos) return parts;
        from = colon + 1;
    }
}

// A mode row's text without the colons and blanks the screen sets around
// its names: ":ICRNL:IXON:" is "ICRNL:IXON", an empty row "".
std::string mode_text(const char* text) {
    std::string s = text;
    const std::size_t from = s.find_first_not_of(": ");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(": ") + 1 - from);
}

// A mode row's names, in its order.
Json mode_names(const char* text) {
    Json names = Json::array();
    for (const std::string& name : split(mode_text(text)))
        if (!name.empty()) names.push_back(name);
    return names;
}

std::string count_of(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The channels of the concentrator or module a port of an adapter with
// lines names (n: the name's numbers), into channels, and the port's line,
// concentrator, channel and concentrator state; or why the name names no
// port of the adapter.
int conc_channels(const AdapterRecord& a, const std::string& text,
                  const std::vector<std::string>& parts, const int n[4], PortRecord* port,
                  int* channels, std::string* why) {
    const std::string adapter = "adapter " + parts[0];
    port->line = n[1];
    port->conc = n[2] - 1;
    port->chan = n[3] - 1;
    if (a.kind == CHAN_MODULE_BASED) {
        if (n[1] != 1) {
            *why = adapter + " has one line, its KBL line: " + text;
            return REPORT_BAD_USAGE;
        }
        int modules = static_cast<int>(a.modules.size());
        if (port->conc >= modules) {
            *why = adapter + " has " + count_of(modules, "module", "modules") + ": " + text;
            return REPORT_BAD_USAGE;
        }
        *channels = a.modules[static_cast<std::size_t>(port->conc)].ports;
    } else {
        if (!a.layout_read) {
            *why = adapter + ": the line layout could not be read, and with it its ports";
            return REPORT_NOT_OK;
        }
        if (n[1] > 2) {
            *why = adapter + " has lines 1 and 2: " + text;
            return REPORT_BAD_USAGE;
        }
        const ConcRecord* c = nullptr;
        for (const ConcRecord& k : a.concs)
            if (k.line == port->line && k.conc == port->conc) c = &k;
        if (!c) {
            *why = "line " + parts[1] + " of " + adapter + " has " +
                   count_of(a.line_concs[port->line - 1], "concentrator", "concentrators") + ": " +
                   text;
            return REPORT_BAD_USAGE;
        }
        *channels = c->ports;
        port->conc_state = c->state;
    }
    return REPORT_OK;
}

}  // namespace

int resolve_port(const Inventory& inv, const std::string& text, PortRecord* port,
                 std::string* why) {
    std::vector<std::string> parts = split(text);
    int n[4] = {0, 0, 0, 0};
    bool good = parts.size() == 2 || parts.size() == 4;
    for (std::size_t i = 0; good && i < parts.size(); ++i) good = number(parts[i], &n[i]);
    if (!good) {
        *why =
            "\"" + text + "\" is not a port: ADAPTER:LINE:CONCENTRATOR:CHANNEL or ADAPTER:CHANNEL";
        return REPORT_BAD_USAGE;
    }
    int status = REPORT_OK;
    const AdapterRecord* a = find_adapter(inv, parts[0], why, &status);
    if (!a) return status;
    const std::string adapter = "adapter " + parts[0];
    if (!a->described) {
        *why = adapter + " could not be described";
        return REPORT_NOT_OK;
    }
    if (!a->up) {
        *why = adapter + " is not OK: " + a->state;
        return REPORT_NOT_OK;
    }
    if (!a->has_screen) {
        *why = adapter + " (" + a->type_text + ") is of a family this release does not know";
        return REPORT_BAD_USAGE;
    }
    port->adapter = a;
    int channels = 0;
    if (a->kind == CHAN_SINGLE_LINE) {
        if (parts.size() != 2) {
            *why = adapter + " has no lines: its ports are " + parts[0] + ":CHANNEL";
            return REPORT_BAD_USAGE;
        }
        port->line = 1;
        port->conc = 0;
        port->chan = n[1] - 1;
        channels = a->ports;
    } else {
        if (parts.size() != 4) {
            *why = adapter + " has lines: its ports are " + parts[0] + ":LINE:CONCENTRATOR:CHANNEL";
            return REPORT_BAD_USAGE;
        }
        const int named = conc_channels(*a, text, parts, n, port, &channels, why);
        if (named != REPORT_OK) return named;
    }
    if (port->chan >= channels) {
        *why = text + ": the " + (a->kind == CHAN_SINGLE_LINE ? "adapter" : "concentrator") +
               " has " + count_of(channels, "channel", "channels");
        return REPORT_BAD_USAGE;
    }
    char name[32];
    port_name(a->number - 1, port->line, port->conc, port->chan, name, sizeof name);
    port->name = name;
    port->direct = a->bd_type == BD_DIRECT;
    return REPORT_OK;
}

PortRef port_ref(const PortRecord& port) {
    return PortRef{port.adapter->number - 1, port.line, port.conc, port.chan};
}

void read_port(PortRecord* port, bool modes, PortCounts* last) {
    const PortRef ref = port_ref(*port);
    // The requests go to the control device the adapter's screens use.
    select_adapter(ref.g);
    const adapt_info_rec& a = inventory().adapt_info[ref.g];
    chan_rec rec{};
    // The driver gives progress counts: a port shows movement only between
    // two reads of it, and a first read shows none.
    const int r = port->direct ? get_lumo_chan(ref, &rec, last) : get_chan_struct(ref, &rec);
    port->read = r == 0;
    port->inputs = port->adapter->kind != CHAN_SINGLE_LINE && (rec.port_opts & 0x20);
    port->legend = signal_legend(port->adapter->kind, rec.port_opts);
    for (int i = 0; i < PORT_SIGNALS; ++i)
        signal_label(port->legend.c_str(), i, port->labels[i], sizeof port->labels[i]);
    if (!port->read) return;
    port_signals(rec, a, port->active);
    if (!port->direct) {
        port->tx_fill = ring_fill(rec.tx_head, rec.tx_tail, rec.tx_mask);
        port->rx_fill = ring_fill(rec.rx_head, rec.rx_tail, rec.rx_mask);
    }
    if (modes) {
        port_mode_texts(rec, ref.g, ref.chan, &port->modes);
        port->modes_read = true;
    }
}

std::vector<PortRecord> adapter_ports(const AdapterRecord& a) {
    std::vector<PortRecord> ports;
    if (!a.has_screen) return ports;
    auto add = [&](int line, int c, int channels, const std::string& state) {
        for (int ch = 0; ch < channels; ++ch) {
            PortRecord p;
            p.adapter = &a;
            p.line = line;
            p.conc = c;
            p.chan = ch;
            p.conc_state = state;
            p.direct = a.bd_type == BD_DIRECT;
            char name[32];
            port_name(a.number - 1, line, c, ch, name, sizeof name);
            p.name = name;
            ports.push_back(p);
        }
    };
    if (a.kind == CHAN_SINGLE_LINE) {
        add(1, 0, a.ports, "");
    } else if (a.kind == CHAN_MODULE_BASED) {
        for (const ModuleRecord& m : a.modules) add(1, m.module, m.ports, "");
    } else {
        for (const ConcRecord& c : a.concs) add(c.line, c.conc, c.ports, c.state);
    }
    return ports;
}

namespace {

// Why the port is not OK ("" when it is).
std::string port_why(const PortRecord& p) {
    if (!p.read) return p.name + ": the port could not be read";
    if (p.adapter->kind == CHAN_CONCENTRATOR && p.conc_state != "AC")
        return p.name + ": its concentrator " +
               (p.conc_state == "DN" ? "is down" : "could not be read");
    return "";
}

// The data columns of a direct-port port: unknown from one read.
bool known(const PortRecord& p, int sig) {
    return one_read_tells(p.direct, sig);
}

}  // namespace

int report_port(const Inventory& inv, const std::string& which, bool json, const char* program) {
    PortRecord p;
    std::string why;
    if (int status = resolve_port(inv, which, &p, &why))
        return refuse("port", json, status, why, program);
    read_port(&p, true);
    why = port_why(p);
    const bool ok = why.empty();
    const AdapterRecord& a = *p.adapter;
    const bool lines = a.kind != CHAN_SINGLE_LINE;
    if (json) {
        Json doc = json_head("port", why);
        Json j;
        j["port"] = p.name;
        j["adapter"] = a.number;
        j["line"] = lines ? Json(p.line) : Json(nullptr);
        j["concentrator"] = lines ? Json(p.conc + 1) : Json(nullptr);
        j["channel"] = p.chan + 1;
        j["type_text"] = a.type_text;
        j["concentrator_state"] = a.kind == CHAN_CONCENTRATOR ? Json(p.conc_state) : Json(nullptr);
        j["read"] = p.read;
        j["pins"] = p.inputs ? "inputs" : "signals";
        j["legend"] = p.legend;
        Json sigs;
        for (int i = 0; i < PORT_SIGNALS; ++i) {
            Json s;
            s["label"] = p.labels[i][0] ? Json(p.labels[i]) : Json(nullptr);
            s["active"] = p.read && known(p, i) ? Json(p.active[i]) : Json(nullptr);
            sigs[signal_names[i]] = s;
        }
        j["signals"] = sigs;
        Json fill;
        fill["transmit"] = p.tx_fill >= 0 ? Json(p.tx_fill) : Json(nullptr);
        fill["receive"] = p.rx_fill >= 0 ? Json(p.rx_fill) : Json(nullptr);
        j["buffered_bytes"] = fill;
        j["input_modes"] = p.modes_read ? mode_names(p.modes.input) : Json(nullptr);
        j["output_modes"] = p.modes_read ? mode_names(p.modes.output) : Json(nullptr);
        j["control_modes"] = p.modes_read ? mode_names(p.modes.control) : Json(nullptr);
        j["speed"] = p.modes_read ? Json(mode_text(p.modes.speed)) : Json(nullptr);
        doc["port"] = j;
        if (!put_out(json_text(doc), program)) return REPORT_NOT_WRITTEN;
        return ok ? REPORT_OK : REPORT_NOT_OK;
    }
    std::vector<std::pair<std::string, std::string>> lines_out;
    lines_out.push_back({"port", p.name});
    lines_out.push_back({"type", a.type_text});
    if (a.kind == CHAN_CONCENTRATOR) lines_out.push_back({"concentrator", p.conc_state});
    lines_out.push_back({"read", p.read ? "yes" : "no"});
    lines_out.push_back({"pins", p.inputs ? "inputs" : "signals"});
    for (int i = 0; i < PORT_SIGNALS; ++i) {
        std::string v = p.read && known(p, i) ? (p.active[i] ? "on" : "off") : "-";
        // A pin the legend names otherwise carries its name beside the state.
        if (p.labels[i][0] && std::strcmp(p.labels[i], signal_names[i]) != 0)
            v += std::string(" ") + p.labels[i];
        lines_out.push_back({signal_names[i], v});
    }
    lines_out.push_back({"tx_buffered", p.tx_fill >= 0 ? std::to_string(p.tx_fill) : "-"});
    lines_out.push_back({"rx_buffered", p.rx_fill >= 0 ? std::to_string(p.rx_fill) : "-"});
    lines_out.push_back({"input_modes", p.modes_read ? mode_text(p.modes.input) : ""});
    lines_out.push_back({"output_modes", p.modes_read ? mode_text(p.modes.output) : ""});
    lines_out.push_back({"control_modes", p.modes_read ? mode_text(p.modes.control) : ""});
    lines_out.push_back({"speed", p.modes_read ? mode_text(p.modes.speed) : ""});
    if (!put_out(pairs(lines_out), program)) return REPORT_NOT_WRITTEN;
    if (!p.read)
        std::fprintf(stderr, "%s: %s: the port could not be read\n", program, p.name.c_str());
    return ok ? REPORT_OK : REPORT_NOT_OK;
}
