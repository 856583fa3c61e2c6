// The host-link counters of a concentrator adapter as the counters screen
// reads them: the block at 0xD40 as the channel read takes it, then as
// get_errors takes it with the block at 0xDE8.
#include <cctype>
#include <cstdio>

#include "driver/driver.h"
#include "report/output.h"
#include "report/records.h"
#include "report/report.h"

bool has_host_counters(const AdapterRecord& a) {
    return a.has_screen && (a.bd_type == BD_KM || a.bd_type == BD_RTKM);
}

bool read_counters(const AdapterRecord& a, std::vector<CounterRecord>* out) {
    out->clear();
    const int g = a.number - 1;
    select_adapter(g);
    // A report counts from nothing: it has no baseline.
    const HostCountersRead channel_read = get_host_counters(g, HostCounters{});
    const HostCountersRead read = get_errors(g, channel_read.counters);
    HostCounterField fields[HOST_COUNTERS];
    const int n = host_counter_fields(fields, HOST_COUNTERS);
    bool all = true;
    for (int i = 0; i < n; ++i) {
        const HostCounterField& f = fields[i];
        CounterRecord c;
        c.name = f.name;
        // "Activity Counters:" is the group "activity", "FEP/RT:" "fep/rt".
        for (const char* p = f.group; *p && *p != ' ' && *p != ':'; ++p)
            c.group += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        switch (f.source) {
            case COUNT_FROM_CHANNEL:
                c.read = channel_read.result == 0;
                break;
            case COUNT_FROM_COUNTERS:
                // A failed block at 0xDE8 marks err_rec failed too.
                c.read =
                    read.result == 0 || (read.result == -2 && f.counter != &HostCounters::err_rec);
                break;
            case COUNT_FROM_LINK:
                c.read = read.result == 0;
                break;
            case COUNT_NO_SOURCE:
                c.read = true;
                c.has_source = false;
                break;
        }
        if (c.read) c.value = counter_moved(read.counters.*f.counter, 0);
        all = all && c.read;
        out->push_back(c);
    }
    return all;
}

int report_counters(const Inventory& inv, const std::string& which, bool json,
                    const char* program) {
    std::string why;
    int status = REPORT_OK;
    const AdapterRecord* a = find_adapter(inv, which, &why, &status);
    if (a && !a->described) {
        why = "adapter " + which + " could not be described";
        status = REPORT_NOT_OK;
        a = nullptr;
    } else if (a && !a->up) {
        why = "adapter " + which + " is not OK: " + a->state;
        status = REPORT_NOT_OK;
        a = nullptr;
    } else if (a && !has_host_counters(*a)) {
        why = "adapter " + which + " (" + a->type_text +
              ") keeps no host-link counters: only K/M and RTK/M adapters do";
        status = REPORT_BAD_USAGE;
        a = nullptr;
    }
    if (!a) return refuse("counters", json, status, why, program);
    std::vector<CounterRecord> counters;
    const bool ok = read_counters(*a, &counters);
    if (!ok) why = "adapter " + which + ": a counter block could not be read";
    if (json) {
        Json doc = json_head("counters", why);
        doc["adapter"] = a->number;
        Json cs;
        for (const CounterRecord& c : counters) {
            Json k;
            k["group"] = c.group;
            k["value"] = c.read ? Json(c.value) : Json(nullptr);
            k["read"] = c.read && c.has_source;
            cs[c.name] = k;
        }
        doc["counters"] = cs;
        if (!put_out(json_text(doc), program)) return REPORT_NOT_WRITTEN;
    } else {
        Table t({"GROUP", "COUNTER", "VALUE"});
        for (const CounterRecord& c : counters)
            t.row({c.group, c.name, c.read ? std::to_string(c.value) : "FAILED"});
        if (!put_out(t.text(), program)) return REPORT_NOT_WRITTEN;
    }
    if (!ok) std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return ok ? REPORT_OK : REPORT_NOT_OK;
}
