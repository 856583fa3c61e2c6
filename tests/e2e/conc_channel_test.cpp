// The channel screen of the concentrator adapters (K/M and RTK/M), reached as
// an administrator reaches it: RETURN on the adapter in the identify screen,
// a concentrator selected on the adapter configuration screen, RETURN. The
// title with its one-refresh highlight, the moves over concentrators,
// channels and lines, the modem group's key, the config rows with the line
// sizes and the sync activity, and the concentrator's status.
#include <algorithm>
#include <functional>

#include "screens.h"

using namespace e2e;

namespace {

using ConcChannel = Session;

constexpr unsigned kKM = 0x0110, kRTKM = 0x0118;  // on PCI

// One concentrator adapter on the zent driver: its line layout at 0xCD0 and
// its 16 concentrator state bytes at 0xE10 (7: active). `keys` go into the
// board's table, `tables` after its memory (counters, concentrators).
std::string adapter(unsigned type, const std::vector<int>& layout,
                    const std::vector<int>& states = std::vector<int>(16, 7),
                    const std::string& keys = "", const std::string& tables = "") {
    return board("zent", type, "nports = 64\n" + keys) + memory(0xCD0, layout) +
           memory(0xE10, states) + tables;
}

// K/M: line 1 with three concentrators (types 0x10, 0x10, 0x18: 16, 16 and
// 31 ports), line 2 with one of 16 ports.
const std::vector<int> kKmThree = {0x00, 0x05, 0x10, 0x05, 0x10, 0x05, 0x18,
                                   0x05, 0x00, 0x05, 0x10, 0x05, 0xFF};
// K/M: line 1 with one concentrator of 16 ports, line 2 with two (16 and 8).
const std::vector<int> kKmSingle = {0x00, 0x05, 0x10, 0x05, 0x00, 0x05,
                                    0x10, 0x05, 0x08, 0x05, 0xFF};
// K/M: one concentrator of 16 ports on line 1, nothing on line 2.
const std::vector<int> kKmLineOne = {0x00, 0x05, 0x10, 0x05, 0xFF};
// RTK/M: line 1 with two concentrators, the first with port groups 16, 4
// (a modem module) and 16, the second with groups 16 and 8; line 2 with one
// of 16 ports.
const std::vector<int> kRtk = {0x00, 0x0a, 0x90, 0x84, 0x10, 0x0a, 0x90,
                               0x08, 0x0a, 0x00, 0x05, 0x10, 0x05, 0xFF};
// The module codes of the RTK/M's concentrators: the second one's 8-port
// module (slot 1) is a modem module (code 0x40).
const std::string kRtkModules =
    "[[board.concentrator]]\n"
    "[[board.concentrator]]\n"
    "[[board.concentrator.memory]]\naddress = 0x13C\nbytes = [4, 64, 0, 0]\n";

std::string km_lab(const std::vector<int>& layout, const std::string& tables = "") {
    return lab_with(adapter(kKM, layout, std::vector<int>(16, 7), "", tables));
}
std::string rtk_lab() {
    return lab_with(adapter(kRTKM, kRtk, std::vector<int>(16, 7), "", kRtkModules));
}

// ------------------------------------------------------------ the title

enum Lit { kNone, kLine, kConc, kChan };

const char* lit_name(Lit lit) {
    switch (lit) {
        case kLine:
            return "the line";
        case kConc:
            return "the concentrator";
        case kChan:
            return "the channel";
        default:
            return "nothing";
    }
}

std::string title_text(int line, int conc, int chan) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Line %d, Concentrator %d, Channel %2d", line, conc, chan);
    return buf;
}

// The title at window (5, 21): its text, white on black, the part `lit`
// names in standout (reverse video), the rest plain.
bool title_is(const Screen& sc, int line, int conc, int chan, Lit lit) {
    const std::string text = title_text(line, conc, chan);
    const size_t comma1 = text.find(','), comma2 = text.find(',', comma1 + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        Lit part = i < comma1   ? kLine
                   : i < comma2 ? (i >= comma1 + 2 ? kConc : kNone)
                                : (i >= comma2 + 2 ? kChan : kNone);
        Cell c = sc.cell(srow(5), scol(21) + int(i));
        unsigned want = part != kNone && part == lit ? unsigned(kReverse) : unsigned(kPlain);
        if (c.text != std::string(1, text[i]) || c.fg != kWhite || c.bg != kBlack ||
            c.attrs != want)
            return false;
    }
    return true;
}

// The title's cells as the emulator has them, for failure messages.
std::string title_cells(const Screen& sc) {
    std::string out;
    for (int i = 0; i < 36; ++i) out += "\n  " + describe(sc.cell(srow(5), scol(21) + i));
    return out;
}

bool wait_title(Session& s, int line, int conc, int chan, Lit lit = kNone,
                const char* file = __builtin_FILE(), int l = __builtin_LINE()) {
    if (s.wait_until([&] { return title_is(s.screen(), line, conc, chan, lit); },
                     "the title \"" + title_text(line, conc, chan) + "\" with " + lit_name(lit) +
                         " highlighted",
                     default_deadline(), file, l))
        return true;
    ADD_FAILURE_AT(file, l) << "the title's cells:" << title_cells(s.screen());
    return false;
}

// Presses keys that move: the title shows the new selection with `lit`
// highlighted (seen even if only for a moment), then, after the next refresh,
// all plain.
bool moved(Session& s, const std::function<void(Session&)>& press, int line, int conc, int chan,
           Lit lit, const char* file = __builtin_FILE(), int l = __builtin_LINE()) {
    s.watch("lit title", [=](const Screen& sc) { return title_is(sc, line, conc, chan, lit); });
    press(s);
    if (!s.wait_until([&] { return s.seen("lit title"); },
                      "the title \"" + title_text(line, conc, chan) + "\" with " + lit_name(lit) +
                          " highlighted",
                      default_deadline(), file, l)) {
        ADD_FAILURE_AT(file, l) << "the title's cells:" << title_cells(s.screen());
        return false;
    }
    return wait_title(s, line, conc, chan, kNone, file, l) && s.wait_input(file, l);
}

std::function<void(Session&)> typing(const std::string& text) {
    return [text](Session& s) { s.type(text); };
}
std::function<void(Session&)> pressing(Key k) {
    return [k](Session& s) { s.key(k); };
}

// The keys on the adapter screen that select concentrator `conc` of `line`:
// from line 1's label, j to line 2, l to its concentrators.
std::string select_keys(int line, int conc) {
    return (line == 2 ? "j" : "") + std::string(size_t(conc), 'l');
}

// The identify screen, RETURN on the adapter, the concentrator selected on
// the adapter screen, RETURN: its channel screen at channel 1.
bool open_channel(Session& s, const std::string& lab, int line, int conc,
                  const char* file = __builtin_FILE(), int l = __builtin_LINE()) {
    if (!start_identify(s, lab, {}, {}, 24, 80, file, l)) return false;
    s.type("\r");
    if (!s.wait_text(srow(2), scol(3), "Adapt Line 1", file, l) || !s.wait_input(file, l))
        return false;
    s.type(select_keys(line, conc) + "\r");
    return wait_title(s, line, conc, 1, kNone, file, l) &&
           s.wait_text(srow(9), scol(13), "TxD  RxD", file, l) && s.wait_input(file, l);
}

// Leaves the channel screen, the adapter screen and the program.
void quit_all(Session& s) {
    s.type("q");
    ASSERT_TRUE(s.wait_text(srow(2), scol(3), "Adapt Line 1"));
    s.type("q");
    ASSERT_TRUE(s.wait_text(srow(1), scol(1), kIdentHeading));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// The key-help line of a concentrator's channel, as spread over 80 columns:
// without and with the modem key.
const std::string kKeyHelp =
    "  ?=Help    ESC=Quit    h/j/k/l=Move    N=Change Line    T=LoopBack    ^P=Print ";
const std::string kModemKeyHelp =
    "?=Help  ESC=Quit  h/j/k/l=Move  N=Change Line  M=LoadModem  T=LoopBack  ^P=Print";

bool wait_key_help(Session& s, const std::string& want, const char* file = __builtin_FILE(),
                   int l = __builtin_LINE()) {
    return s.wait_until([&] { return s.screen().row_text(kKeyLine) == want; },
                        "the key-help line \"" + want + "\"", default_deadline(), file, l);
}

// ------------------------------------------------------------ the config rows and the status

struct LayoutCase {
    const char* name;
    std::string lab;
    int line, conc;      // the concentrator opened
    int line1, line2;    // concentrators on each line
    std::string status;  // in the parentheses
    int colour;          // of the status
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ConcLayout : public Session, public ::testing::WithParamInterface<LayoutCase> {};

// "Adapter Config:" in bold, the line sizes and the sync labels plain, the
// signal labels with the parentheses, the concentrator's status in them in
// standout green when active and red otherwise.
TEST_P(ConcLayout, ConfigRowsAndStatus) {
    const LayoutCase& p = GetParam();
    ASSERT_TRUE(open_channel(*this, p.lab, p.line, p.conc));
    ASSERT_TRUE(wait_text(srow(9), scol(67), p.status));
    expect_text(srow(1), scol(2), "Adapter Config:");
    expect_cells(srow(1), scol(2), 15, kWhite, kBlack, kBold);
    const std::string l1 = "Line 1 - " + std::to_string(p.line1),
                      l2 = "Line 2 - " + std::to_string(p.line2);
    expect_text(srow(2), scol(8), l1);
    expect_text(srow(3), scol(8), l2);
    expect_cells(srow(2), scol(8), int(l1.size()), kWhite, kBlack, kPlain);
    expect_cells(srow(3), scol(8), int(l2.size()), kWhite, kBlack, kPlain);
    expect_text(srow(2), scol(55), "Sync Packets TxD : ");
    expect_text(srow(3), scol(55), "Sync Packets RxD : ");
    expect_cells(srow(2), scol(55), 19, kWhite, kBlack, kPlain);
    expect_cells(srow(3), scol(55), 19, kWhite, kBlack, kPlain);
    for (int r : {2, 3})
        EXPECT_NE(std::string("|/-\\").find(cell(srow(r), scol(74)).text), std::string::npos)
            << "no activity character on window row " << r << "\n"
            << dump();
    // The activity characters look like the text before them.
    expect_cells(srow(2), scol(74), 1, kWhite, kBlack, kPlain);
    expect_cells(srow(3), scol(74), 1, kWhite, kBlack, kPlain);
    expect_text(srow(9), scol(13),
                "TxD  RxD  RTS  CTS  DSR  DCD  DTR  RI  OFC  IFC      (" + p.status + ")");
    expect_cells(srow(9), scol(13), 54, kWhite, kBlack, kPlain);
    expect_cells(srow(9), scol(67), 2, p.colour, kBlack, kReverse);
    expect_cell(srow(9), scol(69), kWhite, kBlack, kPlain);
    EXPECT_TRUE(wait_key_help(*this, kKeyHelp));
    quit_all(*this);
}

std::vector<int> states_with(int index, int value) {
    std::vector<int> st(16, 7);
    st[size_t(index)] = value;
    return st;
}

INSTANTIATE_TEST_SUITE_P(
    ConcAdapters, ConcLayout,
    ::testing::Values(
        LayoutCase{"KmActive", km_lab(kKmThree), 1, 2, 3, 1, "AC", kGreen},
        LayoutCase{"KmDownOnLine2", lab_with(adapter(kKM, kKmSingle, states_with(9, 0))), 2, 2, 1,
                   2, "DN", kRed},
        LayoutCase{"KmOtherLineDown", lab_with(adapter(kKM, kKmSingle, states_with(8, 0))), 2, 2, 1,
                   2, "AC", kGreen},
        LayoutCase{"RtkActive", rtk_lab(), 2, 1, 2, 1, "AC", kGreen},
        LayoutCase{"RtkDownOnLine1", lab_with(adapter(kRTKM, kRtk, states_with(1, 3))), 1, 2, 2, 1,
                   "DN", kRed}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

// ------------------------------------------------------------ concentrator moves

struct ConcKeys {
    const char* name;
    std::function<void(Session&)> next, previous;
};
void PrintTo(const ConcKeys& c, std::ostream* os) {
    *os << c.name;
}

class ConcMoves : public Session, public ::testing::WithParamInterface<ConcKeys> {};

// Over a line of three: next and previous step and wrap, each to the
// concentrator's first channel; the concentrator is highlighted for one refresh.
TEST_P(ConcMoves, StepAndWrapOverTheLine) {
    const ConcKeys& k = GetParam();
    ASSERT_TRUE(open_channel(*this, km_lab(kKmThree), 1, 1));
    ASSERT_TRUE(moved(*this, typing("llll"), 1, 1, 5, kChan));
    ASSERT_TRUE(moved(*this, k.next, 1, 2, 1, kConc));
    ASSERT_TRUE(moved(*this, k.next, 1, 3, 1, kConc));
    ASSERT_TRUE(moved(*this, typing("lllll"), 1, 3, 6, kChan));
    ASSERT_TRUE(moved(*this, k.next, 1, 1, 1, kConc)) << "up from the third wraps to the first";
    ASSERT_TRUE(moved(*this, k.previous, 1, 3, 1, kConc))
        << "down from the first wraps to the third";
    ASSERT_TRUE(moved(*this, typing("ll"), 1, 3, 3, kChan));
    ASSERT_TRUE(moved(*this, k.previous, 1, 2, 1, kConc));
    quit_all(*this);
}

INSTANTIATE_TEST_SUITE_P(ConcKeys, ConcMoves,
                         ::testing::Values(ConcKeys{"Letters", typing("k"), typing("j")},
                                           ConcKeys{"Arrows", pressing(Key::Up),
                                                    pressing(Key::Down)},
                                           ConcKeys{"Control", [](Session& s) { s.ctrl('k'); },
                                                    [](Session& s) { s.ctrl('j'); }}),
                         [](const ::testing::TestParamInfo<ConcKeys>& p) { return p.param.name; });

struct SingleCase {
    const char* name;
    std::string lab;
    int line;
    std::function<void(Session&)> press;
};
void PrintTo(const SingleCase& c, std::ostream* os) {
    *os << c.name;
}

class ConcSingle : public Session, public ::testing::WithParamInterface<SingleCase> {};

// A line with one concentrator: the bell, "No more on line N" in bold at
// window (15, 55) for a moment, and the selection stays where it was.
TEST_P(ConcSingle, SaysNoMoreAndStays) {
    const SingleCase& p = GetParam();
    ASSERT_TRUE(open_channel(*this, p.lab, p.line, 1));
    ASSERT_TRUE(moved(*this, typing("ll"), p.line, 1, 3, kChan));
    const std::string text = "No more on line " + std::to_string(p.line);
    watch("no more", [text](const Screen& sc) {
        if (sc.text_at(srow(15), scol(55), text.size()) != text) return false;
        for (int i = 0; i < int(text.size()); ++i)
            if (!(sc.cell(srow(15), scol(55) + i).attrs & kBold)) return false;
        return true;
    });
    const auto bells = [&] {
        screen();
        return std::count(output().begin(), output().end(), '\a');
    };
    const auto before = bells();
    ASSERT_TRUE(moved(*this, p.press, p.line, 1, 3, kConc));
    EXPECT_TRUE(seen("no more")) << "\"" << text << "\" in bold at window (15, 55)";
    EXPECT_EQ(bells(), before + 1) << "the bell";
    EXPECT_FALSE(screen().find("No more").has_value()) << dump();
    quit_all(*this);
}

INSTANTIATE_TEST_SUITE_P(
    ConcLines, ConcSingle,
    ::testing::Values(SingleCase{"Line1Up", km_lab(kKmSingle), 1, pressing(Key::Up)},
                      SingleCase{"Line1Previous", km_lab(kKmSingle), 1, typing("j")},
                      SingleCase{"Line2Next", rtk_lab(), 2, typing("k")},
                      SingleCase{"Line2ControlJ", rtk_lab(), 2, [](Session& s) { s.ctrl('j'); }}),
    [](const ::testing::TestParamInfo<SingleCase>& p) { return p.param.name; });

// ------------------------------------------------------------ channel moves

struct ChanCase {
    const char* name;
    std::string lab;
    int line, conc;
    int last;  // the concentrator's last channel: the sum of its port groups
    std::function<void(Session&)> right, left;
};
void PrintTo(const ChanCase& c, std::ostream* os) {
    *os << c.name;
}

class ConcChanMoves : public Session, public ::testing::WithParamInterface<ChanCase> {};

// Left from channel 1 wraps to the concentrator's last channel, right from
// the last back to 1; the channel is highlighted for one refresh.
TEST_P(ConcChanMoves, WrapOverTheConcentratorsPorts) {
    const ChanCase& p = GetParam();
    ASSERT_TRUE(open_channel(*this, p.lab, p.line, p.conc));
    ASSERT_TRUE(moved(*this, p.right, p.line, p.conc, 2, kChan));
    ASSERT_TRUE(moved(*this, p.left, p.line, p.conc, 1, kChan));
    ASSERT_TRUE(moved(*this, p.left, p.line, p.conc, p.last, kChan));
    ASSERT_TRUE(moved(*this, p.left, p.line, p.conc, p.last - 1, kChan));
    ASSERT_TRUE(moved(*this, p.right, p.line, p.conc, p.last, kChan));
    ASSERT_TRUE(moved(*this, p.right, p.line, p.conc, 1, kChan));
    quit_all(*this);
}

INSTANTIATE_TEST_SUITE_P(
    ConcPorts, ConcChanMoves,
    ::testing::Values(ChanCase{"RtkGroups16And8", rtk_lab(), 1, 2, 24, typing("l"), typing("h")},
                      ChanCase{"RtkGroups16And4And16Arrows", rtk_lab(), 1, 1, 36,
                               pressing(Key::Right), pressing(Key::Left)},
                      ChanCase{"RtkLine2", rtk_lab(), 2, 1, 16, typing("l"), typing("h")},
                      ChanCase{"Km16Ports", km_lab(kKmThree), 1, 2, 16, typing("l"), typing("h")},
                      ChanCase{"Km31PortsArrows", km_lab(kKmThree), 1, 3, 31, pressing(Key::Right),
                               pressing(Key::Left)},
                      ChanCase{"Km8PortsOnLine2", km_lab(kKmSingle), 2, 2, 8, typing("l"),
                               typing("h")}),
    [](const ::testing::TestParamInfo<ChanCase>& p) { return p.param.name; });

// ------------------------------------------------------------ changing line

struct LineCase {
    const char* name;
    std::string lab;
    int line, conc, chan;     // where N is pressed
    int line2, conc2, chan2;  // after N
    int line3, conc3, chan3;  // after n, back
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ConcChangeLine : public Session, public ::testing::WithParamInterface<LineCase> {};

// N blanks the mode rows, which come back at once, and goes to the other
// line: the concentrator number within the other line's count, the channel
// within the new concentrator's first port group; the line is highlighted
// for one refresh. n goes back.
TEST_P(ConcChangeLine, ToTheOtherLineAndBack) {
    const LineCase& p = GetParam();
    ASSERT_TRUE(open_channel(*this, p.lab, p.line, p.conc));
    ASSERT_TRUE(
        moved(*this, typing(std::string(size_t(p.chan - 1), 'l')), p.line, p.conc, p.chan, kChan));
    ASSERT_TRUE(wait_text(srow(14), scol(1), "  Input Modes "));
    auto blank_modes = [](const Screen& sc) {
        for (int r = 14; r <= 16; ++r)
            if (sc.text_at(srow(r), scol(1), 76) != std::string(76, ' ')) return false;
        return true;
    };
    struct Step {
        const char* key;
        int line, conc, chan;
    };
    for (const Step& st :
         {Step{"N", p.line2, p.conc2, p.chan2}, Step{"n", p.line3, p.conc3, p.chan3}}) {
        SCOPED_TRACE(st.key);
        watch("mode rows blank", blank_modes);
        ASSERT_TRUE(moved(*this, typing(st.key), st.line, st.conc, st.chan, kLine));
        EXPECT_TRUE(seen("mode rows blank")) << "window rows 14 to 16 blanked";
        ASSERT_TRUE(wait_text(srow(14), scol(1), "  Input Modes "));
        expect_text(srow(15), scol(1), " Output Modes ");
        expect_text(srow(16), scol(1), "Control Modes ");
    }
    quit_all(*this);
}

INSTANTIATE_TEST_SUITE_P(
    ConcLines, ConcChangeLine,
    ::testing::Values(
        // Channel 20 of a 31-port concentrator onto one of 16: channel 16.
        LineCase{"KmChannelLimited", km_lab(kKmThree), 1, 3, 20, 2, 1, 16, 1, 1, 16},
        // The second concentrator onto a line of one: the first; groups 16, 8 onto 16.
        LineCase{"RtkConcentratorAndChannelLimited", rtk_lab(), 1, 2, 20, 2, 1, 16, 1, 1, 16},
        LineCase{"KmKeepsWhatFits", km_lab(kKmSingle), 2, 2, 5, 1, 1, 5, 2, 1, 5},
        LineCase{"RtkLine2ToTheModemConcentrator", rtk_lab(), 2, 1, 9, 1, 1, 9, 2, 1, 9},
        LineCase{"KmNoSecondLine", km_lab(kKmLineOne), 1, 1, 5, 1, 1, 5, 1, 1, 5}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return p.param.name; });

// ------------------------------------------------------------ the modem group

// On an RTK/M concentrator the key-help line names M=LoadModem only while the
// channel is in a group with a modem module: ports 17 to 20 (the 4-port module
// of groups 16, 4, 16) of the first concentrator, ports 17 to 24 (an 8-port
// module whose code says modem) of the second.
TEST_F(ConcChannel, ModemKeyOnlyInTheModemGroup) {
    ASSERT_TRUE(open_channel(*this, rtk_lab(), 1, 1));
    ASSERT_TRUE(wait_key_help(*this, kKeyHelp));
    struct Step {
        std::string keys;
        int conc, chan;
        Lit lit;
        bool modem;
    };
    const std::vector<Step> walk = {
        {"h", 1, 36, kChan, false},
        {std::string(16, 'h'), 1, 20, kChan, true},
        {"hhh", 1, 17, kChan, true},
        {"h", 1, 16, kChan, false},
        {"l", 1, 17, kChan, true},
        {"llll", 1, 21, kChan, false},
        {"hhh", 1, 18, kChan, true},
        {"k", 2, 1, kConc, false},
        {"h", 2, 24, kChan, true},
        {"l", 2, 1, kChan, false},
        {std::string(15, 'l'), 2, 16, kChan, false},
        {"l", 2, 17, kChan, true},
        {"j", 1, 1, kConc, false},
        {std::string(19, 'l'), 1, 20, kChan, true},
    };
    for (const Step& st : walk) {
        SCOPED_TRACE("to concentrator " + std::to_string(st.conc) + ", channel " +
                     std::to_string(st.chan));
        ASSERT_TRUE(moved(*this, typing(st.keys), 1, st.conc, st.chan, st.lit));
        ASSERT_TRUE(wait_key_help(*this, st.modem ? kModemKeyHelp : kKeyHelp));
    }
    // On a modem port M opens the port's flash load; left at once, the
    // channel screen is back.
    for (const char* key : {"M", "m"}) {
        SCOPED_TRACE(key);
        type(key);
        ASSERT_TRUE(wait_text(" Adapter 1, Conc 1, Port 20 qm/Modem Flash ROM Load "));
        ASSERT_TRUE(wait_input());
        type("\x1b");
        ASSERT_TRUE(wait_text(" Select Flash ROM File for Load "));
        ASSERT_TRUE(wait_input());
        type("\x1b");
        ASSERT_TRUE(wait_title(*this, 1, 1, 20));
        ASSERT_TRUE(wait_input());
        EXPECT_TRUE(wait_key_help(*this, kModemKeyHelp));
    }
    quit_all(*this);
}

// ------------------------------------------------------------ sync activity

struct SyncCase {
    const char* name;
    std::string counters;  // the [board.counters] lines
    bool tx, rx;           // which activity characters turn
};
void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class ConcSync : public Session, public ::testing::WithParamInterface<SyncCase> {};

const std::string kPropeller = "|/-\\";

// The activity character after "Sync Packets TxD : " (window row 2) or
// "Sync Packets RxD : " (row 3): its place in | / - \, or -1.
int propeller(const Screen& sc, int window_row) {
    const std::string t = sc.cell(srow(window_row), scol(74)).text;
    const size_t i = t.size() == 1 ? kPropeller.find(t[0]) : std::string::npos;
    return i == std::string::npos ? -1 : int(i);
}

// With the lab's clock virtual, every refresh that waited for a key in vain
// moves the counters by a second's worth: a character turns by one place on
// each refresh while its counters move (packets sent; packets received on
// any of the five receive paths), and stands still while they do not.
TEST_P(ConcSync, TurnsWhileTheHostCountersMove) {
    const SyncCase& p = GetParam();
    const std::string tables = p.counters.empty() ? "" : "[board.counters]\n" + p.counters;
    ASSERT_TRUE(open_channel(*this, km_lab(kKmThree, tables), 1, 1));
    const int tx0 = propeller(screen(), 2), rx0 = propeller(screen(), 3);
    ASSERT_GE(tx0, 0) << dump();
    ASSERT_GE(rx0, 0) << dump();
    watch("tx", [=](const Screen& sc) { return propeller(sc, 2) != tx0; });
    watch("rx", [=](const Screen& sc) { return propeller(sc, 3) != rx0; });
    if (p.tx || p.rx) {
        // Place by place, a whole turn.
        for (int k = 1; k <= 4; ++k) {
            const int tx = p.tx ? (tx0 + k) % 4 : tx0, rx = p.rx ? (rx0 + k) % 4 : rx0;
            ASSERT_TRUE(wait_until(
                [&] { return propeller(screen(), 2) == tx && propeller(screen(), 3) == rx; },
                std::string("TxD at \"") + kPropeller[size_t(tx)] + "\", RxD at \"" +
                    kPropeller[size_t(rx)] + "\""));
        }
    } else {
        // Refreshes that waited in vain: a highlight is taken away by one.
        for (int k = 2; k <= 5; ++k) ASSERT_TRUE(moved(*this, typing("l"), 1, 1, k, kChan));
    }
    if (!p.tx) {
        EXPECT_FALSE(seen("tx")) << "the TxD character moved";
    }
    if (!p.rx) {
        EXPECT_FALSE(seen("rx")) << "the RxD character moved";
    }
    quit_all(*this);
}

INSTANTIATE_TEST_SUITE_P(
    ConcCounters, ConcSync,
    ::testing::Values(SyncCase{"Transmit", "host_transmit = [0, 10]\n", true, false},
                      SyncCase{"ReceivePath1", "err_rec1 = [0, 5]\n", false, true},
                      SyncCase{"ReceivePath5", "err_rec5 = [0, 1]\n", false, true},
                      SyncCase{"Both", "host_transmit = [0, 10]\nerr_rec3 = [0, 2]\n", true, true},
                      SyncCase{"ErrorsOnly", "err_rec = [0, 10]\nerr_crc = [0, 7]\n", false, false},
                      SyncCase{"StillCounters", "host_transmit = [0, 0]\nerr_rec1 = [0, 0]\n",
                               false, false},
                      SyncCase{"NoCounters", "", false, false}),
    [](const ::testing::TestParamInfo<SyncCase>& p) { return p.param.name; });

// ------------------------------------------------------------ unreadable channels

// The signal row, window row 10: "_" for each of the ten columns when it shows
// an inactive signal in green on black.
bool all_inactive(const Screen& sc) {
    for (int c : {14, 19, 24, 29, 34, 39, 44, 49, 53, 58}) {
        Cell x = sc.cell(srow(10), scol(c));
        if (x.text != "_" || x.fg != kGreen || x.bg != kBlack || x.attrs != kPlain) return false;
    }
    return true;
}

bool wait_status(Session& s, const std::string& text, int colour,
                 const char* file = __builtin_FILE(), int l = __builtin_LINE()) {
    return s.wait_until(
        [&] {
            const Screen& sc = s.screen();
            Cell a = sc.cell(srow(9), scol(67)), b = sc.cell(srow(9), scol(68));
            return a.text + b.text == text && a.fg == colour && b.fg == colour && a.bg == kBlack &&
                   b.bg == kBlack && a.attrs == kReverse && b.attrs == kReverse;
        },
        "the status \"" + text + "\" in standout " + colour_name(colour), default_deadline(), file,
        l);
}

struct UnreadableCase {
    const char* name;
    int window;      // the board's memory window: the channel structures that fit are readable
    int line, chan;  // a channel that lies beyond it, on the first concentrator of the line
    const char* mark;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

class ConcUnreadable : public Session, public ::testing::WithParamInterface<UnreadableCase> {};

// A channel whose structure cannot be read while the states can (it lies
// beyond the board's memory window): its concentrator's status says so, "vv"
// on line 1, "ww" on line 2, in red. A readable channel of the same adapter
// is "AC" again.
TEST_P(ConcUnreadable, MarksTheConcentratorsStatus) {
    const UnreadableCase& p = GetParam();
    // Line 1: one concentrator of 16 ports (board ports 0 to 15); line 2 from port 16.
    const std::string keys = "physsize = " + std::to_string(p.window) + "\n";
    ASSERT_TRUE(open_channel(
        *this, lab_with(adapter(kKM, kKmSingle, std::vector<int>(16, 7), keys)), p.line, 1));
    if (p.chan > 1) {
        ASSERT_TRUE(
            moved(*this, typing(std::string(size_t(p.chan - 1), 'l')), p.line, 1, p.chan, kChan));
    }
    EXPECT_TRUE(wait_status(*this, p.mark, kRed));
    // Channel 1 of line 1 is always readable.
    ASSERT_TRUE(moved(*this, typing(p.line == 2 ? "n" : std::string(size_t(16 - p.chan + 1), 'l')),
                      1, 1, 1, p.line == 2 ? kLine : kChan));
    EXPECT_TRUE(wait_status(*this, "AC", kGreen));
    quit_all(*this);
}

INSTANTIATE_TEST_SUITE_P(ConcLines, ConcUnreadable,
                         ::testing::Values(UnreadableCase{"Line1", 0x1000 + 128 * 4, 1, 5, "vv"},
                                           UnreadableCase{"Line2", 0x1000 + 128 * 16, 2, 1, "ww"}),
                         [](const ::testing::TestParamInfo<UnreadableCase>& p) {
                             return p.param.name;
                         });

// A board that stops answering while a channel of line 2 is shown: the
// channel's structure and the states are unreadable alike, and the states
// are read again before the screen is drawn: "**" in red, every signal
// inactive. When the board answers again, the status is "AC" again.
TEST_F(ConcChannel, BoardRefusingReadsWhileShown) {
    // Channel 1 of line 2's second concentrator is board port 32, with signals
    // raised; a memory window that holds its buffers.
    const std::string port = "[[board.port]]\nnumber = 32\nsignals = [\"RTS\", \"CTS\", \"DTR\"]\n";
    const std::string window = "physsize = 0x20000\n";
    const std::string good =
        lab_with(adapter(kKM, kKmSingle, std::vector<int>(16, 7), window, port));
    ASSERT_TRUE(open_channel(*this, good, 2, 2));
    ASSERT_TRUE(wait_status(*this, "AC", kGreen));
    ASSERT_TRUE(wait_until([&] { return !all_inactive(screen()); }, "the port's signals"));
    replace_lab(*this, lab_with(adapter(kKM, kKmSingle, std::vector<int>(16, 7),
                                        window + "fail = [\"read\"]\n", port)));
    // The states read "**", then the unreadable channel marks its line-2
    // concentrator "ww": the mark is what the pass shows.
    EXPECT_TRUE(wait_status(*this, "ww", kRed));
    EXPECT_TRUE(wait_until([&] { return all_inactive(screen()); }, "every signal inactive"));
    ASSERT_TRUE(wait_title(*this, 2, 2, 1));
    replace_lab(*this, good);
    EXPECT_TRUE(wait_status(*this, "AC", kGreen));
    EXPECT_TRUE(wait_until([&] { return !all_inactive(screen()); }, "the port's signals"));
    quit_all(*this);
}

}  // namespace
