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
// - A watched lab file is looked at during driver requests; when it changed
//   it is read again and replaces the lab (docs/lab-format.md, "A live lab").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal.h"
#include "lab_file.h"
#include "lab_model.h"
#include "modems.h"
#include "platform/host.h"
#include "sandbox.h"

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

    // Follow the lab file at path, whose stamp was taken before the lab in
    // use was read from it. Every board count looks at the file, any other
    // driver request when kWatchIntervalMs passed since the last look; a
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
    std::FILE* popen(const char* command, const char* mode) override;
    int pclose(std::FILE* f) override;
    int isatty(int fd) override;
    int fstat(int fd, host::FileStat* out) override;
    unsigned sleep(unsigned seconds) override;
    std::time_t time() override;
    void terminal_timeout(unsigned ms) override;

    // The modems behind the nodes the program made; their state lives for
    // the run, across reloads of the lab.
    const Modems& modems() const { return modems_; }

private:
    enum class Kind { control, device };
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
    void look_at_lab_file(bool always);

    int driver_request(Handle& h, unsigned long request, void* arg);
    int device_request(Handle& h, unsigned long request, void* arg);
    int board_count(Handle& h, void* arg);
    int describe(Handle& h, void* arg);
    int board_memory(Handle& h, void* arg);
    int port_info(Handle& h, void* arg);
    long modem_read(Handle& h, void* buf, std::size_t len);

    Lab lab_;
    Sandbox sandbox_;
    Journal journal_;
    bool ready_ = false;
    std::map<int, Handle> handles_;
    std::vector<DeviceNode> devices_;
    std::int64_t clock_ms_ = 0;  // the virtual clock
    std::int64_t start_ms_ = 0;  // the lab's clock when the run started
    FaultHook fault_;
    Modems modems_;

    std::string lab_path_;  // empty: no file followed
    FileStamp lab_stamp_;
    bool looked_ = false;
    std::int64_t last_look_ms_ = 0;
    std::function<std::int64_t()> watch_clock_;
};

}  // namespace lab
