// What the modes without a screen read, in records of their own: filled by
// the screens' requests and decoders, printed as text, JSON or metrics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "inventory/inventory.h"

// A concentrator of a line as the adapter configuration screen shows it.
struct ConcRecord {
    int line = 1;       // 1 or 2
    int conc = 0;       // on its line, from 0
    int across = 0;     // over both lines, line 1's first
    std::string state;  // "AC" up, "DN" down, "**" the states could not be read
    int ports = 0;
    uint8_t groups[MAX_MODULES] = {};  // ports of its module groups
    uint8_t modems = 0;                // qmm_conc: bit 0 all modems, bits 1-3 the groups with them
    std::string link;                  // the link into it: "Adapt to Node 1", "Node 1 to Node 2"
    std::string speed;                 // that link's speed text
};

// A module of a module-based adapter as the module screen shows it.
struct ModuleRecord {
    int module = 0;  // from 0
    std::string type;
    int ports = 0;
    bool modems = false;
};

// One adapter as the identify pass left it; with lines or modules, their
// layout as the adapter's own screen reads it.
struct AdapterRecord {
    int number = 0;          // from 1
    bool listed = false;     // within the inventory's records
    bool described = false;  // its description was read
    std::string type_text;   // the identify screen's type text, bus included
    std::string type, bus;   // the same parted ("K/M", "PCI"); bus "" when it names none
    std::string state;       // the state text, trimmed ("OK", "NO FEP/RT", "FEP FAIL")
    bool up = false;         // the state is "OK": its screens open
    unsigned long ioport = 0, physaddr = 0, physsize = 0;
    int ports = 0;
    int bd_type = BD_UNKNOWN;
    ChannelKind kind = CHAN_SINGLE_LINE;
    bool has_screen = false;   // RETURN opens a screen for it
    bool layout_read = false;  // concentrator adapters: the line layout at 0xCD0
    std::string layout;        // its bytes in hexadecimal, as the line configuration screen shows
    int line_concs[2] = {0, 0};
    std::vector<ConcRecord> concs;
    std::vector<ModuleRecord> modules;
};

struct Inventory {
    int counted = 0;  // adapters the drivers count
    std::vector<AdapterRecord> adapters;
};

// One identify pass and every adapter's layout: the adapters the drivers
// count, each in a record; those past the inventory's records are counted
// only. Opens nothing: the control devices are open.
void take_inventory(Inventory* inv);
// The adapter named by text ("1" to the number counted), or null with why
// and the exit status set.
const AdapterRecord* find_adapter(const Inventory& inv, const std::string& text, std::string* why,
                                  int* status);

// A port as named on the command line, resolved against the inventory.
struct PortRecord {
    const AdapterRecord* adapter = nullptr;
    int line = 1;  // 1 or 2
    int conc = 0;  // on the line (the module), from 0
    int chan = 0;  // from 0
    std::string name;
    bool read = false;    // the channel structure or the port information was read
    bool direct = false;  // a direct-port port: no buffers, activity only between two reads
    std::string legend;   // the signal box's legend for the port
    bool active[PORT_SIGNALS] = {};
    char labels[PORT_SIGNALS][8] = {};
    bool inputs = false;             // the signal pins are general-purpose inputs (port_opts 0x20)
    int tx_fill = -1, rx_fill = -1;  // bytes in the buffers, -1 when the port has none to read
    std::string conc_state;          // concentrator adapters: its concentrator's state
    PortModes modes{};
    bool modes_read = false;
};

// Parses "A:L:C:CH" or "A:CH" and checks it against the adapter's lines,
// concentrators (modules) and channels: 0, or the exit status with why set.
int resolve_port(const Inventory& inv, const std::string& text, PortRecord* port, std::string* why);
// The port of the record, as its readers and decoders take it.
PortRef port_ref(const PortRecord& port);
// Reads the port as one pass of the channel screen reads it; with modes,
// also the mode rows' texts and the speed. last: a direct port's counts of
// its read before, renewed by this one (none: a first read, no movement).
void read_port(PortRecord* port, bool modes, PortCounts* last = nullptr);
// Every port of an adapter whose screens open, in the channel screen's order.
std::vector<PortRecord> adapter_ports(const AdapterRecord& a);

// The host-link counters of a concentrator adapter, as the counters screen
// reads them.
struct CounterRecord {
    std::string name;   // the heading over its field: RECEIVE1, ERR_CRC
    std::string group;  // "activity", "sync", "saturation", "fep/rt", "hardware"
    bool read = false;  // its block was read (a column without a source is never)
    bool has_source = true;
    uint32_t value = 0;  // as the screen shows it from a zero baseline
};
bool has_host_counters(const AdapterRecord& a);
// Reads the blocks; false when one could not be read.
bool read_counters(const AdapterRecord& a, std::vector<CounterRecord>* out);

// The modes, each printing its report: the exit status.
int report_list(const Inventory& inv, bool json, const char* program);
int report_show(const Inventory& inv, const std::string& adapter, bool json, const char* program);
int report_port(const Inventory& inv, const std::string& port, bool json, const char* program);
int report_counters(const Inventory& inv, const std::string& adapter, bool json,
                    const char* program);
// all_series: every signal of a port and its buffers' fill, not only the
// series an alert needs.
int report_metrics(const Inventory& inv, const std::string& file, bool all_series,
                   const char* program);
// The metrics of a run that could not read the adapters: it failed, when,
// and the adapters the drivers count when they answered (-1: not reached).
void report_metrics_unread(const std::string& file, int counted, const char* program);
struct ReportRequest;
int report_loopback(const Inventory& inv, const ReportRequest& request, const char* program);
