// What the modes without a screen cost: --list --json and --metrics, each a
// whole run as a process makes it (the control devices opened, one identify
// pass, the mode's requests, the devices closed), on labs of 1, 16 and 64 K/M
// adapters of three concentrators and 40 ports each. "requests" counts the
// requests of one run as the lab's journal records them, so that the time
// can be read against the requests made. Run: build/x64/bench/kiv-report-bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "entry/entry.h"
#include "lab_file.h"
#include "report/report.h"
#include "sim_host.h"

namespace {

// A K/M adapter as the default lab's second one: line 1 with two 16-port
// concentrators at 115K, line 2 with one 8-port concentrator at 9600, all up.
const char* const kBoard = R"([[board]]
driver = "zent"
type = 0x0110
state = 0
ioport = 0xEC00
physaddr = 0xFE800000
physsize = 0x40000
nports = 40
[[board.memory]]
address = 0xCD0
bytes = [0x00, 0x0A, 0x10, 0x0A, 0x10, 0x0A, 0x00, 0x05, 0x08, 0x05, 0xFF]
[[board.memory]]
address = 0xE10
bytes = [7, 7, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0]
[[board.concentrator]]
[[board.concentrator]]
[[board.concentrator]]
[board.counters]
err_rec1 = [1000, 12]
err_crc = [3, 0]
)";

std::string lab_text(int adapters) {
    std::string text =
        "[host]\nuid = 0\nclock = \"virtual\"\n[driver.zent]\n[driver.welk]\n"
        "nodes = [0]\n";
    for (int i = 0; i < adapters; ++i) text += kBoard;
    return text;
}

long lines_of(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

void Run(benchmark::State& state, ReportMode mode) {
    const int adapters = static_cast<int>(state.range(0));
    char tmpl[] = "/tmp/kiv-report-bench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    lab::Lab parsed;
    lab::LabError err;
    if (!lab::parse_lab(lab_text(adapters), "bench.toml", &parsed, &err)) {
        state.SkipWithError(err.text().c_str());
        return;
    }
    std::filesystem::create_directories(root + "/metrics");
    auto* sim = new lab::SimHost(parsed, lab::Sandbox(root));
    host::install(sim);
    // The documents go nowhere: the cost is the program's, not a terminal's.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ReportRequest r;
    r.mode = mode;
    r.json = mode == ReportMode::list;
    r.target = "/metrics/kiv.prom";
    const std::string journal = root + "/lab/journal";
    long requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kiv_reset_all();
        const long before = lines_of(journal);
        state.ResumeTiming();
        benchmark::DoNotOptimize(run_report(r, "kiv-sim"));
        state.PauseTiming();
        requests = lines_of(journal) - before;
        state.ResumeTiming();
    }
    state.counters["adapters"] = adapters;
    state.counters["requests"] = static_cast<double>(requests);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    host::install(nullptr);
    delete sim;
    std::filesystem::remove_all(root);
}

void ListJson(benchmark::State& state) {
    Run(state, ReportMode::list);
}
void Metrics(benchmark::State& state) {
    Run(state, ReportMode::metrics);
}
BENCHMARK(ListJson)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(Metrics)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();
