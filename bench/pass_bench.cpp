// What one identify pass costs the program: counting, describing, the line
// decoding and the module probe of every board of the default lab, as the
// identify screen does once a second (without its drawing). Run: build/x64/bench/kiv-bench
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
        benchmark::DoNotOptimize(identify_pass(inventory()));
        benchmark::DoNotOptimize(inventory());
    }
}
BENCHMARK(IdentifyPass);

void ChannelRead(benchmark::State& state) {
    Lab lab;
    const int slot = 1;  // the K/M board: host counters and a channel structure
    count_boards();
    di_rec di;
    describe_board(slot, &di);
    inventory().adapt_info[slot].bd_type = BD_KM;
    get_config(slot, inventory().adapt_info[slot], KIND_KM);
    if (request_fd(slot) < 0) state.SkipWithError("the K/M board has no control device");
    const PortRef port{slot, 1, 0, 0};
    chan_rec rec;
    for (auto _ : state) {
        get_channel(port, &rec);
        benchmark::DoNotOptimize(rec);
    }
}
BENCHMARK(ChannelRead);

}  // namespace

BENCHMARK_MAIN();
