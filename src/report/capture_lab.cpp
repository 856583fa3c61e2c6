// The host written down as a lab file. Everything is read with the requests
// the screens make: the control devices opened as the screens open them, one
// identify pass, the board memory the screens read, the direct-port drivers'
// port information and the settings of the direct ports' terminals. Nothing
// is written to a board, no node is made and no modem is spoken to.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "report/capture.h"
#include "settings/settings.h"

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

constexpr unsigned long kCounterBlock = HOST_COUNTER_ADDR;
constexpr unsigned long kLinkBlock = HOST_LINK_ADDR;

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
    // The two descriptions: the identify pass's and the capture's own.
    bool pass_described = false, described = false;
    di_rec pass_di{};
    di_rec di{};
    bool direct = false;
    std::vector<Stretch> memory;
    int concentrators = 0;  // RTK/M: those whose module codes were read or tried
    std::vector<Stretch> conc_memory;
    Stretch counters, links;  // the second reads of the counter blocks
    bool counters_read = false;
    bool second_look = false;  // the second reads were made
    std::vector<Port> ports;
};

std::string hex(unsigned long v, int digits = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*lX", digits, v);
    return buf;
}

// The code point of the UTF-8 sequence at p (its length in *len), or -1
// when none begins there: a stray or overlong byte, a surrogate, a
// sequence cut short.
long code_point(const unsigned char* p, int* len) {
    int n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 0;
    if (p[0] >= 0xF5 || n == 0) return -1;
    long c = p[0] & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        c = c << 6 | (p[i] & 0x3F);
    }
    static const long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    *len = n;
    return c;
}

// A TOML basic string of the text: quotes, backslashes and every character
// outside printable ASCII escaped, so that the file stays ASCII. A UTF-8
// character is written as its code point, which the lab reads back as the
// same bytes; a byte that begins no character is written as the code point
// of the same number.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7f) {
            int len = 1;
            long c = *p >= 0x80 ? code_point(p, &len) : -1;
            if (c < 0) c = *p;
            char buf[16];
            if (c > 0xFFFF)
                std::snprintf(buf, sizeof buf, "\\U%08lX", c);
            else
                std::snprintf(buf, sizeof buf, "\\u%04lX", c);
            out += buf;
            p += len - 1;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

// The calls of the pass the capture shares with the identify screen: the
// control devices opened and counted, every adapter described and decoded.
// That pass goes on past a failed request, as a screen shows what it could
// read; a capture must not lose anything silently, so every call of the
// pass that fails is noted here, the rest handed on as they are.
class Watch final : public host::Host {
public:
    struct Failed {
        std::string path;  // of an open; else the node of the descriptor
        int fd = -1;
        unsigned long request = 0;
        int board = 0, conc = 0;
        unsigned long address = 0;
        int length = 0;
    };

    explicit Watch(host::Host& inner) : in_(inner) {}
    std::vector<Failed> failed;
    std::map<int, std::string> nodes;  // the node of each descriptor opened

    int getuid() override { return in_.getuid(); }
    int uname(host::Uname* out) override { return in_.uname(out); }
    int open(const char* path, unsigned flags, unsigned mode) override {
        const int fd = in_.open(path, flags, mode);
        const int error = errno;
        if (fd >= 0)
            nodes[fd] = path;
        else if (error != ENOENT)  // a node that is not there is told apart
            failed.push_back({path});
        errno = error;
        return fd;
    }
    int close(int fd) override { return in_.close(fd); }
    long read(int fd, void* buf, std::size_t len) override { return in_.read(fd, buf, len); }
    long write(int fd, const void* buf, std::size_t len) override {
        return in_.write(fd, buf, len);
    }
    long writev(int fd, const host::IoVec* iov, int count) override {
        return in_.writev(fd, iov, count);
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        Failed f;
        f.fd = fd;
        f.request = request;
        if (request == VEXA_GETBD && arg) f.board = static_cast<const di_rec*>(arg)->index;
        if (request == VEXA_BOARD_MEM && arg) {
            const auto* r = static_cast<const rw_rec*>(arg);
            f.board = r->board;
            f.conc = r->conc;
            f.address = r->address;
            f.length = r->length;
        }
        const int result = in_.ioctl(fd, request, arg);
        const int error = errno;
        if (result != 0) {
            auto n = nodes.find(fd);
            f.path = n == nodes.end() ? "descriptor " + std::to_string(fd) : n->second;
            failed.push_back(f);
        }
        errno = error;
        return result;
    }
    int access(const char* path, int mode) override { return in_.access(path, mode); }
    int remove(const char* path) override { return in_.remove(path); }
    int mknod(const char* path, unsigned mode, unsigned long dev) override {
        return in_.mknod(path, mode, dev);
    }
    unsigned long makedev(unsigned major, unsigned minor) override {
        return in_.makedev(major, minor);
    }
    std::FILE* fopen(const char* path, const char* mode) override { return in_.fopen(path, mode); }
    int fclose(std::FILE* f) override { return in_.fclose(f); }
    const char* refusal() const override { return in_.refusal(); }
    std::FILE* popen(const char* command, const char* mode) override {
        return in_.popen(command, mode);
    }
    int pclose(std::FILE* f) override { return in_.pclose(f); }
    int isatty(int fd) override { return in_.isatty(fd); }
    int fstat(int fd, host::FileStat* out) override { return in_.fstat(fd, out); }
    unsigned sleep(unsigned seconds) override { return in_.sleep(seconds); }
    unsigned sleep_ms(unsigned ms) override { return in_.sleep_ms(ms); }
    std::time_t time() override { return in_.time(); }
    void benign_begin(const char* why) override { in_.benign_begin(why); }
    void benign_end() override { in_.benign_end(); }
    void terminal_timeout(unsigned ms) override { in_.terminal_timeout(ms); }
    void watch_window_size() override { in_.watch_window_size(); }
    bool window_size_changed() override { return in_.window_size_changed(); }
    int window_size(int* rows, int* cols) override { return in_.window_size(rows, cols); }
    void watch_endings() override { in_.watch_endings(); }
    void watch_interrupt() override { in_.watch_interrupt(); }
    void remove_at_ending(const char* path) override { in_.remove_at_ending(path); }
    void leave_text(const char* text) override { in_.leave_text(text); }
    int ending_signal() override { return in_.ending_signal(); }
    void ending_taken() override { in_.ending_taken(); }
    void ending_begins() override { in_.ending_begins(); }
    int restore_terminal() override { return in_.restore_terminal(); }
    bool standard_output_open() override { return in_.standard_output_open(); }
    int login_uid() override { return in_.login_uid(); }
    int replace_file(const char* path, const void* data, std::size_t len, unsigned mode) override {
        return in_.replace_file(path, data, len, mode);
    }
    int create_file(const char* path, const void* data, std::size_t len, unsigned mode) override {
        return in_.create_file(path, data, len, mode);
    }
    void ignore_interrupt() override { in_.ignore_interrupt(); }
    void record_action(bool failed_, const char* text) override {
        in_.record_action(failed_, text);
    }
    const char* getenv(const char* name) override { return in_.getenv(name); }
    int setenv(const char* name, const char* value) override { return in_.setenv(name, value); }
    const char* codeset() override { return in_.codeset(); }

private:
    host::Host& in_;
};

// The host in use is the watch while it lives.
class Watching {
public:
    explicit Watching(Watch* w) : was_(host::current()) { host::install(w); }
    ~Watching() { host::install(&was_); }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

private:
    host::Host& was_;
};

class Capture {
public:
    Capture(bool with_data, std::vector<std::string>* failed)
        : with_data_(with_data), failed_(failed), h_(host::current()) {}

    std::string run();

private:
    // One line of what the capture could not read, each said once.
    void failure(const std::string& what) {
        if (std::find(failed_->begin(), failed_->end(), what) == failed_->end())
            failed_->push_back(what);
    }
    void control_node(const char* name, const char* path, long fd, bool count_failed);
    void welk_nodes();
    std::string count_line(long fd) const;
    void pass_failures(const Watch& w);
    std::string adapter_of(const Watch::Failed& f);
    Board read_board(int g, bool pass_described);
    bool read_stretch(int g, Stretch* s);
    void add_region(Board* b, int conc, unsigned long address, int length, std::string what);
    void read_ports_direct(Board* b);
    void read_second(Board* b);
    void write_board(const Board& b);
    void write_memory(const Board& b);
    void write_modems(const Board& b);
    void write_bytes(const Stretch& s, const char* table);
    void write_counters(const Board& b);
    void write_direct_port(const Board& b, const Port& p);
    std::string adapter_name(int g) const { return "adapter " + std::to_string(g + 1); }

    // What the identify pass could not do, as the file is to say it.
    std::vector<int> welk_refused_;  // welk nodes whose open failed
    bool count_failed_[3] = {};      // zent, mirk, welk: the board count failed
    bool with_data_;
    std::vector<std::string>* failed_;
    host::Host& h_;
    std::string out_;
};

void Capture::control_node(const char* name, const char* path, long fd, bool count_failed) {
    if (h_.access(path, host::kExists) != 0) {
        out_ += std::string("# ") + path + ": no such node\n\n";
        return;
    }
    out_ += std::string("[driver.") + name + "]\n";
    if (fd < 0) {
        out_ += "fail = [\"open\"]\n\n";
        failure(std::string(path) + ": open failed");
        return;
    }
    if (count_failed) out_ += "fail = [\"count\"]\n";
    out_ += count_line(fd);
    out_ += "\n";
}

// The drivers count boards past the 16 adapters the program reads; those
// are not captured, but the driver's count is kept, so that the lab counts
// what the host counts.
std::string Capture::count_line(long fd) const {
    const Drivers& d = drivers();
    const int counts[] = {d.num_boards1, d.num_boards2, d.num_boards3, d.num_boards4,
                          d.num_boards5};
    const long fds[] = {d.vorlfd, d.quibfd, d.zentfd, d.mirkfd, d.lumofd};
    int before = 0;
    for (int i = 0; i < 5; ++i) {
        if (fds[i] == fd && fd >= 0) {
            const int captured = std::clamp(MAX_ADAPTERS - before, 0, counts[i]);
            if (counts[i] > captured)
                return "# Its boards past the program's " + std::to_string(MAX_ADAPTERS) +
                       " adapters are counted, not captured.\ncount = " +
                       std::to_string(counts[i]) + "\n";
            return "";
        }
        before += counts[i];
    }
    return "";
}

// The program uses the first welk node that opens; the others are tried
// here only to tell which of them exist but refuse. A node whose open
// failed in the identify pass refused the program, whatever it answers now.
void Capture::welk_nodes() {
    std::string nodes, unopenable;
    bool any = false;
    for (int n = 0; n < 8; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/welk_kiv_%d", n);
        if (h_.access(path, host::kExists) != 0) continue;
        any = true;
        nodes += (nodes.empty() ? "" : ", ") + std::to_string(n);
        bool refused =
            std::find(welk_refused_.begin(), welk_refused_.end(), n) != welk_refused_.end();
        if (!refused) {
            int fd = h_.open(path, kDevFlags);
            refused = fd < 0;
            if (fd >= 0) h_.close(fd);
        }
        if (refused) {
            unopenable += (unopenable.empty() ? "" : ", ") + std::to_string(n);
            failure(std::string(path) + ": open failed");
        }
    }
    if (!any) {
        out_ += "# /dev/welk_kiv_0 to /dev/welk_kiv_7: no such node\n\n";
        return;
    }
    out_ += "[driver.welk]\nnodes = [" + nodes + "]\n";
    if (!unopenable.empty()) out_ += "unopenable = [" + unopenable + "]\n";
    if (count_failed_[2]) out_ += "fail = [\"count\"]\n";
    out_ += count_line(drivers().lumofd);
    out_ += "\n";
}

// The adapter a failed request of the pass was for, as the failure names it.
std::string Capture::adapter_of(const Watch::Failed& f) {
    for (int g = 0; g < drivers().total_boards && g < MAX_ADAPTERS; ++g) {
        if (own_fd(g) == f.fd && find_board_driver(g) == f.board) return adapter_name(g);
    }
    return f.path + ", board " + std::to_string(f.board);
}

void Capture::pass_failures(const Watch& w) {
    for (const Watch::Failed& f : w.failed) {
        if (f.fd < 0) {
            const std::string welk = "/dev/welk_kiv_";
            if (f.path.compare(0, welk.size(), welk) == 0) {
                const char* digits = f.path.c_str() + welk.size();
                char* end = nullptr;
                const long n = std::strtol(digits, &end, 10);
                if (end != digits && *end == '\0' && n >= 0 && n < 100)
                    welk_refused_.push_back(static_cast<int>(n));
            }
            failure(f.path + ": open failed");
            continue;
        }
        switch (f.request) {
            case VEXA_GET_BOARD_COUNT:
                if (f.fd == drivers().zentfd) count_failed_[0] = true;
                if (f.fd == drivers().mirkfd) count_failed_[1] = true;
                if (f.fd == drivers().lumofd) count_failed_[2] = true;
                failure(f.path + ": VEXA_GET_BOARD_COUNT failed");
                break;
            case VEXA_GETBD:
                failure(adapter_of(f) + ": VEXA_GETBD failed");
                break;
            case VEXA_BOARD_MEM:
                failure(adapter_of(f) +
                        (f.conc ? ", concentrator " + std::to_string(f.conc) : std::string()) +
                        ": VEXA_BOARD_MEM " + hex(f.address) + ", " + std::to_string(f.length) +
                        " bytes failed");
                break;
            default: {
                char buf[32];
                std::snprintf(buf, sizeof buf, "request 0x%lX", f.request);
                failure(f.path + ": " + buf + " failed");
            }
        }
    }
}

bool Capture::read_stretch(int g, Stretch* s) {
    s->bytes.assign(s->bytes.size(), 0);
    // The pass routed every adapter to its own driver.
    for (std::size_t at = 0; at < s->bytes.size(); at += RW_MAXLEN) {
        int n = static_cast<int>(std::min<std::size_t>(RW_MAXLEN, s->bytes.size() - at));
        if (board_read(g, s->conc, s->address + at, s->bytes.data() + at, n) != 0)
            return s->read = false;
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

Board Capture::read_board(int g, bool pass_described) {
    Board b;
    b.adapter = g;
    const Drivers& d = drivers();
    const long fd = own_fd(g);
    b.driver = fd == d.zentfd ? "zent" : fd == d.mirkfd ? "mirk" : "welk";
    b.direct = fd == d.lumofd;
    b.pass_described = pass_described;
    b.pass_di = inventory().di[g];
    di_rec di;
    b.described = describe_board(g, &di) == 0;
    if (b.described) {
        b.di = di;
    } else if (pass_described) {
        b.di = b.pass_di;  // the pass's description is the board's
    } else {
        return b;
    }
    if (b.direct) {
        read_ports_direct(&b);
        return b;
    }
    const adapt_info_rec& a = inventory().adapt_info[g];
    const int family = b.di.type & 0x38;
    if (family == 0x20) {
        add_region(&b, 0, 0x1AC, 4, "the module codes, one per slot");
        add_region(&b, 0, 0xC02, 1, "non-zero: the board has ports");
    }
    if (family == 0x10 || family == 0x18) {
        add_region(&b, 0, 0xCD0, 48, "the line layout");
        add_region(&b, 0, 0xE10, 16, "the concentrator states, 7 when active");
        add_region(&b, 0, kCounterBlock, HOST_COUNTER_LEN, "the host-link counters");
        add_region(&b, 0, kLinkBlock, HOST_LINK_LEN, "the host ping, concentrator and NAK counts");
        b.counters_read = true;
    }
    if (family == 0x18) {
        b.concentrators = std::min(a.line1conc + a.line2conc, 255);
        for (int c = 1; c <= b.concentrators; ++c)
            add_region(&b, c, 0x13C, 4, "the module codes of concentrator " + std::to_string(c));
    }
    const std::size_t structures = b.memory.size();
    for (int p = 0; p < b.di.nports; ++p)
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
        const int lumofd = drivers().lumofd;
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
                failure(std::string(tty) + ": open failed");
            } else {
                p.tty_read = h_.ioctl(fd, host::kTCGETS, &p.tty) == 0;
                if (!p.tty_read) failure(std::string(tty) + ": TCGETS failed");
                h_.close(fd);
            }
        }
        b->ports.push_back(p);
    }
}

// A second look a second after the first: the counters that count and the
// direct ports whose data moves.
void Capture::read_second(Board* b) {
    if (!b->described && !b->pass_described) return;
    b->second_look = true;
    if (b->counters_read) {
        b->counters.address = kCounterBlock;
        b->counters.bytes.resize(HOST_COUNTER_LEN);
        read_stretch(b->adapter, &b->counters);
        b->links.address = kLinkBlock;
        b->links.bytes.resize(HOST_LINK_LEN);
        read_stretch(b->adapter, &b->links);
    }
    for (Port& p : b->ports) {
        if (!p.read) continue;
        p.second.board = b->adapter;
        p.second.channel = p.channel;
        p.second_read = h_.ioctl(drivers().lumofd, VEXA_GET_NI_INFO, &p.second) == 0;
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
        if (!first || !first->read) continue;
        if (!second.read) {
            if (b.second_look)
                failure(adapter_name(b.adapter) + ": VEXA_BOARD_MEM " + hex(second.address) + ", " +
                        std::to_string(second.bytes.size()) +
                        " bytes a second later failed: its counters' rates are not known");
            continue;
        }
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
        failure(name + ": VEXA_GET_NI_INFO failed");
        return;
    }
    if (b.second_look && !p.second_read)
        failure(name + ": VEXA_GET_NI_INFO a second later failed: its traffic is not known");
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

// The board's memory and its concentrators' that was read, each stretch
// not all zero; a stretch that could not be read as a comment, and as a
// failure of the capture.
void Capture::write_memory(const Board& b) {
    auto failed = [&](const Stretch& s, const std::string& where) {
        out_ += "# " + hex(s.address) + ": " + s.what + ": VEXA_BOARD_MEM failed\n";
        failure(adapter_name(b.adapter) + where + ": VEXA_BOARD_MEM " + hex(s.address) + ", " +
                std::to_string(s.bytes.size()) + " bytes failed");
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
                failed(s, ", concentrator " + std::to_string(c));
            else if (!all_zero(s))
                write_bytes(s, "board.concentrator.memory");
        }
    }
}

// The board's modem modules, as a comment: a capture never asks a modem
// what it is.
void Capture::write_modems(const Board& b) {
    const adapt_info_rec& a = inventory().adapt_info[b.adapter];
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
}

void Capture::write_board(const Board& b) {
    out_ += "# " + adapter_name(b.adapter) + "\n[[board]]\ndriver = \"" + b.driver + "\"\n";
    // The board was described twice, by the identify pass and here: a
    // description that failed once is the first or the second that fails.
    if (!b.described && !b.pass_described) {
        out_ += "fail = [\"describe\"]\n\n";
        failure(adapter_name(b.adapter) + ": VEXA_GETBD failed");
        return;
    }
    std::vector<std::string> fails;
    if (!b.pass_described) fails.push_back("describe:1");
    if (!b.described) {
        fails.push_back("describe:2");
        failure(adapter_name(b.adapter) + ": VEXA_GETBD failed");
    }
    auto fail_line = [&] {
        if (fails.empty()) return;
        out_ += "fail = [";
        for (std::size_t i = 0; i < fails.size(); ++i)
            out_ += (i ? ", \"" : "\"") + fails[i] + "\"";
        out_ += "]\n";
    };
    out_ += "type = " + hex(b.di.type, 4) + "\nstate = " + std::to_string(b.di.state) +
            "\nioport = " + hex(b.di.ioport) + "\nphysaddr = " + hex(b.di.physaddr) +
            "\nphyssize = " + hex(b.di.physsize) + "\nnports = " + std::to_string(b.di.nports) +
            "\n";
    if (b.direct) {
        bool any = false;
        for (const Port& p : b.ports) any = any || p.read;
        if (!any && !b.ports.empty()) {
            fails.push_back("port-info");
            failure(adapter_name(b.adapter) + ": VEXA_GET_NI_INFO of every channel failed");
        }
        fail_line();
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
        fails.push_back("read");
        fail_line();
        out_ += "\n";
        failure(adapter_name(b.adapter) + ": VEXA_BOARD_MEM of every region failed");
        return;
    }
    fail_line();
    out_ += "\n";
    write_counters(b);
    write_memory(b);
    write_modems(b);
    out_ += "\n";
}

std::string Capture::run() {
    host::Uname u{};
    if (h_.uname(&u) != 0) failure("uname failed: the host's names are not known");
    char when[64];
    host::utc_text(h_.time(), when, sizeof when);
    out_ = std::string("# A lab captured by Vexa Linewright ") + VERSION + " on host " +
           quoted(u.nodename) + "\n# at " + when + "\n";
    out_ +=
        "# Not seen by a capture: loopback plugs, the lab's faults, what modems answer\n"
        "# and their chipsets, the rate of data on an intelligent board's ports, the\n"
        "# control characters of a direct port's terminal, memory no screen reads and\n"
        "# concentrators beyond the layout, the lab's user id and clock.\n\n";
    out_ += "[host]\nsysname = " + quoted(u.sysname) + "\nrelease = " + quoted(u.release) +
            "\nversion = " + quoted(u.version) + "\nnodename = " + quoted(u.nodename) +
            "\nmachine = " + quoted(u.machine) + "\n\n";

    // The pass the identify screen makes, watched, each description kept.
    AdapterInventory& inv = inventory();
    int total = 0;
    {
        Watch watch(h_);
        Watching watching(&watch);
        Open_Devs();
        total = identify_pass(inv);
        pass_failures(watch);
    }
    if (ISSVR3)
        out_ += "# A release 3.2 host: /dev/zentdl is left alone.\n\n";
    else
        control_node("zent", "/dev/zentdl", drivers().zentfd, count_failed_[0]);
    control_node("mirk", "/dev/mirkdl", drivers().mirkfd, count_failed_[1]);
    {
        int fd =
            h_.access("/dev/vorldl", host::kExists) == 0 ? h_.open("/dev/vorldl", kDevFlags) : -1;
        control_node("vorl", "/dev/vorldl", fd, false);
        if (fd >= 0) h_.close(fd);
    }
    welk_nodes();

    std::vector<Board> boards;
    for (int g = 0; g < total && g < MAX_ADAPTERS; ++g)
        boards.push_back(read_board(g, inv.described[g]));
    bool again = false;
    for (const Board& b : boards) again = again || b.counters_read || !b.ports.empty();
    if (again) {
        // What moves is told by what moved in this second: a wait cut short
        // is waited out, and one that never ends would give other rates.
        unsigned left = h_.sleep(1);
        for (int tries = 0; left > 0 && left <= 1 && tries < 3; ++tries) left = h_.sleep(left);
        if (left != 0) {
            failure("the wait of a second between the two reads failed: nothing moves");
        } else {
            for (Board& b : boards) read_second(&b);
        }
    }
    if (total > MAX_ADAPTERS) {
        out_ += "# The drivers count " + std::to_string(total) + " adapters; the program reads " +
                std::to_string(MAX_ADAPTERS) + ".\n\n";
        failure("adapters " + std::to_string(MAX_ADAPTERS + 1) +
                (total > MAX_ADAPTERS + 1 ? " to " + std::to_string(total) : std::string()) +
                ": past the " + std::to_string(MAX_ADAPTERS) +
                " the program reads, not captured (counted only)");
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

// The file is written whole or not at all: a new file of mode 0600 beside
// it, flushed to the disk, that takes the name only when it is whole, and
// without --force only while nothing has the name, however late it came.
// An existing file is never written into, so a failed capture leaves it as
// it was.
int run_capture(const CaptureRequest& r, const char* program) {
    host::Host& h = host::current();
    const char* file = r.file.c_str();
    auto exists = [&] {
        std::fprintf(stderr, "%s: %s: the file exists (--force writes over it)\n", program, file);
        return CAPTURE_EXISTS;
    };
    if (!r.force && h.access(file, host::kExists) == 0) return exists();
    std::vector<std::string> failed;
    const std::string text = capture_text(r.with_data, &failed);
    const int written = r.force ? h.replace_file(file, text.data(), text.size(), 0600)
                                : h.create_file(file, text.data(), text.size(), 0600);
    if (written != 0) {
        const int error = errno;
        if (!r.force && error == EEXIST) return exists();
        std::fprintf(stderr, "%s: %s: %s: no capture written\n", program, file,
                     std::strerror(error));
        return CAPTURE_NOT_WRITTEN;
    }
    for (const std::string& what : failed) std::fprintf(stderr, "%s: %s\n", program, what.c_str());
    if (!failed.empty()) {
        std::fprintf(stderr, "%s: %s written without what could not be read (%zu line%s above)\n",
                     program, file, failed.size(), failed.size() == 1 ? "" : "s");
        return CAPTURE_INCOMPLETE;
    }
    return CAPTURE_OK;
}
