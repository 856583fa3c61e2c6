// The lab's speed-up as the harness runs every program: a live screen's
// one-second key read reaches the terminal shortened, unless a test asks for
// the real waits; and whatever the speed-up, every test and load ends as it
// would without one.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace e2e;

namespace {

struct Waits {
    const char* name;
    Env env;
    int vtime;  // TIME of the identify screen's read on the terminal
};

void PrintTo(const Waits& w, std::ostream* os) {
    *os << w.name;
}

class LabSpeedup : public Session, public ::testing::WithParamInterface<Waits> {};

TEST_P(LabSpeedup, ShortensTheLiveScreensKeyRead) {
    const Waits& w = GetParam();
    ASSERT_TRUE(start_identify(*this, kBasicLab, {}, w.env));
    termios t = settings_now();
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], w.vtime);
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(Settings, LabSpeedup,
                         ::testing::Values(Waits{"HarnessDefault", {}, 10 / kSpeedup},
                                           Waits{"RealWaits", real_waits(), 10},
                                           Waits{"Four", {{"KIV_SIM_SPEEDUP", "4"}}, 2}),
                         [](const ::testing::TestParamInfo<Waits>& p) { return p.param.name; });

// The built-in lab as it is, on the real clock.
std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
}

struct Step {
    std::string keys;
    std::string shows;  // a text anywhere on the screen once the keys took effect
    // The window row of a verdict that a cycle shows only until the next
    // cycle (a tenth of a second at most): watched there.
    int verdict_row = -1;
};

struct Run {
    const char* name;
    std::vector<Step> steps;
};

struct Outcome {
    Run run;
    int speedup;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.run.name << "/" << o.speedup;
}

const Step kKmChannel4[] = {{"j\r", "Adapt Line 1"},
                            {"l\r", "Line 1, Concentrator 1, Channel  1"},
                            {"lll", "Line 1, Concentrator 1, Channel  4"}};
const Step kRtkmChannel17[] = {{"jj\r", "Adapt Line 1"},
                               {"l\r", "Line 1, Concentrator 1, Channel  1"},
                               {std::string(16, 'l'), "Line 1, Concentrator 1, Channel 17"}};

std::vector<Run> runs() {
    auto with = [](const Step(&first)[3], std::vector<Step> then) {
        std::vector<Step> all(first, first + 3);
        all.insert(all.end(), then.begin(), then.end());
        return all;
    };
    return {
        {"BoardLoopback", with(kKmChannel4, {{"T", "Loop Back Test Passed.", 9},
                                             {"x", "Press ANY key to Continue"}})},
        {"DirectPortLoopback",
         {{"jjjj\r", "Vexa Lumo (ISA) Channel  1"},
          {"lll", "Vexa Lumo (ISA) Channel  4"},
          {"T", "Loop Back Test Passed.", 9},
          {"x", "Press ANY key to Continue"}}},
        {"ModemLoopback", with(kRtkmChannel17, {{"t", "Please enter your choice for second line"},
                                                {"19", "Loop Back Test Passed.", 7},
                                                {"x", "Test Halted by the user"},
                                                {"", "Press ANY key to Continue"}})},
        {"FlashLoad",
         with(kRtkmChannel17, {{"m", " Adapter 3, Conc 1, Port 17 qm/Modem Flash ROM Load "},
                               {"\x1b", " Select Flash ROM File for Load "},
                               {"jj\r", " Ready To Load Adapter 3, Conc 1, Port 17 "},
                               {"\r", "Flash ROM Load Successful on Adpt=3, Conc=1, Port 17"}})},
    };
}

std::vector<Outcome> outcomes() {
    std::vector<Outcome> out;
    for (const Run& r : runs())
        for (int n : {1, 10, 100}) out.push_back({r, n});
    return out;
}

// A speed-up shortens the lab's real waits and changes no outcome: on the
// built-in lab's real clock, the loopback tests pass, the modems connect and
// the flash load succeeds at every speed-up.
class SpeedupOutcome : public Session, public ::testing::WithParamInterface<Outcome> {};

TEST_P(SpeedupOutcome, IsTheSameAtEverySpeed) {
    const Outcome& o = GetParam();
    ASSERT_TRUE(
        start_identify(*this, default_lab(), {}, {{"KIV_SIM_SPEEDUP", std::to_string(o.speedup)}}));
    for (const Step& s : o.run.steps) {
        SCOPED_TRACE(s.shows);
        if (s.verdict_row < 0) {
            type(s.keys);
            ASSERT_TRUE(wait_text(s.shows));
            continue;
        }
        watch(srow(s.verdict_row), scol(2), s.shows);
        type(s.keys);
        ASSERT_TRUE(wait_seen(srow(s.verdict_row), scol(2), s.shows));
    }
}

INSTANTIATE_TEST_SUITE_P(RealClock, SpeedupOutcome, ::testing::ValuesIn(outcomes()),
                         [](const ::testing::TestParamInfo<Outcome>& p) {
                             return std::string(p.param.run.name) + "_" +
                                    std::to_string(p.param.speedup);
                         });

}  // namespace
