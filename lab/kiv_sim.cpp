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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "default_lab.h"
#include "entry/entry.h"
#include "help_pages.h"
#include "lab_file.h"
#include "modems.h"
#include "platform/host.h"
#include "sandbox.h"
#include "sim_host.h"

namespace {

constexpr int kLabRefused = 2;

// The sandbox made for this run when none was named; removed when the
// program ends.
char made_root[4096];
lab::SimHost* sim_host = nullptr;

void remove_sandbox() {
    std::error_code ec;  // what cannot be removed stays; the exit goes on
    std::filesystem::remove_all(made_root, ec);
}

std::string sandbox_root() {
    const char* named = std::getenv("KIV_SIM_ROOT");
    if (named && *named) return named;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/kiv-sim.XXXXXX";
    if (pattern.size() >= sizeof made_root) return "";
    std::strcpy(made_root, pattern.c_str());
    if (!::mkdtemp(made_root)) {
        std::fprintf(stderr, "kiv-sim: %s: cannot make the sandbox: %s\n", pattern.c_str(),
                     std::strerror(errno));
        std::exit(kLabRefused);
    }
    std::atexit(remove_sandbox);
    return made_root;
}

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
    int speedup = 1;
    const char* speedup_text = std::getenv("KIV_SIM_SPEEDUP");
    if (!lab::parse_speedup(speedup_text, &speedup)) {
        std::fprintf(stderr, "kiv-sim: KIV_SIM_SPEEDUP=%s: expected a whole number from 1 to %d\n",
                     speedup_text, lab::SimHost::kMaxSpeedup);
        return kLabRefused;
    }
    lab::Faults faults;
    std::string why;
    if (!faults.from_environment(&why)) {
        std::fprintf(stderr, "kiv-sim: %s\n", why.c_str());
        return kLabRefused;
    }
    lab::Lab lab;
    lab::FileStamp stamp;
    const char* file = std::getenv("KIV_LAB");
    if (file && *file) {
        stamp = lab::stamp_file(file);
        lab::LabError err;
        if (!lab::load_lab_file(file, &lab, &err)) {
            std::fprintf(stderr, "kiv-sim: %s\n", err.text().c_str());
            return kLabRefused;
        }
    } else {
        lab = lab::default_lab();
    }

    std::string root = sandbox_root();
    if (root.empty()) {
        std::fprintf(stderr, "kiv-sim: the temporary directory's name is too long\n");
        return kLabRefused;
    }
    lab::Sandbox sandbox(root);
    if (!sandbox.prepare()) {
        std::fprintf(stderr, "kiv-sim: %s: cannot make the sandbox: %s\n", root.c_str(),
                     std::strerror(errno));
        return kLabRefused;
    }
    if (lab::place_help_pages(sandbox.root()) < 0) {
        std::fprintf(stderr, "kiv-sim: %s: cannot place the help pages: %s\n",
                     sandbox.root().c_str(), std::strerror(errno));
        return kLabRefused;
    }
    if (lab::place_modem_files(sandbox) < 0) {
        std::fprintf(stderr, "kiv-sim: %s: cannot place the demonstration modem files: %s\n",
                     sandbox.root().c_str(), std::strerror(errno));
        return kLabRefused;
    }
    // Lives until the process ends: the program leaves through exit() from
    // several places and may still call the host on its way out.
    auto* sim = new lab::SimHost(std::move(lab), sandbox);
    if (!sim->ready()) {
        std::fprintf(stderr, "kiv-sim: %s: cannot start the journal: %s\n",
                     sandbox.journal_path().c_str(), std::strerror(errno));
        return kLabRefused;
    }
    if (file && *file) sim->watch_lab_file(file, stamp);
    sim->set_speedup(speedup);
    sim->faults() = faults;
    sim_host = sim;
    std::atexit(journal_calls);
    host::install(sim);
    kiv_main(argc, argv);
}
