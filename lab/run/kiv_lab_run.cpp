// kiv-lab-run: a program, unmodified, on the simulated lab.
//
//   [KIV_LAB=lab.toml] [KIV_SIM_ROOT=dir] kiv-lab-run [--lab FILE] -- PROGRAM [ARGS...]
//
// Starts PROGRAM under a seccomp filter whose listed calls stop and come here
// (user notification), and answers them from the lab's simulated host, as
// kiv-sim answers the same calls made through the program's host layer:
//
// - the opens, accesses, removals and node makings of absolute paths go to
//   the lab: its control devices and device nodes become lab descriptors
//   (a placeholder descriptor put into the program at a number from
//   kLabFdBase up), every other path a file under the sandbox, handed to the
//   program as a descriptor of its own; the paths of the system's libraries,
//   terminal descriptions, locales and commands stay the system's;
// - every call on a lab descriptor is answered by the lab: the drivers'
//   requests with their records read and written at the offsets of the
//   drivers' contract (wire.h) in the program's word size;
// - the real user id is the lab's, and the system's name too; on the lab's
//   virtual clock a sleep moves the clock on at once, and a timed key read
//   of the terminal that ends without a key moves it by the wait asked;
// - a direct-port terminal device is a pseudo-terminal of the kernel's,
//   whose calls go to the lab's device first;
// - the program's signal handlers are installed with SA_RESTART, and its
//   key reads are cut short here when a signal comes.
//
// Every other call goes to the kernel. A request the lab does not know, a
// record that breaks the contract, or a call on a lab descriptor that no
// driver answers ends the run: one message naming it, the program killed,
// exit status 125. The program's own exit status is kiv-lab-run's.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lab_start.h"
#include "sandbox.h"
#include "sim_host.h"
#include "wire.h"

#ifndef SECCOMP_IOCTL_NOTIF_ADDFD
#error "the kernel headers lack SECCOMP_IOCTL_NOTIF_ADDFD (Linux 5.9)"
#endif

namespace {

constexpr int kRunRefused = 125;
constexpr const char* kMe = "kiv-lab-run";

// Lab descriptors sit in the program at kLabFdBase + (the lab's number -
// SimHost::kFirstFd): a block of kLabFds. The pseudo-terminals that stand
// for the direct-port terminal devices sit in the block after it, at
// kPtyFdBase + the same; the filter tells both blocks by one mask.
constexpr unsigned kLabFdBase = 1024;
constexpr unsigned kLabFds = 64;
constexpr unsigned kPtyFdBase = kLabFdBase + kLabFds;
constexpr unsigned kFilterFds = 2 * kLabFds;
static_assert(kLabFdBase % kFilterFds == 0, "one mask for both blocks");

// Linux's open flags, the same on both x86 word sizes.
constexpr unsigned kOAccMode = 03, kOCreat = 0100, kOExcl = 0200, kONoctty = 0400, kOTrunc = 01000,
                   kOAppend = 02000, kONonblock = 04000, kOLargefile = 0100000,
                   kONofollow = 0400000, kOCloexec = 02000000;
constexpr int kAtFdcwd = -100;
constexpr unsigned long kTCGETS = 0x5401, kTCSETS = 0x5402;
constexpr int kAtRemovedir = 0x200;
constexpr int kAtEmptyPath = 0x1000;

lab::SimHost* sim = nullptr;
pid_t child = -1;
// The records of one stopped call and its answer, for the whole run.
seccomp_notif* notif = nullptr;
seccomp_notif_resp* notif_resp = nullptr;

[[noreturn]] void refuse_run(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "%s: %s\n", kMe, text);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::exit(kRunRefused);
}

// ---- the filter ----

// The calls with a path: each one stops, to see whether the path is the lab's.
const char* const kPathCalls[] = {
    "open",      "openat",     "openat2",    "creat",     "access",    "faccessat", "faccessat2",
    "unlink",    "unlinkat",   "rmdir",      "mkdir",     "mkdirat",   "mknod",     "mknodat",
    "rename",    "renameat",   "renameat2",  "chmod",     "fchmodat",  "stat",      "lstat",
    "stat64",    "lstat64",    "newfstatat", "fstatat64", "statx",     "readlink",  "readlinkat",
    "truncate",  "truncate64", "chown",      "lchown",    "chown32",   "lchown32",  "fchownat",
    "utimensat", "link",       "linkat",     "symlink",   "symlinkat", "chdir",     "getcwd",
    "fchdir",
};
// The calls with a descriptor as their first argument: they stop when it is
// one of the lab's.
const char* const kFdCalls[] = {
    "read",     "write",      "readv",     "writev",      "pread64",      "pwrite64", "preadv",
    "pwritev",  "preadv2",    "pwritev2",  "ioctl",       "close",        "fstat",    "fstat64",
    "lseek",    "_llseek",    "fcntl",     "fcntl64",     "dup",          "dup2",     "dup3",
    "fsync",    "fdatasync",  "ftruncate", "ftruncate64", "fchmod",       "fchown",   "fchown32",
    "getdents", "getdents64", "flock",     "fadvise64",   "fadvise64_64", "mmap",     "mmap2",
    "sendfile", "sendfile64",
};
// The calls the lab answers outright.
const char* const kLabCalls[] = {
    "getuid",
    "getuid32",
    "uname",
    "nanosleep",
    "clock_nanosleep",
    "clock_nanosleep_time64",
    "connect",
    "socketcall",
    "sendto",
    // The program's handlers, which a signal's arrival may cut a call short
    // with before it has come here (see restart_handler).
    "rt_sigaction",
};

void add_rule(scmp_filter_ctx ctx, const char* name, unsigned count, const scmp_arg_cmp* cmp) {
    int nr = seccomp_syscall_resolve_name(name);
    if (nr == __NR_SCMP_ERROR) return;
    int rc = seccomp_rule_add_array(ctx, SCMP_ACT_NOTIFY, nr, count, cmp);
    // A call one of the two word sizes lacks is left out of that one's filter.
    if (rc != 0 && rc != -EDOM && rc != -EEXIST) {
        std::fprintf(stderr, "%s: the filter for %s: %s\n", kMe, name, std::strerror(-rc));
        std::_Exit(kRunRefused);
    }
}

// The filter for both x86 word sizes; its listener descriptor, or -1.
int load_filter() {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return -1;
    if (seccomp_arch_add(ctx, SCMP_ARCH_X86) != 0 && seccomp_arch_exist(ctx, SCMP_ARCH_X86) != 0)
        return -1;
    for (const char* n : kPathCalls) add_rule(ctx, n, 0, nullptr);
    for (const char* n : kLabCalls) add_rule(ctx, n, 0, nullptr);
    // The low 32 bits of the descriptor: a 32-bit program's, and a 64-bit
    // program's int whatever the upper half of its register holds.
    const scmp_datum_t mask = 0xFFFFFFFFu & ~static_cast<scmp_datum_t>(kFilterFds - 1);
    scmp_arg_cmp first = SCMP_A0(SCMP_CMP_MASKED_EQ, mask, kLabFdBase);
    for (const char* n : kFdCalls) add_rule(ctx, n, 1, &first);
    // A new descriptor put over a lab one, and a mapping of a lab descriptor.
    scmp_arg_cmp second = SCMP_A1(SCMP_CMP_MASKED_EQ, mask, kLabFdBase);
    add_rule(ctx, "dup2", 1, &second);
    add_rule(ctx, "dup3", 1, &second);
    // The terminal's termio requests on standard input, which the lab's host
    // hands on with a speed-up's shorter key reads.
    scmp_arg_cmp stdin_fd = SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, 0);
    add_rule(ctx, "ioctl", 1, &stdin_fd);
    // And its reads, for the timed key reads that end without a key.
    add_rule(ctx, "read", 1, &stdin_fd);
    scmp_arg_cmp fifth = SCMP_A4(SCMP_CMP_MASKED_EQ, mask, kLabFdBase);
    add_rule(ctx, "mmap", 1, &fifth);
    add_rule(ctx, "mmap2", 1, &fifth);
    // Once the lab has taken a call up, a signal waits for its answer, as a
    // signal waits for kiv-sim's host: a device read the lab answered is
    // never lost to a read the kernel restarts. The filter is loaded here
    // with that flag, which this libseccomp does not set.
    int pipefd[2];
    if (::pipe(pipefd) != 0) return -1;
    int rc = seccomp_export_bpf(ctx, pipefd[1]);
    ::close(pipefd[1]);
    seccomp_release(ctx);
    if (rc != 0) return -1;
    std::vector<unsigned char> code;
    unsigned char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) code.insert(code.end(), buf, buf + n);
    ::close(pipefd[0]);
    sock_fprog prog{};
    prog.len = static_cast<unsigned short>(code.size() / sizeof(sock_filter));
    prog.filter = reinterpret_cast<sock_filter*>(code.data());
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    long fd =
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                  SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, &prog);
    // A kernel before 5.19 lacks the flag: the filter without it.
    if (fd < 0 && errno == EINVAL)
        fd = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                       &prog);
    return static_cast<int>(fd);
}

// ---- the program's memory ----

class Call {
public:
    Call(int listener, seccomp_notif* req) : listener_(listener), req_(req) {
        wide_ = req->data.arch == AUDIT_ARCH_X86_64;
        word_ = wide_ ? wire::Word::w64 : wire::Word::w32;
        char* n = seccomp_syscall_resolve_num_arch(req->data.arch, req->data.nr);
        name_ = n ? n : "syscall " + std::to_string(req->data.nr);
        std::free(n);
    }
    const std::string& name() const { return name_; }
    pid_t pid() const { return static_cast<pid_t>(req_->pid); }
    bool wide() const { return wide_; }
    wire::Word word() const { return word_; }
    // An argument as an unsigned word of the program's size, and as an int.
    std::uint64_t arg(int i) const {
        std::uint64_t v = req_->data.args[i];
        return wide_ ? v : (v & 0xFFFFFFFFu);
    }
    int iarg(int i) const { return static_cast<int>(static_cast<std::uint32_t>(arg(i))); }

    bool read(std::uint64_t at, void* out, std::size_t len) const {
        iovec local{out, len};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), len};
        return at != 0 &&
               ::process_vm_readv(pid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
    }
    bool write(std::uint64_t at, const void* in, std::size_t len) const {
        iovec local{const_cast<void*>(in), len};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(at)), len};
        return at != 0 &&
               ::process_vm_writev(pid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
    }
    // A NUL-ended string of the program's, read a page at a time.
    bool string(std::uint64_t at, std::string* out) const {
        out->clear();
        while (out->size() < 4096) {
            std::size_t chunk = 4096 - (at & 4095);
            char buf[4096];
            if (!read(at, buf, chunk)) {
                // The last page may end before the chunk: one byte at a time.
                if (!read(at, buf, 1)) return false;
                chunk = 1;
            }
            for (std::size_t i = 0; i < chunk; ++i) {
                if (buf[i] == '\0') return true;
                out->push_back(buf[i]);
            }
            at += chunk;
        }
        return false;
    }
    // The call is still waiting: what was read of its memory is its own.
    bool valid() const { return seccomp_notify_id_valid(listener_, req_->id) == 0; }
    std::uint64_t id() const { return req_->id; }
    int listener() const { return listener_; }

private:
    int listener_;
    seccomp_notif* req_;
    bool wide_;
    wire::Word word_;
    std::string name_;
};

// What the supervisor answers a call with.
struct Answer {
    enum Kind { value, error, kernel, descriptor } kind = kernel;
    std::int64_t val = 0;
    int err = 0;
    int fd = -1;  // kind descriptor: the supervisor's descriptor to hand over
    int at = -1;  // and the program's number for it, or -1 for any
    bool cloexec = false;
};
Answer value(std::int64_t v) {
    Answer a;
    a.kind = Answer::value;
    a.val = v;
    return a;
}
Answer error(int e) {
    Answer a;
    a.kind = Answer::error;
    a.err = e;
    return a;
}
Answer result(long r) {
    return r < 0 ? error(errno) : value(r);
}
Answer kernel() {
    return Answer{};
}

// ---- paths ----

// The paths of the system that the C library, curses and the commands a
// program starts read: they stay the system's. Every other absolute path is
// the lab's.
bool system_path(const std::string& p) {
    static const char* const dirs[] = {
        "/lib/",
        "/lib32/",
        "/lib64/",
        "/libx32/",
        "/usr/lib/",
        "/usr/lib32/",
        "/usr/lib64/",
        "/usr/libx32/",
        "/usr/share/terminfo/",
        "/usr/share/locale/",
        "/usr/share/i18n/",
        "/usr/share/zoneinfo/",
        "/etc/terminfo/",
        "/bin/",
        "/sbin/",
        "/usr/bin/",
        "/usr/sbin/",
        "/usr/local/",
        "/proc/",
        "/sys/",
        "/dev/pts/",
    };
    static const char* const files[] = {
        "/etc/ld.so.cache",
        "/etc/ld.so.preload",
        "/etc/localtime",
        "/etc/nsswitch.conf",
        "/etc/passwd",
        "/etc/group",
        "/etc/locale.alias",
        "/dev/null",
        "/dev/tty",
        "/dev/ptmx",
        "/dev/urandom",
        "/dev/zero",
        "/lib",
        "/usr/lib",
        "/bin",
        "/usr/bin",
    };
    // What the lab places there: the drivers' list of devices, and the login
    // user, which the lab does not know.
    if (p == "/proc/devices" || p == "/proc/self/loginuid") return false;
    for (const char* f : files)
        if (p == f) return true;
    for (const char* d : dirs)
        if (p.compare(0, std::strlen(d), d) == 0) return true;
    // The terminal descriptions the environment names.
    for (const char* var : {"TERMINFO", "HOME"}) {
        const char* v = std::getenv(var);
        if (!v || v[0] != '/') continue;
        std::string dir = v;
        if (std::strcmp(var, "HOME") == 0) dir += "/.terminfo";
        if (p == dir || p.compare(0, dir.size() + 1, dir + "/") == 0) return true;
    }
    return false;
}

// A path of the call's, folded; false when it is not the lab's (relative, or
// the system's).
// The working directory of a process that changed to one of the lab's
// directories (a shell of the program's pipe, and what it starts): the
// kernel's stays where it was, and its relative paths are the lab's from here.
std::map<pid_t, std::string> lab_cwd;
std::map<pid_t, bool> seen;  // the processes whose parent's directory was looked up

// A process first seen takes its parent's lab directory.
void inherit_cwd(pid_t pid) {
    if (seen[pid]) return;
    seen[pid] = true;
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return;
    char buf[512];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    int ppid = 0;
    char state;
    if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2) {
        auto it = lab_cwd.find(ppid);
        if (it != lab_cwd.end()) lab_cwd[pid] = it->second;
    }
}

// The calls whose path is relative to a directory descriptor, the argument
// before the path.
bool at_call(const std::string& n) {
    static const char* const names[] = {
        "openat",     "faccessat", "faccessat2", "unlinkat",   "mkdirat",   "mknodat",
        "renameat",   "renameat2", "fchmodat",   "newfstatat", "fstatat64", "statx",
        "readlinkat", "fchownat",  "utimensat",  "linkat",     "symlinkat", "openat2"};
    for (const char* a : names)
        if (n == a) return true;
    return false;
}

// A path of the call's, folded; false when it is not the lab's (the
// system's, or relative to a directory of the kernel's).
bool lab_path(const Call& c, int path_arg, std::string* out) {
    std::string p;
    if (!c.string(c.arg(path_arg), &p)) return false;
    if (p.empty()) return false;
    if (p[0] != '/') {
        auto it = lab_cwd.find(c.pid());
        if (it == lab_cwd.end()) return false;
        if (at_call(c.name()) && c.iarg(path_arg - 1) != kAtFdcwd) return false;
        p = it->second + "/" + p;
    }
    *out = lab::Sandbox("").resolve(p);
    return !system_path(*out);
}

// The program's umask, for a file the supervisor makes for it.
mode_t umask_of(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    unsigned m = 022;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &m) == 1) break;
    if (f) std::fclose(f);
    return static_cast<mode_t>(m);
}

class UmaskAs {
public:
    explicit UmaskAs(pid_t pid) : old_(::umask(umask_of(pid))) {}
    ~UmaskAs() { ::umask(old_); }

private:
    mode_t old_;
};

// ---- lab descriptors ----

std::map<int, int> lab_fds;            // the program's number -> the lab's
std::map<int, std::string> lab_paths;  // the lab's descriptor -> the node it opened

int lab_of(int fd) {
    auto it = lab_fds.find(fd);
    return it == lab_fds.end() ? -1 : it->second;
}

// A descriptor the lab opened, as the program's: a placeholder at its number.
Answer hand_lab_fd(int labfd) {
    int slot = labfd - lab::SimHost::kFirstFd;
    if (slot < 0 || slot >= static_cast<int>(kLabFds))
        refuse_run("more than %u lab descriptors open at once", kLabFds);
    int fd = static_cast<int>(kLabFdBase) + slot;
    int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (placeholder < 0) refuse_run("/dev/null: %s", std::strerror(errno));
    lab_fds[fd] = labfd;
    Answer a;
    a.kind = Answer::descriptor;
    a.fd = placeholder;
    a.at = fd;
    return a;
}

// ---- the direct-port terminal devices ----
//
// Each open of a direct-port terminal device is a pseudo-terminal of the
// kernel's: the lab opens the device (its journal line, its faults), and the
// program gets the pseudo-terminal's slave in its place, set as the lab's
// device is. Its calls on it stop here, are put to the lab's device, and
// then go on to the kernel's terminal: a write is journalled and goes
// through the port's plug, then the kernel writes it; a read takes what the
// plug has given back by now, writes it into the master, and the kernel's
// read takes it from the terminal under the settings the program made; a
// TCSETS is journalled (or refused) by the lab and then made by the kernel.
// What the program writes comes out of the master and is dropped: the
// lab's device has taken it already.

// The kernel's termios record, the same in both word sizes: four mode
// words, the line discipline, 19 control characters.
struct KernelTermios {
    std::uint32_t iflag, oflag, cflag, lflag;
    std::uint8_t line;
    std::uint8_t cc[host::kNccs];
};
static_assert(sizeof(KernelTermios) == 36, "the kernel's termios record");

void to_host(const KernelTermios& k, host::Termios* t) {
    t->c_iflag = k.iflag;
    t->c_oflag = k.oflag;
    t->c_cflag = k.cflag;
    t->c_lflag = k.lflag;
    std::memcpy(t->c_cc, k.cc, host::kNccs);
}

void to_kernel(const host::Termios& t, KernelTermios* k) {
    k->iflag = t.c_iflag;
    k->oflag = t.c_oflag;
    k->cflag = t.c_cflag;
    k->lflag = t.c_lflag;
    std::memcpy(k->cc, t.c_cc, host::kNccs);
}

bool same_settings(const host::Termios& a, const host::Termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, host::kNccs) == 0;
}

struct Pty {
    int master = -1;
    std::string path;
    bool hung = false;  // no slave open: the master is not polled
};
std::map<int, Pty> ptys;  // by the program's number

// The settings of the pseudo-terminal, through its master.
bool kernel_settings(int master, host::Termios* out) {
    KernelTermios k{};
    if (::ioctl(master, TCGETS, &k) != 0) return false;
    to_host(k, out);
    return true;
}

// The pseudo-terminal set as the lab's device is; what it cannot hold (a
// pseudo-terminal keeps 8 data bits, no parity and the receiver on whatever
// it is set to) stays as the kernel has it.
void sync_kernel(int master, int labfd) {
    host::Termios t;
    sim->tty_settings(labfd, &t);
    KernelTermios k{};
    if (::ioctl(master, TCGETS, &k) != 0)
        refuse_run("TCGETS of a pseudo-terminal: %s", std::strerror(errno));
    to_kernel(t, &k);
    if (::ioctl(master, TCSETS, &k) != 0)
        refuse_run("TCSETS of a pseudo-terminal: %s", std::strerror(errno));
}

Answer hand_pty(int labfd, const std::string& path, unsigned flags) {
    int slot = labfd - lab::SimHost::kFirstFd;
    if (slot < 0 || slot >= static_cast<int>(kLabFds))
        refuse_run("more than %u lab descriptors open at once", kLabFds);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0)
        refuse_run("a pseudo-terminal for %s: %s", path.c_str(), std::strerror(errno));
    sync_kernel(master, labfd);
    int access = (flags & kOAccMode) == 1 ? O_WRONLY : (flags & kOAccMode) == 2 ? O_RDWR : O_RDONLY;
    int slave =
        ::open(name, access | O_NOCTTY | O_CLOEXEC | ((flags & kONonblock) ? O_NONBLOCK : 0));
    if (slave < 0) refuse_run("%s for %s: %s", name, path.c_str(), std::strerror(errno));
    int fd = static_cast<int>(kPtyFdBase) + slot;
    lab_fds[fd] = labfd;
    ptys[fd] = Pty{master, path, false};
    Answer a;
    a.kind = Answer::descriptor;
    a.fd = slave;
    a.at = fd;
    a.cloexec = (flags & kOCloexec) != 0;
    return a;
}

void drop_pty(int fd) {
    auto it = ptys.find(fd);
    if (it == ptys.end()) return;
    ::close(it->second.master);
    ptys.erase(it);
}

// What the program wrote, out of the masters: the lab's device took it as
// the write stopped here.
void drain_masters(const std::vector<pollfd>& polled) {
    for (const pollfd& p : polled) {
        if (p.fd < 0 || !p.revents) continue;
        for (auto& [fd, pty] : ptys) {
            if (pty.master != p.fd) continue;
            char buf[4096];
            while (::read(pty.master, buf, sizeof buf) > 0) {
            }
            // No slave open any more (the program's went with an exec or
            // its end): not polled again until it is closed.
            if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) pty.hung = true;
        }
    }
}

// The real host sets a terminal in four requests: it reads the settings
// (TCGETS, to keep what its own record has no field for), and the C
// library's tcsetattr reads them, sets them (TCSETS) and reads them back.
// The lab's host makes the TCSETS alone. So the TCGETS right after a TCSETS
// the lab took, on the same device by the same process, is the set's read
// back: answered, never put to the lab. Every other TCGETS is held back
// here, and the calls after it tell which it was: the kSetReads held right
// before a TCSETS on the same device by the same process are the set's own,
// which the lab never sees; any other is the program's own read of the
// settings, which the lab now journals and counts, as it would have when it
// was made. The program had its answer at once, the settings the lab's
// device has (what the lab would refuse is foreseen and answered then).
constexpr std::size_t kSetReads = 2;
struct HeldRead {
    pid_t pid = -1;
    int fd = -1;
    host::Termios answered{};
};
std::vector<HeldRead> held;  // oldest first, all of one device
bool check_read = false;     // the call being answered is a set's read back
struct LastSet {
    pid_t pid = -1;
    int fd = -1;
};
LastSet last_set;  // the TCSETS the lab took, when it is the latest call

bool is_call_on(const Call& c, pid_t pid, int fd, unsigned long request) {
    return c.pid() == pid && c.name() == "ioctl" && c.iarg(0) == fd &&
           (c.arg(1) & 0xFFFFFFFFu) == request;
}

// A held read that was the program's own: the lab journals and counts it.
void put_to_lab(const HeldRead& h) {
    int labfd = lab_of(h.fd);
    if (labfd < 0) return;
    host::Termios t{};
    const char* path = ptys.count(h.fd) ? ptys[h.fd].path.c_str() : "a direct-port device";
    if (sim->ioctl(labfd, host::kTCGETS, &t) != 0)
        refuse_run(
            "ioctl(%d, TCGETS) on %s: the lab refused it after the program had the settings "
            "(a refusal the lab's counts did not foresee)",
            h.fd, path);
    if (!same_settings(t, h.answered))
        refuse_run(
            "ioctl(%d, TCGETS) on %s: the lab's settings changed after the program read them", h.fd,
            path);
}

// The held reads as the call c (none: the program's end) tells them.
void settle_held(const Call* c) {
    check_read = c && last_set.fd >= 0 && is_call_on(*c, last_set.pid, last_set.fd, kTCGETS);
    last_set = LastSet{};
    if (held.empty()) return;
    const HeldRead& h = held.front();
    if (c && is_call_on(*c, h.pid, h.fd, kTCSETS)) {
        held.clear();
        return;
    }
    std::size_t keep = c && is_call_on(*c, h.pid, h.fd, kTCGETS) ? kSetReads - 1 : 0;
    while (held.size() > keep) {
        HeldRead first = held.front();
        held.erase(held.begin());
        put_to_lab(first);
    }
}

// A terminal request on a pseudo-terminal of a direct-port device.
Answer pty_request(const Call& c, int fd, int labfd, const Pty& p) {
    unsigned long request = static_cast<unsigned long>(c.arg(1) & 0xFFFFFFFFu);
    if (request == kTCGETS) {
        if (!c.valid()) return error(EINTR);
        host::Termios lab{};
        const bool check = check_read;
        if (!check && sim->tty_would_refuse(labfd, lab::kTtyFailGet)) {
            // Refused: the program's own read, journalled now, after those
            // held before it.
            settle_held(nullptr);
            if (sim->ioctl(labfd, host::kTCGETS, &lab) == 0)
                refuse_run("ioctl(%d, TCGETS) on %s: the lab answered a read it was to refuse", fd,
                           p.path.c_str());
            return error(errno);
        }
        sim->tty_settings(labfd, &lab);
        host::Termios now{};
        if (!kernel_settings(p.master, &now) || !same_settings(now, lab)) {
            // A reload made the lab's device afresh: the terminal follows.
            sync_kernel(p.master, labfd);
            kernel_settings(p.master, &now);
        }
        if (!check) held.push_back(HeldRead{c.pid(), fd, lab});
        if (same_settings(now, lab)) return kernel();
        // Settings a pseudo-terminal cannot hold: the device's, in the
        // kernel's record as the kernel's terminal has it otherwise.
        KernelTermios k{};
        if (::ioctl(p.master, TCGETS, &k) != 0) return error(errno);
        to_kernel(lab, &k);
        if (!c.write(c.arg(2), &k, sizeof k)) return error(EFAULT);
        return value(0);
    }
    if (request == kTCSETS) {
        KernelTermios k{};
        if (!c.read(c.arg(2), &k, sizeof k)) return error(EFAULT);
        host::Termios t{};
        to_host(k, &t);
        if (!c.valid()) return error(EINTR);
        if (sim->ioctl(labfd, host::kTCSETS, &t) != 0) return error(errno);
        last_set = LastSet{c.pid(), fd};
        return kernel();
    }
    refuse_run("ioctl(%d, 0x%lx) on %s: a terminal request the lab's device does not answer", fd,
               request, p.path.c_str());
}

// The calls on the pseudo-terminal of a direct-port device that the lab's
// device answers first; the others are those of any lab descriptor.
bool pty_call(const std::string& n) {
    return n == "close" || n == "ioctl" || n == "write" || n == "writev" || n == "read";
}

Answer on_pty(const Call& c, int fd, int labfd, Pty& p) {
    const std::string& n = c.name();
    if (n == "close") {
        sim->close(labfd);
        lab_fds.erase(fd);
        drop_pty(fd);
        return kernel();
    }
    if (n == "ioctl") return pty_request(c, fd, labfd, p);
    if (n == "write" || n == "writev") {
        // The lab's device takes the bytes (its journal line, its plug, its
        // faults); a write it takes is then the kernel's.
        std::vector<std::vector<unsigned char>> parts;
        if (n == "write") {
            std::size_t len = static_cast<std::size_t>(c.arg(2));
            parts.emplace_back(len < 65536 ? len : 65536);
            if (!c.read(c.arg(1), parts[0].data(), parts[0].size())) return error(EFAULT);
        } else {
            int count = c.iarg(2);
            if (count < 0 || count > 1024) return error(EINVAL);
            std::size_t word = c.wide() ? 8 : 4;
            std::vector<unsigned char> raw(static_cast<std::size_t>(count) * 2 * word);
            if (!c.read(c.arg(1), raw.data(), raw.size())) return error(EFAULT);
            for (int i = 0; i < count; ++i) {
                std::uint64_t base = wire::get(&raw[static_cast<std::size_t>(i) * 2 * word], word);
                std::uint64_t len =
                    wire::get(&raw[static_cast<std::size_t>(i) * 2 * word + word], word);
                parts.emplace_back(len < 65536 ? static_cast<std::size_t>(len) : 65536);
                if (!parts.back().empty() &&
                    !c.read(base, parts.back().data(), parts.back().size()))
                    return error(EFAULT);
            }
        }
        std::vector<host::IoVec> iov;
        for (auto& part : parts) iov.push_back(host::IoVec{part.data(), part.size()});
        if (!c.valid()) return error(EINTR);
        long r = n == "write" ? sim->write(labfd, parts[0].data(), parts[0].size())
                              : sim->writev(labfd, iov.data(), static_cast<int>(iov.size()));
        if (r < 0) return error(errno);
        return kernel();
    }
    if (n == "read") {
        // What the plug has given back by now goes into the terminal, and
        // the kernel's read takes it from there.
        std::size_t len = static_cast<std::size_t>(c.arg(2));
        std::vector<unsigned char> buf(len < 65536 ? len : 65536);
        if (!c.valid()) return error(EINTR);
        long r = sim->read(labfd, buf.data(), buf.size());
        if (r < 0) return error(errno);
        // Nothing came in a read that waited (a blocking device): the
        // kernel's would wait on for what never comes.
        if (r == 0) return value(0);
        if (::write(p.master, buf.data(), static_cast<std::size_t>(r)) != r)
            refuse_run("read(%d) on %s: the %ld bytes from the lab do not go into the terminal", fd,
                       p.path.c_str(), r);
        return kernel();
    }
    refuse_run("%s(%d) on %s: a call the lab's device does not answer", n.c_str(), fd,
               p.path.c_str());
}

unsigned host_flags(unsigned f, bool* plain) {
    unsigned h = 0;
    switch (f & kOAccMode) {
        case 1:
            h = host::kWriteOnly;
            break;
        case 2:
            h = host::kReadWrite;
            break;
        default:
            h = host::kReadOnly;
    }
    const std::pair<unsigned, unsigned> bits[] = {
        {kONonblock, host::kNonBlock}, {kOCreat, host::kCreate},      {kOTrunc, host::kTruncate},
        {kOAppend, host::kAppend},     {kONofollow, host::kNoFollow}, {kONoctty, host::kNoCtty},
        {kOExcl, host::kExclusive},
    };
    unsigned known = kOAccMode | kOCloexec | kOLargefile;
    for (auto [linux_bit, host_bit] : bits) {
        if (f & linux_bit) h |= host_bit;
        known |= linux_bit;
    }
    *plain = (f & ~known) == 0;
    return h;
}

Answer open_path(const Call& c, const std::string& path, unsigned flags, unsigned mode) {
    if (!c.valid()) return error(EINTR);
    bool plain;
    unsigned hflags = host_flags(flags, &plain);
    int fd;
    {
        UmaskAs as(c.pid());
        // A file opened with flags the host layer does not name (a directory,
        // say) is opened as it was asked, in the sandbox.
        fd = plain ? sim->open(path.c_str(), hflags, mode)
                   : ::open(sim->sandbox().resolve(path).c_str(),
                            static_cast<int>(flags & ~kOLargefile) | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    }
    if (fd < 0) return error(errno);
    if (sim->owns(fd)) {
        lab_paths[fd] = path;
        host::FileStat st;
        if (sim->fstat(fd, &st) == 0 && st.rdev == 0 && sim->isatty(fd))
            return hand_pty(fd, path, flags);
        return hand_lab_fd(fd);
    }
    Answer a;
    a.kind = Answer::descriptor;
    a.fd = fd;
    a.cloexec = (flags & kOCloexec) != 0;
    return a;
}

// A message of one byte with room for one descriptor: how the child hands
// the filter's listener to the supervisor.
struct FdMessage {
    char byte = 0;
    iovec iov{&byte, 1};
    char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    FdMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = space;
        msg.msg_controllen = sizeof space;
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
};

// ---- the drivers' requests ----

const char* request_name(unsigned long r) {
    switch (r) {
        case wire::kBoardCount:
            return "VEXA_GET_BOARD_COUNT";
        case wire::kDescribe:
            return "VEXA_GETBD";
        case wire::kPortInfo:
            return "VEXA_GET_NI_INFO";
        case wire::kBoardMemory:
            return "VEXA_BOARD_MEM";
        default:
            return nullptr;
    }
}

std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(wire::get(p, 4));
}

void check_answer(int fd, int labfd, unsigned long request, const unsigned char* asked,
                  const unsigned char* rec) {
    const lab::Lab& l = sim->lab();
    const std::string& path = lab_paths[labfd];
    if (request == wire::kBoardCount) {
        lab::Driver d = lab::Driver::welk;
        for (lab::Driver c : {lab::Driver::zent, lab::Driver::mirk, lab::Driver::vorl})
            if (path == lab::control_path(c)) d = c;
        auto count = static_cast<std::int32_t>(u32(rec));
        if (count != l.count_of(d))
            refuse_run(
                "ioctl(%d, VEXA_GET_BOARD_COUNT) on %s: the lab answered %d boards at "
                "offset 0 of the record, and serves %d",
                fd, path.c_str(), count, l.count_of(d));
    } else if (request == wire::kDescribe) {
        std::uint32_t ioport = u32(rec + 4), physaddr = u32(rec + 8), physsize = u32(rec + 12);
        auto type = static_cast<std::uint16_t>(wire::get(rec + 20, 2));
        auto nports = static_cast<std::uint16_t>(wire::get(rec + 22, 2));
        std::uint8_t state = rec[24];
        for (const lab::Board& b : l.boards)
            if (b.ioport == ioport && b.physaddr == physaddr && b.physsize == physsize &&
                b.type == type && b.nports == nports && b.state == state)
                return;
        refuse_run(
            "ioctl(%d, VEXA_GETBD) on %s: the answer read at the contract's offsets "
            "(ioport 0x%x, memory 0x%x, size 0x%x, type 0x%x, %u ports, state 0x%x) is "
            "no board of the lab's",
            fd, path.c_str(), ioport, physaddr, physsize, type, nports, state);
    } else if (request == wire::kPortInfo) {
        if (u32(rec) != u32(asked) || u32(rec + 4) != u32(asked + 4))
            refuse_run(
                "ioctl(%d, VEXA_GET_NI_INFO) on %s: the answer names board %d channel %d "
                "at offsets 0 and 4, the request board %d channel %d",
                fd, path.c_str(), static_cast<int>(u32(rec)), static_cast<int>(u32(rec + 4)),
                static_cast<int>(u32(asked)), static_cast<int>(u32(asked + 4)));
    }
}

Answer driver_request(const Call& c, int fd, int labfd, unsigned long request, std::uint64_t arg) {
    const char* name = request_name(request);
    if (!name)
        refuse_run("ioctl(%d, 0x%lx) on a control device: a request no driver knows", fd, request);
    std::size_t size = wire::record_size(request, c.word());
    unsigned char rec[256] = {};
    if (!c.read(arg, rec, size))
        refuse_run("ioctl(%d, %s): its %zu-byte record cannot be read at 0x%llx", fd, name, size,
                   static_cast<unsigned long long>(arg));
    if (!c.valid()) return error(EINTR);
    long r;
    if (request == wire::kBoardMemory) {
        wire::Memory m = wire::read_memory(rec, c.word());
        if ((m.command != wire::kMemoryRead && m.command != wire::kMemoryWrite) ||
            m.length > wire::kMemoryMax)
            refuse_run(
                "ioctl(%d, %s): command %d, length %u: not a record of the drivers' "
                "contract in %d-bit layout",
                fd, name, m.command, m.length, c.wide() ? 64 : 32);
        unsigned char native[256] = {};
        wire::write_memory(m, native, wire::kNative);
        r = sim->ioctl(labfd, request, native);
        int saved = errno;
        m = wire::read_memory(native, wire::kNative);
        wire::write_memory(m, rec, c.word());
        errno = saved;
    } else {
        // The same bytes in both word sizes. The lab's answer is read back at
        // the contract's offsets and must be what the lab holds: so the
        // program's and the lab's records are checked against the contract.
        unsigned char asked[8];
        std::memcpy(asked, rec, sizeof asked);
        r = sim->ioctl(labfd, request, rec);
        int saved = errno;
        if (r == 0) check_answer(fd, labfd, request, asked, rec);
        errno = saved;
    }
    int saved = errno;
    if (!c.write(arg, rec, size))
        refuse_run("ioctl(%d, %s): its record cannot be written back", fd, name);
    errno = saved;
    return result(r);
}

// ---- the devices' requests ----

// The kernel's terminal records: termios (four mode words, the line
// discipline, 19 control characters) and termio (four 16-bit mode words, the
// line discipline, 8 control characters), the same in both word sizes.
constexpr unsigned long kTCGETA = 0x5405, kTCSETA = 0x5406, kTCSETAW = 0x5407;
constexpr std::size_t kTermiosSize = 36, kTermioSize = 17;

bool is_control(int labfd) {
    host::FileStat st;
    // A control node has no device number of its own, nor is it a terminal.
    return sim->fstat(labfd, &st) == 0 && st.rdev == 0 && !sim->isatty(labfd);
}

Answer device_request(const Call& c, int fd, int labfd, unsigned long request, std::uint64_t arg) {
    unsigned char k[kTermiosSize] = {};
    host::FileStat st;
    if (request == kTCGETS && sim->fstat(labfd, &st) == 0 && st.rdev != 0) {
        // A node the program made is a terminal (the lab said so above), set
        // with the termio requests: TCGETS is the C library's isatty, which
        // kiv-sim's host answers without a request of the device.
        if (!c.write(arg, k, sizeof k)) return error(EFAULT);
        return value(0);
    }
    if (request == kTCGETS || request == kTCSETS) {
        host::Termios t{};
        if (request == kTCSETS) {
            if (!c.read(arg, k, sizeof k)) return error(EFAULT);
            std::memcpy(&t.c_iflag, k, 16);
            std::memcpy(t.c_cc, k + 17, host::kNccs);
        }
        if (!c.valid()) return error(EINTR);
        int r = sim->ioctl(labfd, request == kTCGETS ? host::kTCGETS : host::kTCSETS, &t);
        if (r < 0) return error(errno);
        if (request == kTCGETS) {
            std::memcpy(k, &t.c_iflag, 16);
            std::memcpy(k + 17, t.c_cc, host::kNccs);
            if (!c.write(arg, k, sizeof k)) return error(EFAULT);
        }
        return value(r);
    }
    if (request == kTCGETA || request == kTCSETA || request == kTCSETAW) {
        host::Termio t{};
        if (request != kTCGETA && !c.read(arg, &t, kTermioSize)) return error(EFAULT);
        if (!c.valid()) return error(EINTR);
        int r = sim->ioctl(labfd, request, &t);
        if (r < 0) return error(errno);
        if (request == kTCGETA && !c.write(arg, &t, kTermioSize)) return error(EFAULT);
        return value(r);
    }
    refuse_run("ioctl(%d, 0x%lx) on a lab device: a request the lab does not answer", fd, request);
}

// The C library's device number of a major and a minor.
std::uint64_t system_dev(std::uint64_t major, std::uint64_t minor) {
    return ((major & 0xFFFu) << 8) | ((major & ~std::uint64_t{0xFFF}) << 32) | (minor & 0xFFu) |
           ((minor & ~std::uint64_t{0xFF}) << 12);
}

// A lab descriptor as fstat tells it: a character device, with the kernel's
// number of the node the program made.
struct stat lab_stat(int labfd) {
    struct stat st {};
    host::FileStat hs;
    sim->fstat(labfd, &hs);
    st.st_mode = S_IFCHR | 0600;
    st.st_rdev = system_dev(lab::SimHost::major_of(hs.rdev), lab::SimHost::minor_of(hs.rdev));
    st.st_nlink = 1;
    st.st_blksize = 4096;
    return st;
}

// ---- the system log ----

// The program's connection to the system log: the other end of a pair of
// sockets whose first end took the place of the program's socket. What it
// logs goes to the journal, as the lab's host records an action.
int log_end = -1;

// "<priority>Mmm dd hh:mm:ss ident[pid]: text": the text, a warning or a
// notice; of facility daemon (3) a watch's event, of any other an action.
void journal_log(const char* msg) {
    int priority = 0;
    std::sscanf(msg, "<%d>", &priority);
    const char* text = std::strstr(msg, "]: ");
    text = text ? text + 3 : msg;
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\0')) t.pop_back();
    if (priority >> 3 == 3)
        sim->record_event((priority & 7) <= 4, t.c_str());
    else
        sim->record_action((priority & 7) <= 4, t.c_str());
}

void drain_log() {
    if (log_end < 0) return;
    char msg[2048];
    ssize_t n;
    while ((n = ::recv(log_end, msg, sizeof msg - 1, MSG_DONTWAIT)) > 0) {
        msg[n] = '\0';
        journal_log(msg);
    }
}

// A record the program sends to the system log is journalled as it is sent,
// as kiv-sim's host journals it: the program's socket to the log, by process.
std::map<pid_t, int> log_fds;

Answer on_send(const Call& c, int fd, std::uint64_t buf, std::uint64_t len) {
    auto it = log_fds.find(c.pid());
    if (it == log_fds.end() || it->second != fd) return kernel();
    std::string msg(len < 4096 ? static_cast<std::size_t>(len) : 4096, '\0');
    if (!c.read(buf, msg.data(), msg.size())) return error(EFAULT);
    if (!c.valid()) return error(EINTR);
    drain_log();
    journal_log(msg.c_str());
    return value(static_cast<std::int64_t>(len));
}

Answer on_connect(const Call& c, int fd, std::uint64_t addr, std::uint64_t len) {
    unsigned char sa[110] = {};
    std::size_t want = len < sizeof sa ? static_cast<std::size_t>(len) : sizeof sa;
    if (want < 3 || !c.read(addr, sa, want)) return kernel();
    const char* path = reinterpret_cast<const char*>(sa + 2);
    if (sa[0] != AF_UNIX || sa[1] != 0 || std::strncmp(path, "/dev/log", want - 2) != 0 ||
        std::strlen("/dev/log") > want - 2)
        return kernel();
    if (!c.valid()) return error(EINTR);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return error(errno);
    if (log_end >= 0) ::close(log_end);
    log_end = pair[1];
    // Over the program's own socket, at its number; the connect succeeds.
    seccomp_notif_addfd add{};
    add.id = c.id();
    add.flags = SECCOMP_ADDFD_FLAG_SETFD;
    add.srcfd = static_cast<std::uint32_t>(pair[0]);
    add.newfd = static_cast<std::uint32_t>(fd);
    add.newfd_flags = O_CLOEXEC;
    int r = ::ioctl(c.listener(), SECCOMP_IOCTL_NOTIF_ADDFD, &add);
    ::close(pair[0]);
    if (r < 0) return error(errno);
    log_fds[c.pid()] = fd;
    return value(0);
}

// ---- the calls ----

Answer on_lab_fd(const Call& c) {
    int fd = c.iarg(0);
    const std::string& n = c.name();
    // dup2/dup3 onto a lab number, and mmap of one, come by another argument.
    if ((n == "dup2" || n == "dup3") && lab_of(fd) < 0 && lab_of(c.iarg(1)) >= 0)
        refuse_run("%s(%d, %d): over a lab descriptor", n.c_str(), fd, c.iarg(1));
    if (n == "mmap" || n == "mmap2") {
        if (lab_of(c.iarg(4)) >= 0)
            refuse_run("%s of lab descriptor %d: no driver maps its device", n.c_str(), c.iarg(4));
        return kernel();
    }
    int labfd = lab_of(fd);
    if (labfd < 0) return kernel();  // not a descriptor of the lab's after all
    auto pty = ptys.find(fd);
    if (pty != ptys.end() && pty_call(n)) return on_pty(c, fd, labfd, pty->second);
    // What the descriptor is: the kernel's terminal.
    if (pty != ptys.end() && (n == "fstat" || n == "fstat64")) return kernel();
    if (n == "close") {
        sim->close(labfd);
        lab_fds.erase(fd);
        return kernel();  // the kernel closes the placeholder
    }
    if (n == "ioctl") {
        unsigned long request = static_cast<unsigned long>(c.arg(1) & 0xFFFFFFFFu);
        // Whether it is a terminal (the C library's isatty): as the lab tells.
        if (request == kTCGETS && !sim->isatty(labfd)) return error(ENOTTY);
        if (is_control(labfd)) return driver_request(c, fd, labfd, request, c.arg(2));
        return device_request(c, fd, labfd, request, c.arg(2));
    }
    if (n == "read" || n == "write") {
        std::size_t len = static_cast<std::size_t>(c.arg(2));
        if (is_control(labfd))
            refuse_run("%s(%d) on a control device: no driver reads or writes one", n.c_str(), fd);
        std::vector<unsigned char> buf(len < 65536 ? len : 65536);
        if (n == "write" && !c.read(c.arg(1), buf.data(), buf.size())) return error(EFAULT);
        if (!c.valid()) return error(EINTR);
        long r = n == "read" ? sim->read(labfd, buf.data(), buf.size())
                             : sim->write(labfd, buf.data(), buf.size());
        if (r < 0) return error(errno);
        if (n == "read" && !c.write(c.arg(1), buf.data(), static_cast<std::size_t>(r)))
            return error(EFAULT);
        return value(r);
    }
    if (n == "writev") {
        // The pieces gathered, as the lab's host takes a gathered write.
        if (is_control(labfd))
            refuse_run("writev(%d) on a control device: no driver writes one", fd);
        int count = c.iarg(2);
        if (count < 0 || count > 1024) return error(EINVAL);
        std::size_t word = c.wide() ? 8 : 4;
        std::vector<unsigned char> raw(static_cast<std::size_t>(count) * 2 * word);
        if (!c.read(c.arg(1), raw.data(), raw.size())) return error(EFAULT);
        std::vector<std::vector<unsigned char>> parts(static_cast<std::size_t>(count));
        std::vector<host::IoVec> iov(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::uint64_t base = wire::get(&raw[i * 2 * word], word);
            std::uint64_t len = wire::get(&raw[i * 2 * word + word], word);
            parts[i].resize(len < 65536 ? static_cast<std::size_t>(len) : 65536);
            if (!parts[i].empty() && !c.read(base, parts[i].data(), parts[i].size()))
                return error(EFAULT);
            iov[i] = host::IoVec{parts[i].data(), parts[i].size()};
        }
        if (!c.valid()) return error(EINTR);
        return result(sim->writev(labfd, iov.data(), count));
    }
    if (n == "fstat" || n == "fcntl" || n == "fcntl64") {
        if (n != "fstat") {
            // The descriptor's flags (F_GETFL 3, F_SETFL 4, F_GETFD 1, F_SETFD 2)
            // are the placeholder's: the kernel keeps them.
            int cmd = c.iarg(1);
            if (cmd >= 1 && cmd <= 4) return kernel();
            refuse_run("%s(%d, %d) on a lab descriptor: a call no driver answers", n.c_str(), fd,
                       cmd);
        }
        if (!c.wide()) refuse_run("fstat(%d) of a 32-bit program on a lab descriptor", fd);
        struct stat st = lab_stat(labfd);
        if (!c.write(c.arg(1), &st, sizeof st)) return error(EFAULT);
        return value(0);
    }
    refuse_run("%s(%d) on %s: a call no driver answers", n.c_str(), fd,
               lab_paths.count(labfd) ? lab_paths[labfd].c_str() : "a lab descriptor");
}

void fill_uname(const Call& c, std::uint64_t at) {
    host::Uname u{};
    sim->uname(&u);
    char rec[6][65] = {};
    const char* fields[] = {u.sysname, u.nodename, u.release, u.version, u.machine};
    for (int i = 0; i < 5; ++i) std::strncpy(rec[i], fields[i], 64);
    if (!c.write(at, rec, sizeof rec)) refuse_run("uname: its record cannot be written");
}

// A relative sleep of the program's, in milliseconds rounded up; false for
// an absolute one.
bool sleep_ms(const Call& c, std::uint64_t at, bool time64, unsigned* ms) {
    std::int64_t sec = 0, nsec = 0;
    if (c.wide() || time64) {
        std::int64_t ts[2];
        if (!c.read(at, ts, sizeof ts)) return false;
        sec = ts[0];
        nsec = ts[1];
    } else {
        std::int32_t ts[2];
        if (!c.read(at, ts, sizeof ts)) return false;
        sec = ts[0];
        nsec = ts[1];
    }
    std::int64_t total = sec * 1000 + (nsec + 999999) / 1000000;
    *ms = total < 0 ? 0 : total > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<unsigned>(total);
    return true;
}

// The wait the program last asked its timed key reads for, in tenths (the
// terminal may hold a speed-up's shorter one); 0 when its reads are not timed.
unsigned asked_tenths = 0;

// A termio request on standard input: the lab's host makes it on the same
// terminal (kiv-lab-run's standard input is the program's), with the
// speed-up's shorter key reads as kiv-sim's; every other request is the
// kernel's.
Answer terminal_request(const Call& c) {
    unsigned long request = static_cast<unsigned long>(c.arg(1) & 0xFFFFFFFFu);
    if (request != kTCGETA && request != kTCSETA && request != kTCSETAW) return kernel();
    host::Termio t{};
    if (request != kTCGETA && !c.read(c.arg(2), &t, kTermioSize)) return error(EFAULT);
    if (!c.valid()) return error(EINTR);
    unsigned char vmin = t.c_cc[host::kVMIN], vtime = t.c_cc[host::kVTIME];
    int r = sim->ioctl(0, request, &t);
    if (r < 0) return error(errno);
    if (request != kTCGETA && c.pid() == child) asked_tenths = vmin == 0 ? vtime : 0;
    if (request == kTCGETA && !c.write(c.arg(2), &t, kTermioSize)) return error(EFAULT);
    return value(r);
}

// The program's descriptor fd waits when it is read (no O_NONBLOCK).
bool read_waits(pid_t pid, int fd) {
    std::FILE* f =
        std::fopen(("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)).c_str(), "r");
    if (!f) return false;
    unsigned flags = 0;
    char line[128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "flags: %o", &flags) == 1;
    std::fclose(f);
    return found && !(flags & O_NONBLOCK);
}

// A signal the program neither blocks nor ignores is waiting for it: the
// read it is in would have been cut short.
bool signal_waiting(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return false;
    unsigned long long pending = 0, blocked = 0, ignored = 0, v;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "SigPnd: %llx", &v) == 1 ||
            std::sscanf(line, "ShdPnd: %llx", &v) == 1)
            pending |= v;
        else if (std::sscanf(line, "SigBlk: %llx", &v) == 1)
            blocked = v;
        else if (std::sscanf(line, "SigIgn: %llx", &v) == 1)
            ignored = v;
    }
    std::fclose(f);
    return (pending & ~blocked & ~ignored) != 0;
}

// A signal that comes while a call of the program's is on its way here,
// before this supervisor has taken it up, cuts the call short: the kernel
// makes it again for a handler with SA_RESTART, and otherwise the program
// gets EINTR, from calls that never give it on a real host (an access, an
// open of a device, a driver's request; a resize storm through the
// direct-port test made its device's open fail so). So every handler the
// program installs is installed with SA_RESTART, and the waits a handler
// without it would cut short on a real host are cut short here: the
// program's key reads (terminal_read). Its sleeps give EINTR whatever the
// handler's flags.
constexpr std::uint64_t kSaRestart = 0x10000000;

Answer restart_handler(const Call& c) {
    if (c.pid() != child || c.arg(1) == 0) return kernel();
    // The kernel's record: the handler, then the flags, a word of the
    // program's size each.
    std::size_t word = c.wide() ? 8 : 4;
    unsigned char rec[16] = {};
    if (!c.read(c.arg(1), rec, 2 * word)) return kernel();
    std::uint64_t handler = wire::get(rec, word), flags = wire::get(rec + word, word);
    // SIG_DFL and SIG_IGN are no handlers.
    if (handler <= 1 || (flags & kSaRestart)) return kernel();
    flags |= kSaRestart;
    unsigned char out[8] = {};
    std::memcpy(out, &flags, word);  // x86: the low bytes first
    c.write(c.arg(1) + word, out, word);
    return kernel();
}

// A read of the program's terminal waits here, on the same terminal: a key
// that comes is left to the kernel's read, so that it leaves the terminal
// only as the program wakes with it, and a signal for the program cuts the
// read short, as the kernel cuts it short for a handler without SA_RESTART.
// A timed read (no canonical mode, MIN 0, TIME t) that ends without a key
// moves the lab's clock on by the wait the program asked, as kiv-sim's host
// counts it, so that ports and counters move from one pass of a screen to
// the next. A read that does not wait, and every read of standard input
// that is not the program's on its terminal, is the kernel's.
Answer terminal_read(const Call& c) {
    if (c.pid() != child) return kernel();
    struct stat mine, theirs;
    if (::fstat(0, &mine) != 0 ||
        ::stat(("/proc/" + std::to_string(c.pid()) + "/fd/0").c_str(), &theirs) != 0 ||
        mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino)
        return kernel();
    termios now;
    if (::tcgetattr(0, &now) != 0 || !read_waits(c.pid(), 0)) return kernel();
    const bool timed = !(now.c_lflag & ICANON) && now.c_cc[VMIN] == 0 && now.c_cc[VTIME] != 0;
    // MIN 0 TIME 0 returns at once.
    if (!(now.c_lflag & ICANON) && now.c_cc[VMIN] == 0 && !timed) return kernel();
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const long wait_ms = 100L * now.c_cc[VTIME];
    for (;;) {
        if (!c.valid() || signal_waiting(c.pid())) return error(EINTR);
        long slice = 10;
        if (timed) {
            struct timespec t;
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            long gone = (t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1000000;
            if (gone >= wait_ms) break;
            if (wait_ms - gone < slice) slice = wait_ms - gone;
        }
        pollfd pfd{0, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(slice));
        if (r < 0 && errno != EINTR) return error(errno);
        // A key waits (or the terminal went away): the kernel's read.
        if (r > 0) return kernel();
    }
    sim->terminal_timeout(100u * (asked_tenths ? asked_tenths : now.c_cc[VTIME]));
    return value(0);
}

Answer answer(const Call& c) {
    const std::string& n = c.name();
    inherit_cwd(c.pid());
    if (n == "ioctl" && c.iarg(0) == 0) return terminal_request(c);
    if (n == "read" && c.iarg(0) == 0) return terminal_read(c);
    if (n == "rt_sigaction") return restart_handler(c);
    for (const char* f : kFdCalls)
        if (n == f) return on_lab_fd(c);
    if (n == "connect") return on_connect(c, c.iarg(0), c.arg(1), c.arg(2));
    if (n == "sendto") return on_send(c, c.iarg(0), c.arg(1), c.arg(2));
    if (n == "socketcall") {
        // The 32-bit calls of sockets through one: connect is 3, send 9 and
        // sendto 11, their arguments words in the program's memory.
        std::uint32_t a[3];
        int call = c.iarg(0);
        if ((call != 3 && call != 9 && call != 11) || !c.read(c.arg(1), a, sizeof a))
            return kernel();
        if (call == 3) return on_connect(c, static_cast<int>(a[0]), a[1], a[2]);
        return on_send(c, static_cast<int>(a[0]), a[1], a[2]);
    }
    if (n == "getuid" || n == "getuid32") return value(sim->getuid());
    if (n == "uname") {
        fill_uname(c, c.arg(0));
        return value(0);
    }
    if (n == "nanosleep" || n == "clock_nanosleep" || n == "clock_nanosleep_time64") {
        bool clock = n != "nanosleep";
        // An absolute sleep, and a sleep on the real clock without a speed-up,
        // is the kernel's; the lab's host sleeps the others as kiv-sim's.
        bool real = sim->lab().host.clock != lab::Clock::simulated;
        if ((real && sim->speedup() == 1) || (clock && (c.iarg(1) & 1))) return kernel();
        unsigned ms;
        if (!sleep_ms(c, c.arg(clock ? 2 : 0), n == "clock_nanosleep_time64", &ms))
            return error(EFAULT);
        sim->sleep_ms(ms);
        return value(0);
    }

    std::string p;
    if (n == "open" || n == "creat") {
        if (!lab_path(c, 0, &p)) return kernel();
        unsigned flags = n == "creat" ? (kOCreat | kOTrunc | 1u) : c.iarg(1);
        return open_path(c, p, flags, static_cast<unsigned>(c.arg(n == "creat" ? 1 : 2)));
    }
    if (n == "openat") {
        if (!lab_path(c, 1, &p)) return kernel();
        return open_path(c, p, static_cast<unsigned>(c.iarg(2)), static_cast<unsigned>(c.arg(3)));
    }
    if (n == "openat2") return error(ENOSYS);  // the C library opens with openat then
    if (n == "access" || n == "faccessat" || n == "faccessat2") {
        int at = n == "access" ? 0 : 1;
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        return result(sim->access(p.c_str(), c.iarg(at + 1)));
    }
    if (n == "unlink" || n == "rmdir" || n == "unlinkat") {
        int at = n == "unlinkat" ? 1 : 0;
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        if (n == "rmdir" || (n == "unlinkat" && (c.iarg(2) & kAtRemovedir)))
            return result(::rmdir(sim->sandbox().resolve(p).c_str()));
        return result(sim->remove(p.c_str()));
    }
    if (n == "mknod" || n == "mknodat") {
        int at = n == "mknodat" ? 1 : 0;
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        // The kernel's device number, as the lab numbers it.
        auto dev = static_cast<std::uint32_t>(c.arg(at + 2));
        unsigned major = (dev >> 8) & 0xFFFu;
        unsigned minor = (dev & 0xFFu) | ((dev >> 12) & 0xFFF00u);
        return result(sim->mknod(p.c_str(), static_cast<unsigned>(c.iarg(at + 1)),
                                 sim->makedev(major, minor)));
    }
    if (n == "mkdir" || n == "mkdirat") {
        int at = n == "mkdirat" ? 1 : 0;
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        UmaskAs as(c.pid());
        return result(
            ::mkdir(sim->sandbox().resolve(p).c_str(), static_cast<mode_t>(c.iarg(at + 1))));
    }
    if (n == "rename" || n == "renameat" || n == "renameat2") {
        int from = n == "rename" ? 0 : 1, to = n == "rename" ? 1 : 3;
        std::string q;
        bool a = lab_path(c, from, &p), b = lab_path(c, to, &q);
        if (!a && !b) return kernel();
        if (!a || !b) refuse_run("%s between the lab's files and the system's", n.c_str());
        if (!c.valid()) return error(EINTR);
        // renameat2's flags (a rename that must not replace, an exchange)
        // are the program's to have kept: a file made in the meantime stays.
        unsigned flags = n == "renameat2" ? static_cast<unsigned>(c.iarg(4)) : 0;
        return result(::renameat2(AT_FDCWD, sim->sandbox().resolve(p).c_str(), AT_FDCWD,
                                  sim->sandbox().resolve(q).c_str(), flags));
    }
    if (n == "chmod" || n == "fchmodat") {
        int at = n == "chmod" ? 0 : 1;
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        return result(
            ::chmod(sim->sandbox().resolve(p).c_str(), static_cast<mode_t>(c.iarg(at + 1))));
    }
    if (n == "newfstatat" || n == "stat" || n == "lstat") {
        // The 64-bit record, the supervisor's own.
        int at = n == "newfstatat" ? 1 : 0;
        int dirfd = n == "newfstatat" ? c.iarg(0) : kAtFdcwd;
        std::string raw;
        if (ptys.count(dirfd)) return kernel();
        if (lab_of(dirfd) >= 0 && c.string(c.arg(1), &raw) && raw.empty()) {
            struct stat st = lab_stat(lab_of(dirfd));
            if (!c.write(c.arg(2), &st, sizeof st)) return error(EFAULT);
            return value(0);
        }
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        int flags = n == "newfstatat" ? c.iarg(3) : n == "lstat" ? AT_SYMLINK_NOFOLLOW : 0;
        struct stat st;
        if (::fstatat(AT_FDCWD, sim->sandbox().resolve(p).c_str(), &st,
                      flags & AT_SYMLINK_NOFOLLOW) != 0)
            return error(errno);
        if (!c.write(c.arg(at + 1), &st, sizeof st)) return error(EFAULT);
        return value(0);
    }
    if (n == "statx") {
        int dirfd = c.iarg(0);
        std::string raw;
        if (ptys.count(dirfd)) return kernel();
        if (lab_of(dirfd) >= 0 && c.string(c.arg(1), &raw) && raw.empty()) {
            struct stat st = lab_stat(lab_of(dirfd));
            struct statx sx {};
            sx.stx_mask = STATX_TYPE | STATX_MODE | STATX_NLINK;
            sx.stx_mode = static_cast<std::uint16_t>(st.st_mode);
            sx.stx_nlink = 1;
            sx.stx_blksize = 4096;
            host::FileStat hs;
            sim->fstat(lab_of(dirfd), &hs);
            sx.stx_rdev_major = lab::SimHost::major_of(hs.rdev);
            sx.stx_rdev_minor = lab::SimHost::minor_of(hs.rdev);
            if (!c.write(c.arg(4), &sx, sizeof sx)) return error(EFAULT);
            return value(0);
        }
        if (!lab_path(c, 1, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        struct statx sx;
        if (::statx(AT_FDCWD, sim->sandbox().resolve(p).c_str(), c.iarg(2) & AT_SYMLINK_NOFOLLOW,
                    static_cast<unsigned>(c.iarg(3)), &sx) != 0)
            return error(errno);
        if (!c.write(c.arg(4), &sx, sizeof sx)) return error(EFAULT);
        return value(0);
    }
    if (n == "readlink" || n == "readlinkat") {
        int at = n == "readlink" ? 0 : 1;
        if (!lab_path(c, at, &p)) return kernel();
        if (!c.valid()) return error(EINTR);
        char buf[4096];
        std::size_t want = static_cast<std::size_t>(c.arg(at + 2));
        ssize_t r = ::readlink(sim->sandbox().resolve(p).c_str(), buf,
                               want < sizeof buf ? want : sizeof buf);
        if (r < 0) return error(errno);
        if (!c.write(c.arg(at + 1), buf, static_cast<std::size_t>(r))) return error(EFAULT);
        return value(r);
    }
    if (n == "chdir") {
        if (!lab_path(c, 0, &p)) {
            lab_cwd.erase(c.pid());
            return kernel();
        }
        if (!c.valid()) return error(EINTR);
        struct stat st;
        if (::stat(sim->sandbox().resolve(p).c_str(), &st) != 0) return error(errno);
        if (!S_ISDIR(st.st_mode)) return error(ENOTDIR);
        lab_cwd[c.pid()] = p;
        return value(0);
    }
    if (n == "fchdir") {
        if (lab_of(c.iarg(0)) >= 0)
            refuse_run("fchdir(%d) to a lab descriptor: no driver answers it", c.iarg(0));
        lab_cwd.erase(c.pid());
        return kernel();
    }
    if (n == "getcwd") {
        auto it = lab_cwd.find(c.pid());
        if (it == lab_cwd.end()) return kernel();
        if (it->second.size() + 1 > c.arg(1)) return error(ERANGE);
        if (!c.write(c.arg(0), it->second.c_str(), it->second.size() + 1)) return error(EFAULT);
        return value(static_cast<std::int64_t>(it->second.size() + 1));
    }
    // The rest of the calls with a path: the lab's paths are not theirs to touch.
    int at = (n == "fchownat" || n == "utimensat" || n == "linkat" || n == "fstatat64") ? 1 : 0;
    bool lab_a = lab_path(c, at, &p);
    std::string q;
    bool lab_b = (n == "link" || n == "symlink") ? lab_path(c, 1, &q)
                 : (n == "linkat")               ? lab_path(c, 3, &q)
                 : (n == "symlinkat")            ? lab_path(c, 2, &q)
                                                 : false;
    if (n == "symlink" || n == "symlinkat") lab_a = false;  // the target is only text
    if (!lab_a && !lab_b) return kernel();
    refuse_run("%s(\"%s\"): a call on the lab's paths that the lab does not answer", n.c_str(),
               (lab_a ? p : q).c_str());
}

void respond(int listener, seccomp_notif* req, seccomp_notif_resp* resp, const Answer& a) {
    if (a.kind == Answer::descriptor) {
        seccomp_notif_addfd add{};
        add.id = req->id;
        add.flags = SECCOMP_ADDFD_FLAG_SEND | (a.at >= 0 ? SECCOMP_ADDFD_FLAG_SETFD : 0);
        add.srcfd = static_cast<std::uint32_t>(a.fd);
        add.newfd = a.at >= 0 ? static_cast<std::uint32_t>(a.at) : 0;
        add.newfd_flags = a.cloexec ? O_CLOEXEC : 0;
        int r = ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
        int e = errno;
        ::close(a.fd);
        if (r >= 0 || e == ENOENT) return;  // handed over, or the call is gone
        // The program could not take it: the open fails there.
        Answer failed = error(e);
        respond(listener, req, resp, failed);
        if (a.at >= 0) {
            sim->close(lab_of(a.at));
            lab_fds.erase(a.at);
            drop_pty(a.at);
        }
        return;
    }
    std::memset(resp, 0, sizeof *resp);
    resp->id = req->id;
    switch (a.kind) {
        case Answer::value:
            resp->val = a.val;
            break;
        case Answer::error:
            resp->error = -a.err;
            break;
        default:
            resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    // A call the program gave up (a signal came) has no one to answer.
    seccomp_notify_respond(listener, resp);
}

// Ending signals sent to kiv-lab-run go on to the program.
void pass_on(int sig) {
    if (child > 0) ::kill(child, sig);
}

int usage() {
    std::fprintf(stderr, "usage: %s [--lab FILE] -- PROGRAM [ARGS...]\n", kMe);
    return lab::kLabRefused;
}

void journal_calls() {
    if (sim) sim->journal_calls();
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argv[i], "--lab") == 0 && i + 1 < argc)
            file = argv[++i];
        else if (std::strncmp(argv[i], "--lab=", 6) == 0)
            file = argv[i] + 6;
        else
            return usage();
    }
    if (i >= argc) return usage();
    char** program = argv + i;

    sim = lab::start_lab(kMe, file);
    std::atexit(journal_calls);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        refuse_run("socketpair: %s", std::strerror(errno));
    std::fflush(nullptr);
    child = ::fork();
    if (child < 0) refuse_run("fork: %s", std::strerror(errno));
    if (child == 0) {
        ::close(pair[0]);
        int listener = load_filter();
        if (listener < 0) {
            std::fprintf(stderr, "%s: cannot load the seccomp filter: %s\n", kMe,
                         std::strerror(errno));
            std::_Exit(kRunRefused);
        }
        FdMessage fm;
        msghdr& msg = fm.msg;
        char& byte = fm.byte;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cm), &listener, sizeof(int));
        if (::sendmsg(pair[1], &msg, 0) != 1) std::_Exit(kRunRefused);
        ::close(listener);
        // Wait until the supervisor holds the listener before any call stops.
        if (::read(pair[1], &byte, 1) != 1) std::_Exit(kRunRefused);
        ::close(pair[1]);
        ::execvp(program[0], program);
        std::fprintf(stderr, "%s: %s: %s\n", kMe, program[0], std::strerror(errno));
        std::_Exit(127);
    }
    ::close(pair[1]);
    FdMessage fm;
    msghdr& msg = fm.msg;
    char& byte = fm.byte;
    int listener = -1;
    if (::recvmsg(pair[0], &msg, MSG_CMSG_CLOEXEC) == 1) {
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        if (cm && cm->cmsg_type == SCM_RIGHTS) std::memcpy(&listener, CMSG_DATA(cm), sizeof(int));
    }
    if (listener < 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        child = -1;
        refuse_run(
            "no seccomp listener from the program's process (kernel without "
            "SECCOMP_RET_USER_NOTIF?)");
    }
    if (::write(pair[0], &byte, 1) != 1) refuse_run("the program's process went away");
    ::close(pair[0]);

    // The terminal's signals reach the program itself; the ending ones sent to
    // kiv-lab-run alone are passed on.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
        struct sigaction sa {};
        sa.sa_handler = pass_on;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }

    if (seccomp_notify_alloc(&notif, &notif_resp) != 0) refuse_run("seccomp_notify_alloc failed");
    std::vector<pollfd> polled;
    for (;;) {
        // The listener, and the masters of the pseudo-terminals: what the
        // program writes there is read off so that its writes never wait.
        polled.assign(1, pollfd{listener, POLLIN, 0});
        for (const auto& [fd, pty] : ptys)
            if (!pty.hung) polled.push_back(pollfd{pty.master, POLLIN, 0});
        int r = ::poll(polled.data(), polled.size(), -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        drain_masters(polled);
        const pollfd& pfd = polled[0];
        if (!pfd.revents) continue;
        if ((pfd.revents & (POLLHUP | POLLERR)) || !(pfd.revents & POLLIN)) break;
        std::memset(notif, 0, sizeof *notif);
        if (seccomp_notify_receive(listener, notif) != 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            break;
        }
        Call c(listener, notif);
        // A read of a device's settings held back is settled by the call
        // after it, and what the program logged before this call is
        // journalled before it.
        settle_held(&c);
        drain_log();
        respond(listener, notif, notif_resp, answer(c));
    }
    settle_held(nullptr);
    drain_log();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        journal_calls();
        sim = nullptr;
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return host::kSignalStatusBase + sig;
    }
    return kRunRefused;
}
