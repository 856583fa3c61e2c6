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
std::string edited(std::string text, const std::string& from, const std::string& to) {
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

// The journal's syslog records, in order.
std::vector<std::string> records(const std::vector<std::string>& journal) {
    std::vector<std::string> out;
    for (const std::string& l : journal)
        if (l.find("syslog daemon.") != std::string::npos)
            out.push_back(l.substr(l.find("syslog ")));
    return out;
}

TEST_F(FleetLab, TheDefaultLabsSample) {
    begin(default_lab_text());
    ASSERT_EQ(Open_Devs(), 0);
    const Sample s = read_sample(0);
    close_devs();
    ASSERT_TRUE(s.reached);
    ASSERT_EQ(s.adapters.size(), 5u);
    std::string seen;
    for (const AdapterSample& a : s.adapters) {
        seen +=
            std::to_string(a.index) + " " + a.state + " ports " + std::to_string(a.ports.size());
        for (const ConcSample& c : a.concs) seen += " " + c.name + "=" + conc_condition(c);
        seen += "\n";
    }
    EXPECT_EQ(seen,
              "1 FEP FAIL ports 0\n"
              "2 OK ports 40 2:1:1=up 2:1:2=up 2:2:1=up\n"
              "3 OK ports 108 3:1:1=up 3:1:2=up 3:2:1=down\n"
              "4 OK ports 16\n"
              "5 OK ports 8\n");
    // Line 1, concentrator 1, channel 1 of the K/M board: a session at 38400.
    const PortSample& p = s.adapters[1].ports[0];
    EXPECT_EQ(p.name, "2:1:1:1");
    EXPECT_TRUE(p.read);
    const bool raised[WATCH_SIGNALS] = {true, true, true, false, true, true};
    for (int i = 0; i < WATCH_SIGNALS; ++i) EXPECT_EQ(p.signals[i], raised[i]) << i;
    EXPECT_EQ(p.speed, "38.4 K Baud");
    EXPECT_EQ(p.input_modes, "BRKINT:IXON:IXONA");
    EXPECT_EQ(p.tx_buffered, 1023);
    EXPECT_TRUE(p.moved_known);
    EXPECT_TRUE(p.moved);
    // The direct-port board tells no movement from one read.
    EXPECT_FALSE(s.adapters[4].ports[0].moved_known);
    ASSERT_TRUE(s.adapters[1].counters_read);
    std::string counters;
    for (const CounterSample& c : s.adapters[1].counters)
        if (c.value) counters += c.name + "=" + std::to_string(c.value) + " ";
    EXPECT_EQ(counters, "ERR_CRC=3 ERR_ORUN=1 ");
    // One adapter alone.
    ASSERT_EQ(Open_Devs(), 0);
    const Sample one = read_sample(3);
    close_devs();
    ASSERT_EQ(one.adapters.size(), 1u);
    EXPECT_EQ(one.adapters[0].index, 3);
    EXPECT_EQ(one.counted, 5);
}

TEST_F(FleetLab, TheWatchSaysWhatChanged) {
    // The K/M board's CRC errors rise by 4 a second; nothing else changes.
    begin(edited(default_lab_text(), "err_crc = [3, 0]", "err_crc = [3, 4]"));
    const std::int64_t t0 = sim->now_ms();
    WatchOptions o;
    o.passes = 3;
    o.syslog = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = watch_loop(o, "kiv");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    const std::string first = utc_ms_text(t0 + 1000) + " 2 ERR_CRC 3 7";
    const std::string second = utc_ms_text(t0 + 2000) + " 2 ERR_CRC 7 11";
    EXPECT_EQ(out, first + "\n" + second + "\n");
    EXPECT_EQ(records(journal()),
              (std::vector<std::string>{"syslog daemon.notice kiv: " + first,
                                        "syslog daemon.notice kiv: " + second}));
}

TEST_F(FleetLab, TheWatchInJsonOnOneAdapter) {
    begin(edited(default_lab_text(), "err_crc = [3, 0]", "err_crc = [3, 4]"));
    const std::int64_t t0 = sim->now_ms();
    WatchOptions o;
    o.passes = 2;
    o.json = true;
    o.interval_ms = 500;
    o.adapter = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(watch_loop(o, "kiv"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "{\"time\":\"" + utc_ms_text(t0 + 500) +
                  "\",\"adapter\":2,\"port\":null,\"what\":\"ERR_CRC\",\"from\":\"3\","
                  "\"to\":\"5\"}\n");
    // An adapter past those counted is refused at the first pass.
    o.adapter = 6;
    testing::internal::CaptureStderr();
    EXPECT_EQ(watch_loop(o, "kiv"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kiv: no adapter 6: the drivers count 5\n");
}

TEST_F(FleetLab, TheCheckOnTheDefaultLab) {
    begin(default_lab_text());
    struct {
        int adapter;
        int status;
        std::string first_line;
    } cases[] = {
        {0, CHECK_CRITICAL,
         "KIV CRITICAL - 1 adapter not OK, 1 concentrator down, 16 ports unreadable | "
         "adapters=5;;;0 adapters_not_ok=1;;;0 concentrators_down=1;;;0 ports=172;;;0 "
         "ports_unreadable=16;;;0 link_errors=0;;;0"},
        {2, CHECK_OK,
         "KIV OK - 1 adapter, 40 ports, 0 host-link errors/s | adapters=1;;;0 "
         "adapters_not_ok=0;;;0 concentrators_down=0;;;0 ports=40;;;0 ports_unreadable=0;;;0 "
         "link_errors=0;;;0"},
        {9, CHECK_UNKNOWN, "KIV UNKNOWN - no adapter 9: the drivers count 5"},
    };
    for (const auto& c : cases) {
        CheckOptions o;
        o.adapter = c.adapter;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_check(o, "kiv"), c.status) << c.adapter;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << c.adapter;
    }
}

TEST_F(FleetLab, TheCheckWhenTheDriversCannotBeReached) {
    std::ifstream in(lab_data_dir() / "no-download-device.toml");
    std::stringstream text;
    text << in.rdbuf();
    begin(text.str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_check(CheckOptions{}, "kiv"), CHECK_UNKNOWN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KIV UNKNOWN - cannot open the download device (/dev/welk_kiv_0 to "
              "/dev/welk_kiv_7): the Vexa drivers are not loaded, or the host needs a reboot "
              "after installing them\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(watch_loop(WatchOptions{}, "kiv"), 255);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kiv: cannot open the download device"),
              std::string::npos);
}

}  // namespace
