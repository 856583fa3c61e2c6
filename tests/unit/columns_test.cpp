// Text by screen columns: what a help page, a file name or any text the
// program did not write itself turns into on the screen, clipped to a width.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "curses_fixture.h"
#include "screen/screen.h"

namespace {

// The locale's character type for one test, put back afterwards.
class Locale {
public:
    explicit Locale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~Locale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

struct ClipCase {
    const char* name;
    const char* locale;
    std::string text;
    int width;
    std::string shown;  // bytes written
    int columns;        // columns they take
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class Clip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Clip, ShowsEveryByteWithinTheWidth) {
    const ClipCase& c = GetParam();
    Locale l(c.locale);
    ASSERT_TRUE(l.ok()) << c.locale;
    int cols = -1;
    EXPECT_EQ(shown_text(c.text.data(), c.text.size(), c.width, &cols), c.shown);
    EXPECT_EQ(cols, c.columns);
    EXPECT_LE(cols, c.width);
}

const std::string kHan = "\xe6\xbc\xa2";  // U+6F22, two columns wide
const std::string kE = "\xc3\xa9";        // U+00E9, one column

INSTANTIATE_TEST_SUITE_P(
    Bytes, Clip,
    ::testing::Values(
        ClipCase{"AsciiFits", "C.UTF-8", "abc", 10, "abc", 3},
        ClipCase{"AsciiCut", "C.UTF-8", "abcdef", 4, "abcd", 4},
        ClipCase{"TabAtTheStart", "C.UTF-8", "\tx", 20, std::string(8, ' ') + "x", 9},
        ClipCase{"TabToTheNextStop", "C.UTF-8", "ab\tc", 20, "ab" + std::string(6, ' ') + "c", 9},
        ClipCase{"TabOnAStopTakesAWholeStop", "C.UTF-8", "abcdefgh\tc", 20,
                 "abcdefgh" + std::string(8, ' ') + "c", 17},
        ClipCase{"TabsOneAfterAnother", "C.UTF-8", "a\t\tb", 20, "a" + std::string(15, ' ') + "b",
                 17},
        ClipCase{"TabCutAtTheClip", "C.UTF-8", "abcdef\tZ", 7, "abcdef ", 7},
        ClipCase{"CarriageReturn", "C.UTF-8", "be\rafter", 20, "be^Mafter", 9},
        ClipCase{"Backspace", "C.UTF-8", "ab\bc", 20, "ab^Hc", 5},
        ClipCase{"Delete", "C.UTF-8", "\x7f", 20, "^?", 2},
        ClipCase{"Nul", "C.UTF-8", std::string("a\0b", 3), 20, "a^@b", 4},
        ClipCase{"EscapeSequenceNeverReachesTheTerminal", "C.UTF-8", "\x1b[2J", 20, "^[[2J", 5},
        ClipCase{"ControlByteWholeOrNotAtAll", "C.UTF-8", "abc\r", 4, "abc", 3},
        ClipCase{"Utf8Character", "C.UTF-8", "caf" + kE, 10, "caf" + kE, 4},
        ClipCase{"WideCharacters", "C.UTF-8", kHan + kHan, 10, kHan + kHan, 4},
        ClipCase{"WideCharacterNotSplitAtTheClip", "C.UTF-8", "a" + kHan, 2, "a", 1},
        ClipCase{"MultibyteNotCutInItsBytes", "C.UTF-8", "ab" + kE, 2, "ab", 2},
        ClipCase{"StrayEightBitByte", "C.UTF-8", "caf\xe9!", 20, "caf<E9>!", 8},
        ClipCase{"SequenceCutShort", "C.UTF-8", "x\xe2\x82", 20, "x<E2><82>", 9},
        ClipCase{"Utf8ControlCharacter", "C.UTF-8", "\xc2\x85", 20, "<C2><85>", 8},
        ClipCase{"EightBitByteWholeOrNotAtAll", "C.UTF-8", "ab\xff", 5, "ab", 2},
        ClipCase{"Utf8OnASevenBitTerminal", "C", "caf" + kE, 20, "caf<C3><A9>", 11},
        ClipCase{"EightBitOnASevenBitTerminal", "C", "\x80 \xff", 20, "<80> <FF>", 9},
        ClipCase{"NothingInNoRoom", "C.UTF-8", "abc", 0, "", 0}),
    [](const ::testing::TestParamInfo<ClipCase>& p) { return p.param.name; });

struct TailCase {
    const char* name;
    std::string text;
    int width;
    std::string shown;
    int columns;
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << c.name;
}

class Tail : public ::testing::TestWithParam<TailCase> {};

TEST_P(Tail, KeepsTheEnd) {
    const TailCase& c = GetParam();
    Locale l("C.UTF-8");
    ASSERT_TRUE(l.ok());
    int cols = -1;
    EXPECT_EQ(shown_tail(c.text.data(), c.text.size(), c.width, &cols), c.shown);
    EXPECT_EQ(cols, c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Tail,
    ::testing::Values(TailCase{"Fits", "/tmp/log", 20, "/tmp/log", 8},
                      TailCase{"LastCharacters", "/tmp/abcdef", 6, "abcdef", 6},
                      TailCase{"WideCharacterWholeOrNotAtAll", kHan + kHan + "x", 4, kHan + "x", 3},
                      TailCase{"ControlBytesShown", "/tmp/a\nb", 3, "^Jb", 3},
                      TailCase{"TabBlanksCut", "\tab", 4, "  ab", 4}),
    [](const ::testing::TestParamInfo<TailCase>& p) { return p.param.name; });

TEST(CharLength, FollowsTheLocale) {
    {
        Locale l("C.UTF-8");
        ASSERT_TRUE(l.ok());
        EXPECT_EQ(char_length("a", 1), 1u);
        EXPECT_EQ(char_length(kE.data(), kE.size()), 2u);
        EXPECT_EQ(char_length(kHan.data(), kHan.size()), 3u);
        EXPECT_EQ(char_length(kHan.data(), 2), 1u);  // cut short: a byte on its own
        EXPECT_EQ(char_length("\xe9x", 2), 1u);
        EXPECT_EQ(char_length("", 0), 0u);
    }
    Locale l("C");
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(char_length(kE.data(), kE.size()), 1u);
}

// Names in texts that must fit a box: the name gives way, keeping its end.
TEST(FitName, ShortensTheNameKeepingItsEnd) {
    Locale l("C.UTF-8");
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(fit_name("Screen saved to %s", "/tmp/kivlog", 72), "Screen saved to /tmp/kivlog");
    const std::string longname = "/tmp/" + std::string(80, 'd') + "/screens.txt";
    std::string fitted = fit_name("Screen saved to %s", longname.c_str(), 72);
    EXPECT_EQ(fitted, "Screen saved to ..." + longname.substr(longname.size() - 53));
    EXPECT_EQ(text_columns(fitted.c_str()), 72);
    // The text after the name stays whole.
    fitted = fit_name("File %s exists,", longname.c_str(), 40);
    EXPECT_EQ(fitted, "File ..." + longname.substr(longname.size() - 24) + " exists,");
    // Control bytes in a name are shown, and counted as they show.
    EXPECT_EQ(fit_name("File %s exists,", "/tmp/a\nb", 40), "File /tmp/a^Jb exists,");
    EXPECT_EQ(fit_name("Error opening file %s", "/tmp/a\tb", 40), "Error opening file /tmp/a  b");
    // No room for the name at all: the texts around it stay.
    EXPECT_EQ(fit_name("Screen saved to %s", longname.c_str(), 10), "Screen saved to ");
}

// Names whose start matters too (a flash image's chipset): the start and the
// end around "...", the end taking what the start leaves.
TEST(FitName, KeepsStartAndEndWhenAsked) {
    Locale l("C.UTF-8");
    ASSERT_TRUE(l.ok());
    const std::string name = "1634ae_" + std::string(66, 'x') + ".flrom";  // 79 characters
    EXPECT_EQ(fit_name("%s, Rev. 01.06", "1634ae_0106.flrom", 75, true),
              "1634ae_0106.flrom, Rev. 01.06");
    std::string fitted = fit_name("%s, Rev. 01.06", name.c_str(), 75, true);
    EXPECT_EQ(fitted, name.substr(0, 30) + "..." + name.substr(49) + ", Rev. 01.06");
    EXPECT_EQ(text_columns(fitted.c_str()), 75);
    // A wide character that does not fit the start's half leaves its column to the end.
    std::string han;
    for (int i = 0; i < 40; ++i) han += kHan;
    auto times = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += kHan;
        return s;
    };
    EXPECT_EQ(fit_name("%s", han.c_str(), 21, true), times(4) + "..." + times(5));
    EXPECT_EQ(fit_name("%s", han.c_str(), 20, true), times(4) + "..." + times(4));
}

class Clipped : public CursesTest {};

// Written into a window: never past its right edge, whatever width is asked,
// and the bytes of the text never move the cursor to another row.
TEST_F(Clipped, StaysOnItsRowWithinTheWindow) {
    Locale l("C.UTF-8");
    ASSERT_TRUE(l.ok());
    start("xterm");
    WINDOW* w = newwin(3, 12, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(put_clipped(w, 1, 2, 100, "ab\r\ncd\tefghij"), 10);
    EXPECT_EQ(row_text(w, 0), std::string(12, ' '));
    EXPECT_EQ(row_text(w, 1), "  ab^M^Jcd  ");
    EXPECT_EQ(row_text(w, 2), std::string(12, ' '));
    EXPECT_EQ(put_clipped(w, 2, 0, 3, "xyz-not-shown"), 3);
    EXPECT_EQ(row_text(w, 2), "xyz" + std::string(9, ' '));
    EXPECT_EQ(put_clipped(w, 0, 12, 5, "never"), 0);
    EXPECT_EQ(row_text(w, 0), std::string(12, ' '));
    delwin(w);
}

}  // namespace
