// Attribute words, colour pairs and the TERMOPTS options.
#include <gtest/gtest.h>

#include "curses_fixture.h"

namespace {

// Checks how make_attr turns attributes, a foreground and a background into one curses word, and
// how the terminal type and TERMOPTS steer that. The tests open a screen with start, build words
// with make_attr, then look at the pair number, the colours behind it and the running pair count.
// Options and pairs are state kept between make_attr calls, so a test that changes terminal or
// TERMOPTS calls TearDown before it starts again. Expected pair numbers and counts therefore
// depend on the order of the calls within a test.
class Attribs : public CursesTest {
protected:
    // The colours of the pair an attribute word carries.
    static std::pair<int, int> colours(int word) {
        short fg = -1, bg = -1;
        pair_content(static_cast<short>(PAIR_NUMBER(static_cast<chtype>(word))), &fg, &bg);
        return {fg, bg};
    }
};

TEST_F(Attribs, OptionsChosenByTerminal) {
    struct Case {
        const char* term;
        const char* termopts;  // nullptr: unset
        int sco, rev, bw;
    } cases[] = {
        {"ansi", nullptr, 1, 1, 0},  // ansi alone gets PC colours and swapped standout
        {"ansi-color", nullptr, 0, 0, 0},
        {"ansi", "vt100:bw;ansi:sco_colors", 1, 0, 0},
        {"vt100", "vt100:bw;ansi:sco_colors", 0, 0, 1},
        {"xterm", "vt100:bw", 0, 0, 1},  // no entry matches: the last options apply
        {"xterm", "bw,ul", 0, 0, 1},     // no colon: every terminal
        {"xterm", "sco_colors,!sco_colors,rev_colors", 0, 1, 0},
        {"xterm", "!att_colors;bogus", 1, 0, 0},
        {"xterm", "xterm:rev_colors;vt100:bw", 0, 1, 0},
        {"xterm", "xterm-256color:bw", 0, 0, 1},  // not the same name: falls through to bw
        {"xterm", "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh screen, or options from the row before could carry over. TearDown
        // also runs ahead of the first start, so the fixture has to accept it at that point.
        TearDown();
        start(c.term, c.termopts);
        // The options are queried only after a make_attr call; keep this order when adding rows.
        make_attr(0, 7, 4);
        EXPECT_EQ(attribs_option("sco_colors"), c.sco)
            << c.term << " / " << (c.termopts ? c.termopts : "-");
        EXPECT_EQ(attribs_option("rev_colors"), c.rev)
            << c.term << " / " << (c.termopts ? c.termopts : "-");
        EXPECT_EQ(attribs_option("bw"), c.bw) << c.term << " / " << (c.termopts ? c.termopts : "-");
    }
}

TEST_F(Attribs, PairsAreDefinedOnceInOrderOfFirstUse) {
    start("xterm");
    int a = make_attr(0, 6, 0);
    int b = make_attr(A_BOLD, 7, 4);
    // Asking for 6 on 0 again must return the same word, not use up a pair. The later request for
    // 7 on 4 without bold likewise finds pair 2, since attributes play no part in the match.
    EXPECT_EQ(make_attr(0, 6, 0), a);
    EXPECT_EQ(PAIR_NUMBER(static_cast<chtype>(a)), 1);
    EXPECT_EQ(PAIR_NUMBER(static_cast<chtype>(b)), 2);
    EXPECT_TRUE(b & A_BOLD);
    EXPECT_EQ(colours(a), std::make_pair(6, 0));
    EXPECT_EQ(colours(b), std::make_pair(7, 4));
    EXPECT_EQ(PAIR_NUMBER(static_cast<chtype>(make_attr(0, 7, 4))), 2);
    EXPECT_EQ(attribs_pair_count(), 2);
}

TEST_F(Attribs, AltCharsetIsDroppedOnlyWithColour) {
    start("xterm");
    int w = make_attr(A_ALTCHARSET, 7, 0);
    EXPECT_FALSE(w & A_ALTCHARSET);
    EXPECT_NE(PAIR_NUMBER(static_cast<chtype>(w)), 0);
    TearDown();
    start("xterm", "bw");
    EXPECT_EQ(make_attr(A_ALTCHARSET, 7, 0), static_cast<int>(A_ALTCHARSET));
    EXPECT_EQ(make_attr(A_BOLD | A_STANDOUT, 7, 4), static_cast<int>(A_BOLD | A_STANDOUT));
}

TEST_F(Attribs, TerminalWithoutColourGetsTheAttributesAlone) {
    start("vt220");
    EXPECT_EQ(make_attr(A_BOLD, 3, 4), static_cast<int>(A_BOLD));
    EXPECT_EQ(attribs_pair_count(), 0);
}

TEST_F(Attribs, PcColoursAndSwappedStandout) {
    start("xterm", "sco_colors");
    // red and blue, yellow and cyan trade places
    EXPECT_EQ(colours(make_attr(0, 1, 3)), std::make_pair(4, 6));
    EXPECT_EQ(colours(make_attr(0, 2, 7)), std::make_pair(2, 7));
    TearDown();
    start("xterm", "rev_colors");
    EXPECT_EQ(colours(make_attr(A_BLINK | A_STANDOUT, 7, 4)), std::make_pair(4, 7));
    EXPECT_EQ(colours(make_attr(A_REVERSE, 2, 0)), std::make_pair(0, 2));
    EXPECT_EQ(colours(make_attr(A_BOLD, 7, 4)), std::make_pair(7, 4));      // not swapped
    // The swap comes before the lookup: standout 4 on 7 becomes 7 on 4, the pair made one line up.
    // Four requests thus leave three pairs: 4 on 7, 0 on 2 and 7 on 4.
    EXPECT_EQ(colours(make_attr(A_STANDOUT, 4, 7)), std::make_pair(7, 4));  // reuses it
    EXPECT_EQ(attribs_pair_count(), 3);
}

TEST_F(Attribs, ThirtyThirdPairIsRefused) {
    start("xterm");
    // Foreground i % 8 and background i / 8 give 32 different pairs, from 0 on 0 to 7 on 3. The
    // request for 7 on 7 below is therefore new and finds the table full; it gets its attributes
    // back without a pair.
    for (int i = 0; i < 32; ++i) make_attr(0, i % 8, i / 8);
    EXPECT_EQ(attribs_pair_count(), 32);
    testing::internal::CaptureStderr();
    int w = make_attr(A_BOLD, 7, 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't allocate color pair\n");
    EXPECT_EQ(attribs_pair_count(), 32);
    EXPECT_EQ(w, static_cast<int>(A_BOLD));
    // pairs already defined still come back
    EXPECT_EQ(PAIR_NUMBER(static_cast<chtype>(make_attr(0, 0, 0))), 1);
}

}  // namespace
