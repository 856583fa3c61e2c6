// How an adapter's ports are placed and named: the channel screen's kinds
// of adapter and the names an operator gives its ports.
#include <cstdio>
#include <cstring>

#include "inventory/inventory.h"

ChannelKind channel_kind(const adapt_info_rec& a) {
    // A Vt shares its class with the Vqm: only its type text tells it apart.
    if (a.bd_type == BD_FAMILY_08 || a.bd_type == BD_DIRECT || a.bd_type == BD_QUENVALE ||
        a.bd_type == BD_RAPIDLINE || std::strstr(a.print_type, Vtname))
        return CHAN_SINGLE_LINE;
    return a.bd_type == BD_MODULE ? CHAN_MODULE_BASED : CHAN_CONCENTRATOR;
}

void port_name(int g, int line, int conc_on_line, int chan, char* out, int size) {
    const bool lines =
        g >= 0 && g < MAX_ADAPTERS && channel_kind(inventory().adapt_info[g]) != CHAN_SINGLE_LINE;
    if (lines)
        std::snprintf(out, static_cast<std::size_t>(size), "%d:%d:%d:%d", g + 1, line,
                      conc_on_line + 1, chan + 1);
    else
        std::snprintf(out, static_cast<std::size_t>(size), "%d:%d", g + 1, chan + 1);
}

void port_name_across(int g, int conc_across, int chan, char* out, int size) {
    int l1 = g >= 0 && g < MAX_ADAPTERS ? inventory().adapt_info[g].line1conc : 0;
    if (conc_across < l1 || l1 <= 0)
        port_name(g, 1, conc_across, chan, out, size);
    else
        port_name(g, 2, conc_across - l1, chan, out, size);
}
