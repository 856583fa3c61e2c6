// The real host: every call goes straight to POSIX on Linux.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/posix_flags.h"

extern char** environ;

static_assert(host::kTCGETA == TCGETA && host::kTCSETA == TCSETA && host::kTCSETAW == TCSETAW,
              "termio requests of this host");
static_assert(sizeof(host::Termio) == sizeof(struct termio), "termio record of this host");
static_assert(host::kNcc == NCC && host::kVMIN == VMIN && host::kVTIME == VTIME, "termio slots");
static_assert(host::kISIG == ISIG && host::kICANON == ICANON && host::kECHO == ECHO &&
                  host::kECHOE == ECHOE && host::kECHOK == ECHOK && host::kECHONL == ECHONL,
              "termio local modes");
static_assert(host::kCharSpecial == S_IFCHR, "character device node type");

static_assert(host::kTCGETS == TCGETS && host::kTCSETS == TCSETS, "termios requests of this host");
static_assert(host::kINLCR == INLCR && host::kICRNL == ICRNL && host::kIXON == IXON &&
                  host::kIXOFF == IXOFF,
              "termios input modes");
static_assert(host::kOPOST == OPOST && host::kONLCR == ONLCR && host::kOCRNL == OCRNL &&
                  host::kONLRET == ONLRET,
              "termios output modes");
static_assert(host::kCBAUD == CBAUD && host::kB9600 == B9600 && host::kCSIZE == CSIZE &&
                  host::kCS8 == CS8 && host::kCSTOPB == CSTOPB && host::kCREAD == CREAD &&
                  host::kPARENB == PARENB && host::kCLOCAL == CLOCAL,
              "termios control modes");
static_assert(host::kECHOCTL == ECHOCTL && host::kECHOKE == ECHOKE && host::kIEXTEN == IEXTEN,
              "termios local modes");
static_assert(host::kNccs <= NCCS, "termios control characters");

namespace host {

namespace {

// TCGETS and TCSETS through the system's termios calls, converted from and
// to the host's record; the system's fields beyond it (line discipline,
// speeds kept apart) stay as the device has them.
int get_termios(int fd, Termios* out) {
    struct termios t;
    if (::tcgetattr(fd, &t) != 0) return -1;
    out->c_iflag = static_cast<unsigned>(t.c_iflag);
    out->c_oflag = static_cast<unsigned>(t.c_oflag);
    out->c_cflag = static_cast<unsigned>(t.c_cflag);
    out->c_lflag = static_cast<unsigned>(t.c_lflag);
    for (int i = 0; i < kNccs; ++i) out->c_cc[i] = t.c_cc[i];
    return 0;
}

int set_termios(int fd, const Termios* in) {
    struct termios t;
    if (::tcgetattr(fd, &t) != 0) return -1;
    t.c_iflag = static_cast<tcflag_t>(in->c_iflag);
    t.c_oflag = static_cast<tcflag_t>(in->c_oflag);
    t.c_cflag = static_cast<tcflag_t>(in->c_cflag);
    t.c_lflag = static_cast<tcflag_t>(in->c_lflag);
    for (int i = 0; i < kNccs; ++i) t.c_cc[i] = in->c_cc[i];
    speed_t speed = static_cast<speed_t>(in->c_cflag & kCBAUD);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    return ::tcsetattr(fd, TCSANOW, &t);
}

void copy_field(char* dst, const char* src) {
    strncpy(dst, src, 256);
    dst[256] = '\0';
}

// ---- endings by signal ----
//
// Every signal whose default action ends a process ends the program (the
// interrupt signal is ignored: the operator leaves through the screens' quit
// keys). The handler only notes the signal and arms an alarm; the program ends
// in its main flow, where curses, the trace and the modems can be put right.
// Only when the main flow does not come to it in time, or a second signal
// comes (a fault met again at once is one), does the handler end the program
// itself, with async-signal-safe calls alone: the terminal's saved settings,
// the text that leaves the screen, the fixed nodes unlinked, _exit.
constexpr int kEndingGrace = 3;   // seconds for the main flow to take the ending up
constexpr int kEndingSteps = 15;  // seconds for its own steps (modem restore: two 2 s pauses)
constexpr int kMaxNodes = 4;
constexpr std::size_t kNodePath = 4096;
constexpr std::size_t kLeaveText = 256;

volatile sig_atomic_t ending = 0;
bool saved_valid = false;
struct termios saved_terminal;
char node_paths[kMaxNodes][kNodePath];
volatile sig_atomic_t node_count = 0;
char leave[kLeaveText];
std::size_t leave_len = 0;

void end_at_once(int sig) {
    if (leave_len > 0) {
        ssize_t ignored = ::write(1, leave, leave_len);
        (void)ignored;
    }
    if (saved_valid) ::tcsetattr(0, TCSANOW, &saved_terminal);
    for (int i = 0; i < node_count; ++i) ::unlink(node_paths[i]);
    ::_exit(kSignalStatusBase + sig);
}

void note_ending(int sig) {
    if (ending != 0) end_at_once(ending);
    ending = sig;
    ::alarm(kEndingGrace);
}

// The grace's alarm when an alarm from outside is to be ignored.
void ending_overdue(int) {
    if (ending != 0) end_at_once(ending);
}

// The signals whose default action ends the process, SIGINT and SIGKILL
// aside; SIGALRM is also the grace's alarm.
int ending_signals(int* out, int room) {
    static const int fixed[] = {
        SIGHUP,    SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
        SIGUSR1,   SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
        SIGXFSZ,   SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    int n = 0;
    for (int sig : fixed)
        if (n < room) out[n++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        if (n < room) out[n++] = sig;
    return n;
}

// The signals the system raises for a fault of the program itself.
bool is_fault(int sig) {
    for (int f : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        if (sig == f) return true;
    return false;
}

void install_endings() {
    int sigs[96];
    const int n = ending_signals(sigs, 96);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < n; ++i) sigaddset(&sa.sa_mask, sigs[i]);
    sa.sa_flags = 0;  // no restart: a waiting key read returns
    for (int i = 0; i < n; ++i) {
        const int sig = sigs[i];
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        // A signal ignored when the program started (nohup) stays ignored,
        // though the grace still needs its alarm; a fault that has a handler
        // already (a sanitizer's, for its report) keeps it.
        const bool ignored = old.sa_handler == SIG_IGN;
        const bool handled = !ignored && old.sa_handler != SIG_DFL;
        if (sig == SIGALRM)
            sa.sa_handler = ignored ? ending_overdue : note_ending;
        else if (ignored || (handled && is_fault(sig)))
            continue;
        else
            sa.sa_handler = note_ending;
        sigaction(sig, &sa, nullptr);
    }
}

// The job-control stops: from the moment the program ends none is taken, so
// that nothing, curses' own stop handler least of all, takes the terminal back
// into the program's modes or stops a program half ended.
void hold_stops() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(sig, &sa, nullptr);
}

// The job-control stop while the screens run: the program's own steps
// around it, and nothing else. (curses' handler also discards the keys typed
// before the stop, among them an ESC whose escape delay was running.)
void (*stop_leave)() = nullptr;
void (*stop_back)() = nullptr;

void take_stop(int) {
    const int saved_errno = errno;
    sigset_t hold, before;
    sigemptyset(&hold);
    sigaddset(&hold, SIGWINCH);
    sigaddset(&hold, SIGALRM);
    sigprocmask(SIG_BLOCK, &hold, &before);
    if (stop_leave) stop_leave();
    struct sigaction dfl {};
    struct sigaction mine {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    dfl.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::kill(::getpid(), SIGTSTP);
    // Continued. A stop the ending held meanwhile stays held.
    struct sigaction now {};
    if (sigaction(SIGTSTP, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
        sigaction(SIGTSTP, &mine, nullptr);
    if (stop_back) stop_back();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
}

std::int64_t clock_of(clockid_t id) {
    struct timespec ts {};
    ::clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class PosixHost final : public Host {
public:
    int getuid() override { return static_cast<int>(::getuid()); }

    int uname(Uname* out) override {
        struct utsname u;
        if (::uname(&u) != 0) return -1;
        copy_field(out->sysname, u.sysname);
        copy_field(out->nodename, u.nodename);
        copy_field(out->release, u.release);
        copy_field(out->version, u.version);
        copy_field(out->machine, u.machine);
        return 0;
    }

    int open(const char* path, unsigned flags, unsigned mode) override {
        return ::open(path, posix_open_flags(flags), static_cast<mode_t>(mode));
    }
    int close(int fd) override { return ::close(fd); }
    long read(int fd, void* buf, std::size_t len) override { return ::read(fd, buf, len); }
    long write(int fd, const void* buf, std::size_t len) override { return ::write(fd, buf, len); }
    long writev(int fd, const IoVec* iov, int count) override {
        return posix_writev(fd, iov, count);
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        if (request == kTCGETS) return get_termios(fd, static_cast<Termios*>(arg));
        if (request == kTCSETS) return set_termios(fd, static_cast<const Termios*>(arg));
        // The drivers' requests read or write board memory and the boards'
        // records, and are the same when made again: a signal that cuts
        // one short (a window change) is no failure of the board.
        int r;
        do {
            r = ::ioctl(fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r;
    }
    int access(const char* path, int mode) override { return ::access(path, mode); }
    int remove(const char* path) override { return ::remove(path); }
    int mknod(const char* path, unsigned mode, unsigned long dev) override {
        return ::mknod(path, static_cast<mode_t>(mode), static_cast<dev_t>(dev));
    }
    unsigned long makedev(unsigned major, unsigned minor) override {
        return static_cast<unsigned long>(::makedev(major, minor));
    }
    std::FILE* fopen(const char* path, const char* mode) override {
        return posix_fopen(path, mode, &why_);
    }
    int fclose(std::FILE* f) override { return ::fclose(f); }
    const char* refusal() const override { return why_.empty() ? nullptr : why_.c_str(); }
    std::FILE* popen(const char* command, const char* mode) override {
        // The one door to a command processor: its callers name the commands.
        return ::popen(command, mode);  // NOLINT(cert-env33-c)
    }
    int pclose(std::FILE* f) override { return ::pclose(f); }
    int isatty(int fd) override { return ::isatty(fd); }
    int fstat(int fd, FileStat* out) override {
        struct stat st;
        if (::fstat(fd, &st) != 0) return -1;
        out->is_char = S_ISCHR(st.st_mode);
        out->rdev = static_cast<unsigned long>(st.st_rdev);
        return 0;
    }
    unsigned sleep(unsigned seconds) override { return ::sleep(seconds); }
    unsigned sleep_ms(unsigned ms) override {
        struct timespec want = {static_cast<time_t>(ms / 1000),
                                static_cast<long>(ms % 1000) * 1000000L};
        struct timespec rest = {0, 0};
        if (::nanosleep(&want, &rest) == 0) return 0;
        if (errno != EINTR) return ms;
        unsigned long left = static_cast<unsigned long>(rest.tv_sec) * 1000ul +
                             static_cast<unsigned long>(rest.tv_nsec + 999999L) / 1000000ul;
        return left < ms ? static_cast<unsigned>(left) : ms;
    }
    std::time_t time() override { return ::time(nullptr); }

    void watch_window_size() override {
        struct sigaction sa {};
        sa.sa_handler = note_window_change;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no restart: a waiting key read returns, and the change is seen
        sigaction(SIGWINCH, &sa, nullptr);
    }
    void hold_window_changes(bool on) override {
        sigset_t change;
        sigemptyset(&change);
        sigaddset(&change, SIGWINCH);
        sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &change, nullptr);
    }
    bool window_size_changed() override {
        bool changed = window_changed != 0;
        window_changed = 0;
        return changed;
    }
    int window_size(int* rows, int* cols) override {
        struct winsize ws {};
        if (::ioctl(0, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return -1;
        *rows = ws.ws_row;
        *cols = ws.ws_col;
        return 0;
    }

    void watch_endings() override {
        saved_valid = ::tcgetattr(0, &saved_terminal) == 0;
        // The nodes of an earlier watch (an earlier program in this process)
        // are not this one's to remove, and would leave no room for its own.
        node_count = 0;
        install_endings();
    }
    void watch_interrupt() override {
        struct sigaction old {};
        if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
        int sigs[96];
        const int n = ending_signals(sigs, 96);
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < n; ++i) sigaddset(&sa.sa_mask, sigs[i]);
        sa.sa_flags = 0;
        sa.sa_handler = note_ending;
        sigaction(SIGINT, &sa, nullptr);
    }
    void remove_at_ending(const char* path) override {
        for (int i = 0; i < node_count; ++i)
            if (strcmp(node_paths[i], path) == 0) return;
        if (node_count >= kMaxNodes || strlen(path) >= kNodePath) return;
        strcpy(node_paths[node_count], path);
        node_count =
            node_count + 1;  // only once the name is whole: the handler may look at any moment
    }
    void leave_text(const char* text) override {
        leave_len = 0;
        if (text && strlen(text) < kLeaveText) {
            strcpy(leave, text);
            leave_len = strlen(text);
        }
    }
    int ending_signal() override { return ending; }
    void ending_taken() override { ::alarm(kEndingSteps); }
    void ending_begins() override { hold_stops(); }
    void watch_stops(void (*on_leave)(), void (*on_back)()) override {
        struct sigaction old {};
        // A stop ignored when the program started stays ignored.
        if (sigaction(SIGTSTP, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
        stop_leave = on_leave;
        stop_back = on_back;
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = take_stop;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &sa, nullptr);
    }
    int restore_terminal() override {
        return saved_valid ? ::tcsetattr(0, TCSADRAIN, &saved_terminal) : 0;
    }
    void ignore_interrupt() override { ::signal(SIGINT, SIG_IGN); }

    const char* getenv(const char* name) override { return ::getenv(name); }
    int setenv(const char* name, const char* value) override {
        return ::setenv(name, value, 1) == 0 ? 0 : -1;
    }
    const char* codeset() override { return ::nl_langinfo(CODESET); }

    void record_action(bool failed, const char* text) override {
        ::openlog("kiv", LOG_PID, LOG_USER);
        ::syslog(LOG_USER | (failed ? LOG_WARNING : LOG_NOTICE), "%s", text);
        ::closelog();
    }
    std::int64_t clock_ms() override { return clock_of(CLOCK_REALTIME); }
    std::int64_t monotonic_ms() override { return clock_of(CLOCK_MONOTONIC); }
    void record_event(bool warning, const char* text) override {
        ::openlog("kiv", LOG_PID, LOG_DAEMON);
        ::syslog(LOG_DAEMON | (warning ? LOG_WARNING : LOG_NOTICE), "%s", text);
        ::closelog();
    }
    long spawn(const char* const* argv, const char* const* env) override {
        std::vector<std::string> names;
        for (const char* const* e = env; e && *e; ++e)
            names.push_back(std::string(*e, strcspn(*e, "=") + 1));
        // The program's environment without the names env sets, then env.
        std::vector<char*> all;
        for (char** e = environ; *e; ++e) {
            bool replaced = false;
            for (const std::string& n : names)
                replaced = replaced || strncmp(*e, n.c_str(), n.size()) == 0;
            if (!replaced) all.push_back(*e);
        }
        for (const char* const* e = env; e && *e; ++e) all.push_back(const_cast<char*>(*e));
        all.push_back(nullptr);
        posix_spawn_file_actions_t acts;
        if (posix_spawn_file_actions_init(&acts) != 0) return -1;
        posix_spawn_file_actions_addopen(&acts, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&acts, 2, 1);
        // The control devices and every other descriptor stay this program's.
        posix_spawn_file_actions_addclosefrom_np(&acts, 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // The ending signals this program handles or ignores are the
        // program's own again; none is blocked.
        sigset_t none, every;
        sigemptyset(&none);
        sigfillset(&every);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &every);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int r =
            posix_spawnp(&pid, argv[0], &acts, &attr, const_cast<char* const*>(argv), all.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&acts);
        if (r != 0) {
            errno = r;
            return -1;
        }
        return pid;
    }
    int reap(long pid, int* status) override {
        int st = 0;
        pid_t r;
        do {
            r = ::waitpid(static_cast<pid_t>(pid), &st, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return -1;
        if (r == 0) return 0;
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : kSignalStatusBase + WTERMSIG(st);
        return 1;
    }
    int end_program(long pid) override { return ::kill(static_cast<pid_t>(pid), SIGKILL); }
    bool standard_output_open() override { return !output_was_closed && ::fcntl(1, F_GETFD) != -1; }
    static bool output_was_closed;
    // The kernel keeps the login's user id for the whole session; 4294967295
    // (-1) when the process was not started from a login.
    int login_uid() override {
        int fd = ::open("/proc/self/loginuid", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        char text[16] = "";
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) return -1;
        text[n] = '\0';
        char* end = nullptr;
        unsigned long uid = strtoul(text, &end, 10);
        return end != text && uid < 0x7FFFFFFFul ? static_cast<int>(uid) : -1;
    }
    int replace_file(const char* path, const void* data, std::size_t len, unsigned mode) override {
        return posix_replace_file(path, data, len, mode);
    }
    int create_file(const char* path, const void* data, std::size_t len, unsigned mode) override {
        return posix_replace_file(path, data, len, mode, false);
    }

private:
    std::string why_;
    static volatile sig_atomic_t window_changed;
    static void note_window_change(int) { window_changed = 1; }
};

volatile sig_atomic_t PosixHost::window_changed = 0;

}  // namespace

int posix_open_flags(unsigned flags) {
    int f = 0;
    switch (flags & kAccessMask) {
        case kWriteOnly:
            f = O_WRONLY;
            break;
        case kReadWrite:
            f = O_RDWR;
            break;
        default:
            f = O_RDONLY;
            break;
    }
    if (flags & kNonBlock) f |= O_NONBLOCK;
    if (flags & kCreate) f |= O_CREAT;
    if (flags & kTruncate) f |= O_TRUNC;
    if (flags & kAppend) f |= O_APPEND;
    if (flags & kNoFollow) f |= O_NOFOLLOW;
    if (flags & kNoCtty) f |= O_NOCTTY;
    if (flags & kExclusive) f |= O_EXCL;
    return f;
}

long posix_writev(int fd, const IoVec* iov, int count) {
    struct iovec v[64];
    if (count < 0 || count > 64) return -1;
    for (int i = 0; i < count; ++i) {
        v[i].iov_base = const_cast<void*>(iov[i].base);
        v[i].iov_len = iov[i].len;
    }
    return ::writev(fd, v, count);
}

// The program runs as root and opens fixed names in /tmp, where anyone may
// plant a symbolic link, a fifo, a file of their own (for the program to
// fill as root), or a second name of a file of root's (for it to truncate).
// So a stream is opened without following a link at its name and without
// waiting (a fifo would hold the program, and its reader would receive what
// is written), and what was opened is checked before anything is read or
// written:
// - read: a regular file (a fifo, a device such as /dev/zero or a directory
//   would never end or never come);
// - written: a regular file of one name, owned by the program's user, that
//   its owner may write (a read-only file is not written through because
//   root could).
// Nothing is truncated on open, and a file that passed is still not written
// through: a second name can be removed between the open and the check, so
// that root's file passes as one of one name. Written anew ("w"), the stream
// is a new file made beside the name and renamed over it, which replaces
// whatever lies there then and writes into no other file; the old file's
// mode is kept. Appended to ("a"), the file held must still be the one at
// the name, of one name, after the check. A file made here is for the
// program's user alone (0600, whatever the umask): the trace and the saved
// screens are root's.
namespace {

// A new file beside path, made exclusively under a name that begins with a
// dot: its descriptor and name, or -1.
int make_beside(const char* path, std::string* made) {
    std::string p = path;
    std::size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        errno = EISDIR;
        return -1;
    }
    std::string tmp = dir + (dir == "/" ? "." : "/.") + base + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) made->assign(name.data());
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The flags of open(2) for an fopen mode's first letter, '+' given or not:
// never blocking on open (a fifo nobody writes), a new or appended file not
// through a link.
int open_flags(char first, bool plus) {
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (first) {
        case 'w':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW;
            break;
        case 'a':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW;
            break;
        default:
            flags |= plus ? O_RDWR | O_NOFOLLOW : O_RDONLY;
            break;
    }
    return flags;
}

// Why a file of this stat is not written through, into reason (left as it
// is when the file may be written): another user's, of more names than
// one, or read-only.
void why_not_written(const struct stat& st, char* reason, std::size_t size) {
    uid_t me = ::getuid();
    if (st.st_uid != me && st.st_uid != ::geteuid())
        snprintf(reason, size, "owned by user %lu, not by user %lu",
                 static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(me));
    else if (st.st_nlink > 1)
        snprintf(reason, size, "a file of %lu names", static_cast<unsigned long>(st.st_nlink));
    else if ((st.st_mode & S_IWUSR) == 0)
        snprintf(reason, size, "a read-only file");
}

// The file held (fd, of stat fs) that passed is left as it was; a new one
// made beside it with its mode takes its name. The new one's descriptor, fd
// closed; or -1, both closed and errno kept.
int replace_anew(const char* path, int fd, const struct stat& fs) {
    std::string fresh;
    int nfd = make_beside(path, &fresh);
    if (nfd < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::close(fd);
    if (::fchmod(nfd, fs.st_mode & 0777) != 0 || ::rename(fresh.c_str(), path) != 0) {
        const int error = errno;
        ::close(nfd);
        ::unlink(fresh.c_str());
        errno = error;
        return -1;
    }
    return nfd;
}

}  // namespace

std::FILE* posix_fopen(const char* path, const char* mode, std::string* why) {
    if (why) why->clear();
    const bool plus = strchr(mode, '+') != nullptr;
    const bool reading = mode[0] == 'r' && !plus;
    const bool anew = mode[0] == 'w';
    const int flags = open_flags(mode[0], plus);
    auto refuse = [&](const char* reason, int fd) -> std::FILE* {
        if (why) *why = reason;
        if (fd >= 0) ::close(fd);
        errno = EACCES;
        return nullptr;
    };
    // A file made by this open is the program's, of one name and empty: it
    // is used as it is, its mode set whatever the umask.
    bool made = false;
    int fd = -1;
    if (flags & O_CREAT) {
        fd = ::open(path, flags | O_EXCL, 0600);
        made = fd >= 0;
        if (made && ::fchmod(fd, 0600) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path);
            errno = error;
            return nullptr;
        }
    }
    if (fd < 0 && (!(flags & O_CREAT) || errno == EEXIST)) fd = ::open(path, flags, 0600);
    if (fd < 0) {
        if (errno == ELOOP && (flags & O_NOFOLLOW)) return refuse("a symbolic link", -1);
        if (errno == ENXIO) return refuse("not a regular file", -1);  // a fifo nobody reads
        if (errno == EISDIR) return refuse("a directory", -1);
        return nullptr;
    }
    struct stat fs;
    if (::fstat(fd, &fs) != 0) return refuse("cannot tell what it is", fd);
    if (!S_ISREG(fs.st_mode)) return refuse("not a regular file", fd);
    char reason[160] = "";
    auto check = [&](const struct stat& st) { why_not_written(st, reason, sizeof reason); };
    if (!reading && !made) {
        check(fs);
        // The name must still lead to the file held, and that file still
        // have no other name.
        struct stat at;
        if (!reason[0] && !anew) {
            if (::lstat(path, &at) != 0 || !same_file(at, fs))
                snprintf(reason, sizeof reason, "replaced while it was opened");
            else
                check(at);
        }
    }
    if (reason[0]) return refuse(reason, fd);
    if (anew && !made) {
        fd = replace_anew(path, fd, fs);
        if (fd < 0) return nullptr;
    } else {
        int fl = ::fcntl(fd, F_GETFL);
        if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
            ::close(fd);
            return nullptr;
        }
    }
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

namespace {

// The new file is made beside the old one, under a name that begins with a
// dot and does not end as the old one does (a collector that reads every
// "*.prom" file of its directory passes over it), exclusively and without
// following a link, so that nothing planted under that name is written; it
// gets its mode whatever the umask, reaches the disk, and only then takes
// the name. A failure leaves the old file as it was and no new one behind.
// Without replace the name is taken only when nothing has it (EEXIST).
int replace_file_unsignalled(const char* path, const void* data, std::size_t len, unsigned mode,
                             bool replace) {
    std::string made;
    int fd = make_beside(path, &made);
    if (fd < 0) return -1;
    std::vector<char> name(made.begin(), made.end());
    name.push_back('\0');
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(name.data());
        errno = error;
        return -1;
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errno);
    const char* at = static_cast<const char*>(data);
    std::size_t left = len;
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(name.data());
        errno = error;
        return -1;
    }
    // Without replacing: the new file takes the name only while nothing has
    // it (a file system that cannot rename so makes a link, which is as
    // atomic, and removes the new file's own name).
    int taken = -1;
    if (replace) {
        taken = ::rename(name.data(), path);
    } else {
        taken = ::renameat2(AT_FDCWD, name.data(), AT_FDCWD, path, RENAME_NOREPLACE);
        if (taken == 0) return 0;
        if (errno == EINVAL || errno == ENOSYS) taken = ::link(name.data(), path);
    }
    if (taken != 0 || !replace) {
        int error = errno;
        ::unlink(name.data());
        errno = error;
        return taken;
    }
    return 0;
}

}  // namespace

// The signals wait while the new file exists: one that ends the program is
// taken once the file has its name or is gone, never with it beside the old.
int posix_replace_file(const char* path, const void* data, std::size_t len, unsigned mode,
                       bool replace) {
    sigset_t all, before;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    int status = replace_file_unsignalled(path, data, len, mode, replace);
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return status;
}

bool PosixHost::output_was_closed = false;

void hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        if (fd == 1) PosixHost::output_was_closed = true;
        // The lowest free number: this one, the ones below it being open.
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) ::close(null);
    }
}

Host& posix() {
    static PosixHost real;
    return real;
}

}  // namespace host
