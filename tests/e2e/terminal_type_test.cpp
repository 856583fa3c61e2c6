// What the terminal type and TERMOPTS change: the key labels (seen in the
// trace), the colours of the start-up screens, and nothing else.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "harness.h"
#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using TerminalType = Session;

// ------------------------------------------------------------ key labels

struct Labels {
    const char* term;
    bool letters;  // letter-key labels rather than function-key labels
};

void PrintTo(const Labels& l, std::ostream* os) {
    *os << "TERM=" << l.term;
}

std::string labels_name(const ::testing::TestParamInfo<Labels>& p) {
    std::string n = p.param.term;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

std::string expected_trace_group(const std::string& term, bool letters) {
    std::string s = "\n***** TermDepSetup *****\nTERM = " + term + "\n";
    if (letters)
        s += "Help String = ?=Help\nL/R/U/D Arrows = h/j/k/l=Move\nU/D Arrows = j/k=Move\n"
             "Page Down = N=Next Page\nPage Up = P=Previous Page\n";
    else
        s += "Help String = F1=Help\nL/R/U/D Arrows = Arrows=Move\nU/D Arrows = Arrows=Move\n"
             "Page Down = <Page Down>=Next Page\nPage Up = <Page Up>=Previous Page\n";
    return s;
}

class KeyLabels : public Session, public ::testing::WithParamInterface<Labels> {};

TEST_P(KeyLabels, FollowTheTerminalType) {
    const Labels& p = GetParam();
    ASSERT_TRUE(start({"-d", "-m"}, std::string(kBasicLab), 24, 80, {{"TERM", p.term}}));
    ASSERT_TRUE(wait_file_contains("/tmp/kivdebug", expected_trace_group(p.term, p.letters)));
    ASSERT_TRUE(wait_text("Vexa Linewright  version 2.4.1"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    // The group is written once.
    std::string trace = read_file(sandbox_file("/tmp/kivdebug"));
    size_t first = trace.find("***** TermDepSetup *****");
    EXPECT_EQ(trace.find("***** TermDepSetup *****", first + 1), std::string::npos) << trace;
    expect_settings_restored();
}

// "xterm" and "vt100" are compared on five characters, so vt102 is not vt100.
INSTANTIATE_TEST_SUITE_P(Terminals, KeyLabels,
                         ::testing::Values(Labels{"xterm", true}, Labels{"xterm-256color", true},
                                           Labels{"xterm-color", true}, Labels{"vt100", true},
                                           Labels{"vt102", false}, Labels{"vt220", false},
                                           Labels{"ansi", false}, Labels{"linux", false},
                                           Labels{"screen", false}),
                         labels_name);

// A terminal type beginning with "wy": a description of our own under that name.
TEST_F(TerminalType, KeyLabelsOfAWyTerminal) {
    std::string source;
    for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::string p = std::string(dir) + "/x/xterm";
        if (file_exists(p)) {
            source = p;
            break;
        }
    }
    if (source.empty()) GTEST_SKIP() << "no compiled xterm description to copy";
    std::string dir = sandbox() + "/terminfo";
    fs::create_directories(dir + "/w");
    fs::copy_file(source, dir + "/w/wy-lab");
    ASSERT_TRUE(start({"-d", "-m"}, std::string(kBasicLab), 24, 80,
                      {{"TERM", "wy-lab"}, {"TERMINFO", dir}}));
    ASSERT_TRUE(wait_file_contains("/tmp/kivdebug", expected_trace_group("wy-lab", true)));
    ASSERT_TRUE(wait_text("Vexa Linewright  version 2.4.1"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ terminals refused

// What the screens cannot run on is refused before anything is drawn, with the
// reason on standard error and status 255: a type without a description, one
// that cannot address the cursor, a screen larger than curses can make, and
// standard input that is no terminal. The message names the program as it
// was started.
struct Refused {
    const char* name;
    const char* term;
    const char* input;  // standard input instead of the terminal, as a shell redirection
    const char* message;
    const char* size = nullptr;  // LINES and COLUMNS, both this
};

void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.name;
}

class RefusedTerminal : public Session, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedTerminal, EndsWithItsReason) {
    const Refused& r = GetParam();
    Launch l;
    l.args = {"-m"};
    l.lab = std::string(kBasicLab);
    l.env["TERM"] = r.term;
    if (r.size) l.env["LINES"] = l.env["COLUMNS"] = r.size;
    if (r.input) l.wrapper = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + r.input};
    ASSERT_TRUE(launch(l));
    EXPECT_EQ(wait_exit(), 255);
    EXPECT_EQ(stderr_text(), r.message);
    expect_settings_restored();
    EXPECT_EQ(output(), "") << "written to a terminal the screens cannot run on";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedTerminal,
    ::testing::Values(
        Refused{"UnknownType", "nosuchterm", nullptr,
                "kiv-sim: unknown terminal type \"nosuchterm\": no terminal description\n"},
        Refused{"Dumb", "dumb", nullptr,
                "kiv-sim: terminal type \"dumb\" has no cursor addressing: not a full-screen "
                "terminal\n"},
        Refused{"ScreenTooLarge", "xterm", nullptr,
                "kiv-sim: terminal type \"xterm\": curses cannot make a screen of 100000 lines "
                "and 100000 columns (the size LINES and COLUMNS give)\n",
                "100000"},
        Refused{"InputFromAFile", "xterm", "</dev/null",
                "kiv-sim: standard input is not a terminal\n"},
        Refused{"InputClosed", "xterm", "<&-", "kiv-sim: standard input is not a terminal\n"}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ keys the description lacks

// A description of xterm's without any key: every key arrives as plain bytes.
std::string bare_description(Session& s) {
    std::string dir = s.sandbox() + "/terminfo";
    std::string src = s.sandbox() + "/bare.src";
    std::string cmd =
        "infocmp -1 -x xterm 2>/dev/null | grep -v '^[[:space:]]*k' | "
        "sed 's/^xterm|/xterm-bare|/' > '" +
        src + "' && tic -x -o '" + dir + "' '" + src + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? dir : "";
}

struct UnknownKey {
    const char* name;
    const char* term;  // "xterm-bare": the description above
    const char* bytes;
};

void PrintTo(const UnknownKey& k, std::ostream* os) {
    *os << k.name;
}

class KeyUnknownToTheTerminal : public Session, public ::testing::WithParamInterface<UnknownKey> {};

// ESC and the rest of a control sequence within the escape delay are one key the
// screen does not know: "Invalid key", and the screen stays. A lone ESC still leaves.
TEST_P(KeyUnknownToTheTerminal, IsAnInvalidKeyNotAnEscape) {
    const UnknownKey& k = GetParam();
    Env env{{"TERM", k.term}};
    if (std::string(k.term) == "xterm-bare") {
        std::string dir = bare_description(*this);
        if (dir.empty()) GTEST_SKIP() << "infocmp and tic cannot make the description";
        env["TERMINFO"] = dir;
    }
    ASSERT_TRUE(start({"-m"}, std::string(kBasicLab), 24, 80, env));
    ASSERT_TRUE(wait_text("#Ports"));
    ASSERT_TRUE(wait_input());
    watch(21, 61, "Invalid key");
    type(k.bytes);
    ASSERT_TRUE(wait_seen(21, 61, "Invalid key"));
    ASSERT_TRUE(wait_input());
    EXPECT_TRUE(running()) << "the sequence was taken for ESC";
    type("\x1b");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyUnknownToTheTerminal,
    ::testing::Values(UnknownKey{"F1OnAnsi", "ansi", "\x1bOP"},
                      UnknownKey{"F5OnAnsi", "ansi", "\x1b[15~"},
                      UnknownKey{"ArrowOnABareDescription", "xterm-bare", "\x1b[A"},
                      UnknownKey{"ApplicationArrowOnABareDescription", "xterm-bare", "\x1bOA"},
                      UnknownKey{"ShiftedArrowOnABareDescription", "xterm-bare", "\x1b[1;2B"},
                      // Alt and a letter: ESC and the letter within the escape delay. The
                      // letter alone would end the program too.
                      UnknownKey{"AltLetter", "xterm", "\x1bq"},
                      UnknownKey{"AltDigit", "xterm",
                                 "\x1b"
                                 "1"}),
    [](const ::testing::TestParamInfo<UnknownKey>& p) { return std::string(p.param.name); });

// A sequence the description lacks is one key however it is made up: the Linux
// console's function keys (ESC [ [ and a letter) and a mouse report (ESC [ M and
// three bytes: the button, the column and the row, each + 32). Shown a page that
// any key leaves, the sequence leaves it, and no byte of it is a key of the
// identify screen under it: 'j' (a click in column 74) would move the highlight,
// a blank would be an invalid key.
struct Sequence {
    const char* name;
    const char* bytes;
};

void PrintTo(const Sequence& q, std::ostream* os) {
    *os << q.name;
}

class SequenceOfOneKey : public Session, public ::testing::WithParamInterface<Sequence> {};

TEST_P(SequenceOfOneKey, LeavesAPageThatAnyKeyLeavesAndNothingMore) {
    const std::string page = sandbox() + "/etc/vexa/text/info/kiv_info1";
    fs::create_directories(fs::path(page).parent_path());
    std::ofstream(page) << "A page of one line.\n";
    ASSERT_TRUE(start_identify(*this, lab_with(board("zent", 0x0110, "nports = 8\n") +
                                               board("zent", 0x0118, "nports = 8\n"))));
    type("?");
    ASSERT_TRUE(wait_text("Press ANY key to continue."));
    ASSERT_TRUE(wait_input());
    watch(21, 61, "Invalid key");
    type(GetParam().bytes);
    ASSERT_TRUE(
        wait_screen([](const Screen& sc) { return !sc.find("A page of one line.").has_value(); },
                    "the page to go"));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(seen(21, 61, "Invalid key")) << "a byte of the sequence was a key of its own";
    EXPECT_EQ(cell(srow(3), scol(3)).attrs, unsigned(kReverse)) << "the highlight moved:\n"
                                                                << dump();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SequenceOfOneKey,
    ::testing::Values(Sequence{"LinuxConsoleF1", "\x1b[[A"}, Sequence{"LinuxConsoleF5", "\x1b[[E"},
                      Sequence{"MouseReport", "\x1b[M j*"}, Sequence{"MouseRelease", "\x1b[M#j*"}),
    [](const ::testing::TestParamInfo<Sequence>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ colours

// A look: colours and attributes. With `pair0` the colours are those of
// curses' pair 0, which is either the terminal's own colours or, on a colour
// terminal once colour is started, white on black: no colour pair of the program.
struct Paint {
    int fg, bg;
    unsigned attrs;
    bool pair0 = false;
};

struct Colours {
    const char* name;
    const char* term;
    const char* termopts;  // nullptr: not set
    Paint frame;           // the legend's solid frame (standout, black on blue)
    Paint prompt;          // its prompt (bold standout, white on blue)
    Paint interior;        // its interior (green on black)
    Paint background;      // MainWin (green on white)
    Paint band;            // the header's box (white on blue)
    Paint title;           // the header's title (bold, yellow on blue)
};

void PrintTo(const Colours& c, std::ostream* os) {
    *os << c.name;
}

std::string colours_name(const ::testing::TestParamInfo<Colours>& p) {
    return p.param.name;
}

constexpr Paint mono(unsigned a) {
    return {kDefault, kDefault, a, true};
}

class ScreenColours : public Session, public ::testing::WithParamInterface<Colours> {
protected:
    void expect_paint(int row, int col, const Paint& p, const char* what) {
        SCOPED_TRACE(what);
        if (!p.pair0) {
            expect_cell(row, col, p.fg, p.bg, p.attrs);
            return;
        }
        Cell c = cell(row, col);
        bool plain_colours =
            (c.fg == kDefault && c.bg == kDefault) || (c.fg == kWhite && c.bg == kBlack);
        EXPECT_TRUE(plain_colours && c.attrs == p.attrs)
            << "cell (" << row << ", " << col << "): expected no colour pair, "
            << attr_names(p.attrs) << "; seen " << describe(c) << "\n"
            << dump();
    }
};

TEST_P(ScreenColours, OfLegendAndHeader) {
    const Colours& c = GetParam();
    Env env{{"TERM", c.term}};
    if (c.termopts) env["TERMOPTS"] = c.termopts;
    ASSERT_TRUE(start({}, std::string(kBasicLab), 24, 80, env));
    ASSERT_TRUE(wait_text(18, 25, " Press ANY key to continue "));
    ASSERT_TRUE(wait_input());
    expect_paint(3, 10, c.frame, "legend frame, top left");
    expect_paint(12, 69, c.frame, "legend frame, right");
    expect_paint(20, 40, c.frame, "legend frame, bottom");
    expect_paint(18, 25, c.prompt, "legend prompt, first cell");
    expect_paint(18, 51, c.prompt, "legend prompt, last cell");
    expect_paint(5, 30, c.interior, "legend interior");
    expect_paint(12, 27, c.interior, "legend maker's name");
    expect_paint(0, 0, c.background, "background, top left");
    expect_paint(22, 79, c.background, "background, bottom right");
    type(" ");
    ASSERT_TRUE(wait_text(1, 25, "Vexa Linewright  version 2.4.1"));
    ASSERT_TRUE(wait_input());
    expect_paint(0, 0, c.band, "header corner");
    expect_paint(3, 40, c.band, "header bottom border");
    expect_paint(1, 2, c.band, "header blank before the title");
    expect_paint(1, 25, c.title, "header title, first cell");
    expect_paint(1, 54, c.title, "header title, last cell");
    expect_paint(4, 40, c.background, "background under the header");
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(stderr_text(), "");
    expect_settings_restored();
}

// sco_colors exchanges red with blue and yellow with cyan; rev_colors swaps
// foreground and background of standout words; bw (or a terminal without
// colour) leaves only the attributes.
INSTANTIATE_TEST_SUITE_P(
    Terminals, ScreenColours,
    ::testing::Values(Colours{"Xterm",
                              "xterm",
                              nullptr,
                              {kBlack, kBlue, kReverse},
                              {kWhite, kBlue, kBold | kReverse},
                              {kGreen, kBlack, kPlain},
                              {kGreen, kWhite, kPlain},
                              {kWhite, kBlue, kPlain},
                              {kYellow, kBlue, kBold}},
                      Colours{"XtermBw", "xterm", "bw", mono(kReverse), mono(kBold | kReverse),
                              mono(kPlain), mono(kPlain), mono(kPlain), mono(kBold)},
                      Colours{"Vt220", "vt220", nullptr, mono(kReverse), mono(kBold | kReverse),
                              mono(kPlain), mono(kPlain), mono(kPlain), mono(kBold)},
                      Colours{"XtermEntryForXterm", "xterm", "xterm:bw;ansi:sco_colors",
                              mono(kReverse), mono(kBold | kReverse), mono(kPlain), mono(kPlain),
                              mono(kPlain), mono(kBold)},
                      // No entry names xterm: the text after the last colon is taken.
                      Colours{"XtermNoEntryMatches", "xterm", "vt100:bw", mono(kReverse),
                              mono(kBold | kReverse), mono(kPlain), mono(kPlain), mono(kPlain),
                              mono(kBold)},
                      Colours{"XtermBwThenNotBw",
                              "xterm",
                              "bw,ul,!bw",
                              {kBlack, kBlue, kReverse},
                              {kWhite, kBlue, kBold | kReverse},
                              {kGreen, kBlack, kPlain},
                              {kGreen, kWhite, kPlain},
                              {kWhite, kBlue, kPlain},
                              {kYellow, kBlue, kBold}},
                      Colours{"XtermScoColors",
                              "xterm",
                              "sco_colors",
                              {kBlack, kRed, kReverse},
                              {kWhite, kRed, kBold | kReverse},
                              {kGreen, kBlack, kPlain},
                              {kGreen, kWhite, kPlain},
                              {kWhite, kRed, kPlain},
                              {kCyan, kRed, kBold}},
                      Colours{"XtermRevColors",
                              "xterm",
                              "rev_colors",
                              {kBlue, kBlack, kReverse},
                              {kBlue, kWhite, kBold | kReverse},
                              {kGreen, kBlack, kPlain},
                              {kGreen, kWhite, kPlain},
                              {kWhite, kBlue, kPlain},
                              {kYellow, kBlue, kBold}},
                      // ansi without TERMOPTS: both sco_colors and rev_colors. Its description says
                      // standout does not go with colour (ncv), so curses leaves standout out.
                      Colours{"Ansi",
                              "ansi",
                              nullptr,
                              {kRed, kBlack, kPlain},
                              {kRed, kWhite, kBold},
                              {kGreen, kBlack, kPlain},
                              {kGreen, kWhite, kPlain},
                              {kWhite, kRed, kPlain},
                              {kCyan, kRed, kBold}}),
    colours_name);

// ------------------------------------------------------------ the trace of start-up

struct WelkNodes {
    const char* name;
    const char* lab;
    int opened;  // the node the trace names
};

void PrintTo(const WelkNodes& w, std::ostream* os) {
    *os << w.name;
}

std::string welk_name(const ::testing::TestParamInfo<WelkNodes>& p) {
    return p.param.name;
}

class StartupTrace : public Session, public ::testing::WithParamInterface<WelkNodes> {};

// One zent board, so that the identify screen has something to list.
const char* const kZentBoard =
    "[driver.zent]\n[[board]]\ndriver = \"zent\"\ntype = 0x0110\nioport = 0x300\nphysaddr = "
    "0xD0000\nnports = 32\n";

TEST_P(StartupTrace, NamesTheVersionLevelAndTheNodeOpened) {
    ASSERT_TRUE(start({"-d", "-m"}, std::string(GetParam().lab) + kZentBoard));
    ASSERT_TRUE(wait_text("Vexa Linewright  version 2.4.1"));
    type("q");
    ASSERT_EQ(wait_exit(), 0);
    std::string trace = read_file(sandbox_file("/tmp/kivdebug"));
    EXPECT_NE(trace.find("Current Level = 1, Last feature =0\n"), std::string::npos) << trace;
    std::regex opened("OK call open\\( /dev/welk_kiv_" + std::to_string(GetParam().opened) +
                      ",fd=[0-9]+ \\)\n");
    EXPECT_TRUE(std::regex_search(trace, opened)) << trace;
    size_t first = trace.find("OK call open(");
    EXPECT_EQ(trace.find("OK call open(", first + 1), std::string::npos) << "one node is opened:\n"
                                                                         << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, StartupTrace,
    ::testing::Values(WelkNodes{"OnlyNode3", "[driver.welk]\nnodes = [3]\n", 3},
                      WelkNodes{"FirstUnopenable",
                                "[driver.welk]\nnodes = [0, 1]\nunopenable = [0]\n", 1},
                      WelkNodes{"FirstOfTwo", "[driver.welk]\nnodes = [0, 5]\n", 0},
                      WelkNodes{"LastOne", "[driver.welk]\nnodes = [2, 7]\nunopenable = [2]\n", 7}),
    welk_name);

// Without -d there is no trace.
TEST_F(TerminalType, NoTraceWithoutOptionD) {
    ASSERT_TRUE(start({"-m"}));
    ASSERT_TRUE(wait_text("Vexa Linewright  version 2.4.1"));
    type("q");
    ASSERT_EQ(wait_exit(), 0);
    EXPECT_FALSE(file_exists(sandbox_file("/tmp/kivdebug")));
}

}  // namespace
