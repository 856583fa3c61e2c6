// The host written down as a lab file. Everything is read with the requests
// the screens make: the control devices opened as the screens open them, one
// identify pass, the board memory the screens read, the direct-port drivers'
// port information and the settings of the direct ports' terminals. Nothing
// is written to a board, no node is made and no modem is spoken to.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "report/capture.h"
#include "settings/settings.h"

CaptureRequest capture_request;

namespace {

constexpr unsigned kDevFlags = host::kReadWrite | host::kNonBlock;

// The host-link counters by their offsets in the blocks at 0xD40 and 0xDE8,
// under the names the lab file gives them.
struct CounterName {
    unsigned long address;
    const char* name;
};
const CounterName kCounters[] = {
    {0xD44, "host_transmit"}, {0xD48, "err_rec"},    {0xD4C, "err_rec1"},   {0xD50, "err_rec2"},
    {0xD54, "err_rec3"},      {0xD58, "err_rec4"},   {0xD5C, "err_rec5"},   {0xD68, "err_relay"},
    {0xD6C, "err_tbuf"},      {0xD7C, "err_uframe"}, {0xD88, "err_fifo"},   {0xD90, "err_orun"},
    {0xD94, "err_inc"},       {0xD98, "err_crc"},    {0xDA0, "err_abstat"}, {0xDA4, "err_abrec"},
    {0xDA8, "err_urun"},      {0xDAC, "err_check"},  {0xDB0, "err_ritem"},  {0xDB4, "err_addr"},
    {0xDB8, "err_mtype"},     {0xDBC, "err_msize"},  {0xDE8, "err_host"},   {0xDEC, "err_conc"},
    {0xDF0, "err_nack"},
};

constexpr unsigned long kCounterBlock = 0xD40;
constexpr unsigned long kLinkBlock = 0xDE8;

// The control characters a direct port's terminal has when nothing changed
// them, in the System V slot order: ^C ^\ DEL ^U ^D, TIME 0, MIN 1, ^Q ^S ^Z,
// ^R ^O ^W ^V. The lab gives every terminal these.
const unsigned char kDefaultCc[host::kNccs] = {0x03, 0x1c, 0x7f, 0x15, 0x04, 0x00, 0x01,
                                               0x00, 0x11, 0x13, 0x1a, 0x00, 0x12, 0x0f,
                                               0x17, 0x16, 0x00, 0x00, 0x00};
constexpr unsigned kDefaultLocalModes = 0x8A3B;

struct Stretch {
    int conc = 0;
    unsigned long address = 0;
    std::vector<uint8_t> bytes;
    std::string what;
    bool read = false;
};

struct Port {
    int channel = 0;
    bool read = false;
    ni_info_rec first{}, second{};
    bool second_read = false;
    bool tty_exists = true;
    bool tty_opens = true;
    bool tty_read = false;
    host::Termios tty{};
};

struct Board {
    int adapter = 0;  // global, from 0
    const char* driver = "";
    bool described = false;
    di_rec di{};
    bool direct = false;
    std::vector<Stretch> memory;
    int concentrators = 0;  // RTK/M: those whose module codes were read or tried
    std::vector<Stretch> conc_memory;
    Stretch counters, links;  // the second reads of the counter blocks
    bool counters_read = false;
    std::vector<Port> ports;
};

std::string hex(unsigned long v, int digits = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*lX", digits, v);
    return buf;
}

// A TOML basic string of the text: quotes, backslashes and every byte
// outside printable ASCII escaped, so that the file stays ASCII.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

class Capture {
public:
    Capture(bool with_data, std::vector<std::string>* failed)
        : with_data_(with_data), failed_(failed), h_(host::current()) {}

    std::string run();

private:
    void failure(const std::string& what) { failed_->push_back(what); }
    void control_node(const char* name, const char* path, long fd, bool counts);
    void welk_nodes();
    Board read_board(int g);
    bool read_stretch(int g, Stretch* s);
    void add_region(Board* b, int conc, unsigned long address, int length, std::string what);
    void read_ports_direct(Board* b);
    void read_second(Board* b);
    void write_board(const Board& b);
    void write_bytes(const Stretch& s, const char* table);
    void write_counters(const Board& b);
    void write_direct_port(const Board& b, const Port& p);
    std::string adapter_name(int g) const { return "adapter " + std::to_string(g + 1); }

    bool with_data_;
    std::vector<std::string>* failed_;
    host::Host& h_;
    std::string out_;
};

void Capture::control_node(const char* name, const char* path, long fd, bool counts) {
    if (h_.access(path, host::kExists) != 0) {
        out_ += std::string("# ") + path + ": no such node\n\n";
        return;
    }
    out_ += std::string("[driver.") + name + "]\n";
    if (fd < 0) {
        out_ += "fail = [\"open\"]\n\n";
        failure(std::string(path) + ": open");
        return;
    }
    if (counts) {
        ddi_rec d{};
        if (h_.ioctl(static_cast<int>(fd), VEXA_GET_BOARD_COUNT, &d) != 0) {
            out_ += "fail = [\"count\"]\n";
            failure(std::string(path) + ": VEXA_GET_BOARD_COUNT");
        }
    }
    out_ += "\n";
}

// The program uses the first welk node that opens; the others are tried
// here only to tell which of them exist but refuse.
void Capture::welk_nodes() {
    std::string nodes, unopenable;
    bool any = false;
    for (int n = 0; n < 8; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/welk_kiv_%d", n);
        if (h_.access(path, host::kExists) != 0) continue;
        any = true;
        nodes += (nodes.empty() ? "" : ", ") + std::to_string(n);
        int fd = h_.open(path, kDevFlags);
        if (fd < 0) {
            unopenable += (unopenable.empty() ? "" : ", ") + std::to_string(n);
            failure(std::string(path) + ": open");
        } else {
            h_.close(fd);
        }
    }
    if (!any) {
        out_ += "# /dev/welk_kiv_0 to /dev/welk_kiv_7: no such node\n\n";
        return;
    }
    out_ += "[driver.welk]\nnodes = [" + nodes + "]\n";
    if (!unopenable.empty()) out_ += "unopenable = [" + unopenable + "]\n";
    if (lumofd >= 0) {
        ddi_rec d{};
        if (h_.ioctl(lumofd, VEXA_GET_BOARD_COUNT, &d) != 0) {
            out_ += "fail = [\"count\"]\n";
            failure("/dev/welk_kiv: VEXA_GET_BOARD_COUNT");
        }
    }
    out_ += "\n";
}

bool Capture::read_stretch(int g, Stretch* s) {
    s->bytes.assign(s->bytes.size(), 0);
    find_board_driver(g);  // the request goes to the adapter's own driver
    for (std::size_t at = 0; at < s->bytes.size(); at += RW_MAXLEN) {
        int n = static_cast<int>(std::min<std::size_t>(RW_MAXLEN, s->bytes.size() - at));
        if (board_mem(RW_READ, g, s->conc, s->address + at, n) != 0) return s->read = false;
        std::memcpy(s->bytes.data() + at, rw.data, static_cast<std::size_t>(n));
    }
    return s->read = true;
}

// A stretch of the adapter's memory (conc 0) or of a concentrator's; what
// lies beyond the adapter's window is not read: no request could reach it.
void Capture::add_region(Board* b, int conc, unsigned long address, int length, std::string what) {
    if (conc == 0 && address + static_cast<unsigned long>(length) > b->di.physsize) return;
    Stretch s;
    s.conc = conc;
    s.address = address;
    s.bytes.resize(static_cast<std::size_t>(length));
    s.what = std::move(what);
    read_stretch(b->adapter, &s);
    (conc ? b->conc_memory : b->memory).push_back(std::move(s));
}

Board Capture::read_board(int g) {
    Board b;
    b.adapter = g;
    find_board_driver(g);
    b.driver = afd == zentfd ? "zent" : afd == mirkfd ? "mirk" : "welk";
    b.direct = afd == lumofd;
    if (describe_board(g) != 0) return b;
    b.described = true;
    b.di = di;
    if (b.direct) {
        read_ports_direct(&b);
        return b;
    }
    const adapt_info_rec& a = adapt_info[g];
    const int family = di.type & 0x38;
    if (family == 0x20) {
        add_region(&b, 0, 0x1AC, 4, "the module codes, one per slot");
        add_region(&b, 0, 0xC02, 1, "non-zero: the board has ports");
    }
    if (family == 0x10 || family == 0x18) {
        add_region(&b, 0, 0xCD0, 48, "the line layout");
        add_region(&b, 0, 0xE10, 16, "the concentrator states, 7 when active");
        add_region(&b, 0, kCounterBlock, 128, "the host-link counters");
        add_region(&b, 0, kLinkBlock, 12, "the host ping, concentrator and NAK counts");
        b.counters_read = true;
    }
    if (family == 0x18) {
        b.concentrators = std::min(a.line1conc + a.line2conc, 255);
        for (int c = 1; c <= b.concentrators; ++c)
            add_region(&b, c, 0x13C, 4, "the module codes of concentrator " + std::to_string(c));
    }
    const std::size_t structures = b.memory.size();
    for (int p = 0; p < di.nports; ++p)
        add_region(&b, 0, CHAN_BASE + CHAN_SIZE * static_cast<unsigned long>(p), CHAN_SIZE,
                   "port " + std::to_string(p) + ": its channel structure");
    if (with_data_) {
        for (std::size_t i = structures, n = b.memory.size(); i < n; ++i) {
            if (!b.memory[i].read) continue;
            const std::vector<uint8_t> ch = b.memory[i].bytes;
            const std::string port = b.memory[i].what.substr(0, b.memory[i].what.find(':'));
            auto u16 = [&](std::size_t at) {
                return static_cast<unsigned>(ch[at] | ch[at + 1] << 8);
            };
            add_region(&b, 0, u16(8) * 16ul, static_cast<int>(u16(14) + 1),
                       port + ": its transmit buffer");
            add_region(&b, 0, u16(16) * 16ul, static_cast<int>(u16(22) + 1),
                       port + ": its receive buffer");
        }
    }
    return b;
}

void Capture::read_ports_direct(Board* b) {
    for (int ch = 0; ch < b->di.nports; ++ch) {
        Port p;
        p.channel = ch;
        p.first.board = b->adapter;
        p.first.channel = ch;
        p.read = lumofd >= 0 && h_.ioctl(lumofd, VEXA_GET_NI_INFO, &p.first) == 0;
        // The terminal's settings: opened without becoming the controlling
        // terminal and without waiting for carrier, read, and closed as it was.
        char tty[32];
        std::snprintf(tty, sizeof tty, "/dev/wty/n%d%ds", b->adapter, ch + 1);
        if (h_.access(tty, host::kExists) != 0) {
            p.tty_exists = false;
        } else {
            int fd =
                h_.open(tty, host::kReadOnly | host::kNonBlock | host::kNoFollow | host::kNoCtty);
            if (fd < 0) {
                p.tty_opens = false;
                failure(std::string(tty) + ": open");
            } else {
                p.tty_read = h_.ioctl(fd, host::kTCGETS, &p.tty) == 0;
                if (!p.tty_read) failure(std::string(tty) + ": TCGETS");
                h_.close(fd);
            }
        }
        b->ports.push_back(p);
    }
}

// A second look a second after the first: the counters that count and the
// direct ports whose data moves.
void Capture::read_second(Board* b) {
    if (!b->described) return;
    if (b->counters_read) {
        b->counters.address = kCounterBlock;
        b->counters.bytes.resize(128);
        read_stretch(b->adapter, &b->counters);
        b->links.address = kLinkBlock;
        b->links.bytes.resize(12);
        read_stretch(b->adapter, &b->links);
    }
    for (Port& p : b->ports) {
        if (!p.read) continue;
        p.second.board = b->adapter;
        p.second.channel = p.channel;
        p.second_read = h_.ioctl(lumofd, VEXA_GET_NI_INFO, &p.second) == 0;
    }
}

void Capture::write_bytes(const Stretch& s, const char* table) {
    out_ += "# " + hex(s.address) + ": " + s.what + "\n";
    out_ += std::string("[[") + table + "]]\naddress = " + hex(s.address) + "\nbytes = [";
    for (std::size_t i = 0; i < s.bytes.size(); ++i) {
        out_ += i % 16 == 0 ? "\n    " : " ";
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X,", s.bytes[i]);
        out_ += buf;
    }
    out_ += "\n]\n";
}

uint32_t word_at(const Stretch& s, unsigned long address) {
    const std::size_t at = address - s.address;
    return static_cast<uint32_t>(s.bytes[at]) | static_cast<uint32_t>(s.bytes[at + 1]) << 8 |
           static_cast<uint32_t>(s.bytes[at + 2]) << 16 |
           static_cast<uint32_t>(s.bytes[at + 3]) << 24;
}

// A counter that moved between the two reads counts in the lab at the rate
// it moved; one that stood is in the block's bytes alone.
void Capture::write_counters(const Board& b) {
    std::string lines;
    for (const CounterName& c : kCounters) {
        const bool link = c.address >= kLinkBlock;
        const Stretch* first = nullptr;
        for (const Stretch& s : b.memory)
            if (s.conc == 0 && s.address == (link ? kLinkBlock : kCounterBlock)) first = &s;
        const Stretch& second = link ? b.links : b.counters;
        if (!first || !first->read || !second.read) continue;
        const uint32_t v0 = word_at(*first, c.address), v1 = word_at(second, c.address);
        if (v0 == v1) continue;
        lines += std::string(c.name) + " = [" + std::to_string(v0) + ", " +
                 std::to_string(static_cast<uint32_t>(v1 - v0)) + "]\n";
    }
    if (lines.empty()) return;
    out_ += "# The counters that moved in the second between two reads, at that rate.\n";
    out_ += "[board.counters]\n" + lines;
}

bool all_zero(const Stretch& s) {
    for (uint8_t v : s.bytes)
        if (v) return false;
    return true;
}

void Capture::write_direct_port(const Board& b, const Port& p) {
    const std::string name = adapter_name(b.adapter) + ", channel " + std::to_string(p.channel + 1);
    if (!p.read) {
        out_ += "# channel " + std::to_string(p.channel + 1) +
                ": VEXA_GET_NI_INFO failed; the port is left out\n";
        failure(name + ": VEXA_GET_NI_INFO");
        return;
    }
    const ni_info_rec& n = p.first;
    const bool tx = p.second_read && p.second.tx_count != n.tx_count;
    const bool rx = p.second_read && p.second.rx_count != n.rx_count;
    const unsigned lflag = p.tty_read ? p.tty.c_lflag & 0xFFFF : kDefaultLocalModes;
    const bool cc_default = !p.tty_read || std::memcmp(p.tty.c_cc, kDefaultCc, host::kNccs) == 0;
    if (n.iflag == 0 && n.oflag == 0 && n.cflag == 0 && n.modem == 0 && n.flow_sigs == 0 &&
        n.out_held == 0 && n.in_held == 0 && n.speed == 0 && !tx && !rx && p.tty_exists &&
        p.tty_opens && (p.tty_read || !p.tty_exists) && lflag == kDefaultLocalModes && cc_default)
        return;  // a port the driver reports as idle and unset: the lab's own default
    out_ += "[[board.port]]\nnumber = " + std::to_string(p.channel) + "\n";
    out_ += "in_modes = " + hex(n.iflag, 4) + "\nout_modes = " + hex(n.oflag, 4) +
            "\nctl_modes = " + hex(n.cflag, 4) + "\n";
    static const struct {
        int32_t bit;
        const char* name;
    } kSignals[] = {{NI_TIOCM_RTS, "RTS"}, {NI_TIOCM_DTR, "DTR"}, {NI_TIOCM_CTS, "CTS"},
                    {NI_TIOCM_DSR, "DSR"}, {NI_TIOCM_CAR, "CD"},  {NI_TIOCM_RNG, "RI"}};
    std::string signals;
    for (const auto& s : kSignals)
        if (n.modem & s.bit)
            signals += std::string(signals.empty() ? "\"" : ", \"") + s.name + "\"";
    if (!signals.empty()) out_ += "signals = [" + signals + "]\n";
    if (n.flow_sigs) out_ += "flow_sigs = " + hex(n.flow_sigs, 2) + "\n";
    if (n.out_held || n.in_held)
        out_ += std::string("held = [") + (n.out_held ? "\"output\"" : "") +
                (n.out_held && n.in_held ? ", " : "") + (n.in_held ? "\"input\"" : "") + "]\n";
    out_ += "speed = " + std::to_string(n.speed) + "\n";
    // Data that moved between the two reads moves in the lab at the port's speed.
    if (tx || rx)
        out_ += std::string("traffic = \"") + (tx && rx ? "both" : tx ? "tx" : "rx") + "\"\n";
    if (!p.tty_exists) {
        out_ += "tty = \"missing\"\n";
    } else if (!p.tty_opens) {
        out_ += "tty_fail = [\"open\"]\n";
    } else if (!p.tty_read) {
        out_ += "tty_fail = [\"tcgets\"]\n";
    } else {
        if (lflag != kDefaultLocalModes) out_ += "local_modes = " + hex(lflag, 4) + "\n";
        if (!cc_default) {
            out_ +=
                "# Its terminal's control characters, which a lab file cannot give (the lab\n"
                "# gives every terminal 031c7f150400010011131a00120f1716000000):";
            char buf[4];
            out_ += "\n# ";
            for (int i = 0; i < host::kNccs; ++i) {
                std::snprintf(buf, sizeof buf, "%02x", p.tty.c_cc[i]);
                out_ += buf;
            }
            out_ += "\n";
        }
    }
}

void Capture::write_board(const Board& b) {
    out_ += "# " + adapter_name(b.adapter) + "\n[[board]]\ndriver = \"" + b.driver + "\"\n";
    if (!b.described) {
        out_ += "fail = [\"describe\"]\n\n";
        failure(adapter_name(b.adapter) + ": VEXA_GETBD");
        return;
    }
    out_ += "type = " + hex(b.di.type, 4) + "\nstate = " + std::to_string(b.di.state) +
            "\nioport = " + hex(b.di.ioport) + "\nphysaddr = " + hex(b.di.physaddr) +
            "\nphyssize = " + hex(b.di.physsize) + "\nnports = " + std::to_string(b.di.nports) +
            "\n";
    if (b.direct) {
        bool any = false;
        for (const Port& p : b.ports) any = any || p.read;
        if (!any && !b.ports.empty()) {
            out_ += "fail = [\"port-info\"]\n";
            failure(adapter_name(b.adapter) + ": VEXA_GET_NI_INFO of every channel");
        }
        if (!any) return void(out_ += "\n");
        out_ += "\n";
        for (const Port& p : b.ports) write_direct_port(b, p);
        out_ += "\n";
        return;
    }
    std::size_t tried = b.memory.size() + b.conc_memory.size(), read = 0;
    for (const Stretch& s : b.memory) read += s.read;
    for (const Stretch& s : b.conc_memory) read += s.read;
    if (tried > 0 && read == 0) {
        out_ += "fail = [\"read\"]\n\n";
        failure(adapter_name(b.adapter) + ": VEXA_BOARD_MEM of every region");
        return;
    }
    out_ += "\n";
    write_counters(b);
    auto failed = [&](const Stretch& s, const std::string& where) {
        out_ += "# " + hex(s.address) + where + ": " + s.what + ": VEXA_BOARD_MEM failed\n";
        failure(adapter_name(b.adapter) + where + ": VEXA_BOARD_MEM " + hex(s.address) + ", " +
                std::to_string(s.bytes.size()) + " bytes");
    };
    for (const Stretch& s : b.memory) {
        if (!s.read)
            failed(s, "");
        else if (!all_zero(s))
            write_bytes(s, "board.memory");
    }
    if (!with_data_)
        out_ += "# The transmit and receive buffers (a site's data) are not recorded.\n";
    // A concentrator the board does not have refuses its reads; it is left
    // out, unless one after it answered (the lab numbers them in order).
    int last_read = 0;
    for (const Stretch& s : b.conc_memory)
        if (s.read) last_read = std::max(last_read, s.conc);
    for (int c = 1; c <= b.concentrators; ++c) {
        if (c <= last_read) out_ += "[[board.concentrator]]\n";
        for (const Stretch& s : b.conc_memory) {
            if (s.conc != c) continue;
            if (!s.read)
                failed(s, " of concentrator " + std::to_string(c));
            else if (!all_zero(s))
                write_bytes(s, "board.concentrator.memory");
        }
    }
    const adapt_info_rec& a = adapt_info[b.adapter];
    if (a.has_qm_modem) {
        out_ += "# Modem modules:";
        for (int c = 0; c < MAX_CONCS; ++c) {
            if (!a.qmm_conc[c]) continue;
            out_ += (b.di.type & 0x38) == 0x20 ? " module " + std::to_string(c + 1)
                                               : " concentrator " + std::to_string(c + 1);
        }
        out_ +=
            ".\n# A modem's chipset and revision are known only by asking the modem with AT\n"
            "# commands, which a capture never does: the lab makes each of these modems a\n"
            "# 1634AE at revision 01.05.\n";
    }
    out_ += "\n";
}

std::string Capture::run() {
    host::Uname u{};
    h_.uname(&u);
    char when[64];
    host::utc_text(h_.time(), when, sizeof when);
    out_ = std::string("# A lab captured by Vexa Linewright ") + VERSION + " on host " +
           quoted(u.nodename) + "\n# at " + when + "\n";
    out_ +=
        "# Not seen by a capture: loopback plugs, the lab's faults, what modems answer\n"
        "# and their chipsets, the rate of data on an intelligent board's ports.\n\n";
    out_ += "[host]\nsysname = " + quoted(u.sysname) + "\nrelease = " + quoted(u.release) +
            "\nversion = " + quoted(u.version) + "\nnodename = " + quoted(u.nodename) +
            "\nmachine = " + quoted(u.machine) + "\n\n";

    Open_Devs();
    if (ISSVR3)
        out_ += "# A release 3.2 host: /dev/zentdl is left alone.\n\n";
    else
        control_node("zent", "/dev/zentdl", zentfd, true);
    control_node("mirk", "/dev/mirkdl", mirkfd, true);
    {
        int fd =
            h_.access("/dev/vorldl", host::kExists) == 0 ? h_.open("/dev/vorldl", kDevFlags) : -1;
        control_node("vorl", "/dev/vorldl", fd, false);
        if (fd >= 0) h_.close(fd);
    }
    welk_nodes();

    bool described[MAX_ADAPTERS] = {};
    const int total = identify_pass(described);
    std::vector<Board> boards;
    for (int g = 0; g < total && g < MAX_ADAPTERS; ++g) boards.push_back(read_board(g));
    bool again = false;
    for (const Board& b : boards) again = again || b.counters_read || !b.ports.empty();
    if (again) {
        h_.sleep(1);
        for (Board& b : boards) read_second(&b);
    }
    if (total > MAX_ADAPTERS) {
        out_ += "# The drivers count " + std::to_string(total) + " adapters; the program reads " +
                std::to_string(MAX_ADAPTERS) + ".\n\n";
        failure("adapters past " + std::to_string(MAX_ADAPTERS) + ": not read");
    }
    for (const Board& b : boards) write_board(b);
    close_devs();
    while (out_.size() >= 2 && out_[out_.size() - 1] == '\n' && out_[out_.size() - 2] == '\n')
        out_.pop_back();
    return out_;
}

}  // namespace

std::string capture_text(bool with_data, std::vector<std::string>* failed) {
    return Capture(with_data, failed).run();
}

int run_capture(const CaptureRequest& r, const char* program) {
    host::Host& h = host::current();
    const char* file = r.file.c_str();
    if (!r.force && h.access(file, host::kExists) == 0) {
        std::fprintf(stderr, "%s: %s: the file exists (--force writes over it)\n", program, file);
        return CAPTURE_EXISTS;
    }
    std::vector<std::string> failed;
    const std::string text = capture_text(r.with_data, &failed);
    std::FILE* f = h.fopen(file, "w");
    if (!f) {
        const int error = errno;
        const char* why = h.refusal();
        std::fprintf(stderr, "%s: %s: %s: no capture written\n", program, file,
                     why ? why : std::strerror(error));
        return CAPTURE_NOT_WRITTEN;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = h.fclose(f) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "%s: %s: %s: the capture is not whole\n", program, file,
                     std::strerror(errno));
        return CAPTURE_NOT_WRITTEN;
    }
    for (const std::string& what : failed)
        std::fprintf(stderr, "%s: %s failed\n", program, what.c_str());
    if (!failed.empty()) {
        std::fprintf(stderr, "%s: %s written without what %zu request%s could not read\n", program,
                     file, failed.size(), failed.size() == 1 ? "" : "s");
        return CAPTURE_INCOMPLETE;
    }
    return CAPTURE_OK;
}
