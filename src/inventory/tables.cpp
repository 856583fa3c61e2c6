#include <cstdio>
#include <cstring>

#include "inventory/inventory.h"

namespace {

// No concentrator state is read before the first pass.
void clear_record(adapt_info_rec& a) {
    std::memset(&a, 0, sizeof a);
    for (auto& c : a.cons_tbl) std::strcpy(c, "NA");
}

AdapterInventory the_inventory;

}  // namespace

AdapterInventory::AdapterInventory() noexcept {
    for (auto& a : adapt_info) clear_record(a);
}

AdapterInventory& inventory() {
    return the_inventory;
}

void format_type(const char* type, const char* bus, char* out, int size) {
    std::snprintf(out, static_cast<std::size_t>(size), "%s%s%s%s", type, *bus ? "(" : "", bus,
                  *bus ? ")" : "");
}

int conc_index(const PortRef& port) {
    if (port.g < 0 || port.g >= MAX_ADAPTERS) return -1;
    return port.line == 1 ? port.conc : port.conc + the_inventory.adapt_info[port.g].line1conc;
}

void inventory_reset() {
    line_config_reset();
    the_inventory = AdapterInventory{};
}
