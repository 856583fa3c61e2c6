// The identify pass: every adapter the drivers serve, described and
// decoded into the inventory, and what opening an adapter's screen routes.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "inventory/inventory.h"
#include "settings/settings.h"

static_assert(MAX_ADAPTERS <= DRIVER_ADAPTERS, "every adapter of the inventory can be routed");

namespace {

struct Module {
    const char* text;
    int ports;  // 0: not recognised
};

// Module code at 0x1AC, shifted right by two bits.
Module module_of(int k) {
    switch (k) {
        case 16:
        case 24:
            return {"M4qm", 4};
        case 20:
        case 28:
            return {"M8qm", 8};
        case 1:
        case 3:
        case 9:
            return {"16qm", 16};
        case 4:
            return {"8qmp", 9};
        case 6:
            return {"8qm ", 8};
        default:
            return {"????", 0};
    }
}

const char* state_text(uint8_t state) {
    switch (board_fault(state)) {
        case FAULT_NONE:
            return "OK";
        case FAULT_NOT_FOUND:
            return "NOT FOUND";
        case FAULT_NO_IO:
            return "  NO IO  ";
        case FAULT_NO_MEMORY:
            return "NO MEMORY";
        case FAULT_NO_BIOS:
            return " NO BIOS ";
        case FAULT_NO_FIRMWARE:
            return "NO FEP/RT";
        case FAULT_HARDWARE:
            return "HD/W FAIL";
        default:
            return " UNKNOWN ";
    }
}

void copy_text(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

// The bus of a board from its type word; a bus of no known code makes the
// type text "UNKNOWN".
void decode_bus(const di_rec& di, adapt_info_rec& a) {
    const char* bus = "";
    switch (di.type & 0x1C0) {
        case 0x100:
            bus = "PCI";
            break;
        case 0x040:
            bus = "MC";
            break;
        case 0x080:
            bus = "EISA";
            break;
        case 0x000:
            bus = a.bd_type != BD_UNKNOWN ? "ISA" : "";
            break;
        default:
            copy_text(a.type, sizeof a.type, "UNKNOWN");
            break;
    }
    copy_text(a.bus, sizeof a.bus, bus);
}

// The type text, bus and class of a board from its type word, and what its
// class decodes of the board.
void decode_type(int g, const di_rec& di, adapt_info_rec& a) {
    char* type = a.type;
    const std::size_t size = sizeof a.type;
    type[0] = '\0';
    int family = di.type & 0x38, sub = di.type & 7;
    switch (family) {
        case 0x00:
            a.bd_type = BD_DIRECT;
            if (sub == 0)
                copy_text(type, size, "Vexa Lumo ");
            else if (sub == 1)
                copy_text(type, size, "Vexa Lumo Brisk ");
            else if (sub == 2)
                copy_text(type, size, "Vexa Trellcard ");
            else
                std::snprintf(type, size, "Vexa Lumo/%d ",
                              sub);  // a model this release does not name
            break;
        case 0x08:
            copy_text(type, size, sub == 2 ? "Vd" : "V?");
            a.bd_type = BD_FAMILY_08;
            a.signal_map = 2;
            break;
        case 0x10:
            copy_text(type, size, "K/M ");
            a.bd_type = BD_KM;
            a.signal_map = 1;
            get_config(g, a, KIND_KM);
            break;
        case 0x18:
            copy_text(type, size, "RTK/M ");
            a.bd_type = BD_RTKM;
            a.signal_map = 1;
            get_config(g, a, KIND_RTKM);
            break;
        case 0x20:
            copy_text(type, size, sub == 3 ? Vtname : "Vqm ");
            a.bd_type = BD_MODULE;
            a.signal_map = 1;
            break;
        case 0x30:
            copy_text(type, size, "Quenvale");
            a.bd_type = BD_QUENVALE;
            a.signal_map = 1;
            break;
        case 0x38:
            copy_text(type, size, "Rapidline 7000 ");
            a.bd_type = BD_RAPIDLINE;
            a.signal_map = 1;
            break;
        default:  // 0x28
            copy_text(type, size, "Unknown");
            a.bd_type = BD_UNKNOWN;
            break;
    }
    if (a.bd_type == BD_QUENVALE || a.bd_type == BD_RAPIDLINE) {
        a.nmodules = 1;
        a.line1conc = 1;
        a.nports = di.nports;
        std::strcpy(a.modtype[0], "    ");
    }
    decode_bus(di, a);
}

// The module equipment of a module-based board. The first read goes to
// the quib control device.
void probe_modules(int g, adapt_info_rec& a, char* state, std::size_t size) {
    const Drivers& d = drivers();
    int board = (g - d.num_boards1) & 0xFF;
    uint8_t ports = 0;
    if (mem_request(d.quibfd, RW_READ, board, 0, 0xC02, 1, &ports) != 0)
        copy_text(state, size, " FEP FAIL");
    else if (ports == 0)
        copy_text(state, size, " NO PORTS");
    a.nmodules = 0;
    for (auto& m : a.modtype) std::strcpy(m, "    ");
    uint8_t codes[4] = {};
    if (mem_request(own_fd(g), RW_READ, board, 0, 0x1AC, 4, codes) != 0) {
        for (auto& m : a.modtype) std::strcpy(m, "BAD ");
        return;
    }
    decode_modules(a, codes);
}

}  // namespace

void decode_modules(adapt_info_rec& a, const uint8_t codes[4]) {
    for (int j = 0; j < 4; ++j) {
        if (codes[j] == 0xFF) {
            std::strcpy(a.modtype[j], "0xff");
        } else {
            Module m = module_of(codes[j] >> 2);
            std::strcpy(a.modtype[j], m.text);
            if (m.ports) {
                a.nports_conc[j][0] = static_cast<uint8_t>(m.ports);
                a.nmodules++;
                a.line1conc = a.nmodules;
                if (modem_code(codes[j])) {
                    a.qmm_conc[j] = 1;
                    a.has_qm_modem = 1;
                }
            }
        }
        if (j >= 1)
            a.conc_start[j] = static_cast<uint16_t>(a.conc_start[j - 1] + a.nports_conc[j - 1][0]);
    }
}

AdapterView select_adapter(int g) {
    if (g < 0 || g >= MAX_ADAPTERS) return VIEW_NONE;
    adapt_info_rec& a = inventory().adapt_info[g];
    switch (a.bd_type) {
        case BD_FAMILY_08:
            route_adapter(g, Device::Vorl);
            return VIEW_CHANNEL;
        case BD_DIRECT:
            route_adapter(g, Device::Welk);
            return VIEW_DIRECT_CHANNEL;
        case BD_MODULE:
        case BD_QUENVALE:
        case BD_RAPIDLINE:
            a.line1conc = a.nmodules;
            a.line2conc = 0;
            // The type text decides here, not bd_type: a Vt shares its class
            // with the Vqm, and a board whose bus code is not known has the
            // type text "UNKNOWN" and opens the module screen whatever its
            // class.
            if (std::strstr(a.print_type, Vtname)) {
                route_adapter(g, ISSVR3 ? Device::Quib : Device::Zent);
            } else if (std::strstr(a.print_type, "Quenvale") ||
                       std::strstr(a.print_type, "Rapidline 7000")) {
                route_adapter(g, Device::Quib);
            } else {
                route_adapter(g, Device::Quib);
                return VIEW_MODULES;
            }
            return VIEW_CHANNEL;
        case BD_UNKNOWN:
            return VIEW_NONE;  // nothing to show for an unknown family
        default:
            // K/M and RTK/M: the screen reads the concentrator states live,
            // so its requests go to the board's own driver.
            route_adapter(g, Device::Own);
            return VIEW_LINES;
    }
}

// The state text decides: the record keeps no state byte, and the module
// probe can put " FEP FAIL" or " NO PORTS" over an "OK" of the byte.
bool adapter_up(const adapt_info_rec& a) {
    return std::strncmp(a.bd_state, "OK", 2) == 0;
}

int identify_pass(AdapterInventory& inv, bool km_states) {
    for (auto& a : inv.adapt_info) {
        a.line1conc = a.line2conc = 0;
        std::memset(a.nports_conc, 0, sizeof a.nports_conc);
        std::memset(a.conc_start, 0, sizeof a.conc_start);
        a.has_qm_modem = 0;
        std::memset(a.qmm_conc, 0, sizeof a.qmm_conc);
    }
    std::memset(inv.described, 0, sizeof inv.described);
    inv.qm_modem = false;
    count_boards();
    const int total = drivers().total_boards;
    inv.counted = total;
    if (total == 0) return 0;
    for (int g = 0; g < total && g < MAX_ADAPTERS; ++g) {
        di_rec& di = inv.di[g];
        if (describe_board(g, &di) != 0) continue;
        char state[10] = "";
        adapt_info_rec& a = inv.adapt_info[g];
        decode_type(g, di, a);
        copy_text(state, sizeof state, state_text(di.state));
        if ((di.type & 0x38) == 0x20 && (di.type & 7) != 3)
            probe_modules(g, a, state, sizeof state);
        format_type(a.type, a.bus, a.print_type, sizeof a.print_type);
        copy_text(a.bd_state, sizeof a.bd_state, state);
        a.ioport = di.ioport;
        a.physaddr = di.physaddr;
        a.physsize = di.physsize;
        a.nports = di.nports;
        inv.described[g] = true;
        // The K/M screen reads its states on every pass; an RTK/M layout's
        // decoding has read them already.
        if (km_states && a.bd_type == BD_KM && adapter_up(a) && a.display_config[0])
            get_status(g, a);
    }
    for (const auto& a : inv.adapt_info) inv.qm_modem = inv.qm_modem || a.has_qm_modem;
    return total;
}
