// The inventory as the modes without a screen read it: one identify pass,
// and for each adapter with lines or modules the layout its own screen
// shows, as the pass left it in the adapter's record.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "report/output.h"
#include "report/records.h"
#include "report/report.h"

namespace {

std::string trimmed(const char* text) {
    std::string s = text;
    std::size_t from = s.find_first_not_of(' ');
    if (from == std::string::npos) return "";
    std::size_t to = s.find_last_not_of(' ');
    return s.substr(from, to - from + 1);
}

void take_lines(const adapt_info_rec& a, AdapterRecord* r) {
    r->layout_read = a.display_config[0] != '\0';
    r->layout = a.display_config;
    r->line_concs[0] = a.line1conc;
    r->line_concs[1] = a.line2conc;
    for (int line = 0; line < 2; ++line) {
        const int n = line == 0 ? a.line1conc : a.line2conc;
        const int first_row = first_link_row(a, line);
        for (int i = 0; i < n; ++i) {
            const int e = line == 0 ? i : a.line1conc + i;
            if (e < 0 || e >= MAX_CONCS) break;
            ConcRecord c;
            c.line = line + 1;
            c.conc = i;
            c.across = e;
            c.state = a.cons_tbl[e];
            for (int m = 0; m < MAX_MODULES; ++m) {
                c.groups[m] = a.nports_conc[e][m];
                c.ports += a.nports_conc[e][m];
            }
            c.modems = a.qmm_conc[e];
            c.link = link_label(i).text;
            if (first_row + i < CONFIG_ROWS) c.speed = a.config_list[first_row + i];
            r->concs.push_back(c);
        }
    }
}

void take_modules(const adapt_info_rec& a, AdapterRecord* r) {
    for (int i = 0; i < a.nmodules && i < MAX_CONCS; ++i) {
        ModuleRecord m;
        m.module = i;
        m.type = trimmed(i < MAX_MODULES ? a.modtype[i] : "");
        m.ports = a.nports_conc[i][0];
        m.modems = a.qmm_conc[i] != 0;
        r->modules.push_back(m);
    }
}

void take_adapter(const adapt_info_rec& a, AdapterRecord* r) {
    r->described = true;
    r->type_text = trimmed(a.print_type);
    r->type = trimmed(a.type);
    r->bus = a.bus;
    r->state = trimmed(a.bd_state);
    r->up = adapter_up(a);
    r->ioport = a.ioport;
    r->physaddr = a.physaddr;
    r->physsize = a.physsize;
    r->ports = a.nports;
    r->bd_type = a.bd_type;
    r->kind = channel_kind(a);
    r->has_screen = r->up && a.bd_type != BD_UNKNOWN;
    if (!r->has_screen) return;
    if (a.bd_type == BD_KM || a.bd_type == BD_RTKM)
        take_lines(a, r);
    else if (r->kind == CHAN_MODULE_BASED)
        take_modules(a, r);
}

}  // namespace

void take_inventory(Inventory* inv) {
    AdapterInventory& found = inventory();
    // The adapter screen reads the states of a K/M adapter on every pass.
    inv->counted = identify_pass(found, true);
    inv->adapters.clear();
    inv->adapters.resize(static_cast<std::size_t>(inv->counted > 0 ? inv->counted : 0));
    for (std::size_t g = 0; g < inv->adapters.size(); ++g) {
        AdapterRecord& r = inv->adapters[g];
        r.number = static_cast<int>(g) + 1;
        r.listed = g < static_cast<std::size_t>(MAX_ADAPTERS);
        if (r.listed && found.described[g]) take_adapter(found.adapt_info[g], &r);
    }
}

const AdapterRecord* find_adapter(const Inventory& inv, const std::string& text, std::string* why,
                                  int* status) {
    *status = REPORT_BAD_USAGE;
    int n = 0;
    bool digits = !text.empty() && text.size() <= 4;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) n = std::stoi(text);
    if (!digits || n < 1) {
        *why =
            "\"" + text + "\" is not an adapter number (1 to " + std::to_string(inv.counted) + ")";
        return nullptr;
    }
    if (n > inv.counted) {
        *why = "no adapter " + text + ": the drivers count " + std::to_string(inv.counted);
        return nullptr;
    }
    const AdapterRecord& a = inv.adapters[static_cast<std::size_t>(n - 1)];
    if (!a.listed) {
        *status = REPORT_NOT_OK;
        *why = "adapter " + text + " is past the " + std::to_string(MAX_ADAPTERS) +
               " adapters the inventory holds";
        return nullptr;
    }
    return &a;
}

namespace {

const char* kind_name(ChannelKind k) {
    switch (k) {
        case CHAN_MODULE_BASED:
            return "modules";
        case CHAN_CONCENTRATOR:
            return "concentrators";
        default:
            return "single-line";
    }
}

std::string hex(unsigned long v) {
    char text[24];
    std::snprintf(text, sizeof text, "%lX", v);
    return text;
}

// Why an adapter is not fit for its screens ("" when it is); with
// concentrators, also why its layout or a concentrator is not.
std::string adapter_why(const AdapterRecord& a, bool concentrators) {
    const std::string name = "adapter " + std::to_string(a.number);
    if (!a.listed)
        return name + " is past the " + std::to_string(MAX_ADAPTERS) +
               " adapters the inventory holds";
    if (!a.described) return name + " could not be described";
    if (!a.up) return name + " is not OK: " + a.state;
    if (!concentrators || (a.bd_type != BD_KM && a.bd_type != BD_RTKM)) return "";
    if (!a.layout_read) return name + ": the line layout could not be read";
    std::string why;
    for (const ConcRecord& c : a.concs)
        if (c.state != "AC")
            add_reason(&why, name + ": concentrator " + std::to_string(c.conc + 1) + " of line " +
                                 std::to_string(c.line) +
                                 (c.state == "DN" ? " is down" : " could not be read"));
    return why;
}

Table list_table() {
    return Table({"ADAPTER", "TYPE", "BUS", "STATE", "IOPORT", "MEMADDR", "MEMSIZE", "PORTS"});
}

void list_row(Table* t, const AdapterRecord& a) {
    if (!a.listed || !a.described) {
        t->row({std::to_string(a.number), "-", "-", a.listed ? "NOT_DESCRIBED" : "NOT_LISTED", "-",
                "-", "-", "-"});
        return;
    }
    t->row({std::to_string(a.number), word(a.type), word(a.bus), word(a.state), hex(a.ioport),
            hex(a.physaddr), std::to_string(a.physsize / 1024) + "K", std::to_string(a.ports)});
}

Json adapter_json(const AdapterRecord& a) {
    Json j;
    j["adapter"] = a.number;
    j["listed"] = a.listed;
    j["described"] = a.described;
    if (!a.listed || !a.described) {
        for (const char* k : {"type", "bus", "type_text", "state"}) j[k] = nullptr;
        j["ok"] = false;
        for (const char* k : {"io_port", "memory_address", "memory_size_bytes", "ports"})
            j[k] = nullptr;
        return j;
    }
    j["type"] = a.type;
    j["bus"] = a.bus.empty() ? Json(nullptr) : Json(a.bus);
    j["type_text"] = a.type_text;
    j["state"] = a.state;
    j["ok"] = a.up;
    j["io_port"] = a.ioport;
    j["memory_address"] = a.physaddr;
    j["memory_size_bytes"] = a.physsize;
    j["ports"] = a.ports;
    return j;
}

// The groups of a concentrator that hold modems, counted from 1.
std::vector<int> modem_groups(uint8_t marks) {
    std::vector<int> groups;
    for (int g = 0; g < MAX_MODULES; ++g)
        if (marks & (1 << g)) groups.push_back(g + 1);
    return groups;
}

// A link's speed text ("Speed = 19.2K, 8-wire internal clock, Direct
// Connect") as two fields: the speed ("19.2K") and the wiring
// ("8-wire_internal_clock,_Direct_Connect"); a text of another form is the
// speed field whole.
std::pair<std::string, std::string> speed_fields(const std::string& text) {
    const std::string head = "Speed = ";
    const std::size_t comma = text.find(',');
    if (text.compare(0, head.size(), head) != 0 || comma == std::string::npos)
        return {word(trimmed(text.c_str())), "-"};
    return {word(trimmed(text.substr(head.size(), comma - head.size()).c_str())),
            word(trimmed(text.substr(comma + 1).c_str()))};
}

std::string joined(const std::vector<int>& values, const char* between) {
    std::string s;
    for (int v : values) s += (s.empty() ? "" : between) + std::to_string(v);
    return s;
}

// The adapter's object of the show report's document: its list entry, its
// kind, and its lines' concentrators and its modules where its screen shows
// them.
Json show_json(const AdapterRecord& a, bool lines) {
    Json j = adapter_json(a);
    j["kind"] = a.described ? Json(kind_name(a.kind)) : Json(nullptr);
    if (lines && a.has_screen) {
        j["layout_read"] = a.layout_read;
        j["layout"] = a.layout_read ? Json(a.layout) : Json(nullptr);
        Json ls = Json::array();
        for (int line = 1; line <= 2; ++line) {
            Json l;
            l["line"] = line;
            Json cs = Json::array();
            for (const ConcRecord& c : a.concs) {
                if (c.line != line) continue;
                Json k;
                k["concentrator"] = c.conc + 1;
                k["state"] = c.state;
                k["up"] = c.state == "AC";
                k["ports"] = c.ports;
                k["module_ports"] = {c.groups[0], c.groups[1], c.groups[2], c.groups[3]};
                k["modem_groups"] = modem_groups(c.modems);
                k["link"] = c.link;
                k["link_speed"] = c.speed;
                cs.push_back(k);
            }
            l["concentrators"] = cs;
            ls.push_back(l);
        }
        j["lines"] = ls;
    }
    if (a.kind == CHAN_MODULE_BASED && a.has_screen) {
        Json ms = Json::array();
        for (const ModuleRecord& m : a.modules) {
            Json k;
            k["module"] = m.module + 1;
            k["type"] = m.type;
            k["ports"] = m.ports;
            k["modems"] = m.modems;
            ms.push_back(k);
        }
        j["modules"] = ms;
    }
    return j;
}

// The show report's text: the adapter's list row, and the tables of its
// concentrators and modules where its screen shows them. A layout that
// could not be read is said on the standard error.
std::string show_text(const AdapterRecord& a, bool lines, const char* program) {
    Table t = list_table();
    list_row(&t, a);
    std::string text = t.text();
    if (lines && a.has_screen) {
        Table c({"LINE", "CONCENTRATOR", "STATE", "PORTS", "GROUPS", "MODEMS", "LINK_SPEED",
                 "LINK_WIRING"});
        for (const ConcRecord& k : a.concs) {
            std::vector<int> groups;
            for (int g : k.groups)
                if (g) groups.push_back(g);
            c.row({std::to_string(k.line), std::to_string(k.conc + 1), word(k.state),
                   std::to_string(k.ports), word(joined(groups, "+")),
                   word(joined(modem_groups(k.modems), ",")), speed_fields(k.speed).first,
                   speed_fields(k.speed).second});
        }
        text += "\n" + c.text();
        if (!a.layout_read)
            std::fprintf(stderr, "%s: adapter %d: the line layout could not be read\n", program,
                         a.number);
    }
    if (a.kind == CHAN_MODULE_BASED && a.has_screen) {
        Table m({"MODULE", "TYPE", "PORTS", "MODEMS"});
        for (const ModuleRecord& k : a.modules)
            m.row({std::to_string(k.module + 1), word(k.type), std::to_string(k.ports),
                   k.modems ? "yes" : "no"});
        text += "\n" + m.text();
    }
    return text;
}

}  // namespace

int report_list(const Inventory& inv, bool json, const char* program) {
    std::string why;
    for (const AdapterRecord& a : inv.adapters) add_reason(&why, adapter_why(a, false));
    const bool ok = why.empty();
    if (json) {
        Json doc = json_head("list", why);
        doc["adapters_counted"] = inv.counted;
        Json list = Json::array();
        for (const AdapterRecord& a : inv.adapters) list.push_back(adapter_json(a));
        doc["adapters"] = list;
        if (!put_out(json_text(doc), program)) return REPORT_NOT_WRITTEN;
    } else {
        Table t = list_table();
        for (const AdapterRecord& a : inv.adapters) list_row(&t, a);
        if (!put_out(t.text(), program)) return REPORT_NOT_WRITTEN;
    }
    return ok ? REPORT_OK : REPORT_NOT_OK;
}

int report_show(const Inventory& inv, const std::string& which, bool json, const char* program) {
    std::string why;
    int status = REPORT_OK;
    const AdapterRecord* found = find_adapter(inv, which, &why, &status);
    if (!found) return refuse("show", json, status, why, program);
    const AdapterRecord& a = *found;
    why = adapter_why(a, true);
    const bool ok = why.empty();
    const bool lines = a.bd_type == BD_KM || a.bd_type == BD_RTKM;
    if (json) {
        Json doc = json_head("show", why);
        doc["adapter"] = show_json(a, lines);
        if (!put_out(json_text(doc), program)) return REPORT_NOT_WRITTEN;
        return ok ? REPORT_OK : REPORT_NOT_OK;
    }
    const std::string text = show_text(a, lines, program);
    if (!put_out(text, program)) return REPORT_NOT_WRITTEN;
    return ok ? REPORT_OK : REPORT_NOT_OK;
}
