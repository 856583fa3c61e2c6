// The scene of a fuzz target: the unit tests' FakeHost, whose drivers
// answer board-memory requests from the input, and for the screens curses on
// a throw-away terminal (output to /dev/null) whose keys come from a pipe.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "adapter/adapter.h"
#include "channel/channel.h"
#include "driver/driver.h"
#include "fake_host.h"
#include "inventory/inventory.h"
#include "monitor/monitor.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace stage {

// Control-device numbers the targets give the drivers.
constexpr int kVorlFd = 5, kQuibFd = 6, kZentFd = 7, kMirkFd = 9, kWelkFd = 8;

inline FakeHost& fake() {
    static FakeHost* h = [] {
        auto* f = new FakeHost;
        host::install(f);
        return f;
    }();
    return *h;
}

// Board-memory requests go to `memory`; the rest to `other` (or fail).
struct Drivers {
    std::function<int(int fd, rw_rec* r)> memory;
    std::function<int(int fd, unsigned long req, void* arg)> other;
};

inline Drivers& drivers() {
    static Drivers d;
    return d;
}

inline void install_drivers() {
    fake().on_ioctl = [](int fd, unsigned long req, void* arg) {
        Drivers& d = drivers();
        if (req == VEXA_BOARD_MEM && d.memory) {
            auto* r = static_cast<rw_rec*>(arg);
            if (r->length > RW_MAXLEN) std::abort();  // a request the record cannot hold
            return d.memory(fd, r);
        }
        return d.other ? d.other(fd, req, arg) : -1;
    };
}

// Everything but the screen toolkit, whose windows live for the whole run.
inline void reset_state() {
    settings_reset();
    driver_reset();
    inventory_reset();  // every adapter's states "NA" again
    channel_reset();
    monitor_reset();
    adapter_reset();
}

struct Terminal {
    int keys_in = -1, keys_out = -1;
};

inline Terminal& terminal() {
    static Terminal t;
    return t;
}

// curses as kiv starts it, once per process, with the window set made.
inline void start_curses() {
    Terminal& t = terminal();
    if (t.keys_in >= 0) return;
    int p[2];
    if (pipe(p) != 0) std::abort();
    t.keys_in = p[0];
    t.keys_out = p[1];
    setenv("TERM", "xterm", 1);
    unsetenv("TERMOPTS");
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* in = fdopen(t.keys_in, "r");
    SCREEN* s = newterm("xterm", out, in);
    if (!s) std::abort();
    set_term(s);
    set_escdelay(10);
    noecho();
    cbreak();
    keypad(stdscr, TRUE);
    start_color();
    curses_started();
    CreateWins();
    TermDepSetup();
}

// Keys for the next screen; a pipe holds 64 KiB, far more than a target types.
inline void type_keys(const std::string& keys) {
    const char* p = keys.data();
    size_t n = keys.size();
    while (n > 0) {
        long w = ::write(terminal().keys_out, p, n);
        if (w <= 0) std::abort();
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Keys a screen left unread, so that the next input starts clean.
inline void drain_keys() {
    nodelay(stdscr, TRUE);
    while (getch() != ERR) {
    }
    nodelay(stdscr, FALSE);
}

// A key script from input bytes: a byte that is a key of `vocabulary` is
// that key, any other byte picks one by its value. The quit keys that end
// the screens come after it.
inline std::string keys_from(const std::string& bytes, const char* const* vocabulary, size_t words,
                             size_t max_keys, const char* quit) {
    std::string keys;
    for (size_t i = 0; i < bytes.size() && i < max_keys; ++i) {
        const char* key = vocabulary[static_cast<unsigned char>(bytes[i]) % words];
        for (size_t w = 0; w < words; ++w)
            if (vocabulary[w][0] == bytes[i] && vocabulary[w][1] == '\0') key = vocabulary[w];
        keys += key;
    }
    return keys + quit;
}

}  // namespace stage

namespace stage {

// Board memory as the input describes it: any address of any concentrator
// reads from one image, and a request fails when `fail` says so.
struct Image {
    std::string bytes;
    uint8_t fail = 0;  // 0: nothing fails; n: every request whose number is a multiple of n
    unsigned requests = 0;

    int read(rw_rec* r) {
        ++requests;
        if (fail && requests % fail == 0) return -1;
        if (r->command != RW_READ) return 0;
        for (int i = 0; i < r->length; ++i)
            r->data[i] =
                bytes.empty()
                    ? 0
                    : static_cast<uint8_t>(bytes[(r->address + 256u * r->conc + i) % bytes.size()]);
        return 0;
    }
    // The port information of a direct-port board, from the same image.
    int port_info(ni_info_rec* n) {
        rw_rec r{};
        r.command = RW_READ;
        r.address = 0x100u * static_cast<unsigned>(n->channel & 0xFF);
        r.length = sizeof *n;
        static_assert(sizeof(ni_info_rec) <= RW_MAXLEN, "the record fits a request");
        if (read(&r) != 0) return -1;
        const int32_t board = n->board, chan = n->channel;
        std::memcpy(n, r.data, sizeof *n);
        n->board = board;
        n->channel = chan;
        return 0;
    }
};

// Keys of the screens that move, page and redraw; none that quits, asks,
// or writes a file.
inline const char* const kMoveKeys[] = {
    "j", "k",  "h",      "l",      "n",      "\r",     "1",       "5",       "9", "a",
    "g", "\f", "\033[A", "\033[B", "\033[C", "\033[D", "\033[6~", "\033[5~", "x",
};
constexpr size_t kMoveKeyCount = sizeof kMoveKeys / sizeof kMoveKeys[0];
// Enough to leave the deepest stack of screens.
constexpr const char* kQuitAll = "qqqqqqqq";

}  // namespace stage
