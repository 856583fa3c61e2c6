// What a loopback burn-in holds: the most memory (the peak resident set,
// VmHWM) of a kiv-sim --loopback run of 1,000 and of 1,000,000 cycles, in
// text and with --json, on the plugs' lab (data/labs/loopback.toml) on its
// virtual clock, so that no cycle waits. The run streams its cycles: the
// figures at 1,000,000 cycles are those at 1,000.
//
// The peak is read from /proc as the run exits (it is traced only to be
// stopped there): a resource usage taken by wait would carry the peak of
// the process that started it. Standard output goes to /dev/null; the
// lab's journal (about 1 GB at 1,000,000 cycles) is removed after each run.
//
// Run: build/x64/bench/kiv-loopback-memory [SOURCE_DIR [CYCLES...]]
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The peak resident set of a process, in KiB, or -1.
long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Measured {
    long kb = -1;
    double seconds = 0;
    int status = -1;
};

Measured run(const std::string& sim, const std::string& lab, long cycles, bool json) {
    char tmpl[] = "/tmp/kiv-loopback-memory.XXXXXX";
    const std::string sandbox = mkdtemp(tmpl);
    const std::string count = std::to_string(cycles);
    std::vector<const char*> argv{sim.c_str(), "--loopback", "1:1", "--count", count.c_str()};
    if (json) argv.push_back("--json");
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KIV_SIM_ROOT", sandbox.c_str(), 1);
        ::setenv("KIV_LAB", lab.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(sim.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    Measured m;
    int ws = 0;
    ::waitpid(pid, &ws, 0);  // the stop before the exec
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    int deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        if (::waitpid(pid, &ws, 0) != pid) break;
        deliver = 0;
        if (WIFEXITED(ws) || WIFSIGNALED(ws)) break;
        if (WIFSTOPPED(ws) && (ws >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            m.kb = peak_kb(pid);  // the exit stop: the memory is still there
        } else if (WIFSTOPPED(ws) && WSTOPSIG(ws) != SIGTRAP) {
            deliver = WSTOPSIG(ws);
        }
    }
    m.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(sandbox);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string source = argc > 1 ? argv[1] : KIV_SOURCE_DIR;
    std::vector<long> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::strtol(argv[i], nullptr, 10));
    if (counts.empty()) counts = {1000, 1000000};
    const std::string sim = fs::canonical("/proc/self/exe").parent_path().parent_path() / "kiv-sim";
    std::ifstream in(source + "/data/labs/loopback.toml");
    std::stringstream text;
    text << in.rdbuf();
    std::string lab_text = text.str();
    const std::string from = "clock = \"real\"";
    if (std::size_t at = lab_text.find(from); at != std::string::npos)
        lab_text.replace(at, from.size(), "clock = \"virtual\"");
    char tmpl[] = "/tmp/kiv-loopback-lab.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string lab = dir + "/loopback.toml";
    std::ofstream(lab) << lab_text;
    std::printf("%-10s %-6s %12s %10s\n", "cycles", "output", "peak RSS KB", "seconds");
    int failures = 0;
    for (long cycles : counts)
        for (bool json : {false, true}) {
            const Measured m = run(sim, lab, cycles, json);
            std::printf("%-10ld %-6s %12ld %10.1f\n", cycles, json ? "json" : "text", m.kb,
                        m.seconds);
            std::fflush(stdout);
            if (m.status != 0 || m.kb < 0) {
                std::fprintf(stderr, "kiv-loopback-memory: exit status %d\n", m.status);
                ++failures;
            }
        }
    fs::remove_all(dir);
    return failures ? 1 : 0;
}
