// The simulated host: answers the program's calls from a Lab.
//
// - Paths: every absolute path resolves under the sandbox as a real file,
//   except the lab's own nodes: the control nodes /dev/zentdl, /dev/mirkdl,
//   /dev/vorldl, /dev/welk_kiv_N and the device nodes the program makes with
//   mknod. Those open as lab descriptors, numbered from kFirstFd up.
// - Descriptors the lab does not own (the terminal, real files) go to the
//   system.
// - Driver requests on a control node are answered from the lab's boards and
//   written to the journal (sandbox lab/journal).
// - With clock = "virtual" sleeps and lab-device time-outs pass at once and
//   move the lab's clock; time() is that clock.
// - With a speed-up of n, the lab's real waits take 1/n of their time: a
//   timed read the program sets on a terminal, and on the real clock sleeps
//   and lab-device time-outs. The program reads back the read time it set
//   and is told of the whole wait (terminal_timeout); the lab's clock,
//   virtual or real, still moves by the whole wait.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults.h"
#include "journal.h"
#include "lab_file.h"
#include "lab_model.h"
#include "modems.h"
#include "platform/host.h"
#include "plugs.h"
#include "sandbox.h"
#include "ttys.h"

namespace lab {

// One driver request as the fault hook sees it, before the lab answers it.
struct DriverCall {
    std::string node;           // "/dev/zentdl", "/dev/welk_kiv_0"
    unsigned long request = 0;  // a VEXA_ code; 0 for the open of the node
    int board = -1;             // as the request names it (welk: the global number)
    int conc = -1;              // VEXA_BOARD_MEM only
    int command = 0;            // VEXA_BOARD_MEM: 1 read, 2 write
    unsigned long address = 0;  // VEXA_BOARD_MEM only
    int length = 0;             // VEXA_BOARD_MEM only
    int channel = -1;           // VEXA_GET_NI_INFO only
};

// The speed-up KIV_SIM_SPEEDUP names: unset or empty gives 1; false for a
// text that is not a whole number from 1 to SimHost::kMaxSpeedup.
bool parse_speedup(const char* text, int* out);

// Return true to make the request fail (-1) as if the driver refused it.
using FaultHook = std::function<bool(const DriverCall&)>;

// A node made with mknod: never a real device, a node of the lab.
struct DeviceNode {
    std::string path;  // as the program named it
    unsigned mode = 0;
    unsigned major = 0;
    unsigned minor = 0;
};

class SimHost final : public host::Host {
public:
    static constexpr int kFirstFd = 1000;

    // Prepares the sandbox and starts the journal; see ready().
    SimHost(Lab lab, Sandbox sandbox);
    ~SimHost() override;

    // False when the sandbox or the journal could not be made.
    bool ready() const { return ready_; }

    const Lab& lab() const { return lab_; }
    Lab& lab() { return lab_; }
    // Take a new lab in place of the current one; open descriptors stay open.
    void replace_lab(Lab next);
    // The lab file read again: a board the edit left as it was keeps what
    // the program wrote to it, what its firmware moved and its request
    // counts; every other part is the new lab's.
    void reload_lab(Lab next);

    // Follow the lab file at path, whose stamp was taken before the lab in
    // use was read from it. Every board count looks at the file, any other
    // driver request and any request on a direct-port terminal device or a
    // modem node when kWatchIntervalMs passed since the last look; a
    // changed file that reads well replaces the lab, one that does not is
    // named in the journal and the lab stays.
    static constexpr std::int64_t kWatchIntervalMs = 250;
    void watch_lab_file(std::string path, FileStamp loaded);
    // The steady clock the looks are spaced by (milliseconds); tests set their own.
    void set_watch_clock(std::function<std::int64_t()> ms) { watch_clock_ = std::move(ms); }

    const Sandbox& sandbox() const { return sandbox_; }
    const std::vector<DeviceNode>& device_nodes() const { return devices_; }
    bool owns(int fd) const { return handles_.count(fd) != 0; }

    // The lab's clock in milliseconds since the epoch, and moving it on.
    std::int64_t now_ms() const;
    void advance_ms(std::int64_t ms);
    // Time on the lab's clock since the run started: what ports and counters
    // have moved by (never negative).
    std::int64_t run_ms() const;

    void set_fault_hook(FaultHook hook) { fault_ = std::move(hook); }
    // Every call of the host interface by its kind, and the ones made to fail.
    Faults& faults() { return faults_; }
    const Faults& faults() const { return faults_; }
    // The counts of the calls so far, as one journal line ("calls all=N open=N ...").
    void journal_calls();

    // The lab's real waits run n times as fast. A timed key read (MIN 0,
    // TIME t) gets TIME t/n on the terminal, at least one tenth of a second,
    // so a screen that refreshes once a second does so n times as often; on
    // the real clock a sleep or a lab-device time-out waits 1/n of its time.
    // 1: every wait as long as the program asks.
    static constexpr int kMaxSpeedup = 100;
    // On the real clock every such wait still counts whole on the lab's
    // clock: its time is the system's plus what the speed-up took off the
    // waits, so that no outcome changes.
    void set_speedup(int n) { speedup_ = n < 1 ? 1 : n; }
    int speedup() const { return speedup_; }

    // The device number layout of this host: major << 18 | minor.
    static unsigned major_of(unsigned long dev) { return static_cast<unsigned>(dev >> 18); }
    static unsigned minor_of(unsigned long dev) { return static_cast<unsigned>(dev & 0x3FFFF); }

    // host::Host
    int getuid() override;
    int uname(host::Uname* out) override;
    int open(const char* path, unsigned flags, unsigned mode = 0644) override;
    int close(int fd) override;
    long read(int fd, void* buf, std::size_t len) override;
    long write(int fd, const void* buf, std::size_t len) override;
    long writev(int fd, const host::IoVec* iov, int count) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    int access(const char* path, int mode) override;
    int remove(const char* path) override;
    int mknod(const char* path, unsigned mode, unsigned long dev) override;
    unsigned long makedev(unsigned major, unsigned minor) override;
    std::FILE* fopen(const char* path, const char* mode) override;
    int fclose(std::FILE* f) override;
    // The files of the sandbox are checked as the real host checks its own.
    const char* refusal() const override { return refusal_.empty() ? nullptr : refusal_.c_str(); }
    std::FILE* popen(const char* command, const char* mode) override;
    int pclose(std::FILE* f) override;
    int isatty(int fd) override;
    int fstat(int fd, host::FileStat* out) override;
    unsigned sleep(unsigned seconds) override;
    unsigned sleep_ms(unsigned ms) override;
    std::time_t time() override;
    void terminal_timeout(unsigned ms) override;
    // The terminal is the real one.
    void watch_window_size() override { host::posix().watch_window_size(); }
    void hold_window_changes(bool on) override { host::posix().hold_window_changes(on); }
    bool window_size_changed() override { return host::posix().window_size_changed(); }
    int window_size(int* rows, int* cols) override { return host::posix().window_size(rows, cols); }
    // The endings are the real host's; the nodes it removes are the sandbox's.
    void watch_endings() override { host::posix().watch_endings(); }
    void watch_interrupt() override { host::posix().watch_interrupt(); }
    void remove_at_ending(const char* path) override;
    void leave_text(const char* text) override { host::posix().leave_text(text); }
    int ending_signal() override { return host::posix().ending_signal(); }
    void ending_taken() override { host::posix().ending_taken(); }
    void ending_begins() override { host::posix().ending_begins(); }
    void watch_stops(void (*on_leave)(), void (*on_back)()) override {
        host::posix().watch_stops(on_leave, on_back);
    }
    int restore_terminal() override { return host::posix().restore_terminal(); }
    bool standard_output_open() override { return host::posix().standard_output_open(); }
    // The lab's clock, virtual or real, for both.
    std::int64_t clock_ms() override { return now_ms(); }
    std::int64_t monotonic_ms() override { return now_ms(); }
    // The record goes to the journal ("syslog daemon.notice kiv: ...").
    void record_event(bool warning, const char* text) override;
    // The programs are the real host's: a hook runs on this machine.
    long spawn(const char* const* argv, const char* const* env) override {
        return host::posix().spawn(argv, env);
    }
    int reap(long pid, int* status) override { return host::posix().reap(pid, status); }
    int end_program(long pid) override { return host::posix().end_program(pid); }
    // The record goes to the journal ("syslog user.notice kiv: ...").
    void record_action(bool failed, const char* text) override;
    // The file is the sandbox's.
    int replace_file(const char* path, const void* data, std::size_t len, unsigned mode) override;
    int create_file(const char* path, const void* data, std::size_t len, unsigned mode) override;
    // A failed call within a benign mark says so on its journal line.
    void benign_begin(const char* why) override;
    void benign_end() override;

    // A direct-port terminal device open at fd, for a runner that gives the
    // program a real terminal in its place: its settings, and whether its
    // next request of the TtyFail kind `which` would be refused, without a
    // request (nothing counted or journalled). False: fd is no such device.
    bool tty_settings(int fd, host::Termios* out) { return ttys_.settings_of(fd, out); }
    bool tty_would_refuse(int fd, unsigned which) const { return ttys_.would_refuse(fd, which); }

    // The modems behind the nodes the program made; their state lives for
    // the run, across reloads of the lab.
    const Modems& modems() const { return modems_; }

private:
    friend class Ttys;
    enum class Kind { control, device, tty };
    struct Handle {
        Kind kind = Kind::control;
        Driver driver = Driver::zent;  // control nodes
        std::string path;
        host::Termio termio{};  // device nodes
        unsigned major = 0, minor = 0;
        int modem = -1;  // the modem the node names, or -1
    };

    // Which lab node a path names: a control node (driver, welk number) or
    // a device node; false for an ordinary path.
    bool control_node(const std::string& path, Driver* d, int* welk_n) const;
    const DeviceNode* device_node(const std::string& path) const;

    int open_control(const std::string& path, Driver d, int welk_n);
    int new_fd();
    bool is_open(Driver d) const;
    int visible_count(Driver d) const;
    Board* welk_board(int global);
    Board* find_board(Driver d, int number);
    bool injected(const DriverCall& call);
    // Counts a request of one BoardFail kind on the board; true when the
    // lab file has the board refuse it.
    bool board_refuses(const Board& b, unsigned which);
    // Counts the call; when it is the one to fail, journals it and sets errno.
    bool faulted(CallKind k, const std::string& what);
    // A write as the device takes it, counted already (writev's parts).
    long write_device(int fd, const void* buf, std::size_t len);
    void look_at_lab_file(bool always);

    int driver_request(Handle& h, unsigned long request, void* arg);
    int device_request(Handle& h, unsigned long request, void* arg);
    int board_count(Handle& h, void* arg);
    int describe(Handle& h, void* arg);
    int board_memory(Handle& h, void* arg);
    int port_info(Handle& h, void* arg);
    long modem_read(Handle& h, void* buf, std::size_t len);
    int terminal_request(int fd, unsigned long request, void* arg);

    Lab lab_;
    Lab loaded_;  // the lab as the file (or the caller) gave it, before the run changed it
    Sandbox sandbox_;
    Journal journal_;
    bool ready_ = false;
    std::map<int, Handle> handles_;
    std::vector<DeviceNode> devices_;
    std::int64_t clock_ms_ = 0;  // the virtual clock
    std::int64_t start_ms_ = 0;  // the lab's clock when the run started
    FaultHook fault_;
    Faults faults_;
    std::vector<std::string> benign_;  // the program's benign marks, innermost last
    // The requests of each BoardFail kind made of each board of the lab in
    // use, since the run or the latest reload that changed the board.
    std::map<const Board*, std::array<std::uint32_t, kBoardFailKinds>> board_requests_;
    Modems modems_;

    // A terminal's timed read as the program set it and as it was handed on.
    struct KeyWait {
        unsigned char asked = 0;
        unsigned char handed = 0;
    };
    int speedup_ = 1;
    // The real clock: the system's time, plus what the speed-up took off
    // the waits so far.
    std::int64_t real_us() const;
    std::int64_t saved_us_ = 0;
    // A wait of us microseconds of the lab's clock, n times as short.
    void real_wait(std::int64_t us);
    std::map<int, KeyWait> key_waits_;  // by descriptor; only while a read is shortened

    std::string lab_path_;  // empty: no file followed
    FileStamp lab_stamp_;
    bool looked_ = false;
    std::int64_t last_look_ms_ = 0;
    std::function<std::int64_t()> watch_clock_;

    Transmitters transmitters_;  // intelligent boards' ports and their plugs
    Ttys ttys_{*this};           // direct-port boards' terminal devices
    std::string refusal_;        // of the latest fopen
};

}  // namespace lab
