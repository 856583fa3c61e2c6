// The lab file reader. Every key is checked: an unknown key, a value of the
// wrong kind or out of its range refuses the whole file, so that a typing
// error in a lab never turns silently into a different lab.
#include "lab_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "modems.h"
#include "ports.h"

namespace lab {

// Builds a message such as "lab.toml:12: board[0].nports: 70000 is out of range 0..65535". A line
// of 0 or an empty key drops its part, as for a file that could not be read at all.
std::string LabError::text() const {
    std::string s = file;
    if (line > 0) s += ":" + std::to_string(line);
    s += ": ";
    if (!key.empty()) s += key + ": ";
    s += message;
    return s;
}

namespace {

// One word of the file and the flag it stands for. The bit must not be 0, because words() takes 0
// to mean that the word was not found.
struct Word {
    const char* text;
    unsigned bit;
};

// These words serve the control nodes of all the drivers, the welk nodes included. The error for
// an unknown word lists its table in this order.
const Word kNodeWords[] = {{"open", kFailOpen}, {"count", kFailCount}};
// A board's and a device's words in the order of their bits: the counts by
// number (FailCount) are kept by that position.
const Word kBoardWords[] = {{"describe", kFailDescribe},
                            {"read", kFailRead},
                            {"write", kFailWrite},
                            {"port-info", kFailPortInfo}};
const Word kSignalWords[] = {{"RTS", kRTS}, {"DTR", kDTR}, {"CTS", kCTS},
                             {"DSR", kDSR}, {"CD", kCD},   {"RI", kRI}};
// For a board with channel structures these bits go into the signal byte together with the named
// signals. For a direct port, port() splits them into two separate fields.
const Word kHeldWords[] = {{"output", kHeldOutput}, {"input", kHeldInput}};
const Word kTtyFailWords[] = {{"open", kTtyFailOpen},
                              {"tcgets", kTtyFailGet},
                              {"tcsets", kTtyFailSet},
                              {"write", kTtyFailWrite}};

// Keys of a direct-port port only: its terminal device.
const char* const kTtyKeys[] = {"tty", "tty_fail", "local_modes"};

// Keys a port of an intelligent board has beyond those of a direct-port port:
// the fields of a channel structure in board memory.
const char* const kChannelKeys[] = {"port_opts", "sig_state",  "tx_seg",      "tx_mask",
                                    "tx_tail",   "tx_pending", "rx_seg",      "rx_mask",
                                    "rx_tail",   "rx_pending", "transmitter", "received"};

// Buffer sizes are powers of two: the mask is the size minus one.
bool is_size_mask(std::int64_t m) {
    // A mask of the form 2^k - 1 shares no bit with its successor: 0x3FF & 0x400 is 0, while 0x3FE
    // & 0x3FF is 0x3FE and is refused. Zero is refused as well, so a buffer has at least two
    // bytes.
    return m > 0 && (m & (m + 1)) == 0;
}

// The phrases carry their article because callers append them to "expected ..., found ".
const char* kind_of(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "an integer";
        case toml::node_type::floating_point:
            return "a float";
        case toml::node_type::boolean:
            return "a boolean";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date-time";
        default:
            return "nothing";
    }
}

// Lines count from 1. A node without a source position gives 0, and the message then names no
// line.
int line_of(const toml::node& n) {
    return static_cast<int>(n.source().begin.line);
}

std::string hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// The family code of a type word as the format writes it: "0x08".
std::string family(std::uint16_t type) {
    // Only bits 3 to 5 of the type make the family: type 0x1A gives "0x18".
    char s[8];
    std::snprintf(s, sizeof s, "0x%02x", type & 0x38u);
    return s;
}

// The index counts from 0 in file order, so the first [[board]] is reported as "board[0]".
std::string item(const std::string& key, std::size_t i) {
    return key + "[" + std::to_string(i) + "]";
}

class Reader {
public:
    // err is borrowed and may be null: the reader then still refuses bad files but tells nobody
    // why. It must outlive the reader.
    Reader(const std::string& file, LabError* err) : file_(file), err_(err) {}

    // Always returns false, so that a bool method can record the error and leave in one statement.
    // Methods that return pointers call it and return null themselves.
    bool fail(int line, const std::string& key, const std::string& message) {
        if (err_) *err_ = LabError{file_, line, key, message};
        return false;
    }

    // Every key of t must be one of allowed.
    bool known_keys(const toml::table& t, const std::string& path,
                    std::initializer_list<const char*> allowed) {
        // The whole table is checked before its values are read, so a misspelt optional key is
        // reported instead of being taken as absent and given its default.
        for (auto&& [k, v] : t) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || k.str() == a;
            if (!ok) {
                int line = static_cast<int>(k.source().begin.line);
                // The position of the key itself is preferred. When it is not known, the value's
                // line stands in for it.
                if (line == 0) line = line_of(v);
                return fail(line, join(path, std::string(k.str())), "unknown key");
            }
        }
        return true;
    }

    // At the top level the path is empty and no dot is written: "" and "host" give "host", while
    // "board[0]" and "port" give "board[0].port".
    static std::string join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }

    // Both bounds are inclusive. A float such as 1.0 is refused, not rounded, and *out is written
    // only when the value is accepted.
    bool integer(const toml::node& n, const std::string& key, std::int64_t lo, std::int64_t hi,
                 std::int64_t* out) {
        const auto* v = n.as_integer();
        if (!v)
            return fail(line_of(n), key, std::string("expected an integer, found ") + kind_of(n));
        std::int64_t x = v->get();
        if (x < lo || x > hi)
            return fail(line_of(n), key,
                        std::to_string(x) + " is out of range " + std::to_string(lo) + ".." +
                            std::to_string(hi));
        *out = x;
        return true;
    }

    // The range check is the only protection of the cast to T, so lo..hi must fit T: a 16-bit
    // field is read with 0xFFFF as its upper bound. The caller sets the default in *out
    // beforehand, since an absent key leaves it untouched.
    template <typename T>
    bool field(const toml::table& t, const char* name, const std::string& path, std::int64_t lo,
               std::int64_t hi, T* out) {
        const toml::node* n = t.get(name);
        if (!n) return true;  // keeps its default
        std::int64_t x = 0;
        if (!integer(*n, join(path, name), lo, hi, &x)) return false;
        *out = static_cast<T>(x);
        return true;
    }

    bool text(const toml::table& t, const char* name, const std::string& path, std::string* out) {
        const toml::node* n = t.get(name);
        if (!n) return true;
        const auto* v = n->as_string();
        if (!v)
            return fail(line_of(*n), join(path, name),
                        std::string("expected a string, found ") + kind_of(*n));
        // Exactly 256 characters still pass. The size is checked before the copy, so a refused
        // string leaves *out as it was.
        if (v->get().size() > 256)
            return fail(line_of(*n), join(path, name), "longer than 256 characters");
        *out = v->get();
        return true;
    }

    const toml::array* array(const toml::node& n, const std::string& key) {
        const toml::array* a = n.as_array();
        if (!a) fail(line_of(n), key, std::string("expected an array, found ") + kind_of(n));
        return a;
    }

    // N is deduced from the table passed in, so adding a word to a table is enough to make it
    // known here. The result replaces *out and does not add to it: an empty list clears all the
    // flags, and a word given twice counts once.
    template <std::size_t N>
    bool words(const toml::table& t, const char* name, const std::string& path,
               const Word (&known)[N], unsigned* out) {
        const toml::node* n = t.get(name);
        if (!n) return true;
        std::string key = join(path, name);
        const toml::array* a = array(*n, key);
        if (!a) return false;
        // Collected apart from *out, so that a bad word late in the list does not leave half of
        // the flags set.
        unsigned bits = 0;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const toml::node& e = *a->get(i);
            const auto* s = e.as_string();
            if (!s)
                return fail(line_of(e), item(key, i),
                            std::string("expected a string, found ") + kind_of(e));
            unsigned bit = 0;
            for (const Word& w : known)
                if (s->get() == w.text) bit = w.bit;
            if (!bit) {
                // The known words are put together from the same table that was searched, so the
                // message cannot fall behind it.
                std::string list;
                for (const Word& w : known)
                    list += std::string(list.empty() ? "" : ", ") + "\"" + w.text + "\"";
                return fail(line_of(e), item(key, i),
                            "unknown word \"" + s->get() + "\" (known: " + list + ")");
            }
            bits |= bit;
        }
        *out = bits;
        return true;
    }

    // A driver's count of boards: from 0 to 1024; that it is no fewer than
    // the driver's boards in the file is checked once they are read.
    bool board_count(const toml::table& t, const std::string& path, int* out) {
        const toml::node* n = t.get("count");
        if (!n) return true;
        std::int64_t v = 0;
        if (!integer(*n, path + ".count", 0, 1024, &v)) return false;
        *out = static_cast<int>(v);
        count_lines_.push_back({path, line_of(*n)});
        return true;
    }
    bool counts_cover_boards(const Lab& lab) {
        for (const auto& [path, line] : count_lines_) {
            Driver d = path == "driver.zent"   ? Driver::zent
                       : path == "driver.mirk" ? Driver::mirk
                       : path == "driver.vorl" ? Driver::vorl
                                               : Driver::welk;
            const int count = d == Driver::welk ? lab.welk.count : lab.node(d)->count;
            if (count < lab.boards_of(d))
                return fail(line, path + ".count",
                            std::to_string(count) + " is fewer than the driver's " +
                                std::to_string(lab.boards_of(d)) + " boards in the file");
        }
        return true;
    }
    std::vector<std::pair<std::string, int>> count_lines_;

    bool node_numbers(const toml::table& t, const char* name, const std::string& path,
                      std::vector<int>* out) {
        const toml::node* n = t.get(name);
        if (!n) return true;
        std::string key = join(path, name);
        const toml::array* a = array(*n, key);
        if (!a) return false;
        // A list in the file replaces the default list as a whole. Clearing waits until the key is
        // known to hold an array.
        out->clear();
        for (std::size_t i = 0; i < a->size(); ++i) {
            std::int64_t x = 0;
            // Node numbers run from 0 to kWelkNodes - 1. Comparing with the numbers already taken
            // also refuses a repeated one.
            if (!integer(*a->get(i), item(key, i), 0, kWelkNodes - 1, &x)) return false;
            for (int seen : *out)
                if (seen == x)
                    return fail(line_of(*a->get(i)), item(key, i),
                                "node " + std::to_string(x) + " is given twice");
            // Each element adds exactly one number, so index i here is index i of the array in the
            // file. drivers() relies on this to find the line of a bad entry.
            out->push_back(static_cast<int>(x));
        }
        return true;
    }

    // Returns null after recording the error. The table stays owned by the parsed tree, so the
    // pointer is good only as long as the root in parse_lab().
    const toml::table* table(const toml::node& n, const std::string& key) {
        const toml::table* t = n.as_table();
        if (!t) fail(line_of(n), key, std::string("expected a table, found ") + kind_of(n));
        return t;
    }

    // [[name]] under t: an array of tables (possibly absent).
    const toml::array* tables(const toml::table& t, const char* name, const std::string& path) {
        // Stands for an absent key, so callers loop over an empty list without a special case, and
        // null is left to mean an error. It is static because its address is returned.
        static const toml::array none;
        const toml::node* n = t.get(name);
        if (!n) return &none;
        std::string key = join(path, name);
        const toml::array* a = n->as_array();
        if (!a || !a->is_array_of_tables()) {
            // An empty array does not count as an array of tables for the library, but "port = []"
            // plainly means no ports and is accepted. Callers can therefore use as_table() on each
            // element without a test.
            if (a && a->empty()) return a;
            fail(
                line_of(*n), key,
                std::string("expected an array of tables ([[") + key + "]]), found " + kind_of(*n));
            return nullptr;
        }
        return a;
    }

    // Without a [host] table the Lab keeps its own defaults. With one, each key it leaves out
    // keeps its default too, except for the clock, which is then set to real.
    bool host(const toml::table& root, Lab* lab) {
        const toml::node* n = root.get("host");
        if (!n) return true;
        const toml::table* t = table(*n, "host");
        if (!t) return false;
        if (!known_keys(*t, "host",
                        {"uid", "sysname", "nodename", "release", "version", "machine", "clock"}))
            return false;
        HostSettings& h = lab->host;
        // The upper bound is the largest signed 32-bit integer.
        if (!field(*t, "uid", "host", 0, 2147483647, &h.uid)) return false;
        if (!text(*t, "sysname", "host", &h.sysname) ||
            !text(*t, "nodename", "host", &h.nodename) ||
            !text(*t, "release", "host", &h.release) || !text(*t, "version", "host", &h.version) ||
            !text(*t, "machine", "host", &h.machine))
            return false;
        // Starting from a known word means that the unknown-clock branch below is reached only
        // when the key exists, so its lookup of "clock" for the line cannot be null.
        std::string clock = "real";
        if (!text(*t, "clock", "host", &clock)) return false;
        if (clock == "real") {
            h.clock = Clock::real;
        } else if (clock == "virtual") {
            // The file says "virtual" while the code calls this clock simulated.
            h.clock = Clock::simulated;
        } else {
            return fail(line_of(*t->get("clock")), "host.clock",
                        "unknown clock \"" + clock + "\" (known: \"real\", \"virtual\")");
        }
        return true;
    }

    bool drivers(const toml::table& root, Lab* lab) {
        const toml::node* n = root.get("driver");
        if (!n) return true;
        const toml::table* t = table(*n, "driver");
        if (!t) return false;
        if (!known_keys(*t, "driver", {"zent", "mirk", "vorl", "welk"})) return false;
        for (Driver d : {Driver::zent, Driver::mirk, Driver::vorl}) {
            const toml::node* dn = t->get(driver_name(d));
            if (!dn) continue;
            std::string path = std::string("driver.") + driver_name(d);
            const toml::table* dt = table(*dn, path);
            if (!dt || !known_keys(*dt, path, {"fail", "count"})) return false;
            ControlNode* node = lab->node(d);
            node->present = true;
            if (!words(*dt, "fail", path, kNodeWords, &node->fail) ||
                !board_count(*dt, path, &node->count))
                return false;
        }
        if (const toml::node* wn = t->get("welk")) {
            const toml::table* wt = table(*wn, "driver.welk");
            if (!wt || !known_keys(*wt, "driver.welk", {"nodes", "unopenable", "fail", "count"}) ||
                !board_count(*wt, "driver.welk", &lab->welk.count))
                return false;
            WelkNodes& w = lab->welk;
            w.present = true;
            if (!node_numbers(*wt, "nodes", "driver.welk", &w.nodes) ||
                !node_numbers(*wt, "unopenable", "driver.welk", &w.unopenable) ||
                !words(*wt, "fail", "driver.welk", kNodeWords, &w.fail))
                return false;
            for (std::size_t i = 0; i < w.unopenable.size(); ++i) {
                if (!w.exists(w.unopenable[i]))
                    return fail(
                        line_of(*wt->get("unopenable")->as_array()->get(i)),
                        item("driver.welk.unopenable", i),
                        "node " + std::to_string(w.unopenable[i]) + " is not among the nodes");
            }
        }
        return true;
    }

    bool memory(const toml::table& owner, const std::string& path, std::uint64_t window,
                Memory* mem) {
        // Used for a board and for each of its concentrators, which differ only in the path and in
        // the size of the window.
        const toml::array* list = tables(owner, "memory", path);
        if (!list) return false;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const toml::table& m = *list->get(i)->as_table();
            std::string key = item(Reader::join(path, "memory"), i);
            if (!known_keys(m, key, {"address", "bytes"})) return false;
            const toml::node* an = m.get("address");
            // Address and bytes are both required. A missing key has no line of its own, so the
            // line of the table is given.
            if (!an) return fail(line_of(m), key + ".address", "missing");
            std::int64_t address = 0;
            if (!integer(*an, key + ".address", 0, 0xFFFFFFFFll, &address)) return false;
            const toml::node* bn = m.get("bytes");
            if (!bn) return fail(line_of(m), key + ".bytes", "missing");
            const toml::array* a = array(*bn, key + ".bytes");
            if (!a) return false;
            std::vector<std::uint8_t> bytes;
            for (std::size_t j = 0; j < a->size(); ++j) {
                std::int64_t b = 0;
                if (!integer(*a->get(j), item(key + ".bytes", j), 0, 0xFF, &b)) return false;
                bytes.push_back(static_cast<std::uint8_t>(b));
            }
            // Added in 64 bits, so an address near 0xFFFFFFFF cannot wrap around and pass. The end
            // may touch the window: with a window of 65536, two bytes at 0xFFFE fit and three do
            // not.
            if (static_cast<std::uint64_t>(address) + bytes.size() > window)
                return fail(line_of(*an), key,
                            std::to_string(bytes.size()) + " bytes at " + hex(address) +
                                " go beyond the memory window of " + std::to_string(window) +
                                " bytes");
            mem->write(static_cast<std::uint32_t>(address), bytes.data(), bytes.size());
        }
        return true;
    }

    // A list of signal names, or a raw byte in the board's own layout.
    bool signal_set(const toml::table& t, const char* name, const std::string& path,
                    const SignalLayout& layout, std::uint8_t* out) {
        const toml::node* n = t.get(name);
        if (!n) return true;
        // A raw byte is taken as it is, with no translation through the layout, so any of the 256
        // values can be given.
        if (n->is_integer()) return field(t, name, path, 0, 0xFF, out);
        if (!n->is_array())
            return fail(line_of(*n), join(path, name),
                        std::string("expected an integer or an array of signal names, found ") +
                            kind_of(*n));
        // Names do not depend on the board. signal_byte() turns them into the bits of this board's
        // layout, and the 0 passed to it says that no flow is held.
        unsigned names = 0;
        if (!words(t, name, path, kSignalWords, &names)) return false;
        *out = signal_byte(layout, names, 0);
        return true;
    }

    // One side of a port's buffers: its place, size, start and what waits in it.
    bool ring(const toml::table& pt, const std::string& key, const Board& b, const Port& p,
              bool receive, Ring* r) {
        // The same code serves both directions, with the key names built from the side: rx_seg,
        // rx_mask, rx_tail and rx_pending, or the same with tx. Port number, traffic and speed
        // must be in p already, because the defaults for place and waiting bytes depend on them.
        const char* side = receive ? "rx" : "tx";
        const char* what = receive ? "receive" : "transmit";
        std::string k_seg = std::string(side) + "_seg", k_mask = std::string(side) + "_mask";
        std::string k_tail = std::string(side) + "_tail";
        std::string k_pending = std::string(side) + "_pending";

        // Kept in 64 bits because it also serves below as the upper bound for tail and pending.
        std::int64_t mask = kDefaultMask;
        if (const toml::node* n = pt.get(k_mask)) {
            if (!integer(*n, join(key, k_mask), 0, 0xFFFF, &mask)) return false;
            if (!is_size_mask(mask))
                return fail(line_of(*n), join(key, k_mask),
                            hex(mask) + " is not a buffer size minus 1 (a power of two minus 1)");
        }
        r->mask = static_cast<std::uint16_t>(mask);

        std::uint64_t start;
        int line = line_of(pt);
        // Where to put the blame if the buffer does not fit: on the seg key when it is given,
        // otherwise on the port itself, with a hint that the place is a default.
        std::string where = key;
        const char* hint = "";
        if (const toml::node* n = pt.get(k_seg)) {
            std::int64_t seg = 0;
            if (!integer(*n, join(key, k_seg), 0, 0xFFFF, &seg)) return false;
            // A segment counts units of 16 bytes: 0x0FC0 starts at 0xFC00.
            start = static_cast<std::uint64_t>(seg) * 16;
            line = line_of(*n);
            where = join(key, k_seg);
        } else {
            start = default_buffer(b, p.number, receive);
            hint = receive ? " (its place when rx_seg is not given)"
                           : " (its place when tx_seg is not given)";
        }
        // The mask is the last index, so 0x3FF means 1024 bytes.
        std::uint64_t size = static_cast<std::uint64_t>(mask) + 1;
        // A buffer may end exactly at the end of the window: 1024 bytes at 0xFC00 fit a window of
        // 65536. The second test matters for a default place, which no key has limited: its
        // segment must fit the 16 bits it is stored in.
        if (start + size > b.physsize || start / 16 > 0xFFFF)
            return fail(line, where,
                        std::string("the ") + what + " buffer of " + std::to_string(size) +
                            " bytes at " + hex(start) + " goes beyond the memory window of " +
                            std::to_string(b.physsize) + " bytes" + hint);
        r->seg = static_cast<std::uint16_t>(start / 16);

        // At most the mask, so that the tail is an index inside the buffer.
        if (!field(pt, k_tail.c_str(), key, 0, mask, &r->tail)) return false;
        bool moving = p.traffic & (receive ? kTrafficRx : kTrafficTx);
        // A side with traffic keeps one second of data waiting unless told.
        std::int64_t rate = traffic_rate(p);
        // Capped at the mask, one less than the size. A rate of 960 leaves 960 bytes waiting under
        // a mask of 1023, but 511 under a mask of 511. Without traffic nothing waits.
        r->pending = static_cast<std::uint16_t>(moving ? (rate < mask ? rate : mask) : 0);
        // The value just computed is only the default: a pending key in the file replaces it,
        // within the same limit.
        return field(pt, k_pending.c_str(), key, 0, mask, &r->pending);
    }

    bool port(const toml::table& pt, const std::string& key, const Board& b, Port* p) {
        bool direct = b.driver == Driver::welk;
        const SignalLayout* layout = direct ? &direct_layout() : channel_layout(b.type);
        if (direct) {
            for (const char* k : kChannelKeys)
                if (const toml::node* n = pt.get(k))
                    return fail(line_of(*n), join(key, k),
                                "not a key of a direct-port port: its driver keeps no channel "
                                "structure in board memory");
        } else {
            for (const char* k : kTtyKeys)
                if (const toml::node* n = pt.get(k))
                    return fail(line_of(*n), join(key, k),
                                "not a key of a port of an intelligent board: only direct-port "
                                "ports have terminal devices");
        }
        if (!known_keys(pt, key,
                        {"number",      "in_modes",  "out_modes", "ctl_modes", "port_opts",
                         "signals",     "sig_state", "flow_sigs", "held",      "tx_pending",
                         "rx_pending",  "traffic",   "speed",     "tx_seg",    "tx_mask",
                         "tx_tail",     "rx_seg",    "rx_mask",   "rx_tail",   "plug",
                         "transmitter", "received",  "tty",       "tty_fail",  "local_modes"}))
            return false;

        const toml::node* nn = pt.get("number");
        if (!nn) return fail(line_of(pt), key + ".number", "missing");
        std::int64_t number = 0;
        if (!integer(*nn, key + ".number", 0, 0xFFFF, &number)) return false;
        if (number >= b.nports)
            return fail(line_of(*nn), key + ".number",
                        "port " + std::to_string(number) + " is beyond the board's " +
                            std::to_string(b.nports) + " ports");
        if (seen_ports_[static_cast<std::size_t>(number)])
            return fail(line_of(*nn), key + ".number",
                        "port " + std::to_string(number) + " is given twice");
        seen_ports_[static_cast<std::size_t>(number)] = true;
        p->number = static_cast<std::uint16_t>(number);
        if (!direct && std::uint64_t{channel_address(p->number)} + kChannelSize > b.physsize)
            return fail(line_of(*nn), key + ".number",
                        "the channel structure of port " + std::to_string(number) + " at " +
                            hex(channel_address(p->number)) + " goes beyond the memory window of " +
                            std::to_string(b.physsize) + " bytes");

        unsigned signals = 0, held = 0;
        if (!field(pt, "in_modes", key, 0, 0xFFFF, &p->in_modes) ||
            !field(pt, "out_modes", key, 0, 0xFFFF, &p->out_modes) ||
            !field(pt, "ctl_modes", key, 0, 0xFFFF, &p->ctl_modes) ||
            !field(pt, "port_opts", key, 0, 0xFFFF, &p->port_opts) ||
            !words(pt, "signals", key, kSignalWords, &signals) ||
            !field(pt, "sig_state", key, 0, 0xFF, &p->sig_state) ||
            !signal_set(pt, "flow_sigs", key, *layout, &p->flow_sigs) ||
            !words(pt, "held", key, kHeldWords, &held) ||
            !field(pt, "speed", key, 0, 0x7FFFFFFF, &p->speed))
            return false;

        std::string traffic = "none";
        if (!text(pt, "traffic", key, &traffic)) return false;
        if (traffic == "tx") {
            p->traffic = kTrafficTx;
        } else if (traffic == "rx") {
            p->traffic = kTrafficRx;
        } else if (traffic == "both") {
            p->traffic = kTrafficTx | kTrafficRx;
        } else if (traffic != "none") {
            return fail(
                line_of(*pt.get("traffic")), key + ".traffic",
                "unknown traffic \"" + traffic + "\" (known: \"none\", \"tx\", \"rx\", \"both\")");
        }
        if (p->traffic && traffic_rate(*p) == 0)
            return fail(line_of(*pt.get("traffic")), key + ".traffic",
                        "traffic moves speed / 10 bytes a second: a speed of " +
                            std::to_string(p->speed) + " moves nothing");
        if (!plug_keys(pt, key, direct, p)) return false;

        if (direct) {
            p->modem = tiocm_bits(signals);
            p->out_held = held & kHeldOutput;
            p->in_held = held & kHeldInput;
            return true;
        }
        // Named signals and held flow add their bits to a raw byte.
        p->sig_state |= signal_byte(*layout, signals, held);
        return ring(pt, key, b, *p, false, &p->tx) && ring(pt, key, b, *p, true, &p->rx);
    }

    // One of the words of a key, or its default when the key is absent.
    bool choice(const toml::table& t, const char* name, const std::string& path,
                std::initializer_list<const char*> known, int* out) {
        // Hands back the position of the word in known, so the order of that list is part of the
        // contract with the caller. The list for the error message is complete whenever it is
        // used, because no match means the loop reached the end.
        std::string value;
        if (!t.get(name)) return true;
        if (!text(t, name, path, &value)) return false;
        int i = 0;
        std::string list;
        for (const char* k : known) {
            if (value == k) {
                *out = i;
                return true;
            }
            list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
            ++i;
        }
        return fail(line_of(*t.get(name)), join(path, name),
                    "unknown " + std::string(name) + " \"" + value + "\" (known: " + list + ")");
    }

    // What a board or a port's device refuses: a word alone, every such
    // request; "WORD:N", only the N-th of them; "WORD:N+", every one from
    // the N-th on.
    template <std::size_t N>
    bool counted_words(const toml::table& t, const char* name, const std::string& path,
                       const Word (&known)[N], unsigned* bits, FailCount (&at)[N]) {
        const toml::node* n = t.get(name);
        if (!n) return true;
        std::string key = join(path, name);
        const toml::array* a = array(*n, key);
        if (!a) return false;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const toml::node& e = *a->get(i);
            const auto* s = e.as_string();
            if (!s)
                return fail(line_of(e), item(key, i),
                            std::string("expected a string, found ") + kind_of(e));
            std::string word = s->get(), count;
            std::size_t colon = word.find(':');
            if (colon != std::string::npos) {
                count = word.substr(colon + 1);
                word.resize(colon);
            }
            std::size_t kind = N;
            for (std::size_t k = 0; k < N; ++k)
                if (word == known[k].text) kind = k;
            if (kind == N) {
                std::string list;
                for (const Word& w : known)
                    list += std::string(list.empty() ? "" : ", ") + "\"" + w.text + "\"";
                return fail(line_of(e), item(key, i),
                            "unknown word \"" + s->get() + "\" (known: " + list +
                                ", each alone, as \"WORD:N\" for the N-th request alone or as "
                                "\"WORD:N+\" for every one from the N-th on)");
            }
            if (colon == std::string::npos) {
                *bits |= known[kind].bit;
                continue;
            }
            bool onward = !count.empty() && count.back() == '+';
            if (onward) count.pop_back();
            std::uint32_t nth = 0;
            bool digits = !count.empty() && count.size() <= 9;
            for (char c : count) {
                digits = digits && c >= '0' && c <= '9';
                if (digits) nth = nth * 10 + static_cast<std::uint32_t>(c - '0');
            }
            if (!digits || nth == 0)
                return fail(line_of(e), item(key, i),
                            "\"" + s->get() + "\": N is a whole number from 1 to 999999999");
            at[kind] = FailCount{nth, onward};
        }
        return true;
    }

    // The plug on a port and the faults of its transmitter or its device.
    bool plug_keys(const toml::table& pt, const std::string& key, bool direct, Port* p) {
        int plug = 0, transmitter = 0, received = 0, tty = 0;
        if (!choice(pt, "plug", key, {"none", "loop", "corrupt", "short", "long"}, &plug) ||
            !choice(pt, "transmitter", key, {"runs", "stuck"}, &transmitter) ||
            !choice(pt, "received", key, {"dropped", "kept"}, &received) ||
            !choice(pt, "tty", key, {"present", "missing"}, &tty) ||
            !counted_words(pt, "tty_fail", key, kTtyFailWords, &p->tty_fail, p->tty_fail_at) ||
            !field(pt, "local_modes", key, 0, 0xFFFF, &p->local_modes))
            return false;
        const Plug plugs[] = {Plug::none, Plug::loop, Plug::corrupt, Plug::shortfall,
                              Plug::surplus};
        p->plug = plugs[plug];
        p->tx_stuck = transmitter == 1;
        p->rx_kept = received == 1;
        p->tty_missing = tty == 1;
        // The lab moves a port with traffic by itself: its transmitter does
        // not follow the host, and nothing it sends comes back.
        if (p->plug != Plug::none && p->traffic && !direct)
            return fail(line_of(*pt.get("plug")), key + ".plug",
                        "a port with traffic has no plug: the lab moves its buffers by itself");
        return true;
    }

    bool ports(const toml::table& t, const std::string& path, Board* b) {
        const toml::array* list = tables(t, "port", path);
        if (!list) return false;
        if (!list->empty() && b->driver != Driver::welk && !channel_layout(b->type))
            return fail(line_of(*list->get(0)), item(path + ".port", 0),
                        "a board of family " + family(b->type) +
                            " has no known channel structure layout (ports need the welk "
                            "driver or family 0x08, 0x10, 0x18, 0x20, 0x30 or 0x38)");
        seen_ports_.assign(b->nports, false);
        for (std::size_t i = 0; i < list->size(); ++i) {
            Port p;
            if (!port(*list->get(i)->as_table(), item(path + ".port", i), *b, &p)) return false;
            b->ports.push_back(p);
        }
        b->index_ports();
        return true;
    }
    std::vector<bool> seen_ports_;  // the numbers of the board's ports read so far

    bool counters(const toml::table& t, const std::string& path, Board* b) {
        const toml::node* n = t.get("counters");
        if (!n) return true;
        std::string key = join(path, "counters");
        const toml::table* ct = table(*n, key);
        if (!ct) return false;
        // The keys are the names of counters, so they are looked up in kCounterNames and not
        // checked by known_keys(). TOML itself refuses a key given twice in one table.
        for (auto&& [k, v] : *ct) {
            std::string name(k.str());
            std::string ckey = join(key, name);
            const CounterName* known = nullptr;
            for (std::size_t i = 0; i < kCounterNameCount; ++i)
                if (name == kCounterNames[i].name) known = &kCounterNames[i];
            int line = static_cast<int>(k.source().begin.line);
            if (!line) line = line_of(v);
            if (!known) return fail(line, ckey, "unknown counter");
            const toml::array* a = v.as_array();
            // A counter is a pair: "[100, 5]" is stored with a start of 100 and 5 per second. The
            // message tells apart a value that is no array, a single value, and any other count.
            if (!a || a->size() != 2)
                return fail(line_of(v), ckey,
                            std::string("expected [start, per second], found ") +
                                (!a               ? std::string(kind_of(v))
                                 : a->size() == 1 ? std::string("1 value")
                                                  : std::to_string(a->size()) + " values"));
            std::int64_t start = 0, per = 0;
            // Both bounds are the largest 32-bit value, which makes the casts below lossless.
            if (!integer(*a->get(0), item(ckey, 0), 0, 0xFFFFFFFFll, &start) ||
                !integer(*a->get(1), item(ckey, 1), 0, 0xFFFFFFFFll, &per))
                return false;
            // A counter takes four bytes, and all of them must lie inside the window.
            if (std::uint64_t{known->address} + 4 > b->physsize)
                return fail(line, ckey,
                            "the counter at " + hex(known->address) +
                                " goes beyond the memory window of " + std::to_string(b->physsize) +
                                " bytes");
            b->counters.push_back(Counter{known->address, static_cast<std::uint32_t>(start),
                                          static_cast<std::uint32_t>(per)});
        }
        return true;
    }

    // A [[board.modem]] table changes the modem of one port of a modem module.
    bool modems(const toml::table& t, const std::string& path, Board* b) {
        const toml::array* list = tables(t, "modem", path);
        if (!list) return false;
        std::vector<bool> seen(b->modems.size(), false);
        for (std::size_t i = 0; i < list->size(); ++i) {
            const toml::table& mt = *list->get(i)->as_table();
            std::string key = item(path + ".modem", i);
            if (!known_keys(
                    mt, key,
                    {"port", "last", "chipset", "revision", "fail", "erase_ms", "connect_ms"}))
                return false;
            const toml::node* pn = mt.get("port");
            if (!pn) return fail(line_of(mt), key + ".port", "missing");
            std::int64_t port = 0, last = 0;
            if (!integer(*pn, key + ".port", 0, 0xFFFF, &port)) return false;
            last = port;
            if (!field(mt, "last", key, port, 0xFFFF, &last)) return false;
            ModemSetup setup;
            if (!text(mt, "chipset", key, &setup.chipset) ||
                !text(mt, "revision", key, &setup.revision))
                return false;
            if (!known_chipset(setup.chipset))
                return fail(line_of(*mt.get("chipset")), key + ".chipset",
                            "unknown chipset \"" + setup.chipset +
                                "\" (known: \"1633\", \"1634ac\", \"1634ae\", \"none\")");
            if (setup.revision.size() > 7)
                return fail(line_of(*mt.get("revision")), key + ".revision",
                            "a revision has at most 7 characters");
            if (!field(mt, "erase_ms", key, 0, 600000, &setup.erase_ms) ||
                !field(mt, "connect_ms", key, 0, 600000, &setup.connect_ms) ||
                !modem_fail(mt, key, &setup))
                return false;
            for (std::int64_t p = port; p <= last; ++p) {
                std::size_t k = 0;
                while (k < b->modems.size() && b->modems[k].port != p) ++k;
                if (k == b->modems.size())
                    return fail(line_of(*pn), key + ".port",
                                "port " + std::to_string(p) +
                                    " is not a port of a modem module of this board");
                if (seen[k])
                    return fail(line_of(*pn), key + ".port",
                                "port " + std::to_string(p) + " has a modem table already");
                seen[k] = true;
                int conc = b->modems[k].conc;
                b->modems[k] = setup;
                b->modems[k].port = static_cast<std::uint16_t>(p);
                b->modems[k].conc = conc;
            }
        }
        return true;
    }

    // Misbehaviours: fixed words, and "silent:CMD" or "wrong:CMD" for a command.
    bool modem_fail(const toml::table& mt, const std::string& key, ModemSetup* m) {
        // The words with a prefix are missing from this table because they carry a command name
        // and go into lists, not into flag bits.
        static const Word kModemWords[] = {{"open", kModemNoOpen},
                                           {"not-tty", kModemNotTty},
                                           {"termio", kModemNoTermio},
                                           {"read", kModemReadError},
                                           {"short-write", kModemShortWrite},
                                           {"loader-silent-once", kModemLoaderSilentOnce},
                                           {"image-silent", kModemImageSilent},
                                           {"no-connect", kModemNoConnect}};
        const toml::node* n = mt.get("fail");
        if (!n) return true;
        std::string fkey = key + ".fail";
        const toml::array* a = array(*n, fkey);
        if (!a) return false;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const toml::node& e = *a->get(i);
            const auto* s = e.as_string();
            if (!s)
                return fail(line_of(e), item(fkey, i),
                            std::string("expected a string, found ") + kind_of(e));
            const std::string& w = s->get();
            bool done = false;
            for (const Word& k : kModemWords)
                if (w == k.text) {
                    // Flags add up over the list, so a modem can misbehave in several ways at
                    // once.
                    m->fail |= k.bit;
                    done = true;
                }
            for (const char* prefix : {"silent:", "wrong:"}) {
                std::string p = prefix;
                // compare() looks at no more than the length of the prefix, so "silent:X" matches
                // whatever X is and leaves "X" as the command. A word already found in the table
                // skips both prefixes.
                if (done || w.compare(0, p.size(), p) != 0) continue;
                std::string cmd = w.substr(p.size());
                // The command is checked as well, so that a misspelt one refuses the file and does
                // not become a fault that never shows.
                if (!known_modem_command(cmd))
                    return fail(line_of(e), item(fkey, i), "unknown modem command \"" + cmd + "\"");
                (p == "silent:" ? m->silent : m->wrong).push_back(cmd);
                done = true;
            }
            if (!done)
                return fail(line_of(e), item(fkey, i),
                            "unknown word \"" + w +
                                "\" (known: \"open\", \"not-tty\", \"termio\", \"read\", "
                                "\"short-write\", \"loader-silent-once\", \"image-silent\", "
                                "\"no-connect\", \"silent:COMMAND\", \"wrong:COMMAND\")");
        }
        return true;
    }

    bool boards(const toml::table& root, Lab* lab) {
        const toml::array* list = tables(root, "board", "");
        if (!list) return false;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const toml::table& t = *list->get(i)->as_table();
            std::string path = item("board", i);
            if (!known_keys(t, path,
                            {"driver", "type", "state", "ioport", "physaddr", "physsize", "nports",
                             "fail", "memory", "concentrator", "port", "counters", "modem"}))
                return false;
            Board b;
            const toml::node* dn = t.get("driver");
            if (!dn) return fail(line_of(t), path + ".driver", "missing");
            const auto* ds = dn->as_string();
            if (!ds)
                return fail(line_of(*dn), path + ".driver",
                            std::string("expected a string, found ") + kind_of(*dn));
            if (ds->get() == "zent") {
                b.driver = Driver::zent;
            } else if (ds->get() == "mirk") {
                b.driver = Driver::mirk;
            } else if (ds->get() == "welk") {
                b.driver = Driver::welk;
            } else {
                return fail(
                    line_of(*dn), path + ".driver",
                    "unknown driver \"" + ds->get() + "\" (known: \"zent\", \"mirk\", \"welk\")");
            }
            if (!field(t, "type", path, 0, 0xFFFF, &b.type) ||
                !field(t, "state", path, 0, 0xFF, &b.state) ||
                !field(t, "ioport", path, 0, 0xFFFFFFFFll, &b.ioport) ||
                !field(t, "physaddr", path, 0, 0xFFFFFFFFll, &b.physaddr) ||
                !field(t, "physsize", path, 0, 0xFFFFFFFFll, &b.physsize) ||
                !field(t, "nports", path, 0, 0xFFFF, &b.nports) ||
                !counted_words(t, "fail", path, kBoardWords, &b.fail, b.fail_at))
                return false;
            // Ports and counters first: memory stretches are placed over them.
            if (!ports(t, path, &b) || !counters(t, path, &b)) return false;
            render_board(&b);
            if (!memory(t, path, b.physsize, &b.memory)) return false;
            const toml::array* concs = tables(t, "concentrator", path);
            if (!concs) return false;
            if (concs->size() > static_cast<std::size_t>(kMaxConcentrators))
                return fail(
                    line_of(*concs->get(kMaxConcentrators)),
                    item(path + ".concentrator", kMaxConcentrators),
                    "a board has at most " + std::to_string(kMaxConcentrators) + " concentrators");
            for (std::size_t c = 0; c < concs->size(); ++c) {
                const toml::table& ct = *concs->get(c)->as_table();
                std::string cpath = item(path + ".concentrator", c);
                if (!known_keys(ct, cpath, {"memory"})) return false;
                Concentrator conc;
                if (!memory(ct, cpath, kConcentratorWindow, &conc.memory)) return false;
                b.concentrators.push_back(std::move(conc));
            }
            b.modems = modems_of_modules(b);
            if (!modems(t, path, &b)) return false;
            lab->boards.push_back(std::move(b));
        }
        return true;
    }

private:
    std::string file_;
    LabError* err_;
};

}  // namespace

bool parse_lab(const std::string& text, const std::string& file_name, Lab* out, LabError* err) {
    Reader r(file_name, err);
    // A lab file is ASCII text. The TOML reader's test for blanks beyond
    // ASCII reaches an unreachable point on most letters (U+00A1 to U+0499
    // among them), so such bytes never get to it.
    int line = 1;
    for (unsigned char c : text) {
        if (c == '\n') ++line;
        if (c < 0x80) continue;
        char msg[64];
        std::snprintf(msg, sizeof msg, "byte 0x%02x is not ASCII: a lab file is ASCII text", c);
        return r.fail(line, "", msg);
    }
    toml::table root;
    try {
        root = toml::parse(text, file_name);
    } catch (const toml::parse_error& e) {
        return r.fail(static_cast<int>(e.source().begin.line), "", std::string(e.description()));
    }
    Lab lab;
    if (!r.known_keys(root, "", {"host", "driver", "board"}) || !r.host(root, &lab) ||
        !r.drivers(root, &lab) || !r.boards(root, &lab) || !r.counts_cover_boards(lab))
        return false;
    *out = std::move(lab);
    return true;
}

bool read_lab_text(const std::string& path, std::string* text, LabError* err) {
    auto fail = [&](const std::string& message) {
        if (err) *err = LabError{path, 0, "", message};
        return false;
    };
    // Without waiting: a fifo at the name is refused, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot read: ") + std::strerror(errno));
    struct stat64 st;
    // Asks about the open descriptor and not the path, so the answer holds for the very file that
    // is read below, even if the name is replaced meanwhile. Directories and devices are refused
    // here as well.
    if (::fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("cannot read: not a regular file");
    }
    // Spares reading a file that is already too large. The size may change afterwards, so the loop
    // checks again.
    if (st.st_size > kMaxLabFileBytes) {
        ::close(fd);
        return fail("cannot read: larger than " + std::to_string(kMaxLabFileBytes) + " bytes");
    }
    // Cleared only now, so a file refused by the checks above leaves *text alone. A failure during
    // the read leaves it partly filled.
    text->clear();
    char buf[65536];
    // The size is tested before each read, including the one that finds the end of the file, so no
    // text over the limit is returned. At most one buffer of 65536 bytes is held beyond it.
    for (;;) {
        // The file may grow while it is read.
        if (text->size() > static_cast<std::size_t>(kMaxLabFileBytes)) {
            ::close(fd);
            return fail("cannot read: larger than " + std::to_string(kMaxLabFileBytes) + " bytes");
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no error, and the read is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close() may change errno before the message is made.
            int e = errno;
            ::close(fd);
            return fail(std::string("cannot read: ") + std::strerror(e));
        }
        if (n == 0) break;
        text->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// The text is parsed only if it could be read, and err comes from whichever step failed.
bool load_lab_file(const std::string& path, Lab* out, LabError* err) {
    std::string text;
    return read_lab_text(path, &text, err) && parse_lab(text, path, out, err);
}

// stat64: a 32-bit build would otherwise refuse files whose inode number or
// size does not fit 32 bits.
FileStamp stamp_file(const std::string& path) {
    // Returned as it stands when the file cannot be examined, so a missing file has a stamp too.
    // main() takes the stamp before it loads the file: a change made in between then differs from
    // the stamp and is not missed.
    FileStamp s;
    struct stat64 st;
    if (::stat64(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The cast comes
    // before the multiplication, which would overflow where time_t has 32 bits.
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace lab
