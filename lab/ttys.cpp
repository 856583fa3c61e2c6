#include "ttys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plugs.h"
#include "sim_host.h"

namespace lab {

namespace {

// The control characters a device starts with: ^C ^\ DEL ^U ^D, TIME 0,
// MIN 1, then ^Q ^S ^Z, ^R ^O ^W ^V.
const unsigned char kInitialCc[host::kNccs] = {3,   034, 0177, 025, 4,   0,   1, 0, 021, 023,
                                               032, 0,   022,  017, 027, 026, 0, 0, 0};

// Bits a second of the baud field of a termios control word; 0 when the
// field names no speed (B0) or none the lab knows.
std::uint32_t baud_speed(unsigned cflag) {
    static const std::uint32_t low[16] = {0,   50,   75,   110,  134,  150,  200,   300,
                                          600, 1200, 1800, 2400, 4800, 9600, 19200, 38400};
    static const std::uint32_t high[5] = {0, 57600, 115200, 230400, 460800};
    unsigned code = cflag & host::kCBAUD;
    if (code < 16) return low[code];
    code &= 017;
    return code < 5 ? high[code] : 0;
}

}  // namespace

bool Ttys::find(const std::string& path, int* board_index, int* channel) const {
    static const char kPrefix[] = "/dev/wty/n";
    if (path.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
    // Welk boards answer to their global adapter numbers: after the zent
    // and mirk boards the program can count. A name two ports could have
    // ("n111s": adapter 1 channel 11, or adapter 11 channel 1) is the first
    // such port in board order.
    // The name is the adapter's number and the channel's, each as printed
    // (no leading zero), then "s": for each board the one channel whose name
    // it could be is read off the digits, without going through its ports.
    const std::string digits = path.substr(sizeof kPrefix - 1);
    if (digits.size() < 3 || digits.back() != 's' || digits.size() > 16) return false;
    const std::string both = digits.substr(0, digits.size() - 1);
    if (both.find_first_not_of("0123456789") != std::string::npos) return false;
    int global = host_.visible_count(Driver::zent) + host_.visible_count(Driver::mirk);
    const Lab& lab = host_.lab_;
    for (std::size_t i = 0; i < lab.boards.size(); ++i) {
        const Board& b = lab.boards[i];
        if (b.driver != Driver::welk) continue;
        const std::string g = std::to_string(global++);
        if (both.size() <= g.size() || both.compare(0, g.size(), g) != 0) continue;
        const std::string rest = both.substr(g.size());
        if (rest[0] == '0' || rest.size() > 6) continue;
        const long c = std::stol(rest);
        if (c < 1 || c > b.nports) continue;
        *board_index = static_cast<int>(i);
        *channel = static_cast<int>(c - 1);
        return true;
    }
    return false;
}

const Port* Ttys::port_of(const Key& k) const {
    const Lab& lab = host_.lab_;
    if (k.first < 0 || static_cast<std::size_t>(k.first) >= lab.boards.size()) return nullptr;
    return lab.boards[static_cast<std::size_t>(k.first)].port(k.second);
}

// The port is still a port of a direct-port board (a reload may have taken
// it away).
bool Ttys::alive(const Key& k) const {
    const Lab& lab = host_.lab_;
    if (k.first < 0 || static_cast<std::size_t>(k.first) >= lab.boards.size()) return false;
    const Board& b = lab.boards[static_cast<std::size_t>(k.first)];
    return b.driver == Driver::welk && k.second < b.nports;
}

Ttys::Line& Ttys::line(const Key& k) {
    auto it = lines_.find(k);
    if (it != lines_.end()) return it->second;
    Line l;
    const Port* p = port_of(k);
    // The device's modes are those the driver reports for the port.
    l.settings.c_iflag = p ? p->in_modes : 0;
    l.settings.c_oflag = p ? p->out_modes : 0;
    l.settings.c_cflag = p ? p->ctl_modes : host::kB9600 | host::kCS8 | host::kCREAD;
    l.settings.c_lflag = p ? p->local_modes : kDefaultLocalModes;
    std::memcpy(l.settings.c_cc, kInitialCc, sizeof kInitialCc);
    return lines_.emplace(k, l).first->second;
}

std::string Ttys::settings_text(const host::Termios& t) const {
    char head[96];
    std::snprintf(head, sizeof head, "iflag=0x%x oflag=0x%x cflag=0x%x lflag=0x%x cc=", t.c_iflag,
                  t.c_oflag, t.c_cflag, t.c_lflag);
    std::string s = head;
    for (unsigned char c : t.c_cc) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        s += two;
    }
    return s;
}

int Ttys::access(const std::string& path) {
    Key k;
    if (!find(path, &k.first, &k.second)) return -1;
    const Port* p = port_of(k);
    if (p && p->tty_missing) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int Ttys::kind_of(unsigned which) {
    int kind = 0;
    while (kind < kTtyFailKinds && !(which & (1u << kind))) ++kind;
    return kind;
}

bool Ttys::refused_at(const Port* p, unsigned which, std::uint32_t n) {
    return p && ((p->tty_fail & which) || p->tty_fail_at[kind_of(which)].fails(n));
}

bool Ttys::refuses(Line& l, const Port* p, unsigned which) {
    return refused_at(p, which, ++l.requests[kind_of(which)]);
}

int Ttys::open(const std::string& path, unsigned flags) {
    Key k;
    if (!find(path, &k.first, &k.second)) return -1;
    const Port* p = port_of(k);
    Line& l = line(k);
    if (p && (p->tty_missing || refuses(l, p, kTtyFailOpen))) {
        host_.journal_.line("%s open result=-1", path.c_str());
        errno = p->tty_missing ? ENOENT : ENXIO;
        return -1;
    }
    int fd = host_.new_fd();
    SimHost::Handle h;
    h.kind = SimHost::Kind::tty;
    h.path = path;
    host_.handles_[fd] = h;
    open_[fd] = Open{path, k.first, k.second, (flags & host::kNonBlock) != 0};
    host_.journal_.line("%s open result=%d", path.c_str(), fd);
    return fd;
}

int Ttys::close(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) return -1;
    Key k{it->second.board_index, it->second.channel};
    host_.journal_.line("%s close result=0", it->second.path.c_str());
    open_.erase(it);
    host_.handles_.erase(fd);
    // The last close of a port drops what was still on its way in.
    bool last = true;
    for (const auto& [other, o] : open_)
        if (o.board_index == k.first && o.channel == k.second) last = false;
    auto l = lines_.find(k);
    if (last && l != lines_.end()) l->second.coming.clear();
    return 0;
}

long Ttys::take(Line& l, std::uint8_t* out, std::size_t len, std::int64_t now) {
    std::size_t n = 0;
    while (n < len && !l.coming.empty() && l.coming.front().at <= now) {
        out[n++] = l.coming.front().byte;
        l.coming.pop_front();
    }
    return static_cast<long>(n);
}

long Ttys::read(int fd, void* buf, std::size_t len) {
    const Open& o = open_.at(fd);
    Key k{o.board_index, o.channel};
    if (!alive(k)) {
        errno = EIO;
        return -1;
    }
    Line& l = line(k);
    auto* out = static_cast<std::uint8_t*>(buf);
    long n = take(l, out, len, host_.run_ms());
    if (n > 0 || len == 0) return n;
    // Nothing yet: a read that does not block returns at once, on either
    // clock (a program that polls the device waits between its reads).
    if (o.nonblock) {
        errno = EAGAIN;
        return -1;
    }
    // A blocking read waits for the next byte on its way, at most VTIME
    // tenths (MIN 0), or a tenth of a second.
    std::int64_t wait = 100;
    if (!l.coming.empty()) wait = l.coming.front().at - host_.run_ms();
    std::int64_t vtime = 100 * std::int64_t{l.settings.c_cc[host::kVTIME]};
    if (vtime > 0 && wait > vtime) wait = vtime;
    host_.advance_ms(wait);
    return take(l, out, len, host_.run_ms());
}

long Ttys::write(int fd, const void* buf, std::size_t len) {
    const Open& o = open_.at(fd);
    Key k{o.board_index, o.channel};
    const Port* p = port_of(k);
    const auto* in = static_cast<const std::uint8_t*>(buf);
    std::string data;
    for (std::size_t i = 0; i < len; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", in[i]);
        data += two;
    }
    if (!alive(k) || refuses(line(k), p, kTtyFailWrite)) {
        host_.journal_.line("%s write len=%zu data=%s result=-1", o.path.c_str(), len,
                            data.c_str());
        errno = EIO;
        return -1;
    }
    Line& l = line(k);
    // Ten bits a byte at the speed of the device's settings (the port's
    // own speed when they name none).
    std::uint32_t speed = baud_speed(l.settings.c_cflag);
    if (!speed && p) speed = p->speed;
    std::uint32_t rate = speed / 10 ? speed / 10 : 1;
    std::int64_t now = host_.run_ms();
    std::int64_t start = l.tx_free > now ? l.tx_free : now;
    Plug plug = p ? p->plug : Plug::none;
    for (std::size_t i = 0; i < len; ++i) {
        std::int64_t at = start + static_cast<std::int64_t>(((i + 1) * 1000 + rate - 1) / rate);
        std::uint8_t back[2];
        int count = plug_pass(plug, &l.through, in[i], back);
        for (int j = 0; j < count; ++j) l.coming.push_back(Arrival{at, back[j]});
    }
    l.tx_free = start + static_cast<std::int64_t>((len * 1000 + rate - 1) / rate);
    host_.journal_.line("%s write len=%zu data=%s result=%zu", o.path.c_str(), len, data.c_str(),
                        len);
    return static_cast<long>(len);
}

int Ttys::ioctl(int fd, unsigned long request, void* arg) {
    const Open& o = open_.at(fd);
    Key k{o.board_index, o.channel};
    const Port* p = port_of(k);
    auto* t = static_cast<host::Termios*>(arg);
    const char* name = request == host::kTCGETS   ? "TCGETS"
                       : request == host::kTCSETS ? "TCSETS"
                                                  : nullptr;
    if (!name || !t) {
        host_.journal_.line("%s ioctl request=0x%lx result=-1", o.path.c_str(), request);
        errno = EINVAL;
        return -1;
    }
    unsigned fail = request == host::kTCGETS ? kTtyFailGet : kTtyFailSet;
    if (!alive(k) || refuses(line(k), p, fail)) {
        host_.journal_.line("%s %s result=-1", o.path.c_str(), name);
        errno = EIO;
        return -1;
    }
    Line& l = line(k);
    if (request == host::kTCGETS)
        *t = l.settings;
    else
        l.settings = *t;
    host_.journal_.line("%s %s %s result=0", o.path.c_str(), name,
                        settings_text(l.settings).c_str());
    return 0;
}

bool Ttys::settings_of(int fd, host::Termios* out) {
    auto o = open_.find(fd);
    if (o == open_.end()) return false;
    // A reload may have dropped the line since the open: made afresh, as the
    // next request would find it.
    *out = line({o->second.board_index, o->second.channel}).settings;
    return true;
}

bool Ttys::would_refuse(int fd, unsigned which) const {
    auto o = open_.find(fd);
    if (o == open_.end()) return false;
    Key k{o->second.board_index, o->second.channel};
    if (!alive(k)) return true;
    auto l = lines_.find(k);
    std::uint32_t n = l == lines_.end() ? 0 : l->second.requests[kind_of(which)];
    return refused_at(port_of(k), which, n + 1);
}

void Ttys::port_modes(int board_index, int channel, std::uint16_t* iflag, std::uint16_t* oflag,
                      std::uint16_t* cflag) const {
    auto it = lines_.find({board_index, channel});
    if (it == lines_.end()) return;
    *iflag = static_cast<std::uint16_t>(it->second.settings.c_iflag);
    *oflag = static_cast<std::uint16_t>(it->second.settings.c_oflag);
    *cflag = static_cast<std::uint16_t>(it->second.settings.c_cflag);
}

}  // namespace lab
