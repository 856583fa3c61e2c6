// kiv-sim: the program on the simulated lab.
//
//   KIV_LAB=lab.toml KIV_SIM_ROOT=dir [KIV_SIM_SPEEDUP=n] [KIV_SIM_FAIL=kind:n[+]]
//   [KIV_SIM_FAIL_RATE=r KIV_SIM_FAIL_SEED=s] kiv-sim [kiv options]
//
// Reads the lab (or takes the default lab), sets up the sandbox, installs the
// simulated host and runs the program. A bad lab file ends it before the
// program starts, with one message and exit status 2. A lab file is followed
// while the program runs: a changed file replaces the lab. The host calls
// the program made are counted in the journal when it ends.
//
// A sandbox kiv-sim made itself (KIV_SIM_ROOT not set) is removed when the
// program ends, by any of its exits; KIV_SIM_ROOT names one that stays.
// --help and --version alone need none, and are answered without one.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "entry/entry.h"
#include "lab_start.h"
#include "platform/host.h"
#include "sim_host.h"

namespace {

lab::SimHost* sim_host = nullptr;

void journal_calls() {
    if (sim_host) sim_host->journal_calls();
}

// The host of a run that only prints a text of the program (--help,
// --version): the super-user of a lab, with no file, device or terminal.
class TextHost : public host::Host {
public:
    int getuid() override { return 0; }
    int uname(host::Uname* out) override {
        *out = host::Uname{};
        std::strcpy(out->sysname, "Linux");
        return 0;
    }
    int open(const char*, unsigned, unsigned) override { return refuse(); }
    int close(int) override { return refuse(); }
    long read(int, void*, std::size_t) override { return refuse(); }
    long write(int, const void*, std::size_t) override { return refuse(); }
    long writev(int, const host::IoVec*, int) override { return refuse(); }
    int ioctl(int, unsigned long, void*) override { return refuse(); }
    int access(const char*, int) override { return refuse(); }
    int remove(const char*) override { return refuse(); }
    int mknod(const char*, unsigned, unsigned long) override { return refuse(); }
    unsigned long makedev(unsigned, unsigned) override { return 0; }
    std::FILE* fopen(const char*, const char*) override { return refuse(), nullptr; }
    int fclose(std::FILE*) override { return refuse(); }
    std::FILE* popen(const char*, const char*) override { return refuse(), nullptr; }
    int pclose(std::FILE*) override { return refuse(); }
    unsigned sleep(unsigned) override { return 0; }
    std::time_t time() override { return std::time(nullptr); }
    void watch_window_size() override {}
    bool window_size_changed() override { return false; }
    int window_size(int*, int*) override { return refuse(); }

private:
    static int refuse() {
        errno = ENOSYS;
        return -1;
    }
};

// Whether the command line asks only for a text of the program.
bool text_only(int argc, char** argv) {
    return argc == 2 &&
           (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0);
}

}  // namespace

int main(int argc, char** argv) {
    host::hold_standard_descriptors();
    if (text_only(argc, argv)) {
        host::install(new TextHost);
        kiv_main(argc, argv);
    }
    // Lives until the process ends: the program leaves through exit() from
    // several places and may still call the host on its way out.
    sim_host = lab::start_lab("kiv-sim", nullptr);
    std::atexit(journal_calls);
    host::install(sim_host);
    kiv_main(argc, argv);
}
