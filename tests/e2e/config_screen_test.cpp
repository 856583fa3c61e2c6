// The line configuration screen (ConfigWin, 18 x 78 at screen row 5, column
// 1), opened with RETURN on the line label of the adapter configuration
// screen: the configuration text, the links of both lines at their rows, a
// later visit, the keys and the capture.
#include <map>

#include "screens.h"

using namespace e2e;

namespace {

// The texts of the link speed codes the layouts below use.
std::string speed(int code) {
    static const std::map<int, std::string> text = {
        {0x01, "Speed = 230K,  4-wire self clocked, Direct Connect"},
        {0x02, "Speed = 460K,  4-wire self clocked, Direct Connect"},
        {0x03, "Speed = 2400,  8-wire internal clock, Direct Connect"},
        {0x04, "Speed = 4800,  8-wire internal clock, Direct Connect"},
        {0x05, "Speed = 9600,  8-wire internal clock, Direct Connect"},
        {0x06, "Speed = 19.2K, 8-wire internal clock, Direct Connect"},
        {0x07, "Speed = 38.4K, 8-wire internal clock, Direct Connect"},
        {0x08, "Speed = 57.6K, 8-wire internal clock, Direct Connect"},
        {0x09, "Speed = 76.8K, 8-wire internal clock, Direct Connect"},
        {0x0A, "Speed = 115K,  8-wire internal clock, Direct Connect"},
        {0x0B, "Speed = 230K,  8-wire internal clock, Direct Connect"},
        {0x46, "Speed = 1.843M,  8-wire internal clock, Direct Connect"},
    };
    return text.at(code);
}

// A K/M layout at 0xCD0: byte 0, line 1, 0x00, line 2, 0xFF. A line with n
// 16-port concentrators is n + 1 speed codes with the type 0x10 between
// them. Link k over both lines (from 1) gets the speed code k, or `fixed`.
struct Layout {
    int line1, line2;
    int fixed = 0;
    std::vector<int> bytes() const {
        std::vector<int> b = {0x00};
        int code = 1;
        auto line = [&](int n) {
            for (int i = 0; i <= n; ++i) {
                if (i) b.push_back(0x10);
                b.push_back(fixed ? fixed : code++);
            }
        };
        line(line1);
        if (line2) {
            b.push_back(0x00);
            line(line2);
        }
        b.push_back(0xFF);
        return b;
    }
    // The configuration text: the bytes before 0xFF in hex, then "ff".
    std::string config() const {
        std::string s;
        char hex[3];
        for (int v : bytes()) {
            if (v == 0xFF) break;
            std::snprintf(hex, sizeof hex, "%02x", v);
            s += hex;
        }
        return s + "ff";
    }
    // Speed code of link j (0: adapter to node 1) of a line.
    int code(int line, int j) const { return fixed ? fixed : (line == 1 ? 1 + j : line1 + 2 + j); }
};

std::string km(const Layout& l) {
    return board("zent", 0x0110, "nports = 64\n") + memory(0xCD0, l.bytes()) +
           memory(0xE10, std::vector<int>(16, 7));
}

// The page as it should stand in window rows 3 to 16, columns 1 to 76.
std::vector<std::string> page(const Layout& l) {
    std::vector<std::string> rows(17, std::string(76, ' '));
    auto put = [&](int r, int c, const std::string& t) {
        std::string cut = t.substr(0, 77 - c);
        rows[r].replace(c - 1, cut.size(), cut);
    };
    put(4, 2, "Config=" + l.config());
    put(5, 2, "Line 1 Config:");
    bool listed = l.line1 + l.line2 <= 8;
    auto links = [&](int row, int line, int n) {
        if (!listed || n == 0) {
            put(row, 4, " None.");
            return;
        }
        put(row, 4, " Adapt to Node 1   " + speed(l.code(line, 0)));
        for (int j = 1; j < n; ++j)
            put(row + j, 3,
                " Node " + std::to_string(j) + " to Node " + std::to_string(j + 1) + "   " +
                    speed(l.code(line, j)));
    };
    links(6, 1, l.line1);
    int line2_row = listed ? l.line1 + 7 : 8;
    put(line2_row, 2, "Line 2 Config:");
    links(line2_row + 1, 2, l.line2);
    return {rows.begin() + 3, rows.end()};
}

const std::vector<std::string> kLabels = {"?=Help", "ESC=Quit", "^P=Print"};

class LineConfig : public Session {
public:
    // RETURN on the adapter (the `slot_downs`-th below the first), RETURN on
    // its line 1 label.
    [[nodiscard]] bool open(int slot_downs = 0, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE()) {
        for (int i = 0; i < slot_downs; ++i) type("j");
        type("\r");
        if (!wait_text(srow(2), scol(3), "Adapt Line 1", file, line)) return false;
        if (!wait_input(file, line)) return false;
        type("\r");
        if (!wait_text(srow(1), scol(26), "  Adapter Configuration  ", file, line)) return false;
        return wait_input(file, line);
    }
    [[nodiscard]] bool start_on(const std::string& boards, int rows = 24,
                                const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        return start_identify(*this, lab_with(boards), {}, {}, rows, 80, file, line);
    }
    std::vector<std::string> shown() {
        std::vector<std::string> rows;
        for (int r = 3; r <= 16; ++r) rows.push_back(screen().text_at(srow(r), scol(1), 76));
        return rows;
    }
    void back_to_identify() {
        key(Key::Escape);
        ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
        ASSERT_TRUE(wait_input());
        key(Key::Escape);
        ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
        ASSERT_TRUE(wait_input());
    }
    void quit() {
        back_to_identify();
        type("q");
        EXPECT_EQ(wait_exit(), 0);
    }
};

// ------------------------------------------------------------ the page

struct Mark {
    int row, col;
    const char* text;
};

struct PageCase {
    const char* name;
    Layout layout;
    int rows;  // of the terminal: room for the adapter screen without the condensed question
    std::vector<Mark> marks;  // texts at the rows the page is known by
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}
std::string page_name(const ::testing::TestParamInfo<PageCase>& p) {
    return p.param.name;
}

class LinePage : public LineConfig, public ::testing::WithParamInterface<PageCase> {};

TEST_P(LinePage, ShowsTheLinksOfBothLinesAtTheirRows) {
    const PageCase& c = GetParam();
    ASSERT_TRUE(start_on(km(c.layout), c.rows));
    ASSERT_TRUE(open());
    EXPECT_EQ(shown(), page(c.layout)) << dump();
    for (const Mark& m : c.marks) expect_text(srow(m.row), scol(m.col), m.text);
    expect_cells(srow(1), scol(26), 25, kWhite, kBlue, kBold);
    EXPECT_EQ(ascii_text(screen(), srow(2), scol(0), 78), "|" + std::string(76, '-') + "|");
    EXPECT_EQ(cell(srow(2), scol(0)).text, "\u251c");
    EXPECT_EQ(cell(srow(2), scol(77)).text, "\u2524");
    expect_cells(srow(2), scol(0), 78, kCyan, kBlack, kPlain);
    expect_cells(srow(5), scol(2), 14, kWhite, kBlack, kBold);
    expect_cells(srow(6), scol(4), 6, kWhite, kBlack, kPlain);
    // The frame stays whole beside every row: nothing runs into it or wraps.
    for (int r = 3; r <= 16; ++r) EXPECT_EQ(cell(srow(r), scol(77)).text, "\u2502") << "row " << r;
    EXPECT_EQ(labels_of(row_text(c.rows - 1)), kLabels);
    quit();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LinePage,
    ::testing::Values(
        PageCase{"NineInAll",
                 Layout{5, 4},
                 30,
                 {{6, 4, " None."}, {8, 2, "Line 2 Config:"}, {9, 4, " None."}}},
        PageCase{"FourOnLineOneNoneOnLineTwo",
                 Layout{4, 0},
                 24,
                 {{6, 4, " Adapt to Node 1"},
                  {9, 3, " Node 3 to Node 4"},
                  {11, 2, "Line 2 Config:"},
                  {12, 4, " None."}}},
        PageCase{"NoneOnLineOneThreeOnLineTwo",
                 Layout{0, 3},
                 24,
                 {{6, 4, " None."},
                  {7, 2, "Line 2 Config:"},
                  {8, 4, " Adapt to Node 1"},
                  {10, 3, " Node 2 to Node 3"}}},
        PageCase{"ThreeAndTwo",
                 Layout{3, 2},
                 24,
                 {{10, 2, "Line 2 Config:"}, {12, 3, " Node 1 to Node 2"}}},
        PageCase{
            "EightOnLineOne", Layout{8, 0}, 25, {{13, 3, " Node 7 to Node 8"}, {16, 4, " None."}}},
        PageCase{"LongSpeedTextsAreCutAtTheFrame",
                 Layout{7, 1, 0x46},
                 24,
                 {{12, 3,
                   " Node 6 to Node 7   Speed = 1.843M,  8-wire internal clock, Direct Connec"}}}),
    page_name);

// ------------------------------------------------------------ a later visit

// The second adapter has fewer links: the rows the first one filled and the
// second does not reach are blank.
TEST_F(LineConfig, ALaterVisitShowsNothingOfTheEarlierOne) {
    const Layout first{4, 3}, second{1, 0};
    ASSERT_TRUE(start_on(km(first) + km(second)));
    ASSERT_TRUE(open());
    ASSERT_EQ(shown(), page(first));
    back_to_identify();
    ASSERT_TRUE(open(1));
    EXPECT_EQ(shown(), page(second)) << dump();
    quit();
}

// ------------------------------------------------------------ keys

TEST_F(LineConfig, HelpAndAnInvalidKeyLeaveThePage) {
    const Layout l{2, 1};
    ASSERT_TRUE(start_on(km(l)));
    ASSERT_TRUE(open());
    watch(srow(16), scol(60), "Invalid key");
    type("x");
    ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(16), scol(60), 11) == std::string(11, ' '); },
                   "\"Invalid key\" to be blanked"));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(shown(), page(l));
    type("?");
    ASSERT_TRUE(wait_text(" KIV HELP "));
    ASSERT_TRUE(wait_text(srow(1), scol(2), "LINE CONFIGURATION SCREEN"));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_labels(*this, kLabels));
    ASSERT_TRUE(wait_until([&] { return shown() == page(l); }, "the page again"));
    // The page waits for its next key again, as before the help page, and
    // makes no pass each second.
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(shown(), page(l));
    const termios t = terminal_settings();
    EXPECT_EQ(int(t.c_cc[VMIN]), 1);
    EXPECT_EQ(int(t.c_cc[VTIME]), 0);
    quit();
}

// Q and q leave as ESC does.
class LeaveKey : public LineConfig, public ::testing::WithParamInterface<const char*> {};

TEST_P(LeaveKey, ReturnsToTheAdapterScreen) {
    ASSERT_TRUE(start_on(km(Layout{1, 1})));
    ASSERT_TRUE(open());
    type(GetParam());
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(screen().find("Adapter Configuration"), std::nullopt);
    // One level up already: ESC returns to the list, q ends.
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_input());
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, LeaveKey, ::testing::Values("q", "Q", "\x1b"));

TEST_F(LineConfig, CaptureWritesThePage) {
    ASSERT_TRUE(start_on(km(Layout{3, 2})));
    ASSERT_TRUE(open());
    const std::vector<std::string> rows = window_as_text(screen());
    ctrl('p');
    ASSERT_TRUE(wait_text("Screen saved to /tmp/kivlog"));
    type(" ");
    ASSERT_TRUE(wait_input());
    std::string window;
    for (const auto& r : rows) window += r + "\n";
    std::string log = read_file(sandbox_file("/tmp/kivlog"));
    EXPECT_NE(log.find(window), std::string::npos) << log;
    quit();
}

}  // namespace
