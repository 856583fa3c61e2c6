// The adapter configuration screen of K/M and RTK/M adapters (AdptWin, 78
// columns at screen row 5, column 1, at least 18 rows) and its condensed form,
// the concentrator screen: the chains of both lines with their live states
// and port counts, the links under them, the size question, the selection and
// the screens reached from it.
#include <cstring>

#include "screens.h"

using namespace e2e;

namespace {

constexpr unsigned kKM = 0x0110, kRTKM = 0x0118;  // on PCI

const std::vector<std::string> kLabels = {"?=Help",       "ESC=Quit", "RETURN=Accept",
                                          "h/j/k/l=Move", "S=Status", "^P=Print"};
// Where the selection has modems: the adapter, or a concentrator with modem modules.
const std::vector<std::string> kModemLabels = {
    "?=Help", "ESC=Quit", "RETURN=Accept", "M=LoadModem", "h/j/k/l=Move", "S=Status", "^P=Print"};

// The texts of the link speed codes the labs below use.
std::string speed(int code) {
    static const char* const text[] = {
        nullptr,
        "Speed = 230K,  4-wire self clocked, Direct Connect",
        "Speed = 460K,  4-wire self clocked, Direct Connect",
        "Speed = 2400,  8-wire internal clock, Direct Connect",
        "Speed = 4800,  8-wire internal clock, Direct Connect",
        "Speed = 9600,  8-wire internal clock, Direct Connect",
        "Speed = 19.2K, 8-wire internal clock, Direct Connect",
        "Speed = 38.4K, 8-wire internal clock, Direct Connect",
        "Speed = 57.6K, 8-wire internal clock, Direct Connect",
        "Speed = 76.8K, 8-wire internal clock, Direct Connect",
        "Speed = 115K,  8-wire internal clock, Direct Connect",
        "Speed = 230K,  8-wire internal clock, Direct Connect",
        "Speed = 460K,  8-wire internal clock, Direct Connect",
        "Speed = 920K,  8-wire internal clock, Direct Connect",
        "Speed = 1.2M,  8-wire internal clock, Direct Connect",
        "Speed = 2400,  8-wire ext clock RS-422, Sync Connect",
        "Speed = 4800,  8-wire ext clock RS-422, Sync Connect",
    };
    return text[code];
}

// The layout of a K/M adapter at 0xCD0: byte 0, line 1, 0x00, line 2, 0xFF.
// A line is its link speeds with a concentrator type (0x10: 16 ports, 0x08:
// 8) between each two; the links are numbered 1, 2, ... over both lines, and
// link k has the speed code k.
std::vector<int> km_layout(const std::vector<int>& line1, const std::vector<int>& line2) {
    std::vector<int> b = {0x00};
    int code = 1;
    auto line = [&](const std::vector<int>& types) {
        b.push_back(code++);
        for (int t : types) {
            b.push_back(t);
            b.push_back(code++);
        }
    };
    line(line1);
    if (!line2.empty()) {
        b.push_back(0x00);
        line(line2);
    } else if (line1.empty()) {
        b.pop_back();
    }
    b.push_back(0xFF);
    EXPECT_LE(b.size(), 48u) << "the layout has 48 bytes";
    return b;
}

// The speed code of the line's link j (0: adapter to node 1) in km_layout.
int km_code(int line, int j, int line1_concs) {
    return line == 0 ? 1 + j : line1_concs + 2 + j;
}

// One concentrator adapter: its layout and its 16 state bytes (7 active).
std::string adapter(unsigned type, const std::vector<int>& layout, const std::vector<int>& states,
                    const std::string& more = "", const std::string& driver = "zent") {
    return board(driver, type, "nports = 64\n" + more) + memory(0xCD0, layout) +
           memory(0xE10, states);
}

std::vector<int> all_active() {
    return std::vector<int>(16, 7);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The rows of a line's chain, from column 2: the label's box and one box per
// concentrator, the states in the boxes of the middle row.
std::string chain_top(int n) {
    return "┌" + repeat("─", 13) + "┐" + repeat("   ┌  ┐", n);
}
std::string chain_bottom(int n) {
    return "└" + repeat("─", 13) + "┘" + repeat("   └  ┘", n);
}
std::string chain(const char* label, const std::vector<std::string>& states) {
    std::string s = std::string("│") + label + " " + (states.empty() ? "│" : "├");
    for (size_t i = 0; i < states.size(); ++i)
        s += "───┤" + states[i] + (i + 1 < states.size() ? "├" : "│");
    return s;
}
// The port counts under the boxes, from column 20.
std::string counts(const std::vector<int>& ports) {
    std::string s;
    for (int p : ports) {
        char c[8];
        std::snprintf(c, sizeof c, "[%02d]   ", p);
        s += c;
    }
    return s;
}
std::vector<std::string> states(int n, const char* st = "AC") {
    return std::vector<std::string>(n, st);
}

// AdptWin as the operator should see it, a UTF-8 text per cell: the frame,
// and what is put in its interior (cut at the interior's last column).
class Picture {
public:
    explicit Picture(int rows) : cells_(rows, std::vector<std::string>(kWinCols, " ")) {
        for (int c = 1; c < kWinCols - 1; ++c) cells_[0][c] = cells_[rows - 1][c] = "─";
        for (int r = 1; r < rows - 1; ++r) cells_[r][0] = cells_[r][kWinCols - 1] = "│";
        cells_[0][0] = "┌";
        cells_[0][kWinCols - 1] = "┐";
        cells_[rows - 1][0] = "└";
        cells_[rows - 1][kWinCols - 1] = "┘";
    }
    Picture& put(int row, int col, const std::string& utf8) {
        for (size_t i = 0; i < utf8.size();) {
            size_t n = 1;
            while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
                ++n;
            if (col >= 1 && col <= kWinCols - 2) cells_[row][col] = utf8.substr(i, n);
            ++col;
            i += n;
        }
        return *this;
    }
    // The links of a line from `row`: "None.", or adapter to node 1 and node to node.
    Picture& links(int row, const std::vector<int>& codes) {
        if (codes.empty()) return put(row, 4, "None.");
        put(row, 4, "Adapt to Node 1    " + speed(codes[0]));
        for (size_t j = 1; j < codes.size(); ++j)
            put(row + int(j), 3,
                "Node " + std::to_string(j) + " to Node " + std::to_string(j + 1) + "    " +
                    speed(codes[j]));
        return *this;
    }
    int rows() const { return int(cells_.size()); }
    std::string row(int r) const {
        std::string s;
        for (const auto& c : cells_[r]) s += c;
        return s;
    }

private:
    std::vector<std::vector<std::string>> cells_;
};

// The codes of a K/M line's first n links.
std::vector<int> km_links(int line, int n, int line1_concs) {
    std::vector<int> v;
    for (int j = 0; j < n; ++j) v.push_back(km_code(line, j, line1_concs));
    return v;
}

// Waits until the key-help line, the terminal's last row, holds these labels.
bool wait_key_labels(Session& s, const std::vector<std::string>& want,
                     const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return s.wait_until(
        [&] { return labels_of(keyline_text(s.screen(), s.screen().rows() - 1)) == want; },
        "the key-help line " + join(want), default_deadline(), file, line);
}

std::string window_row(Session& s, int r) {
    std::string out;
    for (int c = 0; c < kWinCols; ++c) out += s.cell(srow(r), scol(c)).text;
    return out;
}

void expect_window(Session& s, const Picture& p) {
    for (int r = 0; r < p.rows(); ++r)
        EXPECT_EQ(window_row(s, r), p.row(r)) << "window row " << r << "\n" << s.dump();
}

// Which item of the chain on a window row blinks: 0 the label, n the n-th
// concentrator, -1 none.
int blinking(Session& s, int row, int concs) {
    if (s.cell(srow(row), scol(3)).attrs & kBlink) return 0;
    for (int i = 0; i < concs; ++i)
        if (s.cell(srow(row), scol(21 + 7 * i)).attrs & kBlink) return i + 1;
    return -1;
}

// The identify screen, then RETURN on its first adapter; waits for the label
// of line 1 on `label_row` (2 in the full layout, 1 in the condensed one).
bool open_adapter(Session& s, const std::string& lab, int rows = 24, int label_row = 2,
                  std::vector<std::string> args = {}, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    if (!start_identify(s, lab, args, {}, rows, 80, file, line)) return false;
    s.type("\r");
    if (!s.wait_text(srow(label_row), scol(3), "Adapt Line 1", file, line)) return false;
    return s.wait_input(file, line);
}

// ------------------------------------------------------------ the full layout

struct LayoutCase {
    const char* name;
    std::string lab;
    int rows;      // of the terminal
    Picture want;  // the whole window
    std::vector<std::string> labels = kLabels;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}
std::string layout_name(const ::testing::TestParamInfo<LayoutCase>& p) {
    return p.param.name;
}

class AdapterLayout : public Session, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AdapterLayout, DrawsBothLinesWithTheirLinks) {
    const LayoutCase& c = GetParam();
    ASSERT_TRUE(open_adapter(*this, lab_with(c.lab), c.rows));
    expect_window(*this, c.want);
    // The window ends right above the key-help line, the terminal's last row.
    EXPECT_EQ(srow(c.want.rows()), c.rows - 1);
    EXPECT_TRUE(wait_key_labels(*this, c.labels));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

LayoutCase line_two_empty() {
    Picture p(18);
    p.put(1, 2, chain_top(2))
        .put(2, 2, chain("Adapt Line 1", states(2)))
        .put(3, 2, chain_bottom(2));
    p.put(4, 2, "Line 1 Config:").put(4, 20, counts({16, 16})).links(5, km_links(0, 2, 2));
    // One empty row, then line 2: its label box ends in a vertical line.
    p.put(8, 2, chain_top(0)).put(9, 2, chain("Adapt Line 2", {})).put(10, 2, chain_bottom(0));
    p.put(11, 2, "Line 2 Config:").links(12, {});
    return {"LineTwoEmpty", adapter(kKM, km_layout({0x10, 0x10}, {}), all_active()), 24, p};
}

LayoutCase three_and_two() {
    Picture p(18);
    p.put(1, 2, chain_top(3))
        .put(2, 2, chain("Adapt Line 1", states(3)))
        .put(3, 2, chain_bottom(3));
    p.put(4, 2, "Line 1 Config:").put(4, 20, counts({16, 16, 8})).links(5, km_links(0, 3, 3));
    p.put(9, 2, chain_top(2))
        .put(10, 2, chain("Adapt Line 2", states(2)))
        .put(11, 2, chain_bottom(2));
    p.put(12, 2, "Line 2 Config:").put(12, 20, counts({8, 16})).links(13, km_links(1, 2, 3));
    return {"ThreeOnLineOneAndTwoOnLineTwo",
            adapter(kKM, km_layout({0x10, 0x10, 0x08}, {0x08, 0x10}), all_active()), 24, p};
}

LayoutCase line_one_empty() {
    Picture p(18);
    p.put(1, 2, chain_top(0)).put(2, 2, chain("Adapt Line 1", {})).put(3, 2, chain_bottom(0));
    p.put(4, 2, "Line 1 Config:").links(5, {});
    p.put(6, 2, chain_top(3))
        .put(7, 2, chain("Adapt Line 2", states(3)))
        .put(8, 2, chain_bottom(3));
    p.put(9, 2, "Line 2 Config:").put(9, 20, counts({8, 16, 16})).links(10, km_links(1, 3, 0));
    return {"LineOneEmpty", adapter(kKM, km_layout({}, {0x08, 0x10, 0x10}), all_active()), 24, p};
}

// An RTK/M concentrator with modules of 16, 4 and 16 ports counts 36; the
// links are the line's segments. Its 4-port module is a modem module, so the
// adapter, selected through its line label, offers the modem load.
const std::vector<int> kRtkModules = {0x00, 0x03, 0x90, 0x84, 0x10, 0x05,
                                      0x00, 0x05, 0x10, 0x06, 0xFF};

LayoutCase rtk_modules() {
    Picture p(18);
    p.put(1, 2, chain_top(1))
        .put(2, 2, chain("Adapt Line 1", states(1)))
        .put(3, 2, chain_bottom(1));
    p.put(4, 2, "Line 1 Config:").put(4, 20, counts({36})).links(5, {3});
    p.put(7, 2, chain_top(1)).put(8, 2, chain("Adapt Line 2", {"DN"})).put(9, 2, chain_bottom(1));
    p.put(10, 2, "Line 2 Config:").put(10, 20, counts({16})).links(11, {5});
    std::vector<int> st(16, 0);
    st[0] = 7;
    return {"RtkModules", adapter(kRTKM, kRtkModules, st), 24, p, kModemLabels};
}

// Ten concentrators on line 1 of a terminal tall enough: the window grows to
// 21 rows and line 2 follows line 1's links directly. The ninth concentrator's
// link and tee reach the last interior column; the frame stays.
LayoutCase ten_on_a_tall_terminal() {
    Picture p(21);
    std::vector<std::string> st = states(10);
    p.put(1, 2, chain_top(10)).put(2, 2, chain("Adapt Line 1", st)).put(3, 2, chain_bottom(10));
    p.put(4, 2, "Line 1 Config:")
        .put(4, 20, counts(std::vector<int>(8, 16)))
        .links(5, km_links(0, 10, 10));
    p.put(15, 2, chain_top(0)).put(16, 2, chain("Adapt Line 2", {})).put(17, 2, chain_bottom(0));
    p.put(18, 2, "Line 2 Config:").links(19, {});
    return {"TenOnLineOneOnATallTerminal",
            adapter(kKM, km_layout(std::vector<int>(10, 0x10), {}), all_active()), 27, p};
}

// Nine on line 2 alone: line 1's "None." keeps its row, line 2 follows it.
LayoutCase nine_on_line_two() {
    Picture p(20);
    p.put(1, 2, chain_top(0)).put(2, 2, chain("Adapt Line 1", {})).put(3, 2, chain_bottom(0));
    p.put(4, 2, "Line 1 Config:").links(5, {});
    p.put(6, 2, chain_top(9))
        .put(7, 2, chain("Adapt Line 2", states(9)))
        .put(8, 2, chain_bottom(9));
    p.put(9, 2, "Line 2 Config:")
        .put(9, 20, counts(std::vector<int>(8, 8)))
        .links(10, km_links(1, 9, 0));
    return {"NineOnLineTwoAlone",
            adapter(kKM, km_layout({}, std::vector<int>(9, 0x08)), all_active()), 26, p};
}

// An RTK/M line 1 of module codes that no concentrator begins, ended
// without its closing link: the line has no concentrator (not -1), shows
// "None.", and line 2 keeps its own place, link and state.
LayoutCase rtk_line_one_of_codes_only() {
    Picture p(18);
    p.put(1, 2, chain_top(0)).put(2, 2, chain("Adapt Line 1", {})).put(3, 2, chain_bottom(0));
    p.put(4, 2, "Line 1 Config:").links(5, {});
    p.put(6, 2, chain_top(1))
        .put(7, 2, chain("Adapt Line 2", states(1)))
        .put(8, 2, chain_bottom(1));
    // The port count is the first module's, which line 1's text gave.
    p.put(9, 2, "Line 2 Config:").put(9, 20, counts({4})).links(10, {5});
    std::vector<int> st(16, 0);
    st[8] = 7;
    return {"RtkLineOneOfCodesOnly",
            adapter(kRTKM, {0x00, 0x0A, 0x84, 0x10, 0x00, 0x05, 0x04, 0xFF}, st), 24, p};
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterLayout,
                         ::testing::Values(line_two_empty(), three_and_two(), line_one_empty(),
                                           rtk_modules(), ten_on_a_tall_terminal(),
                                           nine_on_line_two(), rtk_line_one_of_codes_only()),
                         layout_name);

using AdapterScreen = Session;

// Line drawing white on black, the selected label blinking in standout white
// on blue, "AC" green, every other state black on red, the selected state
// blinking in standout; the heading bold, the links plain.
TEST_F(AdapterScreen, ColoursOfLabelsStatesAndTexts) {
    std::vector<int> st = {7, 0, 7, 0, 0, 0, 0, 0, 0, 7};
    st.resize(16, 0);
    ASSERT_TRUE(open_adapter(
        *this, lab_with(adapter(kKM, km_layout({0x10, 0x10, 0x08}, {0x08, 0x10}), st))));
    expect_text(srow(2), scol(21), "AC");
    expect_text(srow(2), scol(28), "DN");
    expect_text(srow(10), scol(21), "DN");
    expect_text(srow(10), scol(28), "AC");

    expect_cells(srow(1), scol(2), 15, kWhite, kBlack, kPlain);
    expect_cells(srow(2), scol(16), 5, kWhite, kBlack, kPlain);
    expect_cells(srow(3), scol(20), 1, kWhite, kBlack, kPlain);
    expect_cells(srow(3), scol(23), 1, kWhite, kBlack, kPlain);
    expect_cells(srow(2), scol(3), 12, kWhite, kBlue, kBlink | kReverse);
    expect_cells(srow(10), scol(3), 12, kGreen, kBlack, kPlain);
    expect_cells(srow(2), scol(21), 2, kGreen, kBlack, kPlain);
    expect_cells(srow(2), scol(28), 2, kBlack, kRed, kPlain);
    expect_cells(srow(10), scol(21), 2, kBlack, kRed, kPlain);
    expect_cells(srow(4), scol(2), 14, kWhite, kBlack, kBold);
    expect_cells(srow(12), scol(2), 14, kWhite, kBlack, kBold);
    expect_cells(srow(5), scol(4), 60, kWhite, kBlack, kPlain);
    expect_cells(srow(14), scol(3), 60, kWhite, kBlack, kPlain);

    type("l");  // the first concentrator, active
    ASSERT_TRUE(wait_until([&] { return cell(srow(2), scol(21)).attrs & kBlink; },
                           "the first state to blink"));
    expect_cells(srow(2), scol(21), 2, kWhite, kBlue, kBlink | kReverse);
    expect_cells(srow(2), scol(3), 12, kGreen, kBlack, kPlain);
    type("l");  // the second, down
    ASSERT_TRUE(wait_until([&] { return cell(srow(2), scol(28)).attrs & kBlink; },
                           "the second state to blink"));
    expect_cells(srow(2), scol(28), 2, kBlack, kRed, kBlink | kReverse);
    expect_cells(srow(2), scol(21), 2, kGreen, kBlack, kPlain);
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The states are read again on every pass, from the adapter's own driver: a
// mirk RTK/M board listed after a zent board whose concentrators are all down.
TEST_F(AdapterScreen, StatesAreLiveAndComeFromTheBoardsDriver) {
    auto lab = [](const std::vector<int>& st, const std::string& more) {
        return "[host]\nclock = \"virtual\"\n[driver.zent]\n[driver.mirk]\n[driver.welk]\nnodes = "
               "[0]\n" +
               adapter(kKM, km_layout({0x10, 0x10}, {}), std::vector<int>(16, 0)) +
               adapter(kRTKM, {0x00, 0x05, 0x10, 0x05, 0x10, 0x05, 0x00, 0x05, 0x10, 0x05, 0xFF},
                       st, more, "mirk");
    };
    std::vector<int> st = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(start_identify(*this, lab(st, "")));
    ASSERT_TRUE(wait_text(srow(4), scol(3), "2"));
    type("j\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_text(srow(2), scol(21), "AC"));
    // Line 2 comes last in the drawing; on a slow build it may not be there yet.
    ASSERT_TRUE(wait_text(srow(9), scol(21), "DN"));
    expect_text(srow(2), scol(28), "DN");
    expect_cells(srow(2), scol(21), 2, kGreen, kBlack, kPlain);

    st = {0, 7, 0, 0, 0, 0, 0, 0, 7};
    st.resize(16, 0);
    replace_lab(*this, lab(st, ""));
    ASSERT_TRUE(wait_until(
        [&] {
            return screen().text_at(srow(2), scol(21), 2) == "DN" &&
                   screen().text_at(srow(2), scol(28), 2) == "AC" &&
                   screen().text_at(srow(9), scol(21), 2) == "AC";
        },
        "the new states"));
    ASSERT_TRUE(wait_input());
    expect_cells(srow(2), scol(21), 2, kBlack, kRed, kPlain);
    expect_cells(srow(9), scol(21), 2, kGreen, kBlack, kPlain);

    // The adapter stops answering reads: every state "**", black on red.
    replace_lab(*this, lab(st, "fail = [\"read\"]\n"));
    for (int col : {21, 28}) ASSERT_TRUE(wait_text(srow(2), scol(col), "**"));
    ASSERT_TRUE(wait_text(srow(9), scol(21), "**"));
    ASSERT_TRUE(wait_input());
    expect_cells(srow(2), scol(21), 2, kBlack, kRed, kPlain);
    expect_cells(srow(9), scol(21), 2, kBlack, kRed, kPlain);
    // The layout read on entry stays.
    expect_text(srow(5), scol(4), "Adapt to Node 1    " + speed(5));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ selection

struct MoveKeys {
    const char* name;
    std::function<void(Session&)> left, right, down, up;
};
void PrintTo(const MoveKeys& k, std::ostream* os) {
    *os << k.name;
}
std::string keys_name(const ::testing::TestParamInfo<MoveKeys>& p) {
    return p.param.name;
}

class AdapterSelection : public Session, public ::testing::WithParamInterface<MoveKeys> {};

// Five concentrators on line 1 (chain row 2), two on line 2 (chain row 12).
TEST_P(AdapterSelection, WrapsOnALineAndClampsWhenTheLineChanges) {
    const MoveKeys& k = GetParam();
    ASSERT_TRUE(open_adapter(
        *this,
        lab_with(adapter(kKM, km_layout(std::vector<int>(5, 0x08), {0x08, 0x08}), all_active()))));
    ASSERT_TRUE(wait_text(srow(12), scol(3), "Adapt Line 2"));
    auto selection = [&](int line1, int line2, const char* what) {
        return wait_until(
            [&] { return blinking(*this, 2, 5) == line1 && blinking(*this, 12, 2) == line2; },
            what);
    };
    ASSERT_TRUE(selection(0, -1, "the label of line 1"));
    k.left(*this);
    ASSERT_TRUE(selection(5, -1, "Left from the label: the last concentrator"));
    k.right(*this);
    ASSERT_TRUE(selection(0, -1, "Right from the last concentrator: the label"));
    k.right(*this);
    k.right(*this);
    ASSERT_TRUE(selection(2, -1, "the second concentrator"));
    k.left(*this);
    ASSERT_TRUE(selection(1, -1, "the first concentrator"));
    for (int i = 0; i < 4; ++i) k.right(*this);
    ASSERT_TRUE(selection(5, -1, "the fifth concentrator"));
    k.down(*this);
    ASSERT_TRUE(selection(-1, 2, "line 2, clamped to its second concentrator"));
    k.right(*this);
    ASSERT_TRUE(selection(-1, 0, "Right from the last of line 2: its label"));
    k.left(*this);
    ASSERT_TRUE(selection(-1, 2, "Left from the label of line 2: its last"));
    k.left(*this);
    k.up(*this);
    ASSERT_TRUE(selection(1, -1, "back on line 1, the first concentrator kept"));
    k.up(*this);
    ASSERT_TRUE(selection(-1, 1, "Up switches lines too"));
    ASSERT_TRUE(wait_input());
    EXPECT_TRUE(wait_key_labels(*this, kLabels));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, AdapterSelection,
                         ::testing::Values(MoveKeys{"Arrows", [](Session& s) { s.key(Key::Left); },
                                                    [](Session& s) { s.key(Key::Right); },
                                                    [](Session& s) { s.key(Key::Down); },
                                                    [](Session& s) { s.key(Key::Up); }},
                                           MoveKeys{"Letters", [](Session& s) { s.type("h"); },
                                                    [](Session& s) { s.type("l"); },
                                                    [](Session& s) { s.type("j"); },
                                                    [](Session& s) { s.type("k"); }}),
                         keys_name);

// ------------------------------------------------------------ too many, too short

TEST_F(AdapterScreen, MoreThanFourteenConcentratorsAreRefused) {
    ASSERT_TRUE(start_identify(
        *this,
        lab_with(adapter(kKM, km_layout(std::vector<int>(8, 0x08), std::vector<int>(7, 0x08)),
                         all_active()))));
    type("\r");
    ASSERT_TRUE(wait_text("You have 15 concentrators configured, the maximum allowed is 14"));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Adapt Line 1")) << dump();
    type(" ");
    ASSERT_TRUE(wait_until([&] { return !screen().find("maximum allowed"); }, "the message to go"));
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Adapt Line 1")) << dump();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

class SizeQuestion : public Session, public ::testing::WithParamInterface<bool> {};

// Six concentrators on line 1 and four on line 2 need 26 rows; the terminal has 25.
TEST_P(SizeQuestion, CondensedOnYesIdentifyScreenOnNo) {
    const bool yes = GetParam();
    ASSERT_TRUE(start_identify(
        *this,
        lab_with(adapter(kKM, km_layout(std::vector<int>(6, 0x10), std::vector<int>(4, 0x08)),
                         all_active())),
        {"-d"}, {}, 25));
    type("\r");
    ASSERT_TRUE(wait_text("Sorry, we need 26 lines to display the information"));
    ASSERT_TRUE(wait_input());
    type(" ");
    ASSERT_TRUE(wait_text("Would you like to use a condensed mode? [Y/N] "));
    ASSERT_TRUE(wait_input());
    type(yes ? "y" : "n");
    if (!yes) {
        ASSERT_TRUE(
            wait_until([&] { return !screen().find("condensed mode"); }, "the question to go"));
        ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
        ASSERT_TRUE(wait_input());
        EXPECT_FALSE(screen().find("Adapt Line")) << dump();
        EXPECT_EQ(read_file(sandbox_file("/tmp/kivdebug")).find("CreateConcPanel"),
                  std::string::npos);
        type("q");
        EXPECT_EQ(wait_exit(), 0);
        return;
    }
    ASSERT_TRUE(wait_text(srow(1), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    Picture p(18);
    p.put(1, 2, chain("Adapt Line 1", states(6))).links(2, km_links(0, 6, 6));
    p.put(8, 2, chain("Adapt Line 2", states(4))).links(9, km_links(1, 4, 6));
    expect_window(*this, p);
    EXPECT_TRUE(wait_key_labels(*this, kLabels));
    EXPECT_NE(
        read_file(sandbox_file("/tmp/kivdebug"))
            .find("***** Debug info from CreateConcPanel *****\nlines_needed: 26\nwin_lines: 18\n"
                  "condense: TRUE\npanel creation: SUCCESSFUL\n"),
        std::string::npos)
        << read_file(sandbox_file("/tmp/kivdebug"));
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Adapt Line")) << dump();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, SizeQuestion, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Yes" : "No";
                         });

// A line without concentrators needs one row more than the rows for the
// concentrators, for its "None.": nine on line 1 and none on line 2 need 26.
const std::string kNineAlone = adapter(kKM, km_layout(std::vector<int>(9, 0x10), {}), all_active());

TEST_F(AdapterScreen, AnEmptyLineNeedsARowMore) {
    ASSERT_TRUE(start_identify(*this, lab_with(kNineAlone), {}, {}, 25));
    type("\r");
    ASSERT_TRUE(wait_text("Sorry, we need 26 lines to display the information"));
    type(" ");
    ASSERT_TRUE(wait_text("Would you like to use a condensed mode? [Y/N] "));
    ASSERT_TRUE(wait_input());  // the question drops keys typed before it reads
    type("n");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_input());
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// With the rows it needs, the window (20 rows) ends right above the key-help line.
TEST_F(AdapterScreen, AWindowTallerThanEighteenRowsLeavesTheKeyLine) {
    ASSERT_TRUE(open_adapter(*this, lab_with(kNineAlone), 26));
    EXPECT_EQ(cell(24, 1).text, "└");
    EXPECT_EQ(cell(24, 78).text, "┘");
    expect_text(srow(15), scol(3), "Adapt Line 2");
    expect_text(srow(18), scol(4), "None.");
    EXPECT_EQ(labels_of(row_text(25)), kLabels) << dump();
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ the concentrator screen

class ConcentratorLayout : public Session, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ConcentratorLayout, OneRowPerLineWithItsLinksBelow) {
    const LayoutCase& c = GetParam();
    ASSERT_TRUE(start_identify(*this, lab_with(c.lab), {}, {}, c.rows));
    type("\r");
    ASSERT_TRUE(wait_text("Sorry, we need"));
    type(" ");
    ASSERT_TRUE(wait_text("Would you like to use a condensed mode? [Y/N] "));
    ASSERT_TRUE(wait_input());  // the question drops keys typed before it reads
    type("y");
    ASSERT_TRUE(wait_text(srow(1), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    expect_window(*this, c.want);
    // Beside the window the background: nothing is drawn past its frame.
    EXPECT_NE(cell(srow(1), 79).text, " ") << dump();
    EXPECT_EQ(cell(srow(1), 79).fg, kGreen);
    EXPECT_TRUE(wait_key_labels(*this, c.labels));
    type("Q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Eight on line 1 and six on line 2: line 1 on row 1, its links on rows 2 to 9,
// line 2 on row 10, its links on rows 11 to 16.
LayoutCase eight_and_six() {
    Picture p(18);
    p.put(1, 2, chain("Adapt Line 1", states(8))).links(2, km_links(0, 8, 8));
    p.put(10, 2, chain("Adapt Line 2", states(6))).links(11, km_links(1, 6, 8));
    return {
        "EightAndSix",
        adapter(kKM, km_layout(std::vector<int>(8, 0x10), std::vector<int>(6, 0x08)), all_active()),
        24, p};
}

// Ten on line 1: the ninth's link and tee end at the last interior column,
// the tenth is not drawn.
LayoutCase ten_and_four() {
    Picture p(18);
    p.put(1, 2, chain("Adapt Line 1", states(10))).links(2, km_links(0, 10, 10));
    p.put(12, 2, chain("Adapt Line 2", states(4))).links(13, km_links(1, 4, 10));
    return {"TenAndFour",
            adapter(kKM, km_layout(std::vector<int>(10, 0x10), std::vector<int>(4, 0x10)),
                    all_active()),
            24, p};
}

// RTK/M: the first concentrator has modules of 16, 4 and 16 ports; its count
// stands over its tee and first state letter. The others have one module
// each and show no count.
LayoutCase rtk_counts() {
    std::vector<int> layout = {0x00, 0x03, 0x90, 0x84, 0x10};
    for (int code = 5; code <= 11; ++code) layout.insert(layout.end(), {code, 0x10});
    layout.insert(layout.end(), {12, 0x00});
    for (int i = 0; i < 6; ++i) layout.insert(layout.end(), {0x05, 0x10});
    layout.insert(layout.end(), {0x05, 0xFF});
    std::vector<int> st = all_active();
    st[9] = 0;
    Picture p(18);
    p.put(1, 2, chain("Adapt Line 1", states(8)))
        .put(1, 20, "36")
        .links(2, {3, 5, 6, 7, 8, 9, 10, 11});
    std::vector<std::string> st2 = states(6);
    st2[1] = "DN";
    p.put(10, 2, chain("Adapt Line 2", st2)).links(11, {5, 5, 5, 5, 5, 5});
    return {"RtkPortCounts", adapter(kRTKM, layout, st), 24, p, kModemLabels};
}

// Nine on line 2 alone: line 1's "None." on row 2, line 2 on row 3.
LayoutCase nine_on_line_two_condensed() {
    Picture p(18);
    p.put(1, 2, chain("Adapt Line 1", {})).links(2, {});
    p.put(3, 2, chain("Adapt Line 2", states(9))).links(4, km_links(1, 9, 0));
    return {"NineOnLineTwoAlone",
            adapter(kKM, km_layout({}, std::vector<int>(9, 0x08)), all_active()), 24, p};
}

INSTANTIATE_TEST_SUITE_P(Adapters, ConcentratorLayout,
                         ::testing::Values(eight_and_six(), ten_and_four(), rtk_counts(),
                                           nine_on_line_two_condensed()),
                         layout_name);

// ------------------------------------------------------------ screens reached

struct Reached {
    const char* name;
    bool condensed;
};
void PrintTo(const Reached& r, std::ostream* os) {
    *os << r.name;
}

class ScreensReached : public Session, public ::testing::WithParamInterface<Reached> {};

// RETURN on a line label opens the line configuration screen, on a
// concentrator the channel screen of it; S the host status counters. Each
// returns to the screen with its selection.
TEST_P(ScreensReached, FromTheLabelTheConcentratorsAndS) {
    const bool condensed = GetParam().condensed;
    // Condensed: six and four on 25 rows (line 2 on row 8); full: three and two on 24 (line 2 on
    // row 10).
    const int n1 = condensed ? 6 : 3, line2_row = condensed ? 8 : 10, label_row = condensed ? 1 : 2;
    ASSERT_TRUE(start_identify(*this,
                               lab_with(adapter(kKM,
                                                km_layout(std::vector<int>(n1, 0x10),
                                                          condensed ? std::vector<int>(4, 0x10)
                                                                    : std::vector<int>{0x10, 0x08}),
                                                all_active())),
                               {}, {}, condensed ? 25 : 24));
    type("\r");
    if (condensed) {
        ASSERT_TRUE(wait_text("Sorry, we need 26 lines"));
        type(" ");
        ASSERT_TRUE(wait_text("Would you like to use a condensed mode? [Y/N] "));
        ASSERT_TRUE(wait_input());  // the question drops keys typed before it reads
        type("y");
    }
    ASSERT_TRUE(wait_text(srow(label_row), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    auto back = [&](int selected1, int selected2) {
        ASSERT_TRUE(wait_text(srow(label_row), scol(3), "Adapt Line 1"));
        ASSERT_TRUE(wait_until(
            [&] {
                return blinking(*this, label_row, n1) == selected1 &&
                       blinking(*this, line2_row, 2) == selected2;
            },
            "the selection as it was"));
        ASSERT_TRUE(wait_input());
        EXPECT_TRUE(wait_key_labels(*this, kLabels));
    };

    type("\r");
    ASSERT_TRUE(wait_text(srow(1), scol(26), "  Adapter Configuration  "));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Adapt Line")) << dump();
    type("\x1b");
    back(0, -1);

    // Line 2, its second concentrator.
    type("jll\r");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 2, Concentrator 2, Channel  1"));
    ASSERT_TRUE(wait_input());
    type("\x1b");
    back(-1, 2);

    type("s");
    ASSERT_TRUE(wait_text(srow(1), scol(32), " HOST STATUS "));
    ASSERT_TRUE(wait_input());
    type("q");
    back(-1, 2);
    type("S");
    ASSERT_TRUE(wait_text(srow(1), scol(32), " HOST STATUS "));
    type("q");
    back(-1, 2);
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreensReached,
                         ::testing::Values(Reached{"Full", false}, Reached{"Condensed", true}),
                         [](const ::testing::TestParamInfo<Reached>& p) { return p.param.name; });

// ------------------------------------------------------------ other keys

struct RefusedKey {
    const char* name;
    const char* keys;
};
void PrintTo(const RefusedKey& k, std::ostream* os) {
    *os << k.name;
}

class AdapterRefusedKey : public Session, public ::testing::WithParamInterface<RefusedKey> {};

// "Invalid key" at window row 16, column 60, taken away again; the screen stays.
// M too: the adapter has no modems.
TEST_P(AdapterRefusedKey, ShowsInvalidKeyAndStays) {
    ASSERT_TRUE(
        open_adapter(*this, lab_with(adapter(kKM, km_layout({0x10, 0x10}, {}), all_active()))));
    watch(srow(16), scol(60), "Invalid key");
    type(GetParam().keys);
    ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(16), scol(60), 11) == std::string(11, ' '); },
                   "the text to be blanked"));
    ASSERT_TRUE(wait_input());
    expect_text(srow(2), scol(3), "Adapt Line 1");
    EXPECT_EQ(blinking(*this, 2, 2), 0) << "the selection moved";
    EXPECT_TRUE(wait_key_labels(*this, kLabels));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, AdapterRefusedKey,
                         ::testing::Values(RefusedKey{"LoadModem", "M"},
                                           RefusedKey{"LoadModemLowerCase", "m"},
                                           RefusedKey{"LineFeed", "\n"}, RefusedKey{"Letter", "x"},
                                           RefusedKey{"Digit", "1"}),
                         [](const ::testing::TestParamInfo<RefusedKey>& p) {
                             return p.param.name;
                         });

// "M=LoadModem" follows the selection: the line labels stand for the adapter,
// which has modems; of the concentrators only the first of line 1 has a modem
// module. M on a line label opens the flash load of the adapter's modems.
TEST_F(AdapterScreen, ModemLabelFollowsTheSelection) {
    ASSERT_TRUE(open_adapter(*this, lab_with(adapter(kRTKM, kRtkModules, all_active()))));
    ASSERT_TRUE(wait_key_labels(*this, kModemLabels));
    type("M");
    ASSERT_TRUE(wait_text(" Adapter 1 qm/Modem Flash ROM Load "));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(" Select Flash ROM File for Load "));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    struct Step {
        const char* keys;
        int line1, line2;  // the selection afterwards, as blinking() gives it
        bool modem;
    };
    for (const Step& st : {Step{"j", -1, 0, true}, Step{"l", -1, 1, false}, Step{"k", 1, -1, true},
                           Step{"l", 0, -1, true}}) {
        SCOPED_TRACE(st.keys);
        type(st.keys);
        ASSERT_TRUE(wait_until(
            [&] { return blinking(*this, 2, 1) == st.line1 && blinking(*this, 8, 1) == st.line2; },
            "the selection"));
        ASSERT_TRUE(wait_key_labels(*this, st.modem ? kModemLabels : kLabels));
    }
    ASSERT_TRUE(wait_input());
    expect_text(srow(2), scol(3), "Adapt Line 1");
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// A terminal that lost what it showed gets the screen back on a resize and
// on ^L, and neither is an invalid key.
TEST_F(AdapterScreen, RepaintsOnAResizeAndOnControlL) {
    ASSERT_TRUE(
        open_adapter(*this, lab_with(adapter(kKM, km_layout({0x10, 0x10}, {}), all_active()))));
    type("l");
    ASSERT_TRUE(wait_until([&] { return blinking(*this, 2, 2) == 1; }, "the first concentrator"));
    ASSERT_TRUE(wait_input());
    watch(srow(16), scol(60), "Invalid key");
    for (const char* how : {"resize", "^L"}) {
        SCOPED_TRACE(how);
        if (std::strcmp(how, "resize") == 0) {
            resize(24, 100, true);
        } else {
            wipe();
            ctrl('L');
        }
        ASSERT_TRUE(wait_text(1, 35, "Vexa Linewright  version 2.4.1"));
        ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
        ASSERT_TRUE(wait_text(srow(2), scol(21), "AC"));
        ASSERT_TRUE(wait_text(srow(5), scol(4), "Adapt to Node 1    " + speed(1)));
        ASSERT_TRUE(wait_key_labels(*this, kLabels));
        ASSERT_TRUE(wait_input());
        EXPECT_EQ(cell(srow(0), scol(0)).text, "┌");
        EXPECT_EQ(cell(srow(17), scol(77)).text, "┘");
        EXPECT_EQ(blinking(*this, 2, 2), 1) << "the selection stays";
        EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key"));
    }
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ? shows the help page of the screen; ^P saves the window to the log file.
TEST_F(AdapterScreen, HelpAndCapture) {
    ASSERT_TRUE(open_adapter(
        *this, lab_with(adapter(kKM, km_layout({0x10, 0x10, 0x08}, {0x08, 0x10}), all_active()))));
    type("?");
    ASSERT_TRUE(wait_text(srow(1), scol(2), "ADAPTER CONFIGURATION SCREEN"));
    ASSERT_TRUE(wait_input());
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("ADAPTER CONFIGURATION SCREEN")) << dump();
    EXPECT_TRUE(wait_key_labels(*this, kLabels));

    ctrl('P');
    ASSERT_TRUE(wait_text("Screen saved to /tmp/kivlog"));
    type(" ");
    ASSERT_TRUE(wait_until([&] { return !screen().find("Screen saved"); }, "the message to go"));
    std::string log = read_file(sandbox_file("/tmp/kivlog"));
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(log.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u + 1 + 18 + 2) << log;
    // The window's rows after one empty line, corners as +, tees and
    // vertical lines as |, horizontal lines as -.
    auto framed = [](std::string interior) {
        interior.resize(76, ' ');
        return " |" + interior + "|";
    };
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], " +" + std::string(76, '-') + "+");
    EXPECT_EQ(lines[6], framed(" +-------------+   +  +   +  +   +  +"));
    EXPECT_EQ(lines[7], framed(" |Adapt Line 1 |---|AC|---|AC|---|AC|"));
    EXPECT_EQ(lines[8], framed(" +-------------+   +  +   +  +   +  +"));
    EXPECT_EQ(lines[9], framed(" Line 1 Config:    [16]   [16]   [08]"));
    EXPECT_EQ(lines[10], framed("   Adapt to Node 1    " + speed(1)));
    EXPECT_EQ(lines[13], framed(""));
    EXPECT_EQ(lines[15], framed(" |Adapt Line 2 |---|AC|---|AC|"));
    EXPECT_EQ(lines[22], " +" + std::string(76, '-') + "+");
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The first pass writes the layout to the trace.
TEST_F(AdapterScreen, TraceOfTheLayout) {
    ASSERT_TRUE(
        open_adapter(*this, lab_with(adapter(kRTKM, kRtkModules, all_active())), 24, 2, {"-d"}));
    ASSERT_TRUE(
        wait_file_contains("/tmp/kivdebug", "***** Debug info from print_adptconf *****\n"));
    std::string t = read_file(sandbox_file("/tmp/kivdebug"));
    EXPECT_NE(
        t.find("***** Debug info from CreateConcPanel *****\nlines_needed: 18\nwin_lines: 18\n"
               "condense: FALSE\npanel creation: SUCCESSFUL\n"),
        std::string::npos)
        << t;
    EXPECT_NE(t.find("***** Debug info from print_adptconf *****\nline1conc: 1\nline2conc: 1\n"
                     "nports_conc[0]: 16 4 16 0\nnports_conc[1]: 16 0 0 0\n"),
              std::string::npos)
        << t;
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

struct Leaving {
    const char* name;
    const char* key;
};
void PrintTo(const Leaving& l, std::ostream* os) {
    *os << l.name;
}

class AdapterLeaving : public Session, public ::testing::WithParamInterface<Leaving> {};

// Back on the identify screen, its list renewed; RETURN opens the screen anew.
TEST_P(AdapterLeaving, ReturnsToTheIdentifyScreen) {
    ASSERT_TRUE(
        open_adapter(*this, lab_with(adapter(kKM, km_layout({0x10, 0x10}, {}), all_active()))));
    type("l");
    ASSERT_TRUE(wait_until([&] { return blinking(*this, 2, 2) == 1; }, "the first concentrator"));
    type(GetParam().key);
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_text(srow(3), scol(5), "K/M (PCI)"));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Adapt Line")) << dump();
    EXPECT_TRUE(wait_labels(
        *this, {"?=Help", "ESC=Quit", "RETURN=Accept", "P=Ports", "j/k=Move", "^P=Print"}));
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(blinking(*this, 2, 2), 0) << "the identify screen starts the selection anew";
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, AdapterLeaving,
                         ::testing::Values(Leaving{"Escape", "\x1b"}, Leaving{"q", "q"},
                                           Leaving{"Q", "Q"}),
                         [](const ::testing::TestParamInfo<Leaving>& p) { return p.param.name; });

}  // namespace
