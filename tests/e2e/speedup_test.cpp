// The lab's speed-up as the harness runs every program: a live screen's
// one-second key read reaches the terminal shortened, unless a test asks for
// the real waits.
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

}  // namespace
