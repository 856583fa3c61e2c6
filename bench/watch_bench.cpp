// What one pass of --watch costs on the built-in lab: the sample of every
// adapter, concentrator and port (one identify pass, each port's record, the
// host-link counters), the events against the pass before and the baseline
// kept for the next, as the watch's loop makes them between its waits.
// "requests" counts the driver requests of one pass as the lab's journal
// records them; "core_pct_1s" is the processor time of a pass as a share
// of one core at the watch's default of one pass a second. The lab answers
// in the same process, so the time includes its answers and its journal:
// an upper bound of the program's own. Run: build/x64/bench/kiv-watch-bench
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "default_lab.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "fleet/fleet.h"
#include "sim_host.h"

namespace {

long lines_of(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void WatchPass(benchmark::State& state) {
    char tmpl[] = "/tmp/kiv-watch-bench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    auto* sim = new lab::SimHost(lab::default_lab(), lab::Sandbox(root));
    host::install(sim);
    kiv_reset_all();
    if (Open_Devs() != 0) {
        state.SkipWithError("the lab's control devices did not open");
        return;
    }
    const std::string journal = root + "/lab/journal";
    Sample base = read_sample(0);
    std::size_t ports = 0, events = 0;
    for (const AdapterSample& a : base.adapters) ports += a.ports.size();
    const long before = lines_of(journal);
    const double cpu_before = cpu_seconds();
    for (auto _ : state) {
        Sample s = read_sample(0);
        const std::vector<WatchEvent> e = watch_diff(base, s, s.ms);
        events += e.size();
        base = watch_baseline(base, s);
    }
    const double passes = static_cast<double>(state.iterations());
    const double cpu = (cpu_seconds() - cpu_before) / passes;
    state.counters["requests"] = static_cast<double>(lines_of(journal) - before) / passes;
    state.counters["ports"] = static_cast<double>(ports);
    state.counters["events"] = static_cast<double>(events);
    // Percent of one core at one pass a second.
    state.counters["core_pct_1s"] = cpu * 100.0;
    close_devs();
    host::install(nullptr);
    delete sim;
    std::filesystem::remove_all(root);
}
BENCHMARK(WatchPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
