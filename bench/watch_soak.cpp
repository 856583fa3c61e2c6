// A day of --watch: kiv-sim's watch at one pass a second on the built-in
// lab run on the virtual clock, so that the 86,400 passes of a day take a
// minute or so, its standard output going to /dev/null. The passes are
// counted in the lab's journal as they happen (one board count of the zent
// driver each), and at 1, 10, 100, ... passes and at the end the process's
// resident set (VmRSS), its processor time (user and system) a pass and the
// journal's lines are read from /proc: memory that grew with the passes
// would show in the column. The journal (about 13 kB a pass) is read as it
// grows and the part read given back to the file system, so that a day's
// journal never sits on the disk. The lab answers in the same process: the
// processor time includes its answers and its journal.
//
// Run: build/x64/bench/kiv-watch-soak [SOURCE_DIR [PASSES]]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

long status_kb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::size_t n = std::strlen(key);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

// User and system time of the process, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream f(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && f >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string src = argc > 1 ? argv[1] : KIV_SOURCE_DIR;
    const long want = argc > 2 ? std::atol(argv[2]) : 86400;
    const std::string sim = fs::path(argv[0]).parent_path().parent_path().string() + "/kiv-sim";
    char tmpl[] = "/tmp/kiv-watch-soak.XXXXXX";
    const std::string work = mkdtemp(tmpl);
    // The built-in lab on the virtual clock: a wait passes at once.
    std::ifstream in(src + "/data/labs/default.toml");
    std::string lab((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = lab.find("clock = \"real\"");
    if (at == std::string::npos) {
        std::fprintf(stderr, "kiv-watch-soak: the built-in lab names no real clock\n");
        return 1;
    }
    lab.replace(at, 14, "clock = \"virtual\"");
    { std::ofstream(work + "/lab.toml") << lab; }

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KIV_SIM_ROOT", (work + "/root").c_str(), 1);
        ::setenv("KIV_LAB", (work + "/lab.toml").c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(sim.c_str(), sim.c_str(), "--watch", "--interval", "1", nullptr);
        ::_exit(127);
    }
    const std::string journal = work + "/root/lab/journal";
    const std::string mark = "/dev/zentdl VEXA_GET_BOARD_COUNT";
    long passes = 0, lines = 0, next_report = 1;
    off_t read_to = 0;
    std::string partial;
    int fd = -1;
    const auto start = std::chrono::steady_clock::now();
    std::printf("%10s %12s %14s %10s\n", "passes", "requests", "cpu ms/pass", "VmRSS kB");
    int ws = 0;
    bool ended = false;
    while (passes <= want) {
        if (::waitpid(pid, &ws, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (fd < 0) fd = ::open(journal.c_str(), O_RDWR);
        char buf[1 << 16];
        ssize_t n = fd < 0 ? 0 : ::pread(fd, buf, sizeof buf, read_to);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        read_to += n;
        partial.append(buf, static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t nl; (nl = partial.find('\n', from)) != std::string::npos; from = nl + 1) {
            ++lines;
            if (partial.compare(from, mark.size(), mark) != 0) continue;
            ++passes;
            // The pass before this one's start is done: report on it.
            if (passes - 1 == next_report) {
                const double cpu = cpu_seconds(pid);
                std::printf("%10ld %12.1f %14.3f %10ld\n", passes - 1,
                            static_cast<double>(lines) / static_cast<double>(passes - 1),
                            cpu * 1000.0 / static_cast<double>(passes - 1),
                            status_kb(pid, "VmRSS:"));
                std::fflush(stdout);
                next_report = next_report == want       ? -1
                              : next_report * 10 > want ? want
                                                        : next_report * 10;
            }
        }
        partial.erase(0, from);
        // The part read goes back to the file system; the file keeps its size.
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, read_to);
    }
    if (!ended) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &ws, 0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    std::printf("%ld passes in %.1f s; the watch ended with %d\n", want, seconds, status);
    if (fd >= 0) ::close(fd);
    fs::remove_all(work);
    return status == 143 && passes > want ? 0 : 1;
}
