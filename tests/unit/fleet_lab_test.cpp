// The watch's reader, loop and check on the lab: the default lab and edits
// of it, on the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "entry/entry.h"
#include "fleet/fleet.h"
#include "lab_fixture.h"
#include "platform/host.h"

namespace {

std::string default_lab_text() {
    std::ifstream in(lab_data_dir() / "default.toml");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the one place of from in text.
[[maybe_unused]] std::string edited(std::string text, const std::string& from,
                                    const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not one place";
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class FleetLab : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }
    lab::Lab parsed(const std::string& toml) {
        lab::Lab model;
        lab::LabError err;
        EXPECT_TRUE(lab::parse_lab(toml, "test.toml", &model, &err)) << err.text();
        model.host.clock = lab::Clock::simulated;
        return model;
    }
    void begin(const std::string& toml) {
        sim = std::make_unique<lab::SimHost>(parsed(toml), lab::Sandbox(dir + "/root"));
        ASSERT_TRUE(sim->ready());
        host::install(sim.get());
    }
};

TEST_F(FleetLab, Explore) {
    begin(default_lab_text());
    ASSERT_EQ(Open_Devs(), 0);
    Sample s = read_sample(0);
    for (auto& a : s.adapters) {
        std::printf("adapter %d read %d state %s up %d concs %zu ports %zu counters %d\n", a.index,
                    a.read, a.state.c_str(), a.up, a.concs.size(), a.ports.size(), a.counters_read);
        for (auto& c : a.concs) std::printf("  conc %s %s\n", c.name.c_str(), c.state.c_str());
        for (auto& c : a.counters) std::printf("  ctr %s %u\n", c.name.c_str(), c.value);
        for (auto& p : a.ports)
            if (p.signals[0] || p.signals[1])
                std::printf(
                    "  port %s read %d speed %s sig %d%d%d%d%d%d modes [%s] [%s] [%s] tx %d rx %d "
                    "moved %d/%d\n",
                    p.name.c_str(), p.read, p.speed.c_str(), p.signals[0], p.signals[1],
                    p.signals[2], p.signals[3], p.signals[4], p.signals[5], p.input_modes.c_str(),
                    p.output_modes.c_str(), p.control_modes.c_str(), p.tx_buffered, p.rx_buffered,
                    p.moved, p.moved_known);
    }
    close_devs();
    CheckOptions o;
    testing::internal::CaptureStdout();
    int st = run_check(o, "kiv");
    std::string out = testing::internal::GetCapturedStdout();
    std::printf("check %d:\n%s", st, out.c_str());
}

}  // namespace
