// The ending steps, kept for the ending that may come.
#include "ending/ending.h"

#include <cstdio>

#include "platform/host.h"

namespace {

// The steps a screen in the middle of a test or a load runs at an ending.
constexpr int kMaxEndingSteps = 4;
void (*ending_steps[kMaxEndingSteps])() = {};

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
