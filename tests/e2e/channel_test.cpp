// The channel screen of the single-line adapters, opened with RETURN from the
// identify screen: one port live in ChanWin (18 x 78 at row 5, column 1), its
// title, signal box, signal row, legend and mode rows, the moves between
// channels, the port reset, help and capture.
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
    // Heads and tails are compared, not measured: an unequal pair means data is waiting. A default
    // Port therefore has both queues empty, no signal raised and blank mode words, so a case need
    // set just the fields it is about.
    int tx_head = 0, tx_tail = 0, rx_head = 0, rx_tail = 0;
    int in_modes = 0, out_modes = 0, ctl_modes = 0, port_opts = 0;
    // These two go into the structure as single bytes without masking, unlike the 16-bit fields
    // above, so a case has to keep them within 0 to 0xFF.
    int sig_state = 0, flow_sigs = 0;
};

// The structure of board-wide port n at 0x1000 + 128 n, as [[board.memory]] stretches.
std::string channel_memory(int n, const Port& p) {
    // 96 entries reach exactly as far as the last field written, the flow signals at offset 95. A
    // field added beyond that offset needs a larger vector first, since the index is not checked.
    std::vector<int> b(96, 0);
    // Splits a value into two bytes, low one first. Input modes 0x0402 at offset 40 become b[40] =
    // 0x02 and b[41] = 0x04; bits above the sixteenth are dropped.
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
    // The stride of 128 gives port 0 address 0x1000, port 1 0x1080 and port 3 0x1180. The traffic
    // test looks for reads at the first two of these addresses in the journal.
    return memory(0x1000 + 128 * n, b);
}

// Ends in a newline because the callers append further keys, such as nports, directly behind it.
const std::string kAddr = "ioport = 0x300\nphysaddr = 0xD0000\n";

// A Vt board (family 0x20, subtype 3, PCI) with `nports` ports: its requests go to the zent driver.
std::string vt_board(int nports, const std::string& more = "") {
    // `more` lands after the board's own keys, so it may hold plain board keys, [[...]] tables or
    // both. Plain keys such as fail must come first: once a table header has appeared, the keys
    // that follow belong to that table.
    return board("zent", 0x0123, kAddr + "nports = " + std::to_string(nports) + "\n" + more);
}

// Window positions on the screen.
const int kTitleRow = srow(5), kTitleCol = scol(26);
// The signal cells sit directly under the labels, which are on window row 9.
const int kSignalRow = srow(10);
// Window columns, each under a letter of its label. Labels start at column 13 and the three-letter
// ones with their gap take 5 columns, so TxD is centred on 14 and RxD on 19. RI has two letters,
// at 48 and 49, which is why the steps change to 4 and 5 from there on.
const int kSignalCols[10] = {14, 19, 24, 29, 34,
                             39, 44, 49, 53, 58};  // TxD RxD RTS CTS DSR DCD DTR RI OFC IFC
const char* const kLabels = "TxD  RxD  RTS  CTS  DSR  DCD  DTR  RI  OFC  IFC";
// The legend for a Vt board lacks the N entry that kOtherLabels has. The key itself still works
// there: SingleLineKeys presses N on both kinds of board and expects the same result.
const std::vector<std::string> kVtLabels = {"?=Help", "ESC=Quit", "h/j/k/l=Move", "T=LoopBack",
                                            "^P=Print"};
const std::vector<std::string> kOtherLabels = {"?=Help",        "ESC=Quit",   "h/j/k/l=Move",
                                               "N=Change Line", "T=LoopBack", "^P=Print"};

// Channel numbers count from 1 here and are padded to two places, so channel 1 gives two blanks
// before the digit: "Vt (PCI) Channel  1". Tests that compare or search for titles depend on that
// padding.
std::string title_of(const std::string& type, int channel) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s Channel %2d", type.c_str(), channel);
    return buf;
}

// One character per signal column: '_' inactive, '#' active (a blank in
// standout white on green), 'X' data moving (standout and blinking), '?' anything else.
std::string signals(Session& s) {
    // Takes the screen as it stands, without waiting, so call it after a wait or poll it through
    // wait_signals. Text, both colours and attributes must all agree; a cell caught half drawn or
    // in the wrong colour becomes '?', which matches no expected string.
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
    // RETURN opens whichever adapter is highlighted, so the caller has to have the right row
    // selected. Waiting for channel 1 in the title also checks that entry starts at the first
    // port, and the final wait for input makes it fit to send the next key.
    s.key(Key::Return);
    return s.wait_text(kTitleRow, kTitleCol, title_of(type, 1), file, line) &&
           s.wait_text(srow(9), scol(13), kLabels, file, line) && s.wait_input(file, line);
}

bool wait_signals(Session& s, const std::string& want, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    // Polls because the channel screen keeps reading its port while it is up: a change in the lab
    // or the first read after a move may take a pass or two to appear. The file and line defaults
    // are filled in at the call, so a timeout is reported there.
    return s.wait_until([&] { return signals(s) == want; }, "the signals " + want,
                        default_deadline(), file, line);
}

std::string mode_row(Session& s, int window_row) {
    // The bold label fills window columns 1 to 14, and the text after it has columns 15 to 76,
    // just inside the frame at 77. That is where the width of 62 comes from.
    std::string t = s.screen().text_at(srow(window_row), scol(15), 62);
    // Trims the padding. On a row of blanks nothing is found, npos + 1 wraps to 0 and the result
    // is empty, which keeps a blanked row distinct from a row with no modes, which reads ":".
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

bool wait_mode_row(Session& s, int window_row, const std::string& want,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    // Compares the complete trimmed row, not a prefix, so an extra mode word at the end makes the
    // wait fail too.
    return s.wait_until([&] { return mode_row(s, window_row) == want; },
                        "\"" + want + "\" on window row " + std::to_string(window_row),
                        default_deadline(), file, line);
}

// ------------------------------------------------------------ entering and leaving

struct Leave {
    const char* name;
    std::string key;
};

// GoogleTest finds this overload by the parameter's type and uses it when it prints a case;
// without it the struct would be shown as raw bytes. The other PrintTo functions below serve the
// same purpose.
void PrintTo(const Leave& c, std::ostream* os) {
    *os << c.name;
}
// The returned text becomes part of the test's name, so case names must be unique within their
// suite and keep to letters, digits and underscores.
std::string leave_name(const ::testing::TestParamInfo<Leave>& p) {
    return p.param.name;
}

// The fixture is itself the terminal session, which is why test bodies call type() or cell()
// directly and pass *this to the helpers. GoogleTest makes a new object for each parameter, so no
// case inherits screen state from another.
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
    ASSERT_TRUE(wait_labels(
        *this, {"?=Help", "ESC=Quit", "RETURN=Accept", "P=Ports", "j/k=Move", "^P=Print"}));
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
    // No memory is given for any port, so the checks at the end see what an untouched structure
    // looks like.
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
    // Columns 8 to 69 lie between the corners at 7 and 70. ASSERT stops at the first wrong cell,
    // which avoids a screen dump for each of the 62 columns when the line is missing.
    for (int c = 8; c <= 69; ++c) {
        ASSERT_EQ(cell(srow(6), scol(c)).text, "\u2500") << "column " << c << "\n" << dump();
        ASSERT_EQ(cell(srow(12), scol(c)).text, "\u2500") << "column " << c << "\n" << dump();
    }
    for (int r = 7; r <= 11; ++r) {
        EXPECT_EQ(cell(srow(r), scol(7)).text, "\u2502") << "row " << r;
        EXPECT_EQ(cell(srow(r), scol(70)).text, "\u2502") << "row " << r;
    }
    // 64 cells cover columns 7 to 70, corners included. The colours are checked apart from the
    // characters because a frame drawn in the wrong colour would pass the text checks above.
    expect_cells(srow(6), scol(7), 64, kGreen, kBlack, kPlain);
    expect_cells(srow(12), scol(7), 64, kGreen, kBlack, kPlain);
    // The ten labels are 47 characters and end at column 59; the 10 blanks checked next run up to
    // column 69. This cell is the box's right edge straight after them, which a status field that
    // is too wide would overwrite.
    expect_cell(srow(9), scol(70), kGreen, kBlack, kPlain);
    // Labels, and three blanks for the status field of a single-line adapter.
    expect_text(srow(9), scol(13), std::string(kLabels) + std::string(6 + 3 + 1, ' '));
    // The legend.
    expect_text(srow(13), scol(24), "Signal Active = ");
    // The legend's sample must look like a raised signal does in the signal row, so it has the
    // same colours and attribute that signals() reads as '#'. "Signal Active = " is 16 characters
    // from column 24, which puts the sample at 40.
    expect_cell(srow(13), scol(40), kWhite, kGreen, kReverse);
    EXPECT_EQ(cell(srow(13), scol(40)).text, " ");
    expect_text(srow(13), scol(46), "Inactive =");
    expect_text(srow(13), scol(57), "_");
    expect_cell(srow(13), scol(57), kGreen, kBlack, kPlain);
    // The mode rows' labels, in bold.
    expect_text(srow(14), scol(1), "  Input Modes ");
    expect_text(srow(15), scol(1), " Output Modes ");
    expect_text(srow(16), scol(1), "Control Modes ");
    // Each label is 14 characters, padded on the left so that the colon which starts the values
    // comes at column 15 on all three rows.
    expect_cells(srow(14), scol(1), 14, kWhite, kBlack, kBold);
    expect_cells(srow(16), scol(1), 14, kWhite, kBlack, kBold);
    // A port nothing was placed for: no signal, empty modes.
    EXPECT_EQ(signals(*this), "__________") << dump();
    // A mode word without any named bit still prints its leading colon. The control row differs: a
    // zero word is a valid setting there and reads as baud code 0, 5 bits, 1 stop bit and no
    // parity.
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

// Leaves the queue positions at zero, so TxD and RxD stay '_' and a case shows the effect of the
// signal bits alone. The third argument is there for the input mode bit that exchanges DSR and
// DCD.
Port with_signals(int sig, int flow = 0, int in_modes = 0) {
    Port p;
    p.sig_state = sig;
    p.flow_sigs = flow;
    p.in_modes = in_modes;
    return p;
}

// The counterpart of with_signals: only the queues are set. Positions 5 and 4 count as data
// waiting, while 0x33 and 0x33 do not, although neither is zero.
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
    // The structure is placed for port 0, the one shown on entry, so no move is needed. With the
    // second port left empty, reading the wrong structure would show no signals.
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(2, channel_memory(0, GetParam().port)))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    // EXPECT rather than ASSERT: after a mismatch the test still goes on to leave both screens and
    // check the exit status.
    EXPECT_TRUE(wait_signals(*this, GetParam().want));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Two cases traced: 0xF3 is 0x02 + 0x01 + 0x10 + 0x20 + 0x40 + 0x80, the six line signals without
// the held bits 0x04 and 0x08, so OFC and IFC stay '_'. In FlowDsrDownCtsUp the flow signals 0x30
// name CTS and DSR; CTS is up with 0x10 but DSR is down, and one signal down is enough to mark
// OFC.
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
    // The control word packs several fields. 0x04BD holds baud code 13 in the low four bits
    // (9600), 0x30 for 8 bits and 0x0400 for fast baud; 0x80 prints nothing. 0x0342 is code 2
    // (75), 5 bits, 0x40 for two stop bits and 0x0300, where both parity bits are set and "Parity
    // Enabled" is shown instead of "Parity Odd".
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
    // The words go to port 0, the channel shown on entry. Its signal byte stays zero, so these
    // cases depend on nothing but the three mode fields.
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
                 ": 50 Baud:8 Char Bits:2 Stop Bits:Parity Enabled"},
        // Longer than the row's 62 columns: cut, with ">" in the last one.
        ModeCase{"CutRowsShowTheyGoOn", 0x9C7F, 0x0000, 0x0573,
                 ":IGNBRK:BRKINT:IGNPAR:PARMRK:INPCK:ISTRIP:ITOSS:IXON:IXANY:IX>", ":",
                 ": 115.2 K Baud:8 Char Bits:2 Stop Bits:Parity Enabled:Fast Ba>"}),
    mode_name);

// ------------------------------------------------------------ moving between channels

// Each port's structure has input modes of its own, so the mode row tells which one was read.
struct Move {
    std::string keys;  // bytes, or "" for the arrow
    // Sent when `keys` is empty and ignored otherwise. The Key::Up in the letter cases is a filler
    // and is never pressed.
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

// One bit per port, each with a single word of its own, so the text on the input mode row
// identifies the port that was read. Element n belongs to port n, which the screen calls channel n
// + 1; later tests use the same pairs.
const int kPortModes[4] = {0x0001, 0x0002, 0x0004, 0x0008};
const char* const kPortTexts[4] = {":IGNBRK:", ":BRKINT:", ":IGNPAR:", ":PARMRK:"};

TEST_P(ChannelMoves, StepAndWrapOverThePorts) {
    // The four structures are joined into one text for the board. Each carries its own address, so
    // channel_memory must be given the port's number as well as its contents.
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
        // Both waits are needed: the title proves that the channel number moved, the mode row that
        // the structure of that same port was then read. A program that changed one without the
        // other would fail here.
        ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", m.channel)));
        ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[m.channel - 1]));
    }
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// In the arrow case, Right goes from 1 to 2, Left back to 1, Left again wraps to 4, the last port,
// and Right wraps to 1. Each expected channel depends on the moves before it, so the order within
// a case matters.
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
    // Set before the key is sent, because the message is taken away again by the program. A look
    // at the screen afterwards could come too late, while the watch remembers that the text was
    // there.
    watch(srow(16), scol(60), "Invalid key");
    type(k.keys);
    if (k.invalid) {
        ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
        // The message must also go without another key. All 11 cells have to be blank again, so a
        // partly erased text does not pass.
        ASSERT_TRUE(wait_until(
            [&] { return screen().text_at(srow(16), scol(60), 11) == std::string(11, ' '); },
            "\"Invalid key\" to be taken away"));
    } else {
        // A move after it shows that the key was read.
        type("l");
        ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 2)));
        // The absence of the message can be judged only once the program has dealt with the key.
        // Keys are read in order, so when the move typed after it has shown channel 2 and input is
        // awaited again, the ignored key is finished with.
        ASSERT_TRUE(wait_input());
        EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key")) << "the key was refused";
    }
    expect_text(srow(9), scol(13), kLabels);
    EXPECT_TRUE(wait_labels(*this, kVtLabels));
    // Matters most for R: without option -r it must be refused before anything reaches the board,
    // not merely reported as invalid.
    EXPECT_EQ(read_file(sandbox_file("/lab/journal")).find(" write "), std::string::npos)
        << "a board write";
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Digits and the letters a and g are dropped silently, other unusable keys bring the message. R
// and M are commands of this screen, yet count as invalid when the option or the modem they need
// is absent.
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

// Lower-case digits without padding, the way the journal prints addresses: offset 75 of port 0 is
// 0x1000 + 75, written 0x104b.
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
    EXPECT_TRUE(
        wait_file_contains("/lab/journal", "syslog user.notice kiv: action=port-reset port=1:" +
                                               std::to_string(n + 1) + " uid=0 outcome=done\n"));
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
    // A message box is 8 columns wider than its text and centred on column 40, with the text 4
    // columns in. The first text has 30 characters, so its box is 38 wide and the text starts at
    // 40 - 19 + 4 = 25; the second has 29 and starts at 40 - 18 + 4 = 26.
    const int w1 = int(first.size()) + 8, w2 = int(second.size()) + 8;
    ASSERT_TRUE(wait_text(9 + 2, 40 - w1 / 2 + 4, first));
    ASSERT_TRUE(wait_input());
    // 0x1053 is the xval byte of port 0, 0x1000 + 83. This has to be checked before the key below
    // is sent, since that key lets the second write go ahead.
    EXPECT_EQ(read_file(sandbox_file("/lab/journal")).find("addr=0x1053"), std::string::npos)
        << "the second write came before the first message was answered";
    type("x");
    ASSERT_TRUE(wait_text(9 + 2, 40 - w2 / 2 + 4, second));
    ASSERT_TRUE(wait_input());
    // The first box is one column wider than the second, so remains of it would be visible around
    // the new one if the window had not been repainted in between.
    EXPECT_FALSE(screen().find(first).has_value()) << dump();
    std::string journal = read_file(sandbox_file("/lab/journal"));
    // The journal records refused requests as well, with result -1. Both must be there: a failure
    // on the first byte does not make the program skip the second.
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
    // Each value here would be visible if it got through: unequal queues for TxD and RxD, signal
    // bits that also include both held bits, and mode words with text. As all the flow signals are
    // up, OFC and IFC would come from the held bits 0x04 and 0x08.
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
    // Can be read at once, because open_channel has waited until the program asks for input. The
    // expected picture equals that of an idle port, so a failed read may not leave partial data
    // behind.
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

// The first board is told to fail its reads; its fail key stands before kBusyPort because that
// text opens a table. The others have no such key and still show nothing, although the same busy
// structure is in their memory.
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
    // Proves that the cases above test something: the identical structure, once readable, lights
    // all ten cells. Without this, a mistake in kBusyPort could make those tests pass for the
    // wrong reason.
    EXPECT_TRUE(wait_signals(*this, "XX########"));
    EXPECT_TRUE(wait_mode_row(*this, 14, ":BRKINT:IXON:IXONA:"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ ports of the lab: direct-port and
// live

// A [[board.port]] of the lab.
std::string port(int number, const std::string& keys = "") {
    // `number` counts from 0. The keys passed in must each end in a newline, since another port's
    // header may follow directly.
    return "[[board.port]]\nnumber = " + std::to_string(number) + "\n" + keys;
}

// A direct-port board (family 0x00, welk driver): its ports are what the driver
// reports for a channel, asked with the adapter's own number.
std::string lumo_board(int nports, const std::string& ports = "") {
    // The ports go last, after the board's own keys. A board key such as fail can still be passed
    // in `ports`, provided that it stands before the first port.
    return board("welk", 0x0000, kAddr + "nports = " + std::to_string(nports) + "\n" + ports);
}

const char* const kLumo = "Vexa Lumo (ISA)";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Counts occurrences, moving on by one character after each hit. That equals the number of
    // journal lines as long as the text searched for appears once in a line.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Waits until the journal holds `n` lines with `what`: so many reads of the port have been made.
bool wait_reads(Session& s, const std::string& what, size_t n, const char* file = __builtin_FILE(),
                int line = __builtin_LINE()) {
    // At least n and not exactly n, since the live screen keeps adding reads between two looks at
    // the file. The count runs from the start of the journal, so it includes reads made before the
    // call.
    return s.wait_until(
        [&] { return count_of(read_file(s.sandbox_file("/lab/journal")), what) >= n; },
        std::to_string(n) + " journal lines with \"" + what + "\"", default_deadline(), file, line);
}

struct LumoCase {
    const char* name;
    std::string keys;  // of the port
    const char* want;  // TxD RxD RTS CTS DSR DCD DTR RI OFC IFC
};

void PrintTo(const LumoCase& c, std::ostream* os) {
    *os << c.name;
}
std::string lumo_name(const ::testing::TestParamInfo<LumoCase>& p) {
    return p.param.name;
}

class DirectPortSignals : public Session, public ::testing::WithParamInterface<LumoCase> {};

TEST_P(DirectPortSignals, FollowTheDriversReport) {
    // Port 0 alone is described; the second has no entry. As with the Vt cases, channel 1 on entry
    // is the one under test.
    ASSERT_TRUE(start_identify(*this, lab_with(lumo_board(2, port(0, GetParam().keys)))));
    ASSERT_TRUE(open_channel(*this, kLumo));
    ASSERT_TRUE(wait_labels(*this, kOtherLabels));
    EXPECT_TRUE(wait_signals(*this, GetParam().want));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Compare FlowSignalsDownHoldNothing with the Vt case FlowCtsDown: on a Vt board a flow signal
// that is down marks OFC, whereas here the same situation shows nothing until the driver itself
// reports the direction as held.
INSTANTIATE_TEST_SUITE_P(
    Ports, DirectPortSignals,
    ::testing::Values(
        LumoCase{"Nothing", "", "__________"},
        LumoCase{"Rts", "signals = [\"RTS\"]\n", "__#_______"},
        LumoCase{"Cts", "signals = [\"CTS\"]\n", "___#______"},
        LumoCase{"Dsr", "signals = [\"DSR\"]\n", "____#_____"},
        LumoCase{"Cd", "signals = [\"CD\"]\n", "_____#____"},
        LumoCase{"Dtr", "signals = [\"DTR\"]\n", "______#___"},
        LumoCase{"Ri", "signals = [\"RI\"]\n", "_______#__"},
        LumoCase{"AllSix", "signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\", \"CD\", \"RI\"]\n",
                 "__######__"},
        // The driver's input modes keep none of the bit that exchanges DSR and DCD.
        LumoCase{"CdNotExchanged", "signals = [\"CD\"]\nin_modes = 0x0080\n", "_____#____"},
        LumoCase{"DsrNotExchanged", "signals = [\"DSR\"]\nin_modes = 0x0080\n", "____#_____"},
        // Flow control is what the driver says is held, not the flow signals.
        LumoCase{"OutputHeld", "held = [\"output\"]\n", "________#_"},
        LumoCase{"InputHeld", "held = [\"input\"]\n", "_________#"},
        LumoCase{"BothHeld", "held = [\"output\", \"input\"]\nsignals = [\"DTR\"]\n", "______#_##"},
        LumoCase{"FlowSignalsDownHoldNothing", "flow_sigs = [\"CTS\", \"CD\", \"DTR\", \"RTS\"]\n",
                 "__________"}),
    lumo_name);

struct LumoModes {
    const char* name;
    std::string keys;
    const char* input;
    const char* output;
    const char* control;
};

void PrintTo(const LumoModes& c, std::ostream* os) {
    *os << c.name;
}
std::string lumo_modes_name(const ::testing::TestParamInfo<LumoModes>& p) {
    return p.param.name;
}

class DirectPortModes : public Session, public ::testing::WithParamInterface<LumoModes> {};

// The driver's termio words, less the bits the board encoding gives other
// meanings; the speed is the driver's, as a bare number, whatever the baud code.
TEST_P(DirectPortModes, AreSpelledOutWithTheDriversSpeed) {
    const LumoModes& m = GetParam();
    ASSERT_TRUE(start_identify(*this, lab_with(lumo_board(2, port(0, m.keys)))));
    ASSERT_TRUE(open_channel(*this, kLumo));
    EXPECT_TRUE(wait_mode_row(*this, 14, m.input));
    EXPECT_TRUE(wait_mode_row(*this, 15, m.output));
    EXPECT_TRUE(wait_mode_row(*this, 16, m.control));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// DroppedBits traced: of the input word 0x80C2 just 0x0002 survives and gives BRKINT; the output
// word 0x2665 prints the same as 0x0605, so 0x2060 was removed. With all control bits set, 8 bits,
// two stop bits and parity appear, but no "Fast Baud".
INSTANTIATE_TEST_SUITE_P(
    Words, DirectPortModes,
    ::testing::Values(
        // 0x04BD: the fast-baud bit (0x400) is not one the driver's word keeps.
        LumoModes{
            "Examples", "in_modes = 0x0402\nout_modes = 0x0605\nctl_modes = 0x04BD\nspeed = 9600\n",
            ":BRKINT:IXON:IXONA:", ":XCASE:ONLCR:CR3:", "9600:8 Char Bits:1 Stop Bits:No Parity"},
        LumoModes{"DroppedBits",
                  "in_modes = 0x80C2\nout_modes = 0x2665\nctl_modes = 0xFFFF\nspeed = 115200\n",
                  ":BRKINT:", ":XCASE:ONLCR:CR3:", "115200:8 Char Bits:2 Stop Bits:Parity Enabled"},
        LumoModes{"SevenBitsAndCr1", "out_modes = 0x0200\nctl_modes = 0x0220\nspeed = 300\n", ":",
                  ":CR1:", "300:7 Char Bits:1 Stop Bits:Parity Odd"},
        LumoModes{"SpeedWhateverTheCode", "ctl_modes = 0x0001\nspeed = 57600\n", ":", ":",
                  "57600:5 Char Bits:1 Stop Bits:No Parity"},
        LumoModes{"PortDefaults", "", ":", ":", "9600:5 Char Bits:1 Stop Bits:No Parity"}),
    lumo_modes_name);

// Activity is a change of the driver's counts since the previous read of the
// same channel: the first read after entering, and after a channel move, shows none.
struct TrafficCase {
    const char* name;
    const char* traffic;
    bool tx, rx;
};

void PrintTo(const TrafficCase& c, std::ostream* os) {
    *os << c.name;
}
std::string traffic_name(const ::testing::TestParamInfo<TrafficCase>& p) {
    return p.param.name;
}

class DirectPortTraffic : public Session, public ::testing::WithParamInterface<TrafficCase> {};

// A state of one of the two activity cells (0 TxD, 1 RxD) in a drawing of the
// channel: each channel has input modes of its own, and the mode rows are drawn
// after the signal row, so a cell is taken only once the whole pass is on the screen.
std::function<bool(const Screen&)> activity(int side, const char* shows, int channel) {
    // Captures by copy because the returned function is kept by a watch and runs long after this
    // call has ended.
    return [=](const Screen& sc) {
        const std::string modes = kPortTexts[channel - 1];
        // The blank after the words makes the comparison cover the end of the row, so longer text
        // starting with the same word does not match. A drawing that still has the previous
        // channel's modes fails here, and its activity cells are not counted for the new channel.
        return sc.text_at(srow(14), scol(15), modes.size() + 1) == modes + " " &&
               sc.cell(kSignalRow, scol(kSignalCols[side])).text == shows;
    };
}

TEST_P(DirectPortTraffic, ShowsOnlyAfterDataMoved) {
    const TrafficCase& t = GetParam();
    // Both ports get the same traffic and differ in their input modes, which is what activity()
    // uses to tell the two channels apart.
    const std::string keys = std::string("traffic = \"") + t.traffic + "\"\n";
    ASSERT_TRUE(
        start_identify(*this, lab_with(lumo_board(2, port(0, keys + "in_modes = 0x0001\n") +
                                                         port(1, keys + "in_modes = 0x0002\n")))));
    const bool active[2] = {t.tx, t.rx};
    // These strings are the names under which the watches are stored, so setting a watch and
    // asking about it must build them through the same function.
    auto name = [](int side, const char* shows, int channel) {
        return std::string(side ? "RxD " : "TxD ") + shows + " on channel " +
               std::to_string(channel);
    };
    // All eight watches, for two channels, two sides and two states, are set before the window
    // opens. The idle state of the first read may last for just one pass and would be missed by a
    // watch set later.
    for (int channel : {1, 2})
        for (int side : {0, 1})
            for (const char* shows : {"_", "X"})
                watch(name(side, shows, channel), activity(side, shows, channel));
    ASSERT_TRUE(open_channel(*this, kLumo));
    for (int channel : {1, 2}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        if (channel == 2) {
            type("l");
            ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of(kLumo, 2)));
        }
        for (int side : {0, 1}) {
            if (!active[side]) continue;
            // A side that should move must show it before the reads are counted, so a slow start
            // is not mistaken for silence.
            ASSERT_TRUE(wait_until([&] { return seen(name(side, "X", channel)); },
                                   name(side, "X", channel)));
        }
        // Three reads at least of this channel.
        ASSERT_TRUE(wait_reads(
            *this, "VEXA_GET_NI_INFO board=0 channel=" + std::to_string(channel - 1) + " result=0",
            3));
        // Three reads contain at least two comparisons with an earlier count, enough for
        // unexpected activity to show. The wait for input then lets the screen catch up with the
        // journal. Channels count from 0 in the journal, hence the channel - 1 above.
        ASSERT_TRUE(wait_input());
        for (int side : {0, 1}) {
            // The first read of the channel shows no activity; later ones show what moved.
            EXPECT_TRUE(seen(name(side, "_", channel)))
                << name(side, "_", channel) << " never showed";
            // An equality, so it works both ways: the moving side must have shown X and the quiet
            // side must never have done so.
            EXPECT_EQ(seen(name(side, "X", channel)), active[side]) << name(side, "X", channel);
        }
    }
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Traffic, DirectPortTraffic,
                         ::testing::Values(TrafficCase{"Transmit", "tx", true, false},
                                           TrafficCase{"Receive", "rx", false, true},
                                           TrafficCase{"Both", "both", true, true},
                                           TrafficCase{"None", "none", false, false}),
                         traffic_name);

// The driver is asked with the global adapter number: after two zent boards,
// the direct-port board is adapter 2, whatever its number among the welk boards.
TEST_F(Channel, DirectPortAskedWithTheAdapterNumber) {
    // The speeds differ from port to port, so the control row reveals which one the driver was
    // asked about.
    std::string ports =
        port(0, "speed = 1200\n") + port(1, "speed = 2400\n") + port(2, "speed = 4800\n");
    ASSERT_TRUE(
        start_identify(*this, lab_with(board("zent", 0x0110, kAddr) + board("zent", 0x0118, kAddr) +
                                       lumo_board(3, ports))));
    ASSERT_TRUE(wait_text(srow(5), scol(5), kLumo));
    type("j");
    type("j");
    ASSERT_TRUE(wait_until([&] { return cell(srow(5), scol(3)).attrs == kReverse; },
                           "the highlight on row 5"));
    ASSERT_TRUE(open_channel(*this, kLumo));
    ASSERT_TRUE(wait_mode_row(*this, 16, "1200:5 Char Bits:1 Stop Bits:No Parity"));
    // The device belongs to the first welk board, yet the request names board 2: two zent boards
    // are listed before it, and the adapter number counts them as well.
    EXPECT_NE(read_file(sandbox_file("/lab/journal"))
                  .find("/dev/welk_kiv_0 VEXA_GET_NI_INFO board=2 channel=0 result=0"),
              std::string::npos);
    // Starting from channel 1 of 3: Left wraps to 3, Left goes to 2, Right back to 3, and Right
    // wraps to 1. Both wraps are covered, and every step is confirmed by that port's speed.
    struct {
        Key k;
        int channel;
        const char* speed;
    } const moves[] = {{Key::Left, 3, "4800"},
                       {Key::Left, 2, "2400"},
                       {Key::Right, 3, "4800"},
                       {Key::Right, 1, "1200"}};
    for (const auto& m : moves) {
        key(m.k);
        ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of(kLumo, m.channel)));
        ASSERT_TRUE(
            wait_mode_row(*this, 16, std::string(m.speed) + ":5 Char Bits:1 Stop Bits:No Parity"));
    }
    std::string journal = read_file(sandbox_file("/lab/journal"));
    for (int c = 0; c < 3; ++c)
        EXPECT_NE(
            journal.find("VEXA_GET_NI_INFO board=2 channel=" + std::to_string(c) + " result=0"),
            std::string::npos)
            << journal;
    // A request for board 0 would mean that the adapter's position among the welk boards had been
    // used in place of its global number.
    EXPECT_EQ(journal.find("VEXA_GET_NI_INFO board=0"), std::string::npos) << journal;
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// A driver that refuses the port information: a line in the trace, and the
// screen keeps what the last good read showed.
TEST_F(Channel, DirectPortRefusedKeepsTheLastReport) {
    // A good report has to be on the screen before the refusals start, or there would be nothing
    // to keep.
    const std::string good =
        lab_with(lumo_board(2, port(0, "signals = [\"RTS\", \"CD\"]\nspeed = 19200\n")));
    ASSERT_TRUE(start_identify(*this, good, {"-d"}));
    ASSERT_TRUE(open_channel(*this, kLumo));
    ASSERT_TRUE(wait_signals(*this, "__#__#____"));
    ASSERT_TRUE(wait_mode_row(*this, 16, "19200:5 Char Bits:1 Stop Bits:No Parity"));
    // The new lab would show no signals and speed 300 if its report were accepted. Finding the old
    // signals and 19200 afterwards therefore proves that nothing of it was taken over.
    replace_lab(*this,
                lab_with(lumo_board(2, "fail = [\"port-info\"]\n" + port(0, "speed = 300\n"))));
    // Waiting for a second refusal gives the program time to act on the first. Checking straight
    // after a single one could pass simply because the screen had not been drawn again.
    ASSERT_TRUE(wait_reads(*this, "VEXA_GET_NI_INFO board=0 channel=0 result=-1", 2));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(signals(*this), "__#__#____") << dump();
    EXPECT_EQ(mode_row(*this, 16), "19200:5 Char Bits:1 Stop Bits:No Parity");
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(read_file(sandbox_file("/tmp/kivdebug")).find("VEXA_GET_NI_INFO ioctl failed!\n"),
              std::string::npos);
}

// Refused from the start: nothing raised, nothing moving.
TEST_F(Channel, DirectPortRefusedFromTheStart) {
    ASSERT_TRUE(start_identify(
        *this,
        lab_with(lumo_board(2, "fail = [\"port-info\"]\n" +
                                   port(0, "signals = [\"RTS\", \"DTR\"]\ntraffic = \"both\"\n"))),
        {"-d"}));
    ASSERT_TRUE(open_channel(*this, kLumo));
    // In contrast to the test above, no good report ever came, so there is no old state to keep.
    // RTS, DTR and the traffic are set in the lab to make a report that slipped through visible.
    ASSERT_TRUE(wait_reads(*this, "VEXA_GET_NI_INFO board=0 channel=0 result=-1", 3));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(signals(*this), "__________") << dump();
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(read_file(sandbox_file("/tmp/kivdebug")).find("VEXA_GET_NI_INFO ioctl failed!\n"),
              std::string::npos);
}

// Both kinds of port follow the lab while the screen is up.
struct LiveCase {
    const char* name;
    // Builds a complete lab for the given keys of port 0. A function instead of a fixed text,
    // since the test replaces the lab several times while the program runs.
    std::string (*lab)(const std::string& port_keys);
    const char* type;
};

void PrintTo(const LiveCase& c, std::ostream* os) {
    *os << c.name;
}
std::string live_name(const ::testing::TestParamInfo<LiveCase>& p) {
    return p.param.name;
}

std::string live_vt(const std::string& keys) {
    return lab_with(vt_board(2, port(0, keys)));
}
std::string live_lumo(const std::string& keys) {
    return lab_with(lumo_board(2, port(0, keys)));
}

class LivePort : public Session, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LivePort, FollowsTheLab) {
    const LiveCase& c = GetParam();
    ASSERT_TRUE(start_identify(*this, c.lab("signals = [\"RTS\"]\nin_modes = 0x0002\n")));
    ASSERT_TRUE(open_channel(*this, c.type));
    ASSERT_TRUE(wait_signals(*this, "__#_______"));
    ASSERT_TRUE(wait_mode_row(*this, 14, ":BRKINT:"));
    // The new lab replaces the old one entirely; nothing is merged. RTS is not named again and
    // must go out, while CTS, DTR and the receive activity appear: "_X_#__#___".
    replace_lab(*this,
                c.lab("signals = [\"CTS\", \"DTR\"]\nin_modes = 0x0400\ntraffic = \"rx\"\n"));
    EXPECT_TRUE(wait_signals(*this, "_X_#__#___"));
    EXPECT_TRUE(wait_mode_row(*this, 14, ":IXON:IXONA:"));
    // Signals, modes and traffic are left out this time, so all of them must fall back to nothing
    // and IFC alone stays lit.
    replace_lab(*this, c.lab("held = [\"input\"]\n"));
    EXPECT_TRUE(wait_signals(*this, "_________#"));
    EXPECT_TRUE(wait_mode_row(*this, 14, ":"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, LivePort,
                         ::testing::Values(LiveCase{"Vt", live_vt, "Vt (PCI)"},
                                           LiveCase{"DirectPort", live_lumo, kLumo}),
                         live_name);

// A Vt port with traffic shows it on every read while bytes wait in the buffer;
// when the board takes each byte at once, nothing is seen.
TEST_F(Channel, VtTrafficShowsWhileBytesWait) {
    ASSERT_TRUE(start_identify(
        *this,
        lab_with(vt_board(
            2,
            port(0, "traffic = \"tx\"\nin_modes = 0x0001\n") +
                port(1,
                     "traffic = \"both\"\ntx_pending = 0\nrx_pending = 0\nin_modes = 0x0002\n")))));
    // Set before the window opens, so it covers the first read too. A Vt port differs here from a
    // direct port, whose first read has no earlier count to compare with and shows '_'.
    watch(kSignalRow, scol(kSignalCols[0]), "_");
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(wait_signals(*this, "X_________"));
    // Several reads must go by before the absence of '_' means anything. The address is the
    // structure of port 0, read whole in 128 bytes.
    ASSERT_TRUE(wait_reads(*this, "VEXA_BOARD_MEM read board=0 conc=0 addr=0x1000 len=128", 3));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(seen(kSignalRow, scol(kSignalCols[0]), "_"))
        << "waiting bytes were not seen on some read";
    // Channel 2: data moves, but the board takes every byte at once.
    watch("TxD on channel 2", activity(0, "X", 2));
    watch("RxD on channel 2", activity(1, "X", 2));
    type("l");
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 2)));
    ASSERT_TRUE(wait_reads(*this, "VEXA_BOARD_MEM read board=0 conc=0 addr=0x1080 len=128", 3));
    ASSERT_TRUE(wait_input());
    // The current picture alone could miss an X that flashed between two reads, so the watches set
    // before the move are asked as well.
    EXPECT_EQ(signals(*this), "__________") << dump();
    EXPECT_FALSE(seen("TxD on channel 2"));
    EXPECT_FALSE(seen("RxD on channel 2"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// On a single-line adapter the concentrator keys change nothing, and the line
// key only blanks the mode rows, which are drawn again at once.
struct SingleLine {
    const char* name;
    std::string lab;
    const char* type;
    const char* control;  // channel 2's control-mode row
};

void PrintTo(const SingleLine& c, std::ostream* os) {
    *os << c.name;
}
std::string single_line_name(const ::testing::TestParamInfo<SingleLine>& p) {
    return p.param.name;
}

class SingleLineKeys : public Session, public ::testing::WithParamInterface<SingleLine> {};

TEST_P(SingleLineKeys, ConcentratorKeysDoNothingAndTheLineKeyBlanksTheModeRows) {
    const SingleLine& c = GetParam();
    ASSERT_TRUE(start_identify(*this, c.lab));
    ASSERT_TRUE(open_channel(*this, c.type));
    // Starts from channel 2, so that a key which wrongly moved the channel or sent it back to 1
    // would show in the title and in the mode row.
    type("l");
    ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[1]));
    ASSERT_TRUE(wait_input());
    watch(srow(16), scol(60), "Invalid key");
    // Covers j, k, ^K (0x0B) and ^J, the newline; the two arrow keys follow. None may change the
    // channel or bring up "Invalid key", which the watch above records to the end of the test.
    for (const char* k : {"j", "k", "\x0b", "\n"}) type(k);
    key(Key::Up);
    key(Key::Down);
    // 76 blanks span window columns 1 to 76, the whole inside of the frame, so the labels must
    // vanish together with the values. These watches come after the other keys and before N,
    // because the rows are blank for a short moment only.
    watch(srow(14), scol(1), std::string(76, ' '));
    watch(srow(15), scol(1), std::string(76, ' '));
    watch(srow(16), scol(1), std::string(76, ' '));
    type("N");
    for (int r : {14, 15, 16}) ASSERT_TRUE(wait_seen(srow(r), scol(1), std::string(76, ' ')));
    ASSERT_TRUE(wait_mode_row(*this, 14, kPortTexts[1]));
    ASSERT_TRUE(wait_mode_row(*this, 16, c.control));
    ASSERT_TRUE(wait_input());
    expect_text(srow(14), scol(1), "  Input Modes ");
    expect_text(srow(15), scol(1), " Output Modes :");
    expect_text(kTitleRow, kTitleCol, title_of(c.type, 2));
    EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key"));
    // The comparison is made with a std::string so that it goes by the characters and not by the
    // address of the literal.
    EXPECT_TRUE(wait_labels(*this, c.type == std::string(kLumo) ? kOtherLabels : kVtLabels));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

std::string two_vt_ports() {
    std::string ports;
    for (int n = 0; n < 2; ++n) {
        // Ports 0 and 1 get the first two of the marks in kPortModes, so channel 2 is recognised
        // by ":BRKINT:".
        Port p;
        p.in_modes = kPortModes[n];
        ports += channel_memory(n, p);
    }
    return lab_with(vt_board(2, ports));
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SingleLineKeys,
    ::testing::Values(
        SingleLine{"Vt", two_vt_ports(), "Vt (PCI)", ": 0 Baud:5 Char Bits:1 Stop Bits:No Parity"},
        SingleLine{"DirectPort",
                   lab_with(lumo_board(2, port(0, "in_modes = 0x0001\nspeed = 1200\n") +
                                              port(1, "in_modes = 0x0002\nspeed = 2400\n"))),
                   kLumo, "2400:5 Char Bits:1 Stop Bits:No Parity"}),
    single_line_name);

// A new terminal size and ^L paint the whole screen again; neither is a key of the screen.
struct Repaint {
    const char* name;
    bool resize;
};

void PrintTo(const Repaint& c, std::ostream* os) {
    *os << c.name;
}
std::string repaint_name(const ::testing::TestParamInfo<Repaint>& p) {
    return p.param.name;
}

class ChannelRepaint : public Session, public ::testing::WithParamInterface<Repaint> {};

TEST_P(ChannelRepaint, BringsTheWholeScreenBack) {
    ASSERT_TRUE(start_identify(
        *this, lab_with(vt_board(2, port(0, "signals = [\"RTS\"]\nin_modes = 0x0402\n")))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(wait_signals(*this, "__#_______"));
    watch(srow(16), scol(60), "Invalid key");
    if (GetParam().resize) {
        // The header's version line has 30 characters, so it moves from column (80 - 30) / 2 = 25
        // to (100 - 30) / 2 = 35. Its new place shows that the wider size was really taken into
        // account.
        resize(24, 100, true);
    } else {
        wipe();
        ctrl('L');
    }
    // Centred in the header's width: 100 columns after the resize.
    ASSERT_TRUE(wait_text(1, GetParam().resize ? 35 : 25, "Vexa Linewright  version 2.4.1"));
    // The same positions serve both ways of repainting: the channel window does not move when the
    // terminal gets wider, unlike the centred header line.
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 1)));
    ASSERT_TRUE(wait_text(srow(9), scol(13), kLabels));
    ASSERT_TRUE(wait_signals(*this, "__#_______"));
    ASSERT_TRUE(wait_mode_row(*this, 14, ":BRKINT:IXON:IXONA:"));
    ASSERT_TRUE(wait_labels(*this, kVtLabels));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(cell(srow(6), scol(7)).text, "\u250c");
    EXPECT_EQ(cell(srow(0), scol(0)).text, "\u250c");
    EXPECT_EQ(cell(srow(17), scol(77)).text, "\u2518");
    // Neither the resize nor ^L may be passed on as an ordinary key, which this screen would
    // refuse with the message.
    EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key"));
    // A move after the repaint shows that the screen still takes keys and has not merely been
    // drawn.
    type("l");
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 2)));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ChannelRepaint,
                         ::testing::Values(Repaint{"Resize", true}, Repaint{"ControlL", false}),
                         repaint_name);

// ------------------------------------------------------------ help and capture

TEST_F(Channel, HelpShowsTheChannelPage) {
    fs::create_directories(sandbox_file("/etc/vexa/text/info"));
    // Two pages with different text are put in place, so opening the wrong one fails on its
    // contents and not on a missing file.
    std::ofstream(sandbox_file("/etc/vexa/text/info/kiv_info4")) << "Channel help, our own page\n";
    std::ofstream(sandbox_file("/etc/vexa/text/info/kiv_info5")) << "The wrong page\n";
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    // Goes through the same steps with ? and then F1. The second round also starts from a window
    // restored after help, so it would notice damage left by the first.
    for (bool f1 : {false, true}) {
        SCOPED_TRACE(f1 ? "F1" : "?");
        if (f1)
            key(Key::F1);
        else
            type("?");
        ASSERT_TRUE(wait_text(srow(1), scol(2), "Channel help, our own page"));
        // The path has 29 characters, which gives the 29 subtracted; with its brackets the name
        // fills window columns 44 to 74 on the bottom frame row.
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
    // 0x82 is CD (0x80) plus RTS (0x02), giving "__#__#____" below. The capture thus holds a
    // mixture of raised and idle signals and text in all three mode rows.
    p.sig_state = 0x82;
    p.in_modes = 0x0402;
    p.out_modes = 0x0605;
    p.ctl_modes = 0x04BD;
    ASSERT_TRUE(start_identify(*this, lab_with(vt_board(4, channel_memory(0, p)))));
    ASSERT_TRUE(open_channel(*this, "Vt (PCI)"));
    ASSERT_TRUE(
        wait_mode_row(*this, 16, ": 9600 Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"));
    ASSERT_TRUE(wait_signals(*this, "__#__#____"));
    // The expected file is built before ^P is pressed, because the message box then covers part of
    // the window. The waits above make sure the port has been read and drawn, so the picture no
    // longer changes between this copy and the program's own.
    std::string want;
    for (int r = 0; r < 4; ++r) want += ascii_text(screen(), r, 0, 80) + "\n";
    want += "\n";
    for (const std::string& row : window_as_text(screen())) want += row + "\n";
    want += "\n\n";
    ctrl('P');
    const std::string msg = "Screen saved to /tmp/kivlog";
    // The message has 27 characters, so its box is 35 wide and the text starts at 40 - 17 + 4 =
    // 27. Once it shows, the file can be read.
    ASSERT_TRUE(wait_text(9 + 2, 40 - (int(msg.size()) + 8) / 2 + 4, msg));
    EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")), want);
    std::string text = read_file(sandbox_file("/tmp/kivlog"));
    // The blank before the bar is the column to the left of the window. The 25 blanks after it are
    // window columns 1 to 25, as the title starts at 26.
    EXPECT_NE(text.find("\n |" + std::string(25, ' ') + "Vt (PCI) Channel  1"), std::string::npos)
        << text;
    // The signal box's top edge in plain characters: 6 blanks up to column 6, a corner at 7, 62
    // dashes, a corner at 70, then 6 blanks to the window's own frame.
    EXPECT_NE(text.find("\n |      +" + std::string(62, '-') + "+      |\n"), std::string::npos)
        << text;
    type("x");
    ASSERT_TRUE(wait_screen([&](const Screen& sc) { return !sc.find(msg).has_value(); },
                            "the message to go"));
    ASSERT_TRUE(wait_text(kTitleRow, kTitleCol, title_of("Vt (PCI)", 1)));
    // The message box covered part of the window, so the signal box's corner is checked along with
    // the title to see that the drawing came back after the key.
    ASSERT_TRUE(wait_text(srow(6), scol(7), "\u250c"));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

}  // namespace
