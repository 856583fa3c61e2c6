// The embedded modems' ports: a device node of our own for the port, the
// line set raw at 38400, and answers collected byte by byte.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "inventory/inventory.h"
#include "modem/modem.h"
#include "platform/host.h"
#include "settings/settings.h"

namespace {

const char* const kNameToMajor = "/etc/name_to_major";
const char* const kProcDevices = "/proc/devices";

// The node each fixed path was last made as: a node in /tmp is only used
// when what opens there is that very device.
struct MadeNode {
    const char* path;
    bool made;
    unsigned long dev;
};
MadeNode made_nodes[3] = {
    {qm_flash_node, false, 0}, {qm_lb_node0, false, 0}, {qm_lb_node1, false, 0}};

MadeNode* made_node(const char* path) {
    for (MadeNode& n : made_nodes)
        if (std::strcmp(n.path, path) == 0) return &n;
    return nullptr;
}

const char* const kTraceTitle = "get_qm_device";

// The quib driver's major number from the host's driver-name table, through
// the awk program the table is made for.
bool major_from_table(int* major) {
    host::Host& h = host::current();
    std::FILE* p = h.popen("awk '/quib / { print $NF }' /etc/name_to_major", "r");
    if (!p) {
        trace_heading(kTraceTitle);
        trace("Couldn't do popen()\n");
        trace("searching for driver name in /etc/name_to_major\n");
        trace_flush();
        return false;
    }
    // A major device number, which fits an int; n says whether it was read.
    int n = std::fscanf(p, "%d", major);  // NOLINT(cert-err34-c)
    h.pclose(p);
    if (n != 1) {
        trace_heading(kTraceTitle);
        trace("Couldn't do fscanf()\n");
        trace_flush();
        return false;
    }
    return true;
}

// A Linux host has no driver-name table: its character devices are listed
// in /proc/devices, one "major name" line each after "Character devices:".
bool major_from_proc(int* major) {
    host::Host& h = host::current();
    std::FILE* f = h.fopen(kProcDevices, "r");
    bool found = false;
    if (f) {
        char line[256];
        bool chars = false;
        while (!found && std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "Character devices:", 18) == 0) {
                chars = true;
                continue;
            }
            if (std::strncmp(line, "Block devices:", 14) == 0) chars = false;
            int m;
            char name[64];
            // A major device number, which fits an int, and its driver.
            // NOLINTNEXTLINE(cert-err34-c)
            if (chars && std::sscanf(line, "%d %63s", &m, name) == 2 &&
                std::strcmp(name, "quib") == 0) {
                *major = m;
                found = true;
            }
        }
        h.fclose(f);
    }
    if (!found) {
        trace_heading(kTraceTitle);
        trace("Couldn't find the quib driver in /proc/devices\n");
        trace_flush();
    }
    return found;
}

// call: "makedev" or "mknod".
void trace_node(const char* call, int err, int major, unsigned minor, const char* path) {
    trace_heading(kTraceTitle);
    trace("%s() failed, errno=%d\n", call, err);
    trace("Calculated major=%d & minor=%d\n", major, static_cast<int>(minor));
    trace("Device name='%s'\n", path);
    trace_flush();
}

// The opened descriptor is the character device made at the name, not a
// file or link someone put there since.
bool is_made_node(const char* path, int fd) {
    const MadeNode* n = made_node(path);
    host::FileStat st;
    return n && n->made && host::current().fstat(fd, &st) == 0 && st.is_char && st.rdev == n->dev;
}

int open_node(const char* path) {
    host::Host& h = host::current();
    int fd = h.open(path, host::kReadWrite | host::kExclusive | host::kNoFollow);
    if (fd < 0) return -1;
    if (!is_made_node(path, fd)) {
        h.close(fd);
        return -1;
    }
    return fd;
}

// System V termio values of the modem line: BRKINT IGNPAR IXON IXOFF in,
// no output processing, B38400 CS8 CREAD CLOCAL, and the local modes without
// ISIG ICANON ECHO ECHOE ECHOK.
constexpr unsigned short kModemIflag = 0x1406;
constexpr unsigned short kModemCflag = 0x08BF;
constexpr unsigned short kModemLflagKeep = 0xFFC4;

}  // namespace

int qm_get_device(int g, int cnc, int port, const char* path) {
    host::Host& h = host::current();
    int board = driver_board_index(g);
    int start = g >= 0 && g < MAX_ADAPTERS && cnc >= 0 && cnc < MAX_CONCS
                    ? inventory().adapt_info[g].conc_start[cnc]
                    : 0;
    int bport = port + start;
    trace_heading(kTraceTitle);
    trace("slot=%d, calc_slot=%d, conc=%d, port=%d, calc port=%d\n", g, board, cnc, port, bport);
    trace_flush();

    int major = 0;
    bool table = h.access(kNameToMajor, host::kExists) == 0;
    if (!(table ? major_from_table(&major) : major_from_proc(&major))) return -1;

    // Minor number: bits 0-1 always 1, 2-9 the board-wide port, 10-12 the
    // driver's board.
    unsigned minor = ((static_cast<unsigned>(board) & 7u) << 10) |
                     ((static_cast<unsigned>(bport) & 0xFFu) << 2) | 1u;
    unsigned long dev = h.makedev(static_cast<unsigned>(major), minor);
    if (dev == static_cast<unsigned long>(-1)) {
        trace_node("makedev", errno, major, minor, path);
        return -1;
    }
    MadeNode* n = made_node(path);
    if (n) n->made = false;
    {
        // What lies at the name goes first; what stays there makes mknod fail.
        host::Benign benign("the node's name cleared before the node is made");
        h.remove(path);
    }
    // Gone also when a signal ends the program before the screen removes it.
    h.remove_at_ending(path);
    if (h.mknod(path, host::kCharSpecial | 0600, dev) != 0) {
        trace_node("mknod", errno, major, minor, path);
        return -1;
    }
    if (n) {
        n->made = true;
        n->dev = dev;
    }
    trace_heading(kTraceTitle);
    trace("mknod() done\n");
    trace("Calculated major=%d & minor=%d\n", major, static_cast<int>(minor));
    trace("Device name='%s'\n", path);
    trace_flush();
    return 0;
}

int qm_open_port(const char* path, int* fd) {
    host::Host& h = host::current();
    *fd = -1;
    int d = open_node(path);
    if (d < 0) return QM_OPEN_FAILED;
    if (!h.isatty(d)) {
        h.close(d);
        return QM_NOT_TTY;
    }
    host::Termio t;
    if (h.ioctl(d, host::kTCGETA, &t) != 0) {
        h.close(d);
        return QM_IOCTL_FAILED;
    }
    t.c_iflag = kModemIflag;
    t.c_oflag = 0;
    t.c_cflag = kModemCflag;
    t.c_lflag = static_cast<unsigned short>(t.c_lflag & kModemLflagKeep);
    t.c_cc[host::kVMIN] = 0;
    t.c_cc[host::kVTIME] = 10;
    if (h.ioctl(d, host::kTCSETA, &t) != 0) {
        h.close(d);
        return QM_IOCTL_FAILED;
    }
    *fd = d;
    return QM_OPENED;
}

int qm_reopen_port(const char* path) {
    return open_node(path);
}

int get_qm_resp(int first_wait, int later_wait, int len, const char* pattern, char* buf, int fd) {
    if (len <= 0) return -1;
    std::memset(buf, 0, static_cast<std::size_t>(len) + 1);
    host::Host& h = host::current();
    const std::size_t plen = std::strlen(pattern);
    int wait = first_wait, stored = 0;
    for (;;) {
        char c;
        long r = h.read(fd, &c, 1);
        if (r == 1) {
            if (stored == 0 && (c == '\r' || c == '\n')) continue;
            if (stored == 0) wait = later_wait;
            buf[stored++] = c;
            // The stored bytes are searched, not the text up to a NUL: a NUL
            // byte on the line must not hide the answer after it. Looked at
            // after every byte, the first occurrence ends at the byte just
            // stored.
            const std::size_t n = static_cast<std::size_t>(stored);
            if (n >= plen && std::memcmp(buf + n - plen, pattern, plen) == 0) return 0;
            if (stored == len) return 2;
        } else if (r == 0) {
            if (--wait > 0) continue;
            return stored ? 2 : 1;
        } else if (errno == EINTR && h.ending_signal() == 0) {
            // A signal cut the wait short (a new terminal size): nothing came
            // and nothing failed, so the read goes on. A signal that ends the
            // program ends the wait.
            continue;
        } else {
            return -1;
        }
    }
}

void qm_port_reset() {
    for (MadeNode& n : made_nodes) {
        n.made = false;
        n.dev = 0;
    }
}
