#include "lab_model.h"

#include <algorithm>

namespace lab {

std::uint8_t Memory::get(std::uint32_t address) const {
    auto it = pages_.find(address / kPage);
    return it == pages_.end() ? 0 : it->second[address % kPage];
}

void Memory::read(std::uint32_t address, std::uint8_t* out, std::size_t length) const {
    for (std::size_t i = 0; i < length; ++i) out[i] = get(static_cast<std::uint32_t>(address + i));
}

void Memory::write(std::uint32_t address, const std::uint8_t* in, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // The sum is cut to 32 bits, so a write that runs past 0xFFFFFFFF goes on at address 0, as
        // read does.
        std::uint32_t a = static_cast<std::uint32_t>(address + i);
        auto it = pages_.find(a / kPage);
        // Page{} is zero-filled, so the bytes of a new page that this write does not reach still
        // read as 0.
        if (it == pages_.end()) it = pages_.emplace(a / kPage, Page{}).first;
        it->second[a % kPage] = in[i];
    }
}

bool Memory::operator==(const Memory& other) const {
    // A page of zeros equals a page never written.
    static const Page zero{};
    auto covers = [](const Memory& a, const Memory& b) {
        for (const auto& [key, page] : a.pages_) {
            auto it = b.pages_.find(key);
            const Page& theirs = it == b.pages_.end() ? zero : it->second;
            if (page != theirs) return false;
        }
        return true;
    };
    // Both directions are needed: the first pass misses a page that only other has.
    return covers(*this, other) && covers(other, *this);
}

const char* driver_name(Driver d) {
    switch (d) {
        case Driver::zent:
            return "zent";
        case Driver::mirk:
            return "mirk";
        case Driver::vorl:
            return "vorl";
        case Driver::welk:
            return "welk";
    }
    return "?";
}

const char* control_path(Driver d) {
    switch (d) {
        case Driver::zent:
            return "/dev/zentdl";
        case Driver::mirk:
            return "/dev/mirkdl";
        case Driver::vorl:
            return "/dev/vorldl";
        case Driver::welk:
            return "/dev/welk_kiv_";
    }
    return "";
}

bool WelkNodes::exists(int n) const {
    return present && std::find(nodes.begin(), nodes.end(), n) != nodes.end();
}

bool WelkNodes::opens(int n) const {
    return exists(n) && !(fail & kFailOpen) &&
           std::find(unopenable.begin(), unopenable.end(), n) == unopenable.end();
}

void Board::index_ports() {
    port_at.assign(nports, -1);
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].number < port_at.size())
            port_at[ports[i].number] = static_cast<std::int32_t>(i);
    indexed = ports.size();
}

const Port* Board::port(int number) const {
    if (indexed == ports.size() && port_at.size() == nports && !ports.empty()) {
        if (number < 0 || number >= static_cast<int>(port_at.size())) return nullptr;
        const std::int32_t at = port_at[static_cast<std::size_t>(number)];
        if (at < 0) return nullptr;
        const Port& p = ports[static_cast<std::size_t>(at)];
        if (p.number == number) return &p;
    }
    for (const Port& p : ports)
        if (p.number == number) return &p;
    return nullptr;
}

ControlNode* Lab::node(Driver d) {
    switch (d) {
        case Driver::zent:
            return &zent;
        case Driver::mirk:
            return &mirk;
        case Driver::vorl:
            return &vorl;
        case Driver::welk:
            return nullptr;
    }
    return nullptr;
}

const ControlNode* Lab::node(Driver d) const {
    // The non-const overload only picks an address and changes nothing, so the cast is harmless.
    return const_cast<Lab*>(this)->node(d);
}

Board* Lab::board_of(Driver d, int k) {
    if (k < 0) return nullptr;
    for (Board& b : boards) {
        if (b.driver != d) continue;
        // k counts down on matching boards alone: with k = 1 the first match leaves 0 and the
        // second is returned.
        if (k-- == 0) return &b;
    }
    return nullptr;
}

int Lab::boards_of(Driver d) const {
    return static_cast<int>(
        std::count_if(boards.begin(), boards.end(), [d](const Board& b) { return b.driver == d; }));
}

int Lab::count_of(Driver d) const {
    const int count = d == Driver::welk ? welk.count : node(d) ? node(d)->count : -1;
    return std::max(boards_of(d), count);
}

}  // namespace lab
