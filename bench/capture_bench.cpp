// What a lab capture costs as the ports grow: the whole capture of one
// board of 1 K, 8 K and 64 K - 1 ports (the most a board describes), a
// direct-port board with every other channel set and moving data, and an
// intelligent board, on the virtual clock (the capture's second passes at
// once). The time per port ("us_per_port") stays flat when the capture is
// linear in the ports (the library prints it with an "s", as an inverted
// rate). Run: build/x64/bench/kiv-capture-bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "lab_file.h"
#include "report/capture.h"
#include "sim_host.h"

namespace {

std::string direct_lab(int ports) {
    std::string text =
        "[host]\nclock = \"virtual\"\n[driver.welk]\nnodes = [0]\n[[board]]\ndriver = \"welk\"\n"
        "nports = " +
        std::to_string(ports) + "\n";
    for (int p = 0; p < ports; p += 2)
        text += "[[board.port]]\nnumber = " + std::to_string(p) +
                "\nspeed = 9600\ntraffic = \"both\"\nsignals = [\"RTS\", \"DTR\"]\n";
    return text;
}

std::string intelligent_lab(int ports) {
    return "[host]\nclock = \"virtual\"\n[driver.zent]\n[driver.welk]\nnodes = [0]\n"
           "[[board]]\ndriver = \"zent\"\ntype = 0x0130\nphyssize = 0x1000000\nnports = " +
           std::to_string(ports) + "\n";
}

void Run(benchmark::State& state, const std::string& text) {
    const int ports = static_cast<int>(state.range(0));
    char tmpl[] = "/tmp/kiv-capture-bench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    lab::Lab parsed;
    lab::LabError err;
    if (!lab::parse_lab(text, "bench.toml", &parsed, &err)) {
        state.SkipWithError(err.text().c_str());
        return;
    }
    auto* sim = new lab::SimHost(parsed, lab::Sandbox(root));
    host::install(sim);
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        kiv_reset_all();
        std::vector<std::string> failed;
        state.ResumeTiming();
        const std::string capture = capture_text(false, &failed);
        benchmark::DoNotOptimize(capture.data());
        bytes = capture.size();
        if (!failed.empty()) state.SkipWithError(failed.front().c_str());
    }
    state.counters["ports"] = ports;
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["us_per_port"] = benchmark::Counter(
        static_cast<double>(ports) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    host::install(nullptr);
    delete sim;
    std::filesystem::remove_all(root);
}

void DirectPorts(benchmark::State& state) {
    Run(state, direct_lab(static_cast<int>(state.range(0))));
}
void IntelligentPorts(benchmark::State& state) {
    Run(state, intelligent_lab(static_cast<int>(state.range(0))));
}
BENCHMARK(DirectPorts)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(IntelligentPorts)->Arg(1024)->Arg(8192)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
