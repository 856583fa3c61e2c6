// Windows on a terminal too narrow for their place: curses reads before the
// start of a window's lines when it refreshes one that begins right of the
// terminal's last column, so no window is left there. It is kept at the last
// column with its size and text, and goes back to its own place once the
// terminal is wide enough again.
#include <gtest/gtest.h>

#include <string>

#include "curses_fixture.h"
#include "fake_host.h"

namespace {

// A host whose terminal has the size the test gives it.
class SizedHost : public FakeHost {
public:
    int window_size(int* r, int* c) override {
        *r = rows;
        *c = cols;
        return 0;
    }
    int rows = 24, cols = 80;
};

std::string text_of(WINDOW* w, int row, int col, int n) {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(mvwinch(w, row, c) & A_CHARTEXT);
    return s;
}

class TinyTerminal : public CursesTest {
protected:
    void open(int cols) {
        start("xterm", nullptr, 24, cols);
        host_.cols = cols;
        host::install(&host_);
        CreateWins();
    }
    void resize_to(int cols) {
        host_.cols = cols;
        screen_resized();
    }
    void TearDown() override {
        host::install(nullptr);
        CursesTest::TearDown();
    }
    SizedHost host_;
};

// Every window of the set begins on the terminal, whatever its width; the
// legend keeps its size and what was drawn in it.
class TinyWidth : public TinyTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(TinyWidth, WindowsBeginOnTheTerminal) {
    const int cols = GetParam();
    open(cols);
    for (const char* name : {"ChanWin", "ConfigWin", "CRWin", "ErrorWin", "HeadWin", "IdentWin",
                             "LBWin", "FLWin", "MainWin", "VqmWin"}) {
        WINDOW* w = set_window(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_LT(getbegx(w), COLS) << name;
    }
    WINDOW* CRWin = set_window("CRWin");
    WINDOW* IdentWin = set_window("IdentWin");
    EXPECT_EQ(getbegx(CRWin), cols - 1);
    EXPECT_EQ(getbegy(CRWin), 3);
    EXPECT_EQ(getmaxx(CRWin), 60);
    EXPECT_EQ(getmaxx(IdentWin), 78);
}

INSTANTIATE_TEST_SUITE_P(Columns, TinyWidth, ::testing::Values(1, 2, 5, 10));

// Made wide again, the terminal has every window back at its own place, with
// its text; made narrow again, they are moved in once more.
TEST_F(TinyTerminal, WindowsGoBackToTheirPlace) {
    open(5);
    WINDOW* CRWin = set_window("CRWin");
    WINDOW* IdentWin = set_window("IdentWin");
    ASSERT_NE(CRWin, nullptr);
    ASSERT_NE(IdentWin, nullptr);
    mvwaddstr(CRWin, 9, 17, "legend text");
    resize_to(80);
    EXPECT_EQ(getbegx(CRWin), 10);
    EXPECT_EQ(getbegx(IdentWin), 1);
    EXPECT_EQ(text_of(CRWin, 9, 17, 11), "legend text");
    resize_to(1);
    EXPECT_EQ(getbegx(CRWin), 0);
    EXPECT_EQ(getbegx(IdentWin), 0);
    EXPECT_EQ(text_of(CRWin, 9, 17, 11), "legend text");
    resize_to(40);
    EXPECT_EQ(getbegx(CRWin), 10);
    EXPECT_EQ(getbegx(IdentWin), 1);
}

// A dialog left past the right edge by a terminal that shrank is moved in,
// its text kept, and placed again as the terminal grows.
TEST_F(TinyTerminal, ADialogPastTheEdgeIsMovedIn) {
    open(80);
    WINDOW* w = newwin(10, 31, 9, 24);
    ASSERT_NE(w, nullptr);
    keep_window(w, [](WINDOW* q, int* top, int* left) {
        *top = 9;
        *left = getmaxx(MainWin()) / 2 - getmaxx(q) / 2;
    });
    mvwaddstr(w, 2, 3, "File exists,");
    resize_to(20);
    EXPECT_EQ(getbegx(w), 19);
    EXPECT_EQ(getmaxx(w), 31);
    EXPECT_EQ(text_of(w, 2, 3, 12), "File exists,");
    resize_to(80);
    EXPECT_EQ(getbegx(w), 25);
    EXPECT_EQ(text_of(w, 2, 3, 12), "File exists,");
    forget_window(w);
    delwin(w);
}

}  // namespace
