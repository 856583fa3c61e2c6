// The screens' wait on exact amounts: whatever signals cut the host's sleep
// short, it sleeps the rest, a quarter of a second at most at a time; a
// window change is no reason to give up, and a sleep that keeps failing for
// no reason ends it rather than spin.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "entry/entry.h"
#include "fake_host.h"
#include "screen/screen.h"

namespace {

// A host whose sleeps the case decides: each gets what is left and returns
// what it did not sleep.
class Sleeps : public FakeHost {
public:
    unsigned sleep_ms(unsigned ms) override {
        asked.push_back(ms);
        return next(ms);
    }
    // The window changes on the first `changes` looks (curses does not run
    // here: the new size cannot be read, so nothing is laid out).
    bool window_size_changed() override { return changes > 0 && changes-- > 0; }
    std::function<unsigned(unsigned)> next;
    std::vector<unsigned> asked;
    int changes = 0;
};

class ScreenWait : public ::testing::Test {
protected:
    void SetUp() override {
        kiv_reset_all();
        host::install(&host);
    }
    void TearDown() override {
        host::install(nullptr);
        kiv_reset_all();
    }
    Sleeps host;
};

TEST_F(ScreenWait, SleepsTheRestOfAnInterruptedWait) {
    // Whole, the slices of a quarter of a second.
    host.next = [](unsigned) { return 0u; };
    screen_wait(nullptr, 600);
    EXPECT_EQ(host.asked, (std::vector<unsigned>{250, 250, 100}));
    // Every sleep cut short after 100 ms: the rest is slept, to the millisecond.
    host.asked.clear();
    host.next = [](unsigned ms) { return ms > 100 ? ms - 100 : 0; };
    screen_wait(nullptr, 1000);
    EXPECT_EQ(host.asked,
              (std::vector<unsigned>{250, 250, 250, 250, 250, 250, 250, 250, 200, 100}));
}

TEST_F(ScreenWait, AWindowChangeIsNoReasonToGiveUp) {
    // Every sleep is cut short at once by a window change, five times.
    host.changes = 5;
    host.next = [this](unsigned ms) { return host.changes > 0 ? ms : 0; };
    screen_wait(nullptr, 500);
    EXPECT_EQ(host.asked, (std::vector<unsigned>{250, 250, 250, 250, 250, 250, 250}));
    EXPECT_EQ(host.changes, 0) << "every change taken up";
}

TEST_F(ScreenWait, GivesUpOnASleepThatKeepsFailing) {
    host.next = [](unsigned ms) { return ms; };
    screen_wait(nullptr, 1000);
    EXPECT_EQ(host.asked.size(), 3u);
    host.asked.clear();
    // A step of an ending looks at no window change: it gives up the same way.
    host.changes = 5;
    ending_wait(1000);
    EXPECT_EQ(host.asked.size(), 3u);
    EXPECT_EQ(host.changes, 5) << "left for the screens";
}

}  // namespace
