// The start-up screens: the background, the legend (CRWin, 18x60 at row 3,
// column 10) until a key, then the header band (HeadWin, 4 rows across the top).
#include "harness.h"

using namespace e2e;

namespace {

const char* const kTitle = "Vexa Linewright  version 2.4.1";

bool is_shade(const std::string& t) {
    return t == "\u2592" || t == "\u2591" || t == "\u2593";
}

// The column at which the program centres a text of `len` in a window `width` wide.
int centred(int width, int len) {
    return std::max(0, width / 2 - (len + 1) / 2);
}

// First and last column of the text on `row` between columns from and to (inclusive), or -1.
std::pair<int, int> text_span(Session& s, int row, int from, int to) {
    int first = -1, last = -1;
    for (int c = from; c <= to; ++c)
        if (s.cell(row, c).text != " ") {
            if (first < 0) first = c;
            last = c;
        }
    return {first, last};
}

void expect_background(Session& s, std::vector<std::pair<int, int>> cells, int fg, int bg) {
    for (auto [r, c] : cells) {
        SCOPED_TRACE("background cell (" + std::to_string(r) + ", " + std::to_string(c) + ")");
        EXPECT_TRUE(is_shade(s.cell(r, c).text))
            << "a shade glyph expected, seen " << describe(s.cell(r, c));
        s.expect_cell(r, c, fg, bg, kPlain);
    }
}

struct Look {
    const char* locale;
    int cols;
};

void PrintTo(const Look& l, std::ostream* os) {
    *os << l.locale << ", " << l.cols << " columns";
}

std::string look_name(const ::testing::TestParamInfo<Look>& p) {
    std::string l = p.param.locale;
    for (char& c : l)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return l + "_" + std::to_string(p.param.cols) + "cols";
}

std::string key_name(const ::testing::TestParamInfo<std::string>& p) {
    static const char* const names[] = {"Letter", "Return", "Interrupt", "Quit", "Suspend"};
    return names[p.index];
}

class StartScreens : public Session, public ::testing::WithParamInterface<Look> {};

TEST_P(StartScreens, LegendUntilAKeyThenTheHeader) {
    const Look& p = GetParam();
    const int cols = p.cols;
    ASSERT_TRUE(
        start({}, std::string(kBasicLab), 24, cols, {{"LANG", p.locale}, {"LC_ALL", p.locale}}));
    ASSERT_TRUE(wait_text(18, 25, " Press ANY key to continue "));
    ASSERT_TRUE(wait_input());

    // The legend's solid frame: blanks in standout black on blue along the window's edge.
    expect_text(3, 10, std::string(60, ' '));
    expect_text(20, 10, std::string(60, ' '));
    expect_area(3, 10, 1, 60, kBlack, kBlue, kReverse);
    expect_area(20, 10, 1, 60, kBlack, kBlue, kReverse);
    expect_area(4, 10, 16, 1, kBlack, kBlue, kReverse);
    expect_area(4, 69, 16, 1, kBlack, kBlue, kReverse);
    for (int r = 4; r <= 19; ++r) {
        EXPECT_EQ(cell(r, 10).text, " ") << "frame row " << r;
        EXPECT_EQ(cell(r, 69).text, " ") << "frame row " << r;
    }
    // Interior: green on black everywhere but the prompt.
    expect_area(4, 11, 14, 58, kGreen, kBlack, kPlain);
    expect_area(19, 11, 1, 58, kGreen, kBlack, kPlain);
    expect_area(18, 11, 1, 14, kGreen, kBlack, kPlain);
    expect_area(18, 52, 1, 17, kGreen, kBlack, kPlain);
    expect_cells(18, 25, 27, kWhite, kBlue, kBold | kReverse);
    // The rows above the maker's lines hold no text; the maker's name and address
    // start at column 17 of the window on its rows 9 to 11.
    for (int r = 4; r <= 11; ++r) expect_text(r, 11, std::string(58, ' '));
    for (int r = 12; r <= 14; ++r) {
        SCOPED_TRACE("legend row " + std::to_string(r));
        EXPECT_EQ(cell(r, 26).text, " ");
        EXPECT_NE(cell(r, 27).text, " ")
            << "a line of the maker's name and address starts at column 27\n"
            << dump();
    }
    expect_text(15, 11, std::string(58, ' '));
    expect_text(16, 11, std::string(58, ' '));
    expect_text(17, 11, std::string(58, ' '));
    // The header comes after the legend; until then the background shows there.
    EXPECT_EQ(row_text(1).find("Vexa"), std::string::npos) << dump();
    expect_background(
        *this, {{0, 0}, {1, cols / 2}, {2, cols - 1}, {10, 9}, {10, 70}, {21, 0}, {22, cols - 1}},
        kGreen, kWhite);

    type(" ");
    const int title = centred(cols, 30);
    ASSERT_TRUE(wait_text(1, title, kTitle));
    ASSERT_TRUE(wait_input());

    // The band: white on blue, boxed, as wide as the terminal.
    EXPECT_EQ(cell(0, 0).text, "\u250c");
    EXPECT_EQ(cell(0, cols - 1).text, "\u2510");
    EXPECT_EQ(cell(3, 0).text, "\u2514");
    EXPECT_EQ(cell(3, cols - 1).text, "\u2518");
    for (int c = 1; c < cols - 1; ++c) {
        ASSERT_EQ(cell(0, c).text, "\u2500") << "top border, column " << c << "\n" << dump();
        ASSERT_EQ(cell(3, c).text, "\u2500") << "bottom border, column " << c << "\n" << dump();
    }
    for (int r : {1, 2}) {
        EXPECT_EQ(cell(r, 0).text, "\u2502") << "row " << r;
        EXPECT_EQ(cell(r, cols - 1).text, "\u2502") << "row " << r;
    }
    expect_area(0, 0, 1, cols, kWhite, kBlue, kPlain);
    expect_area(3, 0, 1, cols, kWhite, kBlue, kPlain);
    expect_area(1, 0, 2, 1, kWhite, kBlue, kPlain);
    expect_area(1, cols - 1, 2, 1, kWhite, kBlue, kPlain);

    // Row 1: the title, centred, bold yellow on blue; blanks around it white on blue.
    expect_text(1, 1, std::string(title - 1, ' '));
    expect_cells(1, 1, title - 1, kWhite, kBlue, kPlain);
    expect_cells(1, title, 30, kYellow, kBlue, kBold);
    expect_text(1, title + 30, std::string(cols - 1 - title - 30, ' '));
    expect_cells(1, title + 30, cols - 1 - title - 30, kWhite, kBlue, kPlain);

    // Row 2: the copyright line, centred the same way, in the same look.
    auto [first, last] = text_span(*this, 2, 1, cols - 2);
    ASSERT_GE(first, 1) << "no copyright line\n" << dump();
    int len = last - first + 1;
    EXPECT_EQ(first, centred(cols, len))
        << "copyright line of " << len << " characters not centred:\n"
        << dump();
    expect_cells(2, first, len, kYellow, kBlue, kBold);
    expect_cells(2, 1, first - 1, kWhite, kBlue, kPlain);
    expect_cells(2, last + 1, cols - 2 - last, kWhite, kBlue, kPlain);

    // The legend is gone: where the next screen does not cover it, the background shows again.
    EXPECT_EQ(row_text(18).find("Press ANY key"), std::string::npos) << dump();
    expect_background(*this, {{4, 0}, {4, 10}, {4, 40}, {4, 69}, {10, 0}, {22, 0}, {22, cols - 1}},
                      kGreen, kWhite);
    if (cols > 80) expect_background(*this, {{10, 79}, {20, cols - 10}}, kGreen, kWhite);

    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, StartScreens,
                         ::testing::Values(Look{"C.UTF-8", 80}, Look{"C", 80}, Look{"C.UTF-8", 132},
                                           Look{"C", 132}, Look{"C.UTF-8", 100}),
                         look_name);

using Legend = Session;

// -m: no legend at all; the header comes up directly.
TEST_F(Legend, OptionMSkipsIt) {
    ASSERT_TRUE(start({"-m"}));
    ASSERT_TRUE(wait_text(1, 25, kTitle));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(output().find("ANY key"), std::string::npos) << "the legend's prompt was drawn";
    expect_background(*this, {{4, 0}, {4, 40}, {12, 0}, {22, 79}}, kGreen, kWhite);
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
}

// The legend ends on any key, the interrupt and quit characters too: they
// raise no signal while the program runs.
class LegendKey : public Session, public ::testing::WithParamInterface<std::string> {};

TEST_P(LegendKey, EndsTheLegend) {
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(wait_text(18, 25, " Press ANY key to continue "));
    ASSERT_TRUE(wait_input());
    type(GetParam());
    ASSERT_TRUE(wait_text(1, 25, kTitle));
    ASSERT_TRUE(wait_input());
    EXPECT_TRUE(running());
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(Keys, LegendKey,
                         ::testing::Values(std::string("x"), std::string("\r"), std::string("\x03"),
                                           std::string("\x1c"), std::string("\x1a")),
                         key_name);

}  // namespace

namespace {

using Header = Session;

// A terminal narrower than the copyright line: the line is cut inside the
// header's frame, which stays whole, and nothing runs onto the rows below.
TEST_F(Header, CutsItsLinesInsideTheFrameOnANarrowTerminal) {
    const int cols = 60;
    ASSERT_TRUE(start({"-m"}, std::string(kBasicLab), 24, cols));
    ASSERT_TRUE(wait_text(2, 1, "Copyright (c) 1993-2026 Vexa Data Communications Inc.  All"));
    ASSERT_TRUE(wait_input());
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(cell(r, 0).text, "\u2502") << "row " << r;
        EXPECT_EQ(cell(r, cols - 1).text, "\u2502") << "row " << r;
    }
    EXPECT_EQ(cell(3, 0).text, "\u2514");
    for (int c = 1; c < cols - 1; ++c) ASSERT_EQ(cell(3, c).text, "\u2500") << "column " << c;
    EXPECT_EQ(cell(3, cols - 1).text, "\u2518");
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

}  // namespace
