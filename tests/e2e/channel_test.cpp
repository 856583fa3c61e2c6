// The channel screen of the single-line adapters, opened with RETURN from the
// identify screen: one port live in ChanWin (18 x 78 at row 5, column 1), its
// title, signal box, signal row, legend and mode rows, the moves between
// channels, the port reset, help and capture.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using Channel = Session;

// ------------------------------------------------------------ a channel structure in board memory

// The fields of a port's 128-byte channel structure the screen reads, in the
// board's byte order (least significant first).
struct Port {
    int tx_head = 0, tx_tail = 0, rx_head = 0, rx_tail = 0;
    int in_modes = 0, out_modes = 0, ctl_modes = 0, port_opts = 0;
    int sig_state = 0, flow_sigs = 0;
};

// The structure of board-wide port n at 0x1000 + 128 n, as [[board.memory]] stretches.
std::string channel_memory(int n, const Port& p) {
    std::vector<int> b(96, 0);
    auto put16 = [&](int off, int v) {
        b[off] = v & 0xFF;
        b[off + 1] = (v >> 8) & 0xFF;
    };
    put16(10, p.tx_head);
    put16(12, p.tx_tail);
    put16(18, p.rx_head);
    put16(20, p.rx_tail);
    put16(40, p.in_modes);
    put16(42, p.out_modes);
    put16(44, p.ctl_modes);
    put16(80, p.port_opts);
    b[84] = p.sig_state;
    b[95] = p.flow_sigs;
    return memory(0x1000 + 128 * n, b);
}

const std::string kAddr = "ioport = 0x300\nphysaddr = 0xD0000\n";

// A Vt board (family 0x20, subtype 3, PCI) with `nports` ports: its requests go to the zent driver.
std::string vt_board(int nports, const std::string& more = "") {
    return board("zent", 0x0123, kAddr + "nports = " + std::to_string(nports) + "\n" + more);
}

// Window positions on the screen.
const int kTitleRow = srow(5), kTitleCol = scol(26);
const int kSignalRow = srow(10);
const int kSignalCols[10] = {14, 19, 24, 29, 34,
                             39, 44, 49, 53, 58};  // TxD RxD RTS CTS DSR DCD DTR RI OFC IFC
const char* const kLabels = "TxD  RxD  RTS  CTS  DSR  DCD  DTR  RI  OFC  IFC";
const std::vector<std::string> kVtLabels = {"?=Help", "ESC=Quit", "h/j/k/l=Move", "T=LoopBack",
                                            "^P=Print"};
const std::vector<std::string> kOtherLabels = {"?=Help",        "ESC=Quit",   "h/j/k/l=Move",
                                               "N=Change Line", "T=LoopBack", "^P=Print"};

std::string title_of(const std::string& type, int channel) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s Channel %2d", type.c_str(), channel);
    return buf;
}

// One character per signal column: '_' inactive, '#' active (a blank in
// standout white on green), 'X' data moving (standout and blinking), '?' anything else.
std::string signals(Session& s) {
    std::string out;
    for (int c : kSignalCols) {
        Cell x = s.cell(kSignalRow, scol(c));
        if (x.text == "_" && x.fg == kGreen && x.bg == kBlack && x.attrs == kPlain)
            out += '_';
        else if (x.text == " " && x.fg == kWhite && x.bg == kGreen && x.attrs == kReverse)
            out += '#';
        else if (x.text == "X" && x.fg == kWhite && x.bg == kGreen &&
                 x.attrs == (kReverse | kBlink))
            out += 'X';
        else
            out += '?';
    }
    return out;
}

bool open_channel(Session& s, const std::string& type, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    s.key(Key::Return);
    return s.wait_text(kTitleRow, kTitleCol, title_of(type, 1), file, line) &&
           s.wait_text(srow(9), scol(13), kLabels, file, line) && s.wait_input(file, line);
}

bool wait_signals(Session& s, const std::string& want, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    return s.wait_until([&] { return signals(s) == want; }, "the signals " + want,
                        default_deadline(), file, line);
}

std::string mode_row(Session& s, int window_row) {
    std::string t = s.screen().text_at(srow(window_row), scol(15), 62);
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

bool wait_mode_row(Session& s, int window_row, const std::string& want,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return s.wait_until([&] { return mode_row(s, window_row) == want; },
                        "\"" + want + "\" on window row " + std::to_string(window_row),
                        default_deadline(), file, line);
}

// ------------------------------------------------------------ entering and leaving

struct Leave {
    const char* name;
    std::string key;
};

void PrintTo(const Leave& c, std::ostream* os) {
    *os << c.name;
}
std::string leave_name(const ::testing::TestParamInfo<Leave>& p) {
    return p.param.name;
}

class LeaveChannel : public Session, public ::testing::WithParamInterface<Leave> {};

TEST_P(LeaveChannel, ReturnsToTheListAndStartsAgainAtChannelOne) {
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4) + board("zent", 0x0110, kAddr))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(wait_labels(*this, kVtLabels));
    type("l");
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 2)));
    type(GetParam().key);
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "K/M (PCI)"));
    ASSERT_TRUE(
        wait_labels(*this, {"?=Help", "ESC=Quit", "RETURN=Accept", "j/k=Move", "^P=Print"}));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Channel").has_value()) << dump();
    EXPECT_EQ(cell(srow(3), scol(3)).attrs, unsigned(kReverse))
        << "the highlight stays on the Vt board";
    // Back in: channel 1 again.
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, LeaveChannel,
                         ::testing::Values(Leave{"Escape", "\x1b"}, Leave{"q", "q"},
                                           Leave{"Q", "Q"}),
                         leave_name);

// ------------------------------------------------------------ the layout

TEST_F(Channel, LayoutOfASingleLineAdapter) {
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(8))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(wait_labels(*this, kVtLabels));
    expect_cells(kTitleRow, kTitleCol, int(title_of("Vt (PCI)", 1).size()), kWhite, kBlack, kBold);
    // The window's own frame.
    EXPECT_EQ(cell(srow(0), scol(0)).text, "\u250c");
    EXPECT_EQ(cell(srow(17), scol(77)).text, "\u2518");
    // The signal box, rows 6 to 12, columns 7 to 70, in green on black.
    EXPECT_EQ(cell(srow(6), scol(7)).text, "\u250c");
    EXPECT_EQ(cell(srow(6), scol(70)).text, "\u2510");
    EXPECT_EQ(cell(srow(12), scol(7)).text, "\u2514");
    EXPECT_EQ(cell(srow(12), scol(70)).text, "\u2518");
    for (int c = 8; c <= 69; ++c) {
        ASSERT_EQ(cell(srow(6), scol(c)).text, "\u2500") << "column " << c << "\n" << dump();
        ASSERT_EQ(cell(srow(12), scol(c)).text, "\u2500") << "column " << c << "\n" << dump();
    }
    for (int r = 7; r <= 11; ++r) {
        EXPECT_EQ(cell(srow(r), scol(7)).text, "\u2502") << "row " << r;
        EXPECT_EQ(cell(srow(r), scol(70)).text, "\u2502") << "row " << r;
    }
    expect_cells(srow(6), scol(7), 64, kGreen, kBlack, kPlain);
    expect_cells(srow(12), scol(7), 64, kGreen, kBlack, kPlain);
    expect_cell(srow(9), scol(70), kGreen, kBlack, kPlain);
    // Labels, and three blanks for the status field of a single-line adapter.
    expect_text(srow(9), scol(13), std::string(kLabels) + std::string(6 + 3 + 1, ' '));
    // The legend.
    expect_text(srow(13), scol(24), "Signal Active = ");
    expect_cell(srow(13), scol(40), kWhite, kGreen, kReverse);
    EXPECT_EQ(cell(srow(13), scol(40)).text, " ");
    expect_text(srow(13), scol(46), "Inactive =");
    expect_text(srow(13), scol(57), "_");
    expect_cell(srow(13), scol(57), kGreen, kBlack, kPlain);
    // The mode rows' labels, in bold.
    expect_text(srow(14), scol(1), "  Input Modes ");
    expect_text(srow(15), scol(1), " Output Modes ");
    expect_text(srow(16), scol(1), "Control Modes ");
    expect_cells(srow(14), scol(1), 14, kWhite, kBlack, kBold);
    expect_cells(srow(16), scol(1), 14, kWhite, kBlack, kBold);
    // A port nothing was placed for: no signal, empty modes.
    EXPECT_EQ(signals(*this), "__________") << dump();
    EXPECT_EQ(mode_row(*this, 14), ":");
    EXPECT_EQ(mode_row(*this, 15), ":");
    EXPECT_EQ(mode_row(*this, 16), ": 0 Baud:5 Char Bits:1 Stop Bits:No Parity");
    expect_cells(srow(14), scol(15), 1, kWhite, kBlack, kPlain);
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ signals of a Vt port

struct SignalCase {
    const char* name;
    Port port;
    const char* want;  // TxD RxD RTS CTS DSR DCD DTR RI OFC IFC
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}
std::string signal_name(const ::testing::TestParamInfo<SignalCase>& p) {
    return p.param.name;
}

Port with_signals(int sig, int flow = 0, int in_modes = 0) {
    Port p;
    p.sig_state = sig;
    p.flow_sigs = flow;
    p.in_modes = in_modes;
    return p;
}

Port with_queues(int tx_head, int tx_tail, int rx_head, int rx_tail) {
    Port p;
    p.tx_head = tx_head;
    p.tx_tail = tx_tail;
    p.rx_head = rx_head;
    p.rx_tail = rx_tail;
    return p;
}

class VtSignals : public Session, public ::testing::WithParamInterface<SignalCase> {};

// The bits of the signal byte on a board of this family: RTS 0x02, DTR 0x01,
// CTS 0x10, DSR 0x20, CD 0x80, RI 0x40; output held 0x04, input held 0x08.
TEST_P(VtSignals, FollowTheChannelStructure) {
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(2, channel_memory(0, GetParam().port)))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    EXPECT_TRUE(wait_signals(*this, GetParam().want));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, VtSignals,
    ::testing::Values(
        SignalCase{"Nothing", Port{}, "__________"},
        SignalCase{"Transmitting", with_queues(0x20, 0x10, 0, 0), "X_________"},
        SignalCase{"Receiving", with_queues(0, 0, 5, 4), "_X________"},
        SignalCase{"QueuesEqualAwayFromZero", with_queues(0x33, 0x33, 0x7F, 0x7F), "__________"},
        SignalCase{"Rts", with_signals(0x02), "__#_______"},
        SignalCase{"Cts", with_signals(0x10), "___#______"},
        SignalCase{"Dsr", with_signals(0x20), "____#_____"},
        SignalCase{"Cd", with_signals(0x80), "_____#____"},
        SignalCase{"Dtr", with_signals(0x01), "______#___"},
        SignalCase{"Ri", with_signals(0x40), "_______#__"},
        SignalCase{"DtrAndCd", with_signals(0x81), "_____##___"},
        SignalCase{"AllSix", with_signals(0xF3), "__######__"},
        // in_modes 0x80 exchanges DSR and DCD.
        SignalCase{"CdShownAsDsrWhenExchanged", with_signals(0x80, 0, 0x80), "____#_____"},
        SignalCase{"DsrShownAsDcdWhenExchanged", with_signals(0x20, 0, 0x80), "_____#____"},
        SignalCase{"BothWhenExchanged", with_signals(0xA0, 0, 0x80), "____##____"},
        // Output flow control: a flow signal among CD, CTS, DSR, RI that is down, or output held.
        SignalCase{"OutputHeld", with_signals(0x04), "________#_"},
        SignalCase{"FlowCtsDown", with_signals(0, 0x10), "________#_"},
        SignalCase{"FlowCtsUp", with_signals(0x10, 0x10), "___#______"},
        SignalCase{"FlowCdDown", with_signals(0, 0x80), "________#_"},
        SignalCase{"FlowRiDown", with_signals(0, 0x40), "________#_"},
        SignalCase{"FlowDsrDownCtsUp", with_signals(0x10, 0x30), "___#____#_"},
        // Input flow control: DTR or RTS among the flow signals and down, or input held.
        SignalCase{"InputHeld", with_signals(0x08), "_________#"},
        SignalCase{"FlowDtrDown", with_signals(0, 0x01), "_________#"},
        SignalCase{"FlowRtsDown", with_signals(0, 0x02), "_________#"},
        SignalCase{"FlowRtsUp", with_signals(0x02, 0x02), "__#_______"},
        SignalCase{"BothHeld", with_signals(0x0C), "________##"}),
    signal_name);

// ------------------------------------------------------------ mode rows of a Vt port

struct ModeCase {
    const char* name;
    int in_modes, out_modes, ctl_modes;
    const char* input;
    const char* output;
    const char* control;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}
std::string mode_name(const ::testing::TestParamInfo<ModeCase>& p) {
    return p.param.name;
}

class VtModes : public Session, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VtModes, AreSpelledOut) {
    const ModeCase& m = GetParam();
    Port p;
    p.in_modes = m.in_modes;
    p.out_modes = m.out_modes;
    p.ctl_modes = m.ctl_modes;
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(2, channel_memory(0, p)))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    EXPECT_TRUE(wait_mode_row(*this, 14, m.input));
    EXPECT_TRUE(wait_mode_row(*this, 15, m.output));
    EXPECT_TRUE(wait_mode_row(*this, 16, m.control));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The speed of a Vt board (adapter class 1) without an actual-speed table: the
// baud code, and with the fast-baud bit the class's own rates.
INSTANTIATE_TEST_SUITE_P(
    Words, VtModes,
    ::testing::Values(
        ModeCase{"Examples", 0x0402, 0x0605, 0x04BD, ":BRKINT:IXON:IXONA:", ":XCASE:ONLCR:CR3:",
                 ": 9600 Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        ModeCase{"LowInputBits", 0x807F, 0x1000, 0x00BD,
                 ":IGNBRK:BRKINT:IGNPAR:PARMRK:INPCK:ISTRIP:ITOSS:DOSMODE:", ":TAB2:",
                 ": 9600 Baud:8 Char Bits:1 Stop Bits:No Parity"},
        // Bits 0x0080, 0x0100, 0x0200, 0x2000 and 0x4000 have no text.
        ModeCase{"FlowInputBits", 0x7F80 | 0x1C00, 0x0000, 0x0000, ":IXON:IXANY:IXOFF:IXONA:", ":",
                 ": 0 Baud:5 Char Bits:1 Stop Bits:No Parity"},
        ModeCase{"OutputDelays", 0x0000, 0x0A00 | 0x0100 | 0x2000, 0x0342, ":",
                 ":NLDLY:CR1:TAB1:BS1:", ": 75 Baud:5 Char Bits:2 Stop Bits:Parity Enabled"},
        ModeCase{"TabThreeAndTheRest", 0x0080, 0xDCFA, 0x0622, ":",
                 ":OLCUC:OCRNL:ONOCR:ONLRET:OFILL:OFDEL:CR2:TAB3:VT1:FF1:",
                 ": 76.8 K Baud:7 Char Bits:1 Stop Bits:Parity Odd:Fast Baud"},
        ModeCase{"FastCodeTwelve", 0x0000, 0x0001, 0x041C, ":", ":",
                 ": 921.6 K Baud:6 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        ModeCase{"CodeZeroFast", 0x0000, 0x0000, 0x0430, ":", ":",
                 ": 0 Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        ModeCase{"SlowTable", 0x0000, 0x0000, 0x003F, ":", ":",
                 ": 38.4 K Baud:8 Char Bits:1 Stop Bits:No Parity"},
        ModeCase{"ParityEnabledWins", 0x0000, 0x0000, 0x0371, ":", ":",
                 ": 50 Baud:8 Char Bits:2 Stop Bits:Parity Enabled"}),
    mode_name);

// ------------------------------------------------------------ moving between channels

// Each port's structure has input modes of its own, so the mode row tells which one was read.
struct Move {
    std::string keys;  // bytes, or "" for the arrow
    Key arrow;
    int channel;  // shown after it, from 1
};

struct MoveCase {
    const char* name;
    std::vector<Move> moves;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}
std::string move_name(const ::testing::TestParamInfo<MoveCase>& p) {
    return p.param.name;
}

class ChannelMoves : public Session, public ::testing::WithParamInterface<MoveCase> {};

const int kPortModes[4] = {0x0001, 0x0002, 0x0004, 0x0008};
const char* const kPortTexts[4] = {":IGNBRK:", ":BRKINT:", ":IGNPAR:", ":PARMRK:"};

TEST_P(ChannelMoves, StepAndWrapOverThePorts) {
    std::string ports;
    for (int n = 0; n < 4; ++n) {
        Port p;
        p.in_modes = kPortModes[n];
        ports += channel_memory(n, p);
    }
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4, ports))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[0]));
    for (const Move& m : GetParam().moves) {
        if (m.keys.empty())
            key(m.arrow);
        else
            type(m.keys);
        ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", m.channel)));
        ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[m.channel - 1]));
    }
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChannelMoves,
    ::testing::Values(
        MoveCase{"RightWrapsAfterTheLast",
                 {{"l", Key::Up, 2}, {"l", Key::Up, 3}, {"l", Key::Up, 4}, {"l", Key::Up, 1}}},
        MoveCase{"LeftWrapsToTheLast", {{"h", Key::Up, 4}, {"h", Key::Up, 3}}},
        MoveCase{
            "Arrows",
            {{"", Key::Right, 2}, {"", Key::Left, 1}, {"", Key::Left, 4}, {"", Key::Right, 1}}},
        MoveCase{"UpperCaseLetters", {{"L", Key::Up, 2}, {"H", Key::Up, 1}}}),
    move_name);

// On a single-line adapter the concentrator keys change nothing, and the line
// key only blanks the mode rows, which are drawn again at once.
TEST_F(Channel, ConcentratorAndLineKeysOnASingleLineAdapter) {
    std::string ports;
    for (int n = 0; n < 2; ++n) {
        Port p;
        p.in_modes = kPortModes[n];
        ports += channel_memory(n, p);
    }
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(2, ports))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    type("l");
    ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[1]));
    ASSERT_TRUE(wait_input());
    watch(srow(16), scol(60), "Invalid key");
    for (const char* k : {"j", "k", "\x0b", "\n"}) type(k);
    key(Key::Up);
    key(Key::Down);
    watch(srow(14), scol(1), std::string(76, ' '));
    watch(srow(16), scol(1), std::string(76, ' '));
    type("N");
    ASSERT_TRUE(wait_seen(srow(14), scol(1), std::string(76, ' ')));
    ASSERT_TRUE(wait_seen(srow(16), scol(1), std::string(76, ' ')));
    ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[1]));
    ASSERT_TRUE(wait_mode_row(*this, 16, ": 0 Baud:5 Char Bits:1 Stop Bits:No Parity"));
    ASSERT_TRUE(wait_input());
    expect_text(srow(14), scol(1), "  Input Modes ");
    expect_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 2));
    EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ refused and ignored keys

struct KeyCase {
    const char* name;
    std::string keys;
    bool invalid;  // "Invalid key" at window row 16, column 60; otherwise the key is ignored
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}
std::string key_name(const ::testing::TestParamInfo<KeyCase>& p) {
    return p.param.name;
}

class ChannelKey : public Session, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ChannelKey, IsRefusedOrIgnored) {
    const KeyCase& k = GetParam();
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    watch(srow(16), scol(60), "Invalid key");
    type(k.keys);
    if (k.invalid) {
        ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
        ASSERT_TRUE(wait_until(
            [&] { return screen().text_at(srow(16), scol(60), 11) == std::string(11, ' '); },
            "\"Invalid key\" to be taken away"));
    } else {
        // A move after it shows that the key was read.
        type("l");
        ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 2)));
        ASSERT_TRUE(wait_input());
        EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key")) << "the key was refused";
    }
    expect_text(srow(9), scol(13), kLabels);
    EXPECT_TRUE(wait_labels(*this, kVtLabels));
    EXPECT_EQ(read_file(sandbox_file("/lab/journal")).find(" write "), std::string::npos)
        << "a board write";
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChannelKey,
    ::testing::Values(KeyCase{"ResetWithoutOptionR", "R", true},
                      KeyCase{"ResetLowerCase", "r", true},
                      KeyCase{"LoadModemWithoutModem", "M", true}, KeyCase{"Letter", "x", true},
                      KeyCase{"Return", "\r", true}, KeyCase{"DigitOne", "1", false},
                      KeyCase{"DigitNine", "9", false}, KeyCase{"LetterA", "a", false},
                      KeyCase{"LetterG", "g", false}),
    key_name);

// ------------------------------------------------------------ port reset

struct ResetCase {
    const char* name;
    int channel;  // from 1
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}
std::string reset_name(const ::testing::TestParamInfo<ResetCase>& p) {
    return p.param.name;
}

class PortReset : public Session, public ::testing::WithParamInterface<ResetCase> {};

std::string hex(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// With -r, R clears tbusy (offset 75) and xval (offset 83) of the port's structure, one zero byte
// each.
TEST_P(PortReset, WritesTwoZeroBytesIntoTheChannelStructure) {
    const int n = GetParam().channel - 1;
    Port p;
    p.in_modes = 0x0002;
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4, channel_memory(n, p))), {"-r"}));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    for (int i = 0; i < n; ++i) type("l");
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", n + 1)));
    ASSERT_TRUE(wait_mode_row(*this, 14, ":BRKINT:"));
    type("R");
    const int base = 0x1000 + 128 * n;
    const std::string tbusy =
        "/dev/zentdl VEXA_BOARD_MEM write board=0 conc=0 addr=" + hex(base + 75) +
        " len=1 data=00 result=0\n";
    const std::string xval =
        "/dev/zentdl VEXA_BOARD_MEM write board=0 conc=0 addr=" + hex(base + 83) +
        " len=1 data=00 result=0\n";
    ASSERT_TRUE(wait_file_contains("/lab/journal", xval));
    std::string journal = read_file(sandbox_file("/lab/journal"));
    size_t at = journal.find(tbusy);
    ASSERT_NE(at, std::string::npos) << journal;
    EXPECT_EQ(journal.find(tbusy, at + 1), std::string::npos) << "tbusy written twice:\n"
                                                              << journal;
    EXPECT_LT(at, journal.find(xval)) << journal;
    // The only writes of the run.
    size_t writes = 0;
    for (size_t q = journal.find(" write "); q != std::string::npos;
         q = journal.find(" write ", q + 1))
        ++writes;
    EXPECT_EQ(writes, 2u) << journal;
    // No message on success: the screen goes on.
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find("Cannot reset").has_value()) << dump();
    type("l");
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", n == 3 ? 1 : n + 2)));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, PortReset,
                         ::testing::Values(ResetCase{"First", 1}, ResetCase{"Third", 3},
                                           ResetCase{"Last", 4}),
                         reset_name);

// A board that refuses writes: one message for each of the two bytes, each waiting for a key.
TEST_F(Channel, ResetRefusedShowsTwoMessages) {
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4, "fail = [\"write\"]\n")), {"-r"}));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    type("r");
    const std::string first = "Cannot reset (tbusy) the port!";
    const std::string second = "Cannot reset (xval) the port!";
    const int w1 = int(first.size()) + 8, w2 = int(second.size()) + 8;
    ASSERT_TRUE(wait_text(9 + 2, 40 - w1 / 2 + 4, first));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(read_file(sandbox_file("/lab/journal")).find("addr=0x1053"), std::string::npos)
        << "the second write came before the first message was answered";
    type("x");
    ASSERT_TRUE(wait_text(9 + 2, 40 - w2 / 2 + 4, second));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find(first).has_value()) << dump();
    std::string journal = read_file(sandbox_file("/lab/journal"));
    EXPECT_NE(journal.find("write board=0 conc=0 addr=0x104b len=1 data=00 result=-1"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("write board=0 conc=0 addr=0x1053 len=1 data=00 result=-1"),
              std::string::npos)
        << journal;
    type("x");
    ASSERT_TRUE(wait_screen([&](const Screen& sc) { return !sc.find(second).has_value(); },
                            "the second message to go"));
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 1)));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ unreadable ports

struct Unreadable {
    const char* name;
    std::string boards;
    const char* type;
    std::vector<std::string> labels;
};

void PrintTo(const Unreadable& c, std::ostream* os) {
    *os << c.name;
}
std::string unreadable_name(const ::testing::TestParamInfo<Unreadable>& p) {
    return p.param.name;
}

class UnreadablePort : public Session, public ::testing::WithParamInterface<Unreadable> {};

// Every signal raised and data waiting in the structure: a read that fails shows none of it.
const std::string kBusyPort = channel_memory(0, [] {
    Port p = with_queues(9, 1, 9, 1);
    p.sig_state = 0xFF;
    p.flow_sigs = 0xFF;
    p.in_modes = 0x0402;
    p.ctl_modes = 0x04BD;
    return p;
}());

TEST_P(UnreadablePort, ShowsEverySignalInactive) {
    const Unreadable& u = GetParam();
    ASSERT_TRUE(start_identify(*this, lab_with(u.boards)));
    ASSERT_TRUE(open_channel(*this, u.type));
    ASSERT_TRUE(wait_labels(*this, u.labels));
    EXPECT_EQ(signals(*this), "__________") << dump();
    EXPECT_EQ(mode_row(*this, 14), ":");
    EXPECT_EQ(mode_row(*this, 16), ": 0 Baud:5 Char Bits:1 Stop Bits:No Parity");
    // Still live: the next channel is read (and fails) too.
    type("l");
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of(u.type, 2)));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(signals(*this), "__________") << dump();
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, UnreadablePort,
    ::testing::Values(Unreadable{"VtRefusingReads", vt_board(4, "fail = [\"read\"]\n" + kBusyPort),
                                 "Vt (PCI)", kVtLabels},
                      // The one-module boards' requests go to a control device that is never open.
                      Unreadable{"Quenvale",
                                 board("zent", 0x0130, kAddr + "nports = 16\n" + kBusyPort),
                                 "Quenvale(PCI)", kOtherLabels},
                      Unreadable{"Rapidline",
                                 board("zent", 0x0138, kAddr + "nports = 16\n" + kBusyPort),
                                 "Rapidline 7000 (PCI)", kOtherLabels},
                      // So do those of family 0x08.
                      Unreadable{"Vd",
                                 board("zent", 0x010A, kAddr + "nports = 8\n" + kBusyPort),
                                 "Vd(PCI)",
                                 {"?=Help", "ESC=Quit", "h/j/k/l=Move", "T=LoopBack", "^P=Print"}}),
    unreadable_name);

// The same port read well, for contrast: what the failing reads hide.
TEST_F(Channel, ReadablePortShowsWhatTheUnreadableHide) {
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4, kBusyPort))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    EXPECT_TRUE(wait_signals(*this, "XX########"));
    EXPECT_TRUE(wait_mode_row(*this, 14, ":BRKINT:IXON:IXONA:"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ help and capture

TEST_F(Channel, HelpShowsTheChannelPage) {
    fs::create_directories(sandbox_file("/etc/vexa/text/info"));
    std::ofstream(sandbox_file("/etc/vexa/text/info/kiv_info4")) << "Channel help, our own page\n";
    std::ofstream(sandbox_file("/etc/vexa/text/info/kiv_info5")) << "The wrong page\n";
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    for (bool f1 : {false, true}) {
        SCOPED_TRACE(f1 ? "F1" : "?");
        if (f1)
            key(Key::F1);
        else
            type("?");
        ASSERT_TRUE(wait_text(srow(1), scol(2), "Channel help, our own page"));
        ASSERT_TRUE(wait_text(srow(17), scol(73 - 29), "[/etc/vexa/text/info/kiv_info4]"));
        ASSERT_TRUE(wait_labels(*this, {"Press ANY key to continue."}));
        type("x");
        ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 1)));
        ASSERT_TRUE(wait_text(srow(9), scol(13), kLabels));
        ASSERT_TRUE(wait_labels(*this, kVtLabels));
    }
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Channel, CaptureWritesTheChannelWindow) {
    Port p;
    p.sig_state = 0x82;
    p.in_modes = 0x0402;
    p.out_modes = 0x0605;
    p.ctl_modes = 0x04BD;
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4, channel_memory(0, p)))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(
        wait_mode_row(*this, 16, ": 9600 Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"));
    ASSERT_TRUE(wait_signals(*this, "__#__#____"));
    std::string want;
    for (int r = 0; r < 4; ++r) want += ascii_text(screen(), r, 0, 80) + "\n";
    want += "\n";
    for (const std::string& row : window_as_text(screen())) want += row + "\n";
    want += "\n\n";
    ctrl('P');
    const std::string msg = "Screen saved to /tmp/kivlog";
    ASSERT_TRUE(wait_text(9 + 2, 40 - (int(msg.size()) + 8) / 2 + 4, msg));
    EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")), want);
    std::string text = read_file(sandbox_file("/tmp/kivlog"));
    EXPECT_NE(text.find("\n |" + std::string(25, ' ') + "Vt (PCI) Channel  1"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n |      +" + std::string(62, '-') + "+      |\n"), std::string::npos)
        << text;
    type("x");
    ASSERT_TRUE(wait_screen([&](const Screen& sc) { return !sc.find(msg).has_value(); },
                            "the message to go"));
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 1)));
    ASSERT_TRUE(wait_text(srow(6), scol(7), "\u250c"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

}  // namespace
