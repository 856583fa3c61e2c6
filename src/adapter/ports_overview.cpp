// The ports overview: every port of one adapter on one screen, a row each,
// read once a second by the sample reader the watch and the check use. A
// row whose signals, concentrator state or speed changed is bold for five
// seconds; curses then sends only the cells that differ from the last pass.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adapter/adapter.h"
#include "channel/channel.h"
#include "fleet/fleet.h"
#include "inventory/inventory.h"
#include "monitor/monitor.h"
#include "platform/host.h"
#include "screen/screen.h"

namespace {

WINDOW* PortsWin = nullptr;
PANEL* PortsPanel = nullptr;
SetWindow ports_window("PortsWin", PortsWin, PortsPanel);

// Row 1 the title, row 2 the column headings, row 3 the rule, rows 4 to 16
// a port each; row 17 is the frame.
constexpr int kFirstRow = 4;
constexpr int kShownPorts = 13;
constexpr std::int64_t kPassMs = 1000;
constexpr std::int64_t kMarkMs = 5000;     // a changed row stays bold this long
constexpr std::int64_t kRecentMs = 60000;  // f: the ports changed within this

// The signal columns, in the channel screen's order of the watch's signals.
constexpr int kSignalCol[WATCH_SIGNALS] = {29, 33, 37, 41, 44, 48};

// What the screen remembers of a port between passes.
struct RowHistory {
    std::int64_t changed_ms = 0;  // the last change, or when the screen opened
    bool changed = false;         // it changed while the screen was open
};

struct Overview {
    int adapter = 0;  // from 0
    Sample sample;
    std::int64_t read_ms = -kPassMs;
    std::map<std::string, PortCounts> counts;  // the direct ports' counts between reads
    std::map<std::string, RowHistory> history;
    bool filtered = false;
    std::vector<std::size_t> shown;  // indexes into the adapter's ports, in order
    std::string selected;            // the highlighted port's name
    int top = 0;                     // the first shown port on the window
    bool painted = false;            // the first pass has reached the terminal
};

const AdapterSample* adapter_of(const Overview& v) {
    if (v.sample.adapters.empty()) return nullptr;
    const AdapterSample& a = v.sample.adapters.front();
    return a.present && a.known ? &a : nullptr;
}

// What a row's mark and its age follow: its state, speed and signals.
bool same_row(const PortSample& a, const PortSample& b) {
    if (a.conc_state != b.conc_state || a.read != b.read || a.speed != b.speed) return false;
    for (int i = 0; i < WATCH_SIGNALS; ++i)
        if (a.signals[i] != b.signals[i]) return false;
    return true;
}

bool port_ok(const PortSample& p) {
    return p.read && (p.conc_state.empty() || p.conc_state == "AC");
}

std::int64_t now_ms() {
    return host::current().monotonic_ms();
}

// One pass of the drivers, at most one a second: a key between two passes
// draws from the last one.
void read_pass(Overview& v) {
    const std::int64_t now = now_ms();
    if (now - v.read_ms < kPassMs) return;
    const Sample before = v.sample;
    v.sample = read_sample(v.adapter + 1, &v.counts);
    v.read_ms = now;
    const AdapterSample* a = adapter_of(v);
    if (!a) return;
    std::map<std::string, const PortSample*> last;
    if (const AdapterSample* b = before.adapters.empty() ? nullptr : &before.adapters.front())
        for (const PortSample& p : b->ports) last[p.name] = &p;
    for (const PortSample& p : a->ports) {
        auto h = v.history.find(p.name);
        if (h == v.history.end()) {
            v.history[p.name] = RowHistory{now, false};
            continue;
        }
        auto was = last.find(p.name);
        if (was != last.end() && !same_row(*was->second, p)) h->second = RowHistory{now, true};
    }
}

int shown_count(const Overview& v) {
    return static_cast<int>(v.shown.size());
}

// The i-th port listed.
const PortSample& shown_port(const AdapterSample& a, const Overview& v, int i) {
    return a.ports[v.shown[static_cast<std::size_t>(i)]];
}

bool recent(const Overview& v, const PortSample& p, std::int64_t span) {
    auto h = v.history.find(p.name);
    return h != v.history.end() && h->second.changed && v.read_ms - h->second.changed_ms < span;
}

// The ports the screen lists, the highlight kept on its port where it is
// still listed, and the window's first row moved so that it shows.
void choose_rows(Overview& v) {
    v.shown.clear();
    const AdapterSample* a = adapter_of(v);
    if (!a) return;
    int at = -1;
    for (std::size_t i = 0; i < a->ports.size(); ++i) {
        const PortSample& p = a->ports[i];
        if (v.filtered && port_ok(p) && !recent(v, p, kRecentMs)) continue;
        if (p.name == v.selected) at = shown_count(v);
        v.shown.push_back(i);
    }
    if (v.shown.empty()) return;
    if (at < 0) at = 0;
    v.selected = shown_port(*a, v, at).name;
    if (at < v.top) v.top = at;
    if (at >= v.top + kShownPorts) v.top = at - kShownPorts + 1;
    const int last_top = std::max(0, shown_count(v) - kShownPorts);
    v.top = std::min(v.top, last_top);
}

int selected_at(const Overview& v) {
    const AdapterSample* a = adapter_of(v);
    for (int i = 0; a && i < shown_count(v); ++i)
        if (shown_port(*a, v, i).name == v.selected) return i;
    return 0;
}

// "<1m", "12m", "3h07m", "2d04h": whole minutes, so that a screen where
// nothing moves sends nothing from one second to the next.
std::string age_text(std::int64_t ms) {
    constexpr long kDay = 24L * 60;  // minutes
    const long m = static_cast<long>(ms / 60000);
    char text[32];
    if (m < 1)
        std::snprintf(text, sizeof text, "<1m");
    else if (m < 60)
        std::snprintf(text, sizeof text, "%ldm", m);
    else if (m < kDay)
        std::snprintf(text, sizeof text, "%ldh%02ldm", m / 60, m % 60);
    else
        std::snprintf(text, sizeof text, "%ldd%02ldh", m / kDay, m / 60 % 24);
    return text;
}

std::string fill_text(int bytes) {
    return bytes < 0 ? "-" : std::to_string(bytes);
}

void draw_port(const Overview& v, const PortSample& p, int row, bool selected) {
    const bool marked = recent(v, p, kMarkMs);
    int look = selected ? look_highlight() : look_good();
    if (marked) look = static_cast<int>(static_cast<chtype>(look) | A_BOLD);
    wattrset(PortsWin, look);
    mvwprintw(PortsWin, row, 1, "%76s", "");
    mvwaddstr(PortsWin, row, 2, p.name.c_str());
    if (!p.conc_state.empty()) {
        if (p.conc_state != "AC" && !selected) wattrset(PortsWin, look_alarm());
        mvwaddstr(PortsWin, row, 12, p.conc_state.c_str());
        wattrset(PortsWin, look);
    }
    if (!p.read) {
        if (!selected) wattrset(PortsWin, look_alarm());
        mvwaddstr(PortsWin, row, 17, "not readable");
        wattrset(PortsWin, look);
    } else {
        mvwaddstr(PortsWin, row, 17, p.speed.substr(0, 11).c_str());
        for (int i = 0; i < WATCH_SIGNALS; ++i)
            mvwaddstr(PortsWin, row, kSignalCol[i], p.signals[i] ? watch_signal_name(i) : "-");
        mvwprintw(PortsWin, row, 53, "%6s", fill_text(p.tx_buffered).c_str());
        mvwprintw(PortsWin, row, 60, "%6s", fill_text(p.rx_buffered).c_str());
        mvwaddstr(PortsWin, row, 67, !p.moved_known ? "?" : p.moved ? "yes" : "-");
    }
    auto h = v.history.find(p.name);
    const std::int64_t since = h == v.history.end() ? 0 : v.read_ms - h->second.changed_ms;
    mvwprintw(PortsWin, row, 71, "%6s", age_text(since).c_str());
}

void draw_title(const Overview& v) {
    const adapt_info_rec& info = inventory().adapt_info[v.adapter];
    const AdapterSample* a = adapter_of(v);
    wattrset(PortsWin, look_heading());
    mvwprintw(PortsWin, 1, 1, "%76s", "");
    char text[80];
    std::snprintf(text, sizeof text, "Adapter %d  %s", v.adapter + 1, info.print_type);
    mvwaddstr(PortsWin, 1, 2, text);
    if (a) {
        if (v.filtered)
            std::snprintf(text, sizeof text, "%d of %d ports: changed or not OK", shown_count(v),
                          static_cast<int>(a->ports.size()));
        else
            std::snprintf(text, sizeof text, "%d ports", static_cast<int>(a->ports.size()));
        mvwaddstr(PortsWin, 1, 76 - static_cast<int>(std::string(text).size()), text);
    }
}

// The rows of a pass: the ports shown, or why there are none.
void draw_rows(const Overview& v) {
    const AdapterSample* a = adapter_of(v);
    const int at = selected_at(v);
    for (int r = 0; r < kShownPorts; ++r) {
        const int i = v.top + r;
        if (a && i < shown_count(v)) {
            draw_port(v, shown_port(*a, v, i), kFirstRow + r, i == at);
            continue;
        }
        wattrset(PortsWin, look_text());
        mvwprintw(PortsWin, kFirstRow + r, 1, "%76s", "");
    }
    const char* why = nullptr;
    if (!v.sample.reached || v.sample.adapters.empty() || !v.sample.adapters.front().present)
        why = "The adapter is gone.";
    else if (!a)
        why = "The adapter could not be read.";
    else if (!a->up)
        why = "The adapter is not OK: its ports cannot be read.";
    else if (v.shown.empty())
        why = v.filtered ? "No port changed in the last minute, and every port is OK."
                         : "The adapter has no ports.";
    if (why) {
        wattrset(PortsWin, look_text());
        mvwaddstr(PortsWin, kFirstRow + 1, 4, why);
    }
}

void key_line(const Overview& v) {
    commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Channel", updnstr(), "N/P=Page",
                v.filtered ? "F=All" : "F=Filter", "^P=Print", static_cast<char*>(nullptr));
    show_keyline();
}

void draw(Overview& v) {
    read_pass(v);
    choose_rows(v);
    draw_title(v);
    draw_rows(v);
    if (!v.painted) {
        // The first pass and its key-help line reach the terminal in one
        // update: the window over the identify screen's, never the
        // background between the two.
        v.painted = true;
        key_line(v);
        return;
    }
    wrefresh(PortsWin);
}

// The highlight moved by `by` rows (wrapping at the ends, as the identify
// screen's does, for a single row), or to the first or last port.
Step move(Overview& v, int by) {
    const int n = shown_count(v);
    const AdapterSample* a = adapter_of(v);
    if (!a || n == 0) return Step::Redraw;
    int at = selected_at(v);
    if (by == 1 || by == -1)
        at = (at + by + n) % n;
    else
        at = std::clamp(at + by, 0, n - 1);
    v.selected = shown_port(*a, v, at).name;
    if (by == kShownPorts || by == -kShownPorts) v.top = std::clamp(v.top + by, 0, n - 1);
    return Step::Redraw;
}

// RETURN: the channel screen of the highlighted port; its ESC comes back to
// the same row.
Step open_channel(Overview& v) {
    const AdapterSample* a = adapter_of(v);
    if (!a || v.shown.empty()) {
        invalid_key(PortsWin);
        return Step::Redraw;
    }
    const PortSample& p = shown_port(*a, v, selected_at(v));
    PortRef port{v.adapter, p.line, p.conc, p.chan};
    select_adapter(v.adapter);
    visit(PortsPanel, [&port] { print_channel(port); });
    key_line(v);
    return Step::Redraw;
}

}  // namespace

void print_ports_overview(int adapter) {
    Overview v;
    v.adapter = adapter;
    // The keys in the order of the key-help line.
    const ScreenKey keys[] = {
        {{kReturn}, [&] { return open_channel(v); }},
        {{'j', KEY_DOWN}, [&] { return move(v, 1); }},
        {{'k', KEY_UP}, [&] { return move(v, -1); }},
        {{'n', KEY_NPAGE}, [&] { return move(v, kShownPorts); }},
        {{'p', KEY_PPAGE}, [&] { return move(v, -kShownPorts); }},
        {{KEY_HOME}, [&] { return move(v, -1000000); }},
        {{KEY_END}, [&] { return move(v, 1000000); }},
        {{'f'},
         [&] {
             v.filtered = !v.filtered;
             key_line(v);
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(PortsWin, info10, keys);
    screen.any_case = true;
    screen.mode = timed(10);
    screen.draw = [&] { draw(v); };
    screen.key_line = [&] { key_line(v); };
    screen.panel = PortsPanel;
    wattrset(PortsWin, look_title());
    mvwaddstr(PortsWin, 2, 1,
              " Port      Conc Speed       DCD CTS DSR RI DTR RTS   TxBuf  RxBuf Data Since");
    draw_rule(PortsWin, 3);
    show_panel(PortsPanel);
    run_screen(screen);
}
