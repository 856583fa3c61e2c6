// The screen skeleton: a screen's own keys before the shared ones, the
// shared leave keys, and "Invalid key" shown for the second of the notice.
#include <gtest/gtest.h>

#include <string>

#include "curses_fixture.h"
#include "fake_host.h"

namespace {

std::string notice_text(WINDOW* w) {
    std::string s;
    for (int c = 60; c < 71; ++c) s += static_cast<char>(mvwinch(w, 16, c) & A_CHARTEXT);
    return s;
}

// A host whose sleep looks at the window: what a notice shows while it waits.
class WatchingHost : public FakeHost {
public:
    unsigned sleep_ms(unsigned ms) override {
        slept_ms += ms;
        if (watch) seen = notice_text(watch);
        if (watch)
            seen_attr = static_cast<int>(mvwinch(watch, 16, 60) & (A_ATTRIBUTES & ~A_CHARTEXT));
        return 0;
    }
    WINDOW* watch = nullptr;
    unsigned slept_ms = 0;
    std::string seen;
    int seen_attr = 0;
};

class ScreenSkeleton : public CursesTest {
protected:
    void SetUp() override {
        start("xterm");
        host::install(&host_);
        win_ = newwin(18, 78, 5, 1);
        ASSERT_NE(win_, nullptr);
        host_.watch = win_;
    }
    void TearDown() override {
        if (win_) delwin(win_);
        host::install(nullptr);
        CursesTest::TearDown();
    }
    WatchingHost host_;
    WINDOW* win_ = nullptr;
};

TEST_F(ScreenSkeleton, OwnKeysFirstThenTheSharedOnes) {
    int first = 0;
    const ScreenKey keys[] = {
        {{'x', 'q'},
         [&] {
             ++first;
             return Step::Stay;
         }},
        {{'z'}, [] { return Step::Leave; }},
        {{'1'}, nullptr},  // taken, and nothing done
    };
    const Screen screen = make_screen(win_, "", keys);
    struct Case {
        int key;
        Step step;
        int first;  // calls of the first action after the key
        bool refused;
    } cases[] = {
        {'x', Step::Stay, 1, false},   {'q', Step::Stay, 2, false},  // an own q is no leave
        {'z', Step::Leave, 2, false},  {'1', Step::Stay, 2, false},
        {kEsc, Step::Leave, 2, false}, {'Q', Step::Leave, 2, false},
        {'w', Step::Stay, 2, true},    {KEY_UNKNOWN_SEQUENCE, Step::Stay, 2, true},
    };
    for (const Case& c : cases) {
        host_.slept_ms = 0;
        host_.seen.clear();
        EXPECT_EQ(screen_key(screen, c.key), c.step) << c.key;
        EXPECT_EQ(first, c.first) << c.key;
        // A notice stays up for a whole second.
        EXPECT_EQ(host_.slept_ms, c.refused ? 1000u : 0u) << c.key;
        if (c.refused) {
            EXPECT_EQ(host_.seen, "Invalid key") << c.key;
        }
        EXPECT_EQ(notice_text(win_), std::string(11, ' ')) << c.key;
    }
}

TEST_F(ScreenSkeleton, RefusalInTheScreensLookOrNone) {
    const ScreenKey keys[] = {{{'x'}, nullptr}};
    Screen screen = make_screen(win_, "", keys);
    screen.invalid_look = A_BOLD;
    EXPECT_EQ(screen_key(screen, 'w'), Step::Stay);
    EXPECT_EQ(host_.seen, "Invalid key");
    EXPECT_EQ(host_.seen_attr & A_BOLD, static_cast<int>(A_BOLD));

    // A screen that ignores other keys: no notice at all.
    screen.refuse_others = false;
    host_.slept_ms = 0;
    EXPECT_EQ(screen_key(screen, 'w'), Step::Stay);
    EXPECT_EQ(host_.slept_ms, 0u);
    EXPECT_EQ(screen_key(screen, kEsc), Step::Leave);
}

}  // namespace
