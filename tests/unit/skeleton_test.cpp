// The screen runner: a screen's own keys before the shared ones, the shared
// keys a screen takes, what follows each key, the pass and the read mode of
// every read, and "Invalid key" shown for the second of the notice.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "curses_fixture.h"
#include "fake_host.h"

namespace {

std::string notice_text(WINDOW* w) {
    std::string s;
    for (int c = 60; c < 71; ++c) s += static_cast<char>(mvwinch(w, 16, c) & A_CHARTEXT);
    return s;
}

// A host whose sleep looks at the window (what a notice shows while it
// waits) and whose terminal takes the read modes set, in order.
class WatchingHost : public FakeHost {
public:
    WatchingHost() {
        on_ioctl = [this](int fd, unsigned long req, void* arg) {
            if (fd != host::kStdin) return -1;
            auto* t = static_cast<host::Termio*>(arg);
            if (req == host::kTCGETA) *t = terminal;
            if (req == host::kTCSETAW) {
                terminal = *t;
                modes.emplace_back(t->c_cc[host::kVMIN], t->c_cc[host::kVTIME]);
            }
            return 0;
        };
    }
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
    host::Termio terminal{};
    std::vector<std::pair<int, int>> modes;  // MIN and TIME of each mode set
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
    // The keys a run reads, in order.
    static void typed(std::initializer_list<int> keys) {
        std::vector<int> all(keys);
        for (auto k = all.rbegin(); k != all.rend(); ++k) ungetch(*k);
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
        {{'r'}, [] { return Step::Redraw; }},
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
        {'z', Step::Leave, 2, false},  {'r', Step::Redraw, 2, false},
        {'1', Step::Redraw, 2, false}, {kEsc, Step::Leave, 2, false},
        {'Q', Step::Leave, 2, false},  {kCtrlL, Step::Redraw, 2, false},
        {'w', Step::Redraw, 2, true},  {KEY_UNKNOWN_SEQUENCE, Step::Redraw, 2, true},
        {'X', Step::Redraw, 2, true},  // letters are told apart by case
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

// What a screen does with keys nobody knows, and the shared keys it takes.
TEST_F(ScreenSkeleton, OthersAndTheSharedKeysAScreenTakes) {
    const ScreenKey keys[] = {{{'x'}, nullptr}};
    Screen screen = make_screen(win_, "", keys);
    screen.invalid_look = A_BOLD;
    EXPECT_EQ(screen_key(screen, 'w'), Step::Redraw);
    EXPECT_EQ(host_.seen, "Invalid key");
    EXPECT_EQ(host_.seen_attr & A_BOLD, static_cast<int>(A_BOLD));

    // A screen that ignores other keys: no notice at all.
    screen.others = Others::Ignore;
    host_.slept_ms = 0;
    EXPECT_EQ(screen_key(screen, 'w'), Step::Redraw);
    EXPECT_EQ(host_.slept_ms, 0u);
    EXPECT_EQ(screen_key(screen, kEsc), Step::Leave);

    // A prompt: the repaint alone is shared, any other key answers, ESC,
    // ? and ^P too.
    screen.shared = kRepaintKey;
    screen.others = Others::Answer;
    for (int k : {int{'w'}, kEsc, int{'q'}, int{'?'}, KEY_F(1), kCtrlP, KEY_PRINT})
        EXPECT_EQ(screen_key(screen, k), Step::Leave) << k;
    EXPECT_EQ(screen_key(screen, kCtrlL), Step::Redraw);
    EXPECT_EQ(screen_key(screen, 'x'), Step::Redraw) << "its own key still";
    EXPECT_EQ(host_.slept_ms, 0u);

    // The help viewer's keys: the repaint and the leave keys; ? is nobody's.
    screen.shared = kRepaintKey | kLeaveKeys;
    screen.others = Others::Ignore;
    EXPECT_EQ(screen_key(screen, '?'), Step::Redraw);
    EXPECT_EQ(screen_key(screen, kCtrlP), Step::Redraw);
    EXPECT_EQ(screen_key(screen, 'Q'), Step::Leave);
}

TEST_F(ScreenSkeleton, LettersInEitherCase) {
    int lefts = 0;
    const ScreenKey keys[] = {{{'h'}, [&] {
                                   ++lefts;
                                   return Step::Redraw;
                               }}};
    Screen screen = make_screen(win_, "", keys);
    screen.any_case = true;
    EXPECT_EQ(screen_key(screen, 'H'), Step::Redraw);
    EXPECT_EQ(screen_key(screen, 'h'), Step::Redraw);
    EXPECT_EQ(lefts, 2);
    EXPECT_EQ(screen_key(screen, 'Q'), Step::Leave);
    EXPECT_EQ(host_.slept_ms, 0u);
}

// The pass runs before the first read and after every Redraw, never after
// a Stay; the key-help line and the screen's own after-key step come after
// every key but the one that leaves, never after a time-out; a time-out is
// the screen's; the tidy runs once, on leaving.
TEST_F(ScreenSkeleton, WhatFollowsEachKey) {
    std::vector<std::string> log;
    const ScreenKey keys[] = {
        {{'r'},
         [&] {
             log.push_back("r");
             return Step::Redraw;
         }},
        {{'s'},
         [&] {
             log.push_back("s");
             return Step::Stay;
         }},
    };
    Screen screen = make_screen(win_, "", keys);
    screen.mode = timed(10);
    screen.draw = [&] { log.push_back("draw"); };
    screen.key_line = [&] { log.push_back("key line"); };
    screen.after_key = [&](int c) { log.push_back(std::string("after ") + static_cast<char>(c)); };
    int idles = 0;
    screen.idle = [&] {
        log.push_back("idle");
        return ++idles == 2 ? Step::Leave : Step::Redraw;
    };
    screen.leave = [&] { log.push_back("leave"); };
    // r, s, w (refused), then no key: the reads give up at once.
    typed({'r', 's', 'w'});
    EXPECT_EQ(run_screen(screen), ERR);
    const std::vector<std::string> want = {"draw", "r",        "key line", "after r",  "draw",
                                           "s",    "key line", "after s",  "key line", "after w",
                                           "draw", "idle",     "draw",     "idle",     "leave"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(host_.seen, "Invalid key");
}

// Every read is in the screen's mode, whatever a key's action left in force
// (a dialog, a deeper screen); the key that leaves is run_screen's result.
TEST_F(ScreenSkeleton, EveryReadInTheScreensMode) {
    const ScreenKey keys[] = {{{'d'}, [] {
                                   change_term(0, 10);  // as a timed screen or a dialog leaves it
                                   return Step::Redraw;
                               }}};
    for (ReadMode mode : {kWaiting, timed(40)}) {
        const std::pair<int, int> own = mode.tenths ? std::make_pair(0, 40) : std::make_pair(1, 0);
        host_.modes.clear();
        Screen screen = make_screen(win_, "", keys);
        screen.mode = mode;
        screen.others = Others::Answer;
        typed({'d', 'y'});
        EXPECT_EQ(run_screen(screen), 'y');
        const std::vector<std::pair<int, int>> want = {own, {0, 10}, own};
        EXPECT_EQ(host_.modes, want) << mode.tenths;
    }
}

// The default tidy: the panel hidden and the window erased in the normal look.
TEST_F(ScreenSkeleton, TheDefaultTidy) {
    PANEL* p = new_panel(win_);
    ASSERT_NE(p, nullptr);
    wattrset(win_, A_BOLD);
    mvwaddstr(win_, 3, 2, "shown");
    Screen screen = make_screen(win_, "");
    screen.panel = p;
    typed({'q'});
    EXPECT_EQ(run_screen(screen), 'q');
    EXPECT_TRUE(panel_hidden(p));
    EXPECT_EQ(row_text(win_, 3).substr(1, 76), std::string(76, ' '));
    EXPECT_EQ(mvwinch(win_, 3, 2) & A_BOLD, 0u);
    del_panel(p);
}

}  // namespace
