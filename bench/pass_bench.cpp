// What one identify pass costs the program: counting, describing and the
// line decoding of every board of the default lab, as the identify screen
// does once a second. Run: build/x64/bench/kiv-bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "channel/channel.h"
#include "default_lab.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "sim_host.h"

namespace {

struct Lab {
    Lab() {
        char tmpl[] = "/tmp/kiv-bench.XXXXXX";
        root = mkdtemp(tmpl);
        sim = new lab::SimHost(lab::default_lab(), lab::Sandbox(root));
        host::install(sim);
        kiv_reset_all();
        Open_Devs();
    }
    ~Lab() {
        close_devs();
        host::install(nullptr);
        delete sim;
        std::filesystem::remove_all(root);
    }
    std::string root;
    lab::SimHost* sim;
};

void IdentifyPass(benchmark::State& state) {
    Lab lab;
    for (auto _ : state) {
        count_boards();
        for (int g = 0; g < total_boards && g < MAX_ADAPTERS; ++g) {
            if (describe_board(g) != 0) continue;
            int family = di.type & 0x38;
            if (family == 0x10) get_config(g, 16);
            if (family == 0x18) get_config(g, 24);
        }
        benchmark::DoNotOptimize(adapt_info);
    }
}
BENCHMARK(IdentifyPass);

void ChannelRead(benchmark::State& state) {
    Lab lab;
    slot = 1;  // the K/M board: host counters and a channel structure
    count_boards();
    describe_board(slot);
    adapt_info[slot].bd_type = 2;
    get_config(slot, 16);
    if (afd < 0) state.SkipWithError("the K/M board has no control device");
    for (auto _ : state) {
        get_channel(0, &bs);
        benchmark::DoNotOptimize(bs);
    }
}
BENCHMARK(ChannelRead);

}  // namespace

BENCHMARK_MAIN();
