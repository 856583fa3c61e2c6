// The ending steps, kept for the ending that may come.
#include "ending/ending.h"

#include <cstdio>

#include "platform/host.h"

namespace {

// The steps a screen in the middle of a test or a load runs at an ending.
constexpr int kMaxEndingSteps = 4;
void (*ending_steps[kMaxEndingSteps])() = {};

// The longest single sleep of a wait, and the sleeps in a row that slept
// nothing after which the host's sleep is taken to keep failing: the wait
// gives up rather than spin.
constexpr unsigned kSliceMs = 250;
constexpr int kFruitless = 3;

}  // namespace

void run_ending_steps() {
    for (auto& step : ending_steps) {
        void (*run)() = step;
        step = nullptr;  // each once, also when a step ends the program again
        if (run) run();
    }
}

const char* ending_name() {
    static char name[24];
    if (int sig = host::current().ending_signal())
        std::snprintf(name, sizeof name, "signal-%d", sig);
    else
        std::snprintf(name, sizeof name, "terminal-lost");
    return name;
}

void ending_wait(unsigned ms) {
    host::Host& h = host::current();
    int fruitless = 0;
    while (ms > 0) {
        unsigned slice = ms < kSliceMs ? ms : kSliceMs;
        unsigned left;
        {
            // A slice that slept nothing is slept again.
            host::Benign benign("a slice of a wait, slept again");
            left = h.sleep_ms(slice);
        }
        if (left > slice) left = slice;
        ms -= slice - left;
        fruitless = left == slice ? fruitless + 1 : 0;
        if (fruitless == kFruitless) break;
    }
}

void at_ending(void (*step)(), bool on) {
    for (auto& entry : ending_steps)
        if (entry == step) entry = nullptr;
    if (!on) return;
    for (auto& entry : ending_steps)
        if (!entry) {
            entry = step;
            return;
        }
}

void ending_reset() {
    for (auto& step : ending_steps) step = nullptr;
}
