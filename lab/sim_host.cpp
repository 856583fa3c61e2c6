#include "sim_host.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "driver/records.h"
#include "platform/posix_flags.h"
#include "ports.h"
#include "shell.h"

namespace lab {

namespace {

// The destination must hold at least 257 bytes: up to 256 characters are copied, the rest is
// padded with zeros, and index 256 ends the string even when the source is longer.
void copy_field(char* dst, const std::string& src) {
    std::strncpy(dst, src.c_str(), 256);
    dst[256] = '\0';
}

std::int64_t clock_us(clockid_t id) {
    struct timespec ts;
    ::clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::int64_t steady_ms() {
    return clock_us(CLOCK_MONOTONIC) / 1000;
}

std::int64_t system_ms() {
    return clock_us(CLOCK_REALTIME) / 1000;
}

struct timespec span(std::int64_t us) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    return ts;
}

// A wait of the system's that signals do not cut short.
void real_wait_us(std::int64_t us) {
    struct timespec ts = span(us);
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const char* kWelkPrefix = "/dev/welk_kiv_";

// The line speed of a termio record's baud field.
unsigned line_speed(const host::Termio& t) {
    // Indexed by the low four bits of c_cflag. The starting settings hold octal 15, index 13,
    // which gives 9600; index 0 holds speed 0, and the caller gets 9600 for it, so the result is
    // never zero.
    static const unsigned speeds[16] = {0,   50,   75,   110,  134,  150,  200,   300,
                                        600, 1200, 1800, 2400, 4800, 9600, 19200, 38400};
    unsigned s = speeds[t.c_cflag & 0x0F];
    return s ? s : 9600;
}

// Terminal settings a lab device starts with: 9600 baud, 8 bits, receiver
// on, and the usual local modes of a terminal line (ISIG ICANON ECHO ECHOE
// ECHOK ECHOCTL ECHOKE IEXTEN).
host::Termio initial_termio() {
    // The braces zero the control characters too, so MIN and TIME are both 0 and a read that finds
    // nothing returns at once until the program sets its own.
    host::Termio t{};
    t.c_cflag = 0000015 | 0000060 | 0000200;
    t.c_lflag = 0x8A3B;
    return t;
}

}  // namespace

// On failure *out keeps its old value. Leading zeros are accepted, so "007" gives 7, while "0",
// "-3" and "2x" are refused.
bool parse_speedup(const char* text, int* out) {
    if (!text || !*text) {
        *out = 1;
        return true;
    }
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
        // Tested after each digit, so a long run of digits is refused before n can overflow: "101"
        // goes 1, 10, 101 and stops there.
        if (n > SimHost::kMaxSpeedup) return false;
    }
    if (n < 1) return false;
    *out = n;
    return true;
}

// The virtual clock starts at the system time, on a whole second.
SimHost::SimHost(Lab lab, Sandbox sandbox)
    : lab_(std::move(lab)),
      loaded_(lab_),
      sandbox_(std::move(sandbox)),
      clock_ms_(system_ms() / 1000 * 1000),
      watch_clock_(steady_ms) {
    start_ms_ = now_ms();
    ready_ = sandbox_.prepare() && place_name_to_major(sandbox_) &&
             journal_.open(sandbox_.journal_path());
}

SimHost::~SimHost() = default;

void SimHost::replace_lab(Lab next) {
    // A lab that turns to the virtual clock takes it up from the present.
    if (next.host.clock == Clock::simulated && lab_.host.clock != Clock::simulated)
        clock_ms_ = real_us() / 1000000 * 1000;
    loaded_ = next;
    lab_ = std::move(next);
    transmitters_.reset();
    ttys_.reset();
    board_requests_.clear();
}

void SimHost::reload_lab(Lab next) {
    if (next.host.clock == Clock::simulated && lab_.host.clock != Clock::simulated)
        clock_ms_ = real_us() / 1000000 * 1000;
    // A board is the same when it stands at the same place in the file with
    // the same text as at the last load; its live state is kept, with the
    // counts of its requests (keyed by where the board lives).
    Lab merged = next;
    std::vector<bool> kept(next.boards.size(), false);
    for (std::size_t i = 0; i < next.boards.size(); ++i)
        if (i < loaded_.boards.size() && i < lab_.boards.size() &&
            next.boards[i] == loaded_.boards[i]) {
            merged.boards[i] = lab_.boards[i];
            kept[i] = true;
        }
    std::map<const Board*, std::array<std::uint32_t, kBoardFailKinds>> requests;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i]) continue;
        auto it = board_requests_.find(&lab_.boards[i]);
        if (it != board_requests_.end()) requests[&merged.boards[i]] = it->second;
    }
    loaded_ = std::move(next);
    // The vector moves whole: its boards stay where merged had them.
    lab_ = std::move(merged);
    board_requests_ = std::move(requests);
    auto changed = [&kept](int board_index) {
        return board_index < 0 || static_cast<std::size_t>(board_index) >= kept.size() ||
               !kept[static_cast<std::size_t>(board_index)];
    };
    transmitters_.reset_boards(changed);
    ttys_.reset_boards(changed);
}

void SimHost::watch_lab_file(std::string path, FileStamp loaded) {
    lab_path_ = std::move(path);
    lab_stamp_ = loaded;
    // Makes the next look happen at once, whatever the time of an earlier look.
    looked_ = false;
}

void SimHost::look_at_lab_file(bool always) {
    if (lab_path_.empty()) return;
    std::int64_t t = watch_clock_();
    if (!always && looked_ && t - last_look_ms_ < kWatchIntervalMs) return;
    looked_ = true;
    last_look_ms_ = t;
    FileStamp now = stamp_file(lab_path_);
    if (now == lab_stamp_) return;
    // Taken before the read: a change made while reading shows at the next look.
    lab_stamp_ = now;
    Lab next;
    LabError err;
    std::string text;
    bool ok = read_lab_text(lab_path_, &text, &err);
    // An empty file is one an editor has only begun to write in place: it is
    // not taken for a lab without drivers, which would end the program.
    if (ok && text.empty()) {
        err = LabError{lab_path_, 0, "", "empty: the lab stays as it was"};
        ok = false;
    }
    if (!ok || !parse_lab(text, lab_path_, &next, &err)) {
        journal_.line("%s reload error=\"%s\" result=-1", lab_path_.c_str(), err.text().c_str());
        return;
    }
    reload_lab(std::move(next));
    journal_.line("%s reload result=0", lab_path_.c_str());
}

// The real clock: the system's time, and the part of every wait that the
// speed-up took off it.
std::int64_t SimHost::real_us() const {
    return clock_us(CLOCK_REALTIME) + saved_us_;
}

void SimHost::real_wait(std::int64_t us) {
    std::int64_t real = (us + speedup_ - 1) / speedup_;
    real_wait_us(real);
    saved_us_ += us - real;
}

std::int64_t SimHost::now_ms() const {
    return lab_.host.clock == Clock::simulated ? clock_ms_ : real_us() / 1000;
}

std::int64_t SimHost::run_ms() const {
    // The difference can be negative when the system time is set back, or when a reload moves the
    // lab from a virtual clock that ran ahead to the system clock.
    std::int64_t ms = now_ms() - start_ms_;
    return ms > 0 ? ms : 0;
}

void SimHost::advance_ms(std::int64_t ms) {
    if (ms <= 0) return;
    if (lab_.host.clock == Clock::simulated)
        clock_ms_ += ms;
    else
        real_wait(ms * 1000);
}

// ---- identity and time ----

int SimHost::getuid() {
    return lab_.host.uid;
}

int SimHost::uname(host::Uname* out) {
    copy_field(out->sysname, lab_.host.sysname);
    copy_field(out->nodename, lab_.host.nodename);
    copy_field(out->release, lab_.host.release);
    copy_field(out->version, lab_.host.version);
    copy_field(out->machine, lab_.host.machine);
    return 0;
}

unsigned SimHost::sleep(unsigned seconds) {
    // A failed sleep is one a signal cut short at once: none of it was slept.
    if (faulted(CallKind::sleep, std::to_string(seconds))) return seconds;
    if (lab_.host.clock == Clock::simulated) {
        clock_ms_ += static_cast<std::int64_t>(seconds) * 1000;
        return 0;
    }
    if (speedup_ > 1) {
        real_wait(static_cast<std::int64_t>(seconds) * 1000000);
        return 0;
    }
    return ::sleep(seconds);
}

// As the system's sleep: a signal cuts it short, and what is left is told
// in the lab's milliseconds.
unsigned SimHost::sleep_ms(unsigned ms) {
    if (faulted(CallKind::sleep, std::to_string(ms) + "ms")) return ms;
    if (lab_.host.clock == Clock::simulated) {
        clock_ms_ += ms;
        return 0;
    }
    std::int64_t asked = static_cast<std::int64_t>(ms) * 1000;
    std::int64_t real = (asked + speedup_ - 1) / speedup_;
    struct timespec want = span(real), rest{};
    bool whole = ::nanosleep(&want, &rest) == 0;
    if (!whole && errno != EINTR) return ms;
    std::int64_t left =
        whole ? 0 : static_cast<std::int64_t>(rest.tv_sec) * 1000000 + rest.tv_nsec / 1000;
    std::int64_t slept = real - left;
    saved_us_ += slept * (speedup_ - 1);
    if (whole) return 0;
    std::int64_t left_ms = (left * speedup_ + 999) / 1000;
    return left_ms < ms ? static_cast<unsigned>(left_ms) : ms;
}

void SimHost::remove_at_ending(const char* path) {
    // Resolved here because the real host knows nothing of the sandbox and would otherwise remove
    // the path as the program named it.
    host::posix().remove_at_ending(sandbox_.resolve(path).c_str());
}

void SimHost::record_action(bool failed, const char* text) {
    journal_.line("syslog user.%s kiv: %s", failed ? "warning" : "notice", text);
}

void SimHost::record_event(bool warning, const char* text) {
    journal_.line("syslog daemon.%s kiv: %s", warning ? "warning" : "notice", text);
}

int SimHost::replace_file(const char* path, const void* data, std::size_t len, unsigned mode) {
    return host::posix_replace_file(sandbox_.resolve(path).c_str(), data, len, mode);
}

int SimHost::create_file(const char* path, const void* data, std::size_t len, unsigned mode) {
    return host::posix_replace_file(sandbox_.resolve(path).c_str(), data, len, mode, false);
}

std::time_t SimHost::time() {
    return static_cast<std::time_t>(now_ms() / 1000);
}

// Key reads wait on the real terminal (shortened by a speed-up); on the
// virtual clock the time the program asked a read to wait for a key is
// counted too, so that ports and counters move from pass to pass.
void SimHost::terminal_timeout(unsigned ms) {
    if (lab_.host.clock == Clock::simulated) {
        clock_ms_ += ms;
        return;
    }
    // On the real clock the shortened read counts whole too.
    auto w = key_waits_.find(host::kStdin);
    std::int64_t handed = w == key_waits_.end() ? ms : 100 * std::int64_t{w->second.handed};
    if (handed < ms) saved_us_ += (ms - handed) * 1000;
}

// ---- names ----

bool SimHost::control_node(const std::string& path, Driver* d, int* welk_n) const {
    for (Driver c : {Driver::zent, Driver::mirk, Driver::vorl}) {
        if (path == control_path(c)) {
            *d = c;
            *welk_n = -1;
            return true;
        }
    }
    // What follows the prefix must be one to three digits, so the number lies between 0 and 999
    // and cannot overflow. "/dev/welk_kiv_12" gives 12; a bare prefix or four digits is an
    // ordinary path. Whether that node exists is for the caller to ask of the lab.
    std::size_t plen = std::strlen(kWelkPrefix);
    if (path.compare(0, plen, kWelkPrefix) != 0 || path.size() == plen || path.size() > plen + 3)
        return false;
    int n = 0;
    for (std::size_t i = plen; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        n = n * 10 + (path[i] - '0');
    }
    *d = Driver::welk;
    *welk_n = n;
    return true;
}

// The pointer leads into devices_, so it holds only until a node is added or removed.
const DeviceNode* SimHost::device_node(const std::string& path) const {
    for (const DeviceNode& n : devices_)
        if (n.path == path) return &n;
    return nullptr;
}

// Gives the lowest free number from kFirstFd up but does not reserve it: the caller must store the
// handle before asking again. A closed number is used again.
int SimHost::new_fd() {
    int fd = kFirstFd;
    while (handles_.count(fd)) ++fd;
    return fd;
}

bool SimHost::is_open(Driver d) const {
    for (const auto& [fd, h] : handles_)
        if (h.kind == Kind::control && h.driver == d) return true;
    return false;
}

// ---- files and nodes ----

int SimHost::open_control(const std::string& path, Driver d, int welk_n) {
    // Two separate facts, because they give different errors: a node that is absent fails with
    // ENOENT, one that is present but does not open with ENXIO.
    bool exists, opens;
    if (d == Driver::welk) {
        exists = lab_.welk.exists(welk_n);
        opens = lab_.welk.opens(welk_n);
    } else {
        const ControlNode* node = lab_.node(d);
        exists = node->present;
        opens = exists && !(node->fail & kFailOpen);
    }
    DriverCall call;
    call.node = path;
    // The hook is asked only about an open that would otherwise succeed. The call carries request
    // 0 and no board, which tells it apart from a driver request.
    if (opens && injected(call)) {
        journal_.line("%s open injected result=-1", path.c_str());
        errno = ENXIO;
        return -1;
    }
    if (!opens) {
        journal_.line("%s open result=-1", path.c_str());
        // Set after the journal line, so that nothing done while writing the line can change the
        // errno the program sees. The other failures here keep the same order.
        errno = exists ? ENXIO : ENOENT;
        return -1;
    }
    int fd = new_fd();
    Handle h;
    h.kind = Kind::control;
    h.driver = d;
    h.path = path;
    handles_[fd] = h;
    journal_.line("%s open result=%d", path.c_str(), fd);
    return fd;
}

int SimHost::open(const char* path, unsigned flags, unsigned mode) {
    std::string p = path;
    if (faulted(CallKind::open, p)) return -1;
    Driver d;
    int n, d_board, d_chan;
    if (control_node(p, &d, &n)) return open_control(p, d, n);
    if (ttys_.find(p, &d_board, &d_chan) || device_node(p)) look_at_lab_file(false);
    if (ttys_.find(p, &d_board, &d_chan)) return ttys_.open(p, flags);
    if (const DeviceNode* node = device_node(p)) {
        Handle h;
        h.kind = Kind::device;
        h.path = p;
        h.termio = initial_termio();
        h.major = node->major;
        h.minor = node->minor;
        // A node of the quib driver names a board (bits 10-12) and a
        // board-wide port (bits 2-9), with bits 0-1 set.
        if (static_cast<int>(node->major) == quib_major(sandbox_) && (node->minor & 3u) == 1u)
            h.modem = modems_.find(lab_, (node->minor >> 10) & 7u, (node->minor >> 2) & 0xFFu);
        std::string modem = h.modem >= 0 ? " modem=" + modems_.name(h.modem) : "";
        if (modems_.refuses(h.modem, kModemNoOpen)) {
            journal_.line("%s open%s result=-1", p.c_str(), modem.c_str());
            errno = ENXIO;
            return -1;
        }
        int fd = new_fd();
        handles_[fd] = h;
        journal_.line("%s open%s result=%d", p.c_str(), modem.c_str(), fd);
        return fd;
    }
    std::string real = sandbox_.resolve(p);
    return ::open(real.c_str(), host::posix_open_flags(flags), static_cast<mode_t>(mode));
}

int SimHost::close(int fd) {
    auto it = handles_.find(fd);
    if (it == handles_.end()) {
        // The system may give this number to another file later, which must not inherit the read
        // time remembered for the old one.
        key_waits_.erase(fd);
        return ::close(fd);
    }
    if (it->second.kind == Kind::tty) return ttys_.close(fd);
    journal_.line("%s close result=0", it->second.path.c_str());
    // Taken out before the erase, which destroys the handle that holds it.
    int modem = it->second.modem;
    handles_.erase(it);
    bool still_open = false;
    // Several descriptors can lead to one modem. It is told of the close only when the last of
    // them has gone.
    for (const auto& [other, oh] : handles_) still_open = still_open || oh.modem == modem;
    if (modem >= 0 && !still_open) modems_.closed(modem);
    return 0;
}

// For the lab's control and made nodes only existence counts and mode is ignored; permissions are
// checked just for real files in the sandbox.
int SimHost::access(const char* path, int mode) {
    std::string p = path;
    Driver d;
    int n;
    if (control_node(p, &d, &n)) {
        bool exists = d == Driver::welk ? lab_.welk.exists(n) : lab_.node(d)->present;
        if (exists) return 0;
        errno = ENOENT;
        return -1;
    }
    int t_board, t_chan;
    if (ttys_.find(p, &t_board, &t_chan)) return ttys_.access(p);
    if (device_node(p)) return 0;
    return ::access(sandbox_.resolve(p).c_str(), mode);
}

int SimHost::remove(const char* path) {
    std::string p = path;
    if (faulted(CallKind::remove, p)) return -1;
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->path == p) {
            journal_.line("%s remove result=0", p.c_str());
            // Descriptors already open on the node go on working, since each handle has its own
            // copy of the path, numbers and modem. The iterator is dead after this, so the
            // function returns at once.
            devices_.erase(it);
            return 0;
        }
    }
    Driver d;
    int n;
    if (control_node(p, &d, &n)) {  // the drivers' nodes are not the program's to remove
        errno = EPERM;
        return -1;
    }
    return ::remove(sandbox_.resolve(p).c_str());
}

// Makes only an entry in devices_; nothing is created in the sandbox. lstat does not follow links,
// so even a dangling link there counts as an existing name.
int SimHost::mknod(const char* path, unsigned mode, unsigned long dev) {
    std::string p = path;
    if (faulted(CallKind::mknod, p)) return -1;
    Driver d;
    int n;
    struct stat st;
    if (device_node(p) || control_node(p, &d, &n) ||
        ::lstat(sandbox_.resolve(p).c_str(), &st) == 0) {
        journal_.line("%s mknod major=%u minor=%u result=-1", p.c_str(), major_of(dev),
                      minor_of(dev));
        errno = EEXIST;
        return -1;
    }
    devices_.push_back(DeviceNode{p, mode, major_of(dev), minor_of(dev)});
    journal_.line("%s mknod major=%u minor=%u result=0", p.c_str(), major_of(dev), minor_of(dev));
    return 0;
}

unsigned long SimHost::makedev(unsigned major, unsigned minor) {
    // Minor is cut to 18 bits so it cannot spill into the major. Major 3 and minor 5 give 3 *
    // 262144 + 5 = 786437, which major_of and minor_of split again.
    return (static_cast<unsigned long>(major) << 18) | (minor & 0x3FFFFu);
}

std::FILE* SimHost::fopen(const char* path, const char* mode) {
    if (faulted(CallKind::fopen, path)) {
        // Without this, refusal() would still give the reason of an earlier fopen for a failure
        // that has nothing to do with it.
        refusal_.clear();
        return nullptr;
    }
    return host::posix_fopen(sandbox_.resolve(path).c_str(), mode, &refusal_);
}

int SimHost::fclose(std::FILE* f) {
    return std::fclose(f);
}

// The pipe's output is made at once from the sandbox's files and read back
// from a temporary file.
std::FILE* SimHost::popen(const char* command, const char* mode) {
    if (faulted(CallKind::popen, std::string("\"") + command + "\"")) return nullptr;
    std::string out;
    std::FILE* f = nullptr;
    if (std::strcmp(mode, "r") == 0 && shell_output(sandbox_, command, &out)) {
        f = std::tmpfile();
        // A short write or a failed rewind counts as a failed command, so the program never reads
        // cut-off output. The rewind is needed because the position stands at the end after
        // writing.
        if (f && (std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
                  std::fseek(f, 0, SEEK_SET) != 0)) {
            std::fclose(f);
            f = nullptr;
        }
    }
    journal_.line("popen \"%s\" result=%d", command, f ? 0 : -1);
    if (!f) errno = ENOSYS;
    return f;
}

int SimHost::pclose(std::FILE* f) {
    // Closing also deletes the temporary file. The result is that of fclose, not the exit status
    // of a command, since none was run.
    return f ? std::fclose(f) : -1;
}

// ---- descriptors ----

int SimHost::isatty(int fd) {
    auto it = handles_.find(fd);
    if (it == handles_.end()) return ::isatty(fd);
    if (it->second.kind == Kind::tty) return 1;
    return it->second.kind == Kind::device && !modems_.refuses(it->second.modem, kModemNotTty);
}

int SimHost::fstat(int fd, host::FileStat* out) {
    auto it = handles_.find(fd);
    if (it == handles_.end()) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return -1;
        out->is_char = S_ISCHR(st.st_mode);
        out->rdev = static_cast<unsigned long>(st.st_rdev);
        return 0;
    }
    out->is_char = true;
    // Only made nodes have a device number; control nodes and lab terminals report 0.
    out->rdev = it->second.kind == Kind::device ? makedev(it->second.major, it->second.minor) : 0;
    return 0;
}

long SimHost::read(int fd, void* buf, std::size_t len) {
    if (faulted(CallKind::read, "fd=" + std::to_string(fd))) return -1;
    auto it = handles_.find(fd);
    if (it == handles_.end()) return ::read(fd, buf, len);
    Handle& h = it->second;
    if (h.kind == Kind::control) {
        errno = EINVAL;
        return -1;
    }
    look_at_lab_file(false);
    if (h.kind == Kind::tty) return ttys_.read(fd, buf, len);
    if (h.modem >= 0) return modem_read(h, buf, len);
    // Nothing arrives on a device without a modem: a timed read waits out its time-out.
    if (h.termio.c_cc[host::kVMIN] == 0 && h.termio.c_cc[host::kVTIME] > 0)
        advance_ms(100 * static_cast<std::int64_t>(h.termio.c_cc[host::kVTIME]));
    return 0;
}

long SimHost::write(int fd, const void* buf, std::size_t len) {
    if (faulted(CallKind::write, "fd=" + std::to_string(fd))) return -1;
    // Counting is kept apart from the writing so that writev, which calls write_device for each
    // part, counts as one call and not as several writes.
    return write_device(fd, buf, len);
}

long SimHost::write_device(int fd, const void* buf, std::size_t len) {
    auto it = handles_.find(fd);
    if (it == handles_.end()) return ::write(fd, buf, len);
    if (it->second.kind == Kind::control) {
        errno = EINVAL;
        return -1;
    }
    look_at_lab_file(false);
    if (it->second.kind == Kind::tty) return ttys_.write(fd, buf, len);
    Handle& h = it->second;
    if (h.modem >= 0)
        return static_cast<long>(modems_.write(h.modem, static_cast<const char*>(buf), len,
                                               now_ms() * 1000, line_speed(h.termio), journal_));
    return static_cast<long>(len);  // a device takes what it is given
}

// A modem's answer byte is read once it is ready; a timed read that would
// wait longer than its time-out waits the time-out and gives nothing.
long SimHost::modem_read(Handle& h, void* buf, std::size_t len) {
    if (modems_.refuses(h.modem, kModemReadError)) {
        errno = EIO;
        return -1;
    }
    char* out = static_cast<char*>(buf);
    std::size_t n = modems_.take(h.modem, out, len, now_ms() * 1000);
    if (n > 0 || len == 0) return static_cast<long>(n);
    int tenths = h.termio.c_cc[host::kVTIME];
    if (h.termio.c_cc[host::kVMIN] == 0 && tenths == 0) return 0;
    if (tenths == 0) tenths = 10;
    std::int64_t now = now_ms(), end = now + 100 * static_cast<std::int64_t>(tenths), ready;
    // Until the next byte is due; on the real clock the wait may end a
    // little early, and the read waits on rather than give nothing.
    while (modems_.next_ready(h.modem, &ready) && ready <= end * 1000) {
        advance_ms(std::max<std::int64_t>((ready - now * 1000 + 999) / 1000, 1));
        n = modems_.take(h.modem, out, len, now_ms() * 1000);
        if (n > 0) return static_cast<long>(n);
        now = now_ms();
    }
    advance_ms(end - now);
    return 0;
}

long SimHost::writev(int fd, const host::IoVec* iov, int count) {
    if (faulted(CallKind::writev, "fd=" + std::to_string(fd))) return -1;
    if (!owns(fd)) return host::posix_writev(fd, iov, count);
    // A modem takes a gathered write as one write.
    if (handles_[fd].modem >= 0) {
        std::string all;
        for (int i = 0; i < count; ++i)
            all.append(static_cast<const char*>(iov[i].base), iov[i].len);
        return write_device(fd, all.data(), all.size());
    }
    long total = 0;
    for (int i = 0; i < count; ++i) {
        long r = write_device(fd, iov[i].base, iov[i].len);
        // Once some bytes have been taken, the caller gets their count and not the error; -1 is
        // returned only when nothing was written before the failure.
        if (r < 0) return total ? total : r;
        total += r;
    }
    return total;
}

int SimHost::ioctl(int fd, unsigned long request, void* arg) {
    auto it = handles_.find(fd);
    char what[128];
    int at = std::snprintf(what, sizeof what, "fd=%d request=0x%lx", fd, request);
    if (it != handles_.end() && it->second.kind == Kind::control && request == VEXA_BOARD_MEM &&
        arg) {
        // Which memory the failed request was for, as its journal line would say.
        const auto* rw = static_cast<const rw_rec*>(arg);
        std::snprintf(what + at, sizeof what - static_cast<size_t>(at),
                      " VEXA_BOARD_MEM command=%d board=%d conc=%d addr=0x%lx len=%d", rw->command,
                      rw->board, rw->conc, rw->address, rw->length);
    }
    if (faulted(it == handles_.end() ? CallKind::terminal : CallKind::ioctl, what)) return -1;
    if (it == handles_.end()) return terminal_request(fd, request, arg);
    Handle& h = it->second;
    if (h.kind == Kind::control) return driver_request(h, request, arg);
    look_at_lab_file(false);
    return h.kind == Kind::tty ? ttys_.ioctl(fd, request, arg) : device_request(h, request, arg);
}

// A descriptor of the system's, in practice the terminal on standard input.
// With a speed-up, a timed read (MIN 0, TIME t) is set with a shorter
// TIME, and reading the settings back gives the program the TIME it set, so
// that what it saves and puts back is its own. Any other request, and every
// request without a speed-up, goes to the system as it is.
int SimHost::terminal_request(int fd, unsigned long request, void* arg) {
    bool set = request == host::kTCSETA || request == host::kTCSETAW;
    if (speedup_ == 1 || !arg || (!set && request != host::kTCGETA))
        return ::ioctl(fd, request, arg);
    auto* t = static_cast<host::Termio*>(arg);
    if (set) {
        unsigned char vtime = t->c_cc[host::kVTIME];
        if (t->c_cc[host::kVMIN] != 0 || vtime == 0) {
            int r = ::ioctl(fd, request, arg);
            // An untimed setting replaces the shortened one, so there is no longer a TIME to give
            // back. If the request failed, the old setting still holds and its entry stays.
            if (r == 0) key_waits_.erase(fd);
            return r;
        }
        // A copy is shortened, so the program's own record keeps the TIME it asked for.
        host::Termio shorter = *t;
        int tenths = vtime / speedup_;
        // At a speed-up of 4, TIME 10 becomes 2. At 20 the division gives 0, which with MIN 0
        // would turn the read into a poll that never waits, so it is raised to 1.
        shorter.c_cc[host::kVTIME] = static_cast<unsigned char>(tenths < 1 ? 1 : tenths);
        int r = ::ioctl(fd, request, &shorter);
        if (r == 0) key_waits_[fd] = KeyWait{vtime, shorter.c_cc[host::kVTIME]};
        return r;
    }
    int r = ::ioctl(fd, request, arg);
    auto w = key_waits_.find(fd);
    // The program's TIME is put back only if the terminal still holds the value handed to it.
    // Settings changed by someone else in the meantime are passed on as they are.
    if (r == 0 && w != key_waits_.end() && t->c_cc[host::kVMIN] == 0 &&
        t->c_cc[host::kVTIME] == w->second.handed)
        t->c_cc[host::kVTIME] = w->second.asked;
    return r;
}

int SimHost::device_request(Handle& h, unsigned long request, void* arg) {
    auto* t = static_cast<host::Termio*>(arg);
    if (modems_.refuses(h.modem, kModemNoTermio)) {
        journal_.line("%s ioctl request=0x%lx result=-1", h.path.c_str(), request);
        errno = EINVAL;
        return -1;
    }
    if (request == host::kTCGETA && t) {
        *t = h.termio;
        return 0;
    }
    if ((request == host::kTCSETA || request == host::kTCSETAW) && t) {
        // The settings belong to this descriptor alone: another open of the same node starts from
        // initial_termio() again. They steer the time-outs in read and the line speed given to the
        // modem.
        h.termio = *t;
        return 0;
    }
    journal_.line("%s ioctl request=0x%lx result=-1", h.path.c_str(), request);
    errno = EINVAL;
    return -1;
}

// ---- drivers ----

int SimHost::visible_count(Driver d) const {
    const ControlNode* node = lab_.node(d);
    if (!node || !node->present || (node->fail & kFailCount) || !is_open(d)) return 0;
    return lab_.count_of(d);
}

// The welk driver is asked with the global adapter number: zent boards come
// first, then mirk boards, each counted only while the program has that
// driver's node open and can count it.
Board* SimHost::welk_board(int global) {
    // With two zent boards and one mirk board visible, global number 5 is welk board 5 - 2 - 1 =
    // 2. The same global number names another board once the program opens or closes one of those
    // nodes.
    return lab_.board_of(Driver::welk,
                         global - visible_count(Driver::zent) - visible_count(Driver::mirk));
}

Board* SimHost::find_board(Driver d, int number) {
    if (d == Driver::welk) return welk_board(number);
    return lab_.board_of(d, number);
}

bool SimHost::injected(const DriverCall& call) {
    return fault_ && fault_(call);
}

bool SimHost::board_refuses(const Board& b, unsigned which) {
    int kind = 0;
    while (kind < kBoardFailKinds && !(which & (1u << kind))) ++kind;
    std::uint32_t n = ++board_requests_[&b][static_cast<std::size_t>(kind)];
    return (b.fail & which) || b.fail_at[kind].fails(n);
}

// A failed call fails as the system fails a call it cannot do: an
// input/output error.
bool SimHost::faulted(CallKind k, const std::string& what) {
    if (!faults_.fail(k)) return false;
    std::string benign = benign_.empty() ? "" : " benign=\"" + benign_.back() + "\"";
    journal_.line("fault %s call=%llu all=%llu %s%s result=-1", call_kind_name(k),
                  static_cast<unsigned long long>(faults_.count(k)),
                  static_cast<unsigned long long>(faults_.all()), what.c_str(), benign.c_str());
    errno = EIO;
    return true;
}

void SimHost::benign_begin(const char* why) {
    benign_.emplace_back(why ? why : "");
}

void SimHost::benign_end() {
    if (!benign_.empty()) benign_.pop_back();
}

void SimHost::journal_calls() {
    journal_.line("calls %s", faults_.summary().c_str());
}

int SimHost::driver_request(Handle& h, unsigned long request, void* arg) {
    // Must come before any board is looked up, because a reload replaces the boards the pointers
    // lead to. A board count always looks, so the program never sizes its tables from an outdated
    // file.
    look_at_lab_file(request == VEXA_GET_BOARD_COUNT);
    // A request without an argument record falls through to EINVAL, as an unknown code does.
    if (arg) {
        switch (request) {
            case VEXA_GET_BOARD_COUNT:
                return board_count(h, arg);
            case VEXA_GETBD:
                return describe(h, arg);
            case VEXA_BOARD_MEM:
                return board_memory(h, arg);
            case VEXA_GET_NI_INFO:
                return port_info(h, arg);
            default:
                break;
        }
    }
    journal_.line("%s ioctl request=0x%lx result=-1", h.path.c_str(), request);
    errno = EINVAL;
    return -1;
}

int SimHost::board_count(Handle& h, void* arg) {
    auto* ddi = static_cast<ddi_rec*>(arg);
    DriverCall call;
    call.node = h.path;
    call.request = VEXA_GET_BOARD_COUNT;
    // The welk nodes share one set of failure flags, while the other drivers have theirs on their
    // control node.
    unsigned fail = h.driver == Driver::welk ? lab_.welk.fail : lab_.node(h.driver)->fail;
    bool inject = injected(call);
    if ((fail & kFailCount) || inject) {
        journal_.line("%s VEXA_GET_BOARD_COUNT%s result=-1", h.path.c_str(),
                      inject ? " injected" : "");
        errno = EIO;
        return -1;
    }
    ddi->count = lab_.count_of(h.driver);
    journal_.line("%s VEXA_GET_BOARD_COUNT count=%d result=0", h.path.c_str(),
                  static_cast<int>(ddi->count));
    return 0;
}

int SimHost::describe(Handle& h, void* arg) {
    auto* di = static_cast<di_rec*>(arg);
    int number = di->index;
    DriverCall call;
    call.node = h.path;
    call.request = VEXA_GETBD;
    call.board = number;
    Board* b = find_board(h.driver, number);
    bool refused = b && board_refuses(*b, kFailDescribe);
    bool inject = b && !refused && injected(call);
    if (!b || refused || inject) {
        journal_.line("%s VEXA_GETBD board=%d%s result=-1", h.path.c_str(), number,
                      inject ? " injected" : "");
        errno = ENXIO;
        return -1;
    }
    std::memset(di, 0, sizeof *di);
    di->index = number;
    di->ioport = b->ioport;
    di->physaddr = b->physaddr;
    di->physsize = b->physsize;
    di->type = b->type;
    di->nports = b->nports;
    di->state = b->state;
    journal_.line("%s VEXA_GETBD board=%d result=0", h.path.c_str(), number);
    return 0;
}

int SimHost::board_memory(Handle& h, void* arg) {
    auto* rw = static_cast<rw_rec*>(arg);
    DriverCall call;
    call.node = h.path;
    call.request = VEXA_BOARD_MEM;
    call.board = rw->board;
    call.conc = rw->conc;
    call.command = rw->command;
    call.address = rw->address;
    call.length = rw->length;

    const char* what = rw->command == RW_READ    ? "read"
                       : rw->command == RW_WRITE ? "write"
                                                 : nullptr;
    char head[160];
    if (what)
        std::snprintf(head, sizeof head, "%s VEXA_BOARD_MEM %s board=%d conc=%d addr=0x%lx len=%d",
                      h.path.c_str(), what, rw->board, rw->conc, rw->address, rw->length);
    else
        std::snprintf(head, sizeof head,
                      "%s VEXA_BOARD_MEM command=%d board=%d conc=%d addr=0x%lx len=%d",
                      h.path.c_str(), rw->command, rw->board, rw->conc, rw->address, rw->length);
    std::string data;
    if (rw->command == RW_WRITE && rw->length <= RW_MAXLEN) {
        data = " data=";
        char two[3];
        for (int i = 0; i < rw->length; ++i) {
            std::snprintf(two, sizeof two, "%02x", rw->data[i]);
            data += two;
        }
    }

    auto refuse = [&](const char* extra) {
        journal_.line("%s%s%s result=-1", head, data.c_str(), extra);
        errno = EIO;
        return -1;
    };
    if (!what || rw->length > RW_MAXLEN) return refuse("");
    Board* b = find_board(h.driver, rw->board);
    if (!b) return refuse("");
    Memory* mem = &b->memory;
    std::uint64_t window = b->physsize;
    if (rw->conc != 0) {
        if (rw->conc > b->concentrators.size()) return refuse("");
        mem = &b->concentrators[rw->conc - 1].memory;
        window = kConcentratorWindow;
    }
    if (rw->address > window || rw->length > window - rw->address) return refuse("");
    if (board_refuses(*b, rw->command == RW_READ ? kFailRead : kFailWrite)) return refuse("");
    if (injected(call)) return refuse(" injected");

    auto address = static_cast<std::uint32_t>(rw->address);
    // The board's transmitters and plugs have moved on by the time of the request.
    int index = static_cast<int>(b - lab_.boards.data());
    if (rw->conc == 0) transmitters_.run(b, index, run_ms());
    if (rw->command == RW_READ) {
        mem->read(address, rw->data, rw->length);
        if (rw->conc == 0) read_live(*b, address, rw->data, rw->length, run_ms());
    } else {
        mem->write(address, rw->data, rw->length);
        if (rw->conc == 0) transmitters_.written(b, index, address, rw->length, run_ms());
    }
    journal_.line("%s%s result=0", head, data.c_str());
    return 0;
}

int SimHost::port_info(Handle& h, void* arg) {
    auto* ni = static_cast<ni_info_rec*>(arg);
    int board = ni->board, channel = ni->channel;
    DriverCall call;
    call.node = h.path;
    call.request = VEXA_GET_NI_INFO;
    call.board = board;
    call.channel = channel;
    Board* b = h.driver == Driver::welk ? welk_board(board) : nullptr;
    bool ok = b && channel >= 0 && channel < b->nports && !board_refuses(*b, kFailPortInfo);
    bool inject = ok && injected(call);
    if (!ok || inject) {
        journal_.line("%s VEXA_GET_NI_INFO board=%d channel=%d%s result=-1", h.path.c_str(), board,
                      channel, inject ? " injected" : "");
        errno = ENXIO;
        return -1;
    }
    // A channel the lab file does not describe has no traffic and no signals.
    std::memset(ni, 0, sizeof *ni);
    ni->board = board;
    ni->channel = channel;
    if (const Port* p = b->port(channel)) fill_port_info(*p, run_ms(), ni);
    ttys_.port_modes(static_cast<int>(b - lab_.boards.data()), channel, &ni->iflag, &ni->oflag,
                     &ni->cflag);
    journal_.line("%s VEXA_GET_NI_INFO board=%d channel=%d result=0", h.path.c_str(), board,
                  channel);
    return 0;
}

}  // namespace lab
