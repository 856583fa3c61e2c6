// The key-help line, centring and the terminal-dependent labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "curses_fixture.h"

namespace {

std::string line() {
    return std::string(clbuf());
}

TEST(Commandline, SixLabelsOfTheKeyHelpLine) {
    ASSERT_EQ(commandline(clbuf(), "F1=Help", "ESC=Quit", "RETURN=Accept", "Arrows=Move",
                          "S=Status", "^P=Print", static_cast<char*>(nullptr)),
              0);
    EXPECT_EQ(line(),
              "   F1=Help    ESC=Quit    RETURN=Accept    Arrows=Move    S=Status    ^P=Print  ");
    EXPECT_EQ(line().size(), 80u);
}

TEST(Commandline, OneLabelIsCentredWithTheOddBlankInFront) {
    commandline(clbuf(), "Press ANY key to continue.", static_cast<char*>(nullptr));
    EXPECT_EQ(line(), std::string(27, ' ') + "Press ANY key to continue." + std::string(27, ' '));
    commandline(clbuf(), "ESC", static_cast<char*>(nullptr));  // R = 77: 39 before, 38 after
    EXPECT_EQ(line(), std::string(39, ' ') + "ESC" + std::string(38, ' '));
}

TEST(Commandline, TooManyLabelsSayHowManyCharactersTooMany) {
    // Ten labels of 66 characters: 66 + 20 - 82 = 4.
    const char* l[] = {"AAAAAA",  "BBBBBBB", "CCCCCC",  "DDDDDDD", "EEEEEE",
                       "FFFFFFF", "GGGGGG",  "HHHHHHH", "IIIIII",  "JJJJJJJJ"};
    ASSERT_EQ(commandline(clbuf(), l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9],
                          static_cast<char*>(nullptr)),
              0);
    EXPECT_EQ(line(), "Option list is too long, need 4 fewer characters");
}

TEST(Commandline, SevenLabelsFallBackToSingleBlanks) {
    // 64 characters: R = 16, q = 2, r = 0, d = 6; lead and trail come out negative.
    const char* l[] = {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC", "DDDDDDDDD",
                       "EEEEEEEEE", "FFFFFFFFF", "GGGGGGGGGG"};
    commandline(clbuf(), l[0], l[1], l[2], l[3], l[4], l[5], l[6], static_cast<char*>(nullptr));
    std::string want = "  AAAAAAAAA BBBBBBBBB CCCCCCCCC DDDDDDDDD EEEEEEEEE FFFFFFFFF GGGGGGGGGG ";
    EXPECT_EQ(line(), want);
    EXPECT_EQ(line().size(), 73u);
}

TEST(Commandline, SpacingCasesOfTheRemainder) {
    struct Case {
        std::string labels[4];
        int n;
        int lead, gap, trail;
    } cases[] = {
        // r = n: R = 80 - 72 = 8, n = 2: q = 2, r = 2 -> 3, 3, 2
        {{std::string(36, 'a'), std::string(36, 'b')}, 2, 3, 3, 2},
        // r = n - 1: R = 7, n = 2: q = 2, r = 1 -> 2, 3, 2
        {{std::string(36, 'a'), std::string(37, 'b')}, 2, 2, 3, 2},
        // otherwise: R = 6, n = 2: q = 2, r = 0, d = 1 -> lead 2, gap 3, trail 1
        {{std::string(37, 'a'), std::string(37, 'b')}, 2, 2, 3, 1},
        // four labels, R = 9: q = 1, r = 4 = n -> 2, 2, 1
        {{std::string(18, 'a'), std::string(18, 'b'), std::string(18, 'c'), std::string(17, 'd')},
         4,
         2,
         2,
         1},
    };
    for (const auto& c : cases) {
        const char* p[4] = {nullptr, nullptr, nullptr, nullptr};
        for (int i = 0; i < c.n; ++i) p[i] = c.labels[i].c_str();
        commandline(clbuf(), p[0], p[1], p[2], p[3], static_cast<char*>(nullptr));
        std::string want(c.lead, ' ');
        for (int i = 0; i < c.n; ++i) {
            if (i) want += std::string(c.gap, ' ');
            want += c.labels[i];
        }
        want += std::string(c.trail, ' ');
        EXPECT_EQ(line(), want) << "labels " << c.n << " lead " << c.lead;
    }
}

TEST(Commandline, NothingBuiltWithoutLabelsOrBeyondEightyCharacters) {
    std::strcpy(clbuf(), "left over");
    EXPECT_EQ(commandline(clbuf(), static_cast<char*>(nullptr)), -1);
    EXPECT_EQ(line(), "");
    std::string wide(81, 'x');
    std::strcpy(clbuf(), "left over");
    EXPECT_EQ(commandline(clbuf(), wide.c_str(), static_cast<char*>(nullptr)), -1);
    EXPECT_EQ(line(), "");
}

class Drawing : public CursesTest {};

TEST_F(Drawing, CenterHalvesTheWidthLessHalfTheText) {
    start("xterm");
    WINDOW* w = newwin(18, 78, 5, 1);
    // 39 - 5 = 34; 39 - 11.5 = 27.5 is cut to 27; 39 - 40 would be negative and is held at 0.
    EXPECT_EQ(center(w, 10), 34);
    EXPECT_EQ(center(w, 23), 27);
    EXPECT_EQ(center(w, 80), 0);
    delwin(w);
    WINDOW* wide = newwin(4, 132, 0, 0);
    resizeterm(24, 132);
    EXPECT_EQ(center(wide, 30), 66 - 15);
    delwin(wide);
}

TEST_F(Drawing, TermDepSetupChoosesLettersOrFunctionKeys) {
    struct {
        const char* term;
        bool letters;
    } cases[] = {{"xterm", true},  {"xterm-color", true}, {"vt100", true},  {"wy60", true},
                 {"vt220", false}, {"ansi", false},       {"linux", false}, {"w", false}};
    for (const auto& c : cases) {
        setenv("TERM", c.term, 1);
        TermDepSetup();
        EXPECT_STREQ(helpstr(), c.letters ? "?=Help" : "F1=Help") << c.term;
        EXPECT_STREQ(lrudstr(), c.letters ? "h/j/k/l=Move" : "Arrows=Move") << c.term;
        EXPECT_STREQ(updnstr(), c.letters ? "j/k=Move" : "Arrows=Move") << c.term;
        EXPECT_STREQ(pgdnstr(), c.letters ? "N=Next Page" : "<Page Down>=Next Page") << c.term;
        EXPECT_STREQ(pgupstr(), c.letters ? "P=Previous Page" : "<Page Up>=Previous Page")
            << c.term;
    }
    unsetenv("TERM");
    TermDepSetup();
    EXPECT_STREQ(helpstr(), "F1=Help");
}

}  // namespace
