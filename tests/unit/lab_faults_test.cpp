// The lab's injected faults: which settings it takes, which call of which
// kind fails, how a failure shows to the program and in the journal, and
// the counts it leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "default_lab.h"
#include "driver/records.h"
#include "faults.h"
#include "lab_fixture.h"

namespace {

using lab::CallKind;
using lab::Faults;

TEST(Faults, SettingsTakenAndRefused) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"", true},           {"open:1", true},   {"all:250", true},
        {"terminal:3", true}, {"sleep:0", false}, {"open", false},
        {"open:", false},     {"opens:1", false}, {"all:1x", false},
        {"read:-1", false},   {":4", false},      {"write:1234567890123456789", false},
    };
    for (const Case& c : cases) {
        Faults f;
        EXPECT_EQ(f.choose(c.text), c.ok) << c.text;
    }
    struct Rate {
        const char* rate;
        const char* seed;
        bool ok;
    };
    const Rate rates[] = {{"0.05", "7", true}, {"1", nullptr, true}, {"0", "", true},
                          {"1.5", "1", false}, {"-0.1", "1", false}, {"0.05x", "1", false},
                          {"0.05", "x", false}};
    for (const Rate& r : rates) {
        Faults f;
        EXPECT_EQ(f.choose_rate(r.rate, r.seed), r.ok) << r.rate << " " << (r.seed ? r.seed : "");
    }
}

// Which call of a sequence fails: the n-th of its kind, or the n-th of all
// but the terminal's.
TEST(Faults, TheChosenCallFailsAndNoOther) {
    const std::vector<CallKind> calls = {CallKind::open,  CallKind::terminal, CallKind::ioctl,
                                         CallKind::ioctl, CallKind::terminal, CallKind::read,
                                         CallKind::ioctl, CallKind::sleep};
    struct Case {
        const char* choice;
        int fails_at;  // index into calls, or -1
    };
    const Case cases[] = {{"ioctl:2", 3},    {"ioctl:3", 6}, {"ioctl:4", -1},
                          {"terminal:2", 4}, {"all:2", 2},   {"all:4", 5},
                          {"all:6", 7},      {"all:7", -1},  {"sleep:1", 7}};
    for (const Case& c : cases) {
        Faults f;
        ASSERT_TRUE(f.choose(c.choice));
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(f.fail(calls[i]), static_cast<int>(i) == c.fails_at)
                << c.choice << " call " << i;
    }
    Faults f;
    for (CallKind k : calls) f.fail(k);
    EXPECT_EQ(f.summary(),
              "all=6 open=1 read=1 write=0 writev=0 ioctl=3 fopen=0 popen=0 mknod=0 remove=0 "
              "sleep=1 terminal=2");
}

// The same seed fails the same calls; the share is about the one asked for;
// the terminal is never failed at random.
TEST(Faults, RandomShareFollowsItsSeed) {
    auto failures = [](const char* seed) {
        Faults f;
        EXPECT_TRUE(f.choose_rate("0.05", seed));
        std::vector<int> at;
        for (int i = 0; i < 20000; ++i)
            if (f.fail(CallKind::read)) at.push_back(i);
        for (int i = 0; i < 2000; ++i) EXPECT_FALSE(f.fail(CallKind::terminal));
        return at;
    };
    std::vector<int> a = failures("11"), b = failures("11"), c = failures("12");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GT(a.size(), 800u);
    EXPECT_LT(a.size(), 1200u);
}

using SimFaults = LabHostTest;

// A failed call returns what the system returns, with EIO, touches nothing
// of the lab, and is journalled with its counts.
TEST_F(SimFaults, FailedCallsShowAsTheSystemsFailures) {
    lab::SimHost& h = start(lab::default_lab_text());
    ASSERT_TRUE(h.faults().choose("all:3"));
    int fd = h.open("/dev/zentdl", host::kReadWrite);  // call 1
    ASSERT_GE(fd, 0);
    ddi_rec ddi{};
    ASSERT_EQ(h.ioctl(fd, VEXA_GET_BOARD_COUNT, &ddi), 0);  // call 2
    rw_rec rw{};
    rw.command = RW_WRITE;
    rw.board = 0;
    rw.address = 0x3C00;
    rw.length = 2;
    rw.data[0] = 0x41;
    errno = 0;
    EXPECT_EQ(h.ioctl(fd, VEXA_BOARD_MEM, &rw), -1);  // call 3: failed
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(last_line(),
              "fault ioctl call=2 all=3 fd=1000 request=0x6562 VEXA_BOARD_MEM command=2 board=0 "
              "conc=0 addr=0x3c00 len=2 result=-1");
    rw.command = RW_READ;
    ASSERT_EQ(h.ioctl(fd, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_NE(rw.data[0], 0x41) << "the failed write reached the board";

    lab::SimHost& g = start(lab::default_lab_text());
    ASSERT_TRUE(g.faults().choose("fopen:1"));
    EXPECT_EQ(g.fopen("/tmp/kivlog", "w"), nullptr);
    EXPECT_EQ(g.refusal(), nullptr);
    ASSERT_TRUE(g.faults().choose("sleep:1"));
    EXPECT_EQ(g.sleep(3), 3u);  // none of it slept
    ASSERT_TRUE(g.faults().choose("mknod:1"));
    EXPECT_EQ(g.mknod("/tmp/node", host::kCharSpecial | 0600, g.makedev(182, 1)), -1);
    EXPECT_TRUE(g.device_nodes().empty());
    g.journal_calls();
    EXPECT_EQ(last_line(),
              "calls all=3 open=0 read=0 write=0 writev=0 ioctl=0 fopen=1 popen=0 mknod=1 "
              "remove=0 sleep=1 terminal=0");
}

}  // namespace
