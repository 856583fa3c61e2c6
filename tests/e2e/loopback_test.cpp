// The loopback tests, started with T on the channel screen: the board test
// through an intelligent board's memory and the direct-port test through a
// port's terminal device, on lab ports with loopback plugs (good and
// faulty), busy ports, ports without a plug and devices that refuse. The
// test window is LBWin, 18 x 78 at screen row 5, column 1.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "screens.h"

using namespace e2e;

namespace {

using Loopback = Session;

const std::string kAddr = "ioport = 0x300\nphysaddr = 0xD0000\n";
const char* const kVt = "Vt (PCI)";
const char* const kLumo = "Vexa Lumo (ISA)";

const char* const kVirtual = "clock = \"virtual\"\n";
const char* const kReal = "clock = \"real\"\n";

// A Vt board (single-line, zent driver) with port 0 as the keys describe it.
std::string vt_lab(const std::string& port_keys, const std::string& board_keys = "nports = 4\n",
                   const char* clock = kVirtual) {
    return lab_with(
        board("zent", 0x0123, kAddr + board_keys) + "[[board.port]]\nnumber = 0\n" + port_keys,
        clock);
}

// A Vt board first (adapter 0), then a direct-port board: adapter 1.
std::string lumo_lab(const std::string& port_keys, const char* clock = kVirtual) {
    return lab_with(board("zent", 0x0123, kAddr + "nports = 4\n") +
                        board("welk", 0x0000, kAddr + "nports = 8\n") +
                        "[[board.port]]\nnumber = 0\n" + port_keys,
                    clock);
}

std::string title_of(const std::string& type, int channel) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s Channel %2d", type.c_str(), channel);
    return buf;
}

// The identify screen, then RETURN on adapter `row` (0 the first): its channel screen.
bool open_channel(Session& s, const std::string& lab, const std::string& type, int row = 0,
                  std::vector<std::string> args = {}, Env env = {},
                  const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!start_identify(s, lab, args, env, 24, 80, file, line)) return false;
    s.type(std::string(static_cast<size_t>(row), 'j') + "\r");
    return s.wait_text(srow(5), scol(26), title_of(type, 1), file, line) &&
           s.wait_text(srow(9), scol(13), "TxD  RxD", file, line) && s.wait_input(file, line);
}

std::string journal(Session& s) {
    return read_file(s.sandbox_file("/lab/journal"));
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The window's frame of the test: the title in bold white on blue, the rule
// in cyan on black with its tees.
void expect_frame(Session& s, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    s.expect_text(srow(1), scol(32), " Loop Back Test ", file, line);
    s.expect_cells(srow(1), scol(32), 16, kWhite, kBlue, kBold, file, line);
    EXPECT_EQ(ascii_text(s.screen(), srow(2), scol(0), 78), "|" + std::string(76, '-') + "|")
        << "at " << file << ":" << line;
    s.expect_cells(srow(2), scol(0), 78, kCyan, kBlack, kPlain, file, line);
}

bool wait_keyline(Session& s, const std::string& text, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    return wait_labels(s, {text}, file, line);
}

// "Press ANY key to Continue", centred, blinking standout white on blue.
bool wait_continue(Session& s, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!wait_keyline(s, "Press ANY key to Continue", file, line) || !s.wait_input(file, line))
        return false;
    s.expect_text(kKeyLine, 28, "Press ANY key to Continue", file, line);
    s.expect_cells(kKeyLine, 28, 25, kWhite, kBlue, kReverse | kBlink, file, line);
    return true;
}

// Back on the channel screen with its key-help line.
bool back_on_channel(Session& s, const std::string& type, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
    return s.wait_text(srow(5), scol(26), title_of(type, 1), file, line) &&
           s.wait_until([&] { return s.screen().find("Loop Back Test") == std::nullopt; },
                        "the test window to go", default_deadline(), file, line) &&
           s.wait_until(
               [&] {
                   auto l = labels_of(s.screen().row_text(kKeyLine));
                   return l.size() >= 5 && l[0] == "?=Help" && l.back() == "^P=Print";
               },
               "the channel screen's key-help line", default_deadline(), file, line);
}

// ------------------------------------------------------------ the board test

TEST_F(Loopback, BoardTestPassesRepeatsAndHaltsOnAKey) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"loop\"\n"), kVt));
    watch(srow(16), scol(22), "     No Response: Test will resume");
    // A cycle shows its number for one timed read only: watched, so that a
    // slow look at the screen does not miss it.
    for (const char* n : {"1", "2", "3"})
        watch(srow(3), scol(2), std::string("Test number = ") + n + ", Channel number =  1");
    type("T");
    ASSERT_TRUE(wait_seen(srow(3), scol(2), "Test number = 1, Channel number =  1"));
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    expect_frame(*this);
    const char* rows[] = {"Loop Back: Verifying Channel.",   "Loop Back: Sending 128 bytes",
                          "Loop Back: 128 Bytes Sent",       "Loop Back: Receiving 128 Bytes",
                          "Loop Back: Verifying 128 bytes.", "Loop Back Test Passed."};
    for (int i = 0; i < 6; ++i) {
        expect_text(srow(4 + i), scol(2), rows[i]);
        expect_cells(srow(4 + i), scol(2), static_cast<int>(std::strlen(rows[i])), kWhite, kBlack,
                     kPlain);
    }
    ASSERT_TRUE(wait_keyline(*this, "Press ANY key to Halt the test"));
    expect_cells(kKeyLine, 0, 80, kWhite, kBlue, kPlain);

    // No key: the next cycle, one higher, after the notice.
    ASSERT_TRUE(wait_seen(srow(3), scol(2), "Test number = 2, Channel number =  1"));
    EXPECT_TRUE(seen(srow(16), scol(22), "     No Response: Test will resume"));
    ASSERT_TRUE(wait_seen(srow(3), scol(2), "Test number = 3, Channel number =  1"));

    // The pattern went to the transmit buffer (port 0 of 4: at 0x1200),
    // the head after it; rx_tail is never written.
    std::string j = journal(*this);
    std::string pattern(256, '1');
    for (size_t i = 0; i < pattern.size(); i += 2) pattern.replace(i, 2, "41");
    EXPECT_NE(j.find("VEXA_BOARD_MEM write board=0 conc=0 addr=0x1200 len=128 data=" + pattern +
                     " result=0"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("write board=0 conc=0 addr=0x100a len=2 data=8000 result=0"),
              std::string::npos);
    EXPECT_NE(j.find("write board=0 conc=0 addr=0x100a len=2 data=0001 result=0"),
              std::string::npos)
        << "the second cycle's head";
    EXPECT_EQ(j.find("addr=0x1014 len=2"), std::string::npos) << "rx_tail written";

    ASSERT_TRUE(wait_keyline(*this, "Press ANY key to Halt the test"));
    type("x");
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    ASSERT_TRUE(wait_continue(*this));
    // "-" is no answer to the prompt.
    type("-");
    ASSERT_TRUE(wait_input());
    expect_text(srow(16), scol(22), "     Test Halted by the user      ");
    ASSERT_TRUE(wait_continue(*this));
    type("\r");
    ASSERT_TRUE(back_on_channel(*this, kVt));
    // One record of the run in the system log, every cycle passed.
    std::smatch m;
    const std::string after = journal(*this);
    ASSERT_TRUE(std::regex_search(
        after, m,
        std::regex("syslog user\\.notice kiv: action=loopback-test test=board port=1:1 "
                   "cycles=(\\d+) passed=(\\d+) uid=0 outcome=passed\n")))
        << after;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(count_of(after, "action=loopback-test"), 1u);
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Loopback, BusyPortStopsAtOnce) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"loop\"\nsignals = [\"DTR\"]\n"), kVt));
    type("t");
    ASSERT_TRUE(wait_text(srow(5), scol(2), "***** Port is Busy  :DTR."));
    expect_frame(*this);
    ASSERT_TRUE(wait_continue(*this));
    EXPECT_EQ(journal(*this).find(" write "), std::string::npos) << "nothing written";
    type("-");  // any key ends this wait
    ASSERT_TRUE(back_on_channel(*this, kVt));
    EXPECT_NE(journal(*this).find("syslog user.warning kiv: action=loopback-test test=board "
                                  "port=1:1 cycles=1 passed=0 uid=0 outcome=failed\n"),
              std::string::npos)
        << journal(*this);
}

struct Failure {
    const char* name;
    std::string lab;
    int row;           // window row of the message
    const char* text;  // the message
};

void PrintTo(const Failure& c, std::ostream* os) {
    *os << c.name;
}
std::string failure_name(const ::testing::TestParamInfo<Failure>& p) {
    return p.param.name;
}

class BoardFailure : public Session, public ::testing::WithParamInterface<Failure> {};

TEST_P(BoardFailure, ShowsItsMessageUntilAKey) {
    ASSERT_TRUE(open_channel(*this, GetParam().lab, kVt, 0, {"-d"}));
    type("T");
    ASSERT_TRUE(wait_text(srow(GetParam().row), scol(2), GetParam().text));
    ASSERT_TRUE(wait_continue(*this));
    EXPECT_EQ(screen().row_text(srow(9)).find("Passed"), std::string::npos);
    type("-");
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(wait_continue(*this)) << "\"-\" does not end the wait";
    type(" ");
    ASSERT_TRUE(back_on_channel(*this, kVt));
}

INSTANTIATE_TEST_SUITE_P(
    Board, BoardFailure,
    ::testing::Values(
        Failure{"NoPlug", vt_lab(""), 8, "***** Loop Back Failure=0 Receiving 128 bytes."},
        Failure{"StuckTransmitter", vt_lab("plug = \"loop\"\ntransmitter = \"stuck\"\n"), 8,
                "***** Loop Back Failure=0 Receiving 128 bytes."},
        Failure{"ShortPlug", vt_lab("plug = \"short\"\n"), 8,
                "***** Loop Back Failure=127 Receiving 128 bytes."},
        Failure{"LongPlug", vt_lab("plug = \"long\"\n"), 8,
                "***** Loop Back Failure=-1 Receiving 128 bytes."},
        Failure{"RefusedWrite", vt_lab("plug = \"loop\"\n", "nports = 4\nfail = [\"write\"]\n"), 6,
                "***** Loop Back Test Failure=-1, Sending 128 Bytes"},
        // No channel structure inside a window of 4 KB: the read is refused.
        Failure{"UnreadablePort",
                lab_with(board("zent", 0x0123, kAddr + "nports = 4\nphyssize = 0x1000\n")), 6,
                "***** Loop Back Test Failure=-1, Sending 128 Bytes"},
        Failure{"SmallBuffers",
                vt_lab("plug = \"loop\"\ntx_seg = 0x200\ntx_mask = 0x7F\nrx_seg = 0x300\n"), 6,
                "***** Buffers too small for 128 bytes: transmit 128, receive 1024."}),
    failure_name);

TEST_F(Loopback, NothingBackAfterFiveSecondsOfTheLabsClock) {
    ASSERT_TRUE(open_channel(*this, vt_lab(""), kVt, 0, {"-d"}));
    type("T");
    ASSERT_TRUE(wait_text(srow(8), scol(2), "***** Loop Back Failure=0 Receiving 128 bytes."));
    // After the head was handed over: the first look and one after each of
    // five one-second waits.
    std::string j = journal(*this);
    size_t head = j.find("addr=0x100a len=2 data=8000");
    ASSERT_NE(head, std::string::npos) << j;
    EXPECT_EQ(count_of(j.substr(head), "read board=0 conc=0 addr=0x1000 len=128"), 6u);
    ASSERT_TRUE(
        wait_file_contains("/tmp/kivdebug", "\n***** test_recv *****\n rx_head never moved\n"));
    std::string t = read_file(sandbox_file("/tmp/kivdebug"));
    EXPECT_NE(t.find("\n***** test_busy *****\n Busy flag=0\n"), std::string::npos) << t;
}

TEST_F(Loopback, ChangedByteFailsTheVerifyAndIsDumped) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"corrupt\"\n"), kVt, 0, {"-d"}));
    type("T");
    ASSERT_TRUE(wait_text(srow(9), scol(2), "***** Loop Back Failure Verifying 128 Bytes."));
    expect_text(srow(8), scol(2), "Loop Back: Verifying 128 bytes.");
    // The row under the failure is written after it.
    ASSERT_TRUE(wait_text(srow(10), scol(2), "***** Data Incorrectly Transferred."));
    ASSERT_TRUE(wait_continue(*this));
    type("\r");
    ASSERT_TRUE(back_on_channel(*this, kVt));
    std::string read_data = std::string(128, 'A');
    read_data[5] = 'a';
    ASSERT_TRUE(wait_file_contains("/tmp/kivdebug", "read_data: "));
    std::string t = read_file(sandbox_file("/tmp/kivdebug"));
    EXPECT_NE(t.find("***** loopback test *****\nData compare failure\ntest_data: " +
                     std::string(128, 'A') + "\nread_data: " + read_data + "\n"),
              std::string::npos)
        << t;
}

TEST_F(Loopback, KeptBytesMakeTheNextCycleBusy) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"loop\"\nreceived = \"kept\"\n"), kVt));
    type("T");
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    ASSERT_TRUE(wait_text(srow(5), scol(2), "***** Port is Busy  :RX."));
    expect_text(srow(3), scol(2), "Test number = 2, Channel number =  1");
    ASSERT_TRUE(wait_continue(*this));
    type("q");
    ASSERT_TRUE(back_on_channel(*this, kVt));
}

TEST_F(Loopback, RepaintsAreNoAnswer) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"loop\"\n"), kVt));
    type("T");
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    // ^L and a new terminal size while the test waits for a halt: it goes on.
    ctrl('L');
    resize(30, 90, true);
    ASSERT_TRUE(wait_text(srow(3), scol(2), "Test number = 3, Channel number =  1"));
    expect_frame(*this);
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    type("h");
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    // ... nor at the prompt that follows. The terminal forgets the screen
    // first: a repaint that came before it would be wiped out with it.
    wipe();
    ctrl('L');
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    ASSERT_TRUE(wait_input());
    type("\r");
    ASSERT_TRUE(wait_text(srow(5), scol(26), title_of(kVt, 1)));
}

// ------------------------------------------------------------ keys typed before a verdict

// A key typed while a test runs is meant for the test: it halts a passing
// one after its cycle, and it never answers a verdict the operator has not
// seen. Here the key comes while the pattern is on its way (or, for a busy
// port, with the T that starts the test): the failure must show and stay
// until a key typed after it.
struct TypeAhead {
    const char* name;
    std::string lab;
    int row;           // the adapter on the identify screen
    const char* type;  // of its channel screen's title
    const char* key;   // typed ahead; nullptr: the up arrow
    int verdict_row;   // window row of the failure
    const char* text;  // the failure
};

void PrintTo(const TypeAhead& c, std::ostream* os) {
    *os << c.name;
}
std::string type_ahead_name(const ::testing::TestParamInfo<TypeAhead>& p) {
    return p.param.name;
}

class KeyTypedAhead : public Session, public ::testing::WithParamInterface<TypeAhead> {};

TEST_P(KeyTypedAhead, NeverAnswersTheVerdict) {
    const TypeAhead& c = GetParam();
    ASSERT_TRUE(open_channel(*this, c.lab, c.type, c.row, {}, real_waits()));
    const bool busy = c.verdict_row == 5;
    auto type_ahead = [&] {
        if (c.key)
            type(c.key);
        else
            key(Key::Up);
    };
    if (busy) {
        type(std::string("T") + (c.key ? c.key : ""));
    } else {
        type("T");
        ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
        type_ahead();
    }
    ASSERT_TRUE(wait_text(srow(c.verdict_row), scol(2), c.text));
    ASSERT_TRUE(wait_continue(*this));
    EXPECT_EQ(unread_input(), "") << "the key typed ahead was taken";
    expect_text(srow(c.verdict_row), scol(2), c.text);
    type(" ");
    ASSERT_TRUE(back_on_channel(*this, c.type));
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, KeyTypedAhead,
    ::testing::Values(
        TypeAhead{"NoPlugX", vt_lab("", "nports = 4\n", kReal), 0, kVt, "x", 8,
                  "***** Loop Back Failure=0 Receiving 128 bytes."},
        TypeAhead{"NoPlugReturn", vt_lab("", "nports = 4\n", kReal), 0, kVt, "\r", 8,
                  "***** Loop Back Failure=0 Receiving 128 bytes."},
        TypeAhead{"NoPlugArrow", vt_lab("", "nports = 4\n", kReal), 0, kVt, nullptr, 8,
                  "***** Loop Back Failure=0 Receiving 128 bytes."},
        TypeAhead{"NoPlugT", vt_lab("", "nports = 4\n", kReal), 0, kVt, "T", 8,
                  "***** Loop Back Failure=0 Receiving 128 bytes."},
        TypeAhead{"Corrupt300Space",
                  vt_lab("plug = \"corrupt\"\nspeed = 300\n", "nports = 4\n", kReal), 0, kVt, " ",
                  9, "***** Loop Back Failure Verifying 128 Bytes."},
        TypeAhead{"BusyQ", vt_lab("plug = \"loop\"\nsignals = [\"DTR\"]\n", "nports = 4\n", kReal),
                  0, kVt, "q", 5, "***** Port is Busy  :DTR."},
        TypeAhead{"DirectPortNoPlugX", lumo_lab("", kReal), 1, kLumo, "x", 8,
                  "***** Loop Back Failure=0 Receiving 128 bytes."}),
    type_ahead_name);

// Two keys typed during a passing cycle: the first halts the test after
// it, the second does not answer the halt's prompt.
TEST_F(Loopback, AKeyTypedAheadHaltsAndTheHaltStays) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"loop\"\n", "nports = 4\n", kReal), kVt, 0, {},
                             real_waits()));
    type("T");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
    type("xy");
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    expect_text(srow(9), scol(2), "Loop Back Test Passed.");
    ASSERT_TRUE(wait_continue(*this));
    EXPECT_EQ(unread_input(), "");
    expect_text(srow(16), scol(22), "     Test Halted by the user      ");
    type("\r");
    ASSERT_TRUE(back_on_channel(*this, kVt));
}

// Repaints typed ahead do not cut the second in which a passed cycle waits
// for a halt: ^L three times and a key, typed while the pattern is on its
// way, halt the test after its first cycle (a repaint that ended the wait
// would have started a cycle each, and the key would halt the fourth).
TEST_F(Loopback, RepaintsTypedAheadDoNotEndTheHaltsSecond) {
    ASSERT_TRUE(open_channel(*this, vt_lab("plug = \"loop\"\n", "nports = 4\n", kReal), kVt, 0, {},
                             real_waits()));
    type("T");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
    type("\x0c\x0c\x0cx");
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    expect_text(srow(3), scol(2), "Test number = 1, Channel number =  1");
    expect_text(srow(9), scol(2), "Loop Back Test Passed.");
    ASSERT_TRUE(wait_continue(*this));
    type("\r");
    ASSERT_TRUE(back_on_channel(*this, kVt));
}

// ------------------------------------------------------------ a lab edit that changes nothing

// The lab file saved again with the same text while the pattern is on its
// way, twice: the lab reloads it, and the board keeps what the program wrote
// and what its plug brought back, so that every plug's verdict is the one
// of an undisturbed test.
struct SameText {
    const char* name;
    const char* port;  // the port's keys
    int row;           // window row of the verdict
    const char* text;
};

void PrintTo(const SameText& c, std::ostream* os) {
    *os << c.name;
}
std::string same_text_name(const ::testing::TestParamInfo<SameText>& p) {
    return p.param.name;
}

class SameTextSaved : public Session, public ::testing::WithParamInterface<SameText> {};

TEST_P(SameTextSaved, LeavesTheVerdictAsItWas) {
    const SameText& c = GetParam();
    const std::string lab = vt_lab(std::string(c.port) + "speed = 2400\n", "nports = 4\n", kReal);
    ASSERT_TRUE(open_channel(*this, lab, kVt, 0, {}, real_waits()));
    auto reloads = [&] { return count_of(journal(*this), "reload result=0"); };
    type("T");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
    replace_lab(*this, lab);
    ASSERT_TRUE(wait_until([&] { return reloads() >= 1; }, "the first reload"));
    replace_lab(*this, lab);
    ASSERT_TRUE(wait_text(srow(c.row), scol(2), c.text));
    EXPECT_EQ(screen().find("Failure=0"), std::nullopt) << dump();
    if (c.row == 9 && std::string(c.text) == "Loop Back Test Passed.") {
        ASSERT_TRUE(wait_keyline(*this, "Press ANY key to Halt the test"));
        type("x");
    }
    ASSERT_TRUE(wait_continue(*this));
    type(" ");
    ASSERT_TRUE(back_on_channel(*this, kVt));
}

INSTANTIATE_TEST_SUITE_P(
    Reload, SameTextSaved,
    ::testing::Values(SameText{"GoodPlug", "plug = \"loop\"\n", 9, "Loop Back Test Passed."},
                      SameText{"ChangedByte", "plug = \"corrupt\"\n", 9,
                               "***** Loop Back Failure Verifying 128 Bytes."},
                      SameText{"ShortPlug", "plug = \"short\"\n", 8,
                               "***** Loop Back Failure=127 Receiving 128 bytes."},
                      SameText{"LongPlug", "plug = \"long\"\n", 8,
                               "***** Loop Back Failure=-1 Receiving 128 bytes."},
                      SameText{"KeptBytes", "plug = \"loop\"\nreceived = \"kept\"\n", 5,
                               "***** Port is Busy  :RX."}),
    same_text_name);

// ------------------------------------------------------------ the waits of both tests

struct Wait {
    const char* name;
    std::string lab;
    int row;           // the adapter on the identify screen
    const char* type;  // of its channel screen's title
};

void PrintTo(const Wait& c, std::ostream* os) {
    *os << c.name;
}
std::string wait_name(const ::testing::TestParamInfo<Wait>& p) {
    return p.param.name;
}

bool shows(Session& s, const char* text) {
    return s.screen().find(text).has_value();
}

// A terminal dragged to a new size sends a window change every few
// milliseconds (here: one each 10 ms by the clock, whatever the machine's
// speed, until the second cycle begins). The pauses between the receive re-reads still
// last their whole second, and the program lays out the newest size rather
// than every one, so a port at 300 baud, whose pattern takes 4.3 s, passes
// with its good plug.
class ResizeStorm : public Session, public ::testing::WithParamInterface<Wait> {};

TEST_P(ResizeStorm, LeavesAGoodPlugPassing) {
    const Wait& c = GetParam();
    ASSERT_TRUE(open_channel(*this, c.lab, c.type, c.row, {}, real_waits()));
    type("T");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
    // The verdict is looked out for in every byte the program writes: a
    // harness that falls behind the program on a busy machine reads a
    // second of output at once and would miss a verdict that came and went.
    watch("a verdict", [](const Screen& sc) {
        for (int row = 5; row <= 10; ++row)
            if (sc.text_at(srow(row), scol(2), 5) == "*****") return true;
        return sc.text_at(srow(9), scol(2), 22) == "Loop Back Test Passed.";
    });
    // ... and the next cycle: the storm goes on through the second in which
    // the passed cycle waits for a halt, which still ends.
    watch(srow(3), scol(2), "Test number = 2, Channel number =  1");
    int changes = 0;
    auto next = std::chrono::steady_clock::now();
    auto storm_until = [&](const std::function<bool()>& done, const char* what) {
        return wait_until(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    resize(24 + ++changes % 2, 80);
                    next += std::chrono::milliseconds(10);
                }
                return done();
            },
            what, std::chrono::seconds(30));
    };
    ASSERT_TRUE(storm_until([&] { return seen("a verdict"); }, "a verdict"));
    ASSERT_TRUE(
        storm_until([&] { return seen(srow(3), scol(2), "Test number = 2, Channel number =  1"); },
                    "the next cycle"));
    resize(24, 80);
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    EXPECT_FALSE(shows(*this, "*****")) << dump();
    EXPECT_GE(changes, 5) << "window changes while the pattern came back";
    ASSERT_TRUE(wait_keyline(*this, "Press ANY key to Halt the test"));
    type("x");
    ASSERT_TRUE(wait_continue(*this));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ResizeStorm,
    ::testing::Values(Wait{"Board300",
                           vt_lab("plug = \"loop\"\nspeed = 300\n", "nports = 4\n", kReal), 0, kVt},
                      Wait{"Board9600", vt_lab("plug = \"loop\"\n", "nports = 4\n", kReal), 0, kVt},
                      Wait{"DirectPort", lumo_lab("plug = \"loop\"\n", kReal), 1, kLumo}),
    wait_name);

// A new size during the five seconds a port without a plug is waited on is
// laid out at once, not when the wait is over: the emulator forgets what it
// showed, and the test's rows come back while the wait goes on.
class ResizeInTheWait : public Session, public ::testing::WithParamInterface<Wait> {};

TEST_P(ResizeInTheWait, IsRepaintedAtOnce) {
    const Wait& c = GetParam();
    ASSERT_TRUE(open_channel(*this, c.lab, c.type, c.row, {}, real_waits()));
    type("T");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
    resize(26, 84, true);
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back: Receiving 128 Bytes"));
    EXPECT_EQ(screen().text_at(srow(8), scol(2), 46), std::string(46, ' ')) << "the wait is over";
    EXPECT_EQ(screen().text_at(25, 0, 80), std::string(80, ' ')) << "the test's key-help line";
    ASSERT_TRUE(wait_text(srow(8), scol(2), "***** Loop Back Failure=0 Receiving 128 bytes."));
    expect_frame(*this);
}

INSTANTIATE_TEST_SUITE_P(Waits, ResizeInTheWait,
                         ::testing::Values(Wait{"Board", vt_lab("", "nports = 4\n", kReal), 0, kVt},
                                           Wait{"DirectPort", lumo_lab("", kReal), 1, kLumo}),
                         wait_name);

// ------------------------------------------------------------ the direct-port test

// Port 0 of lumo_lab with ctl_modes = 0x04AF, as its device starts.
const char* const kLumoSettings =
    "iflag=0x0 oflag=0x0 cflag=0x4af lflag=0x8a3b cc=031c7f150400010011131a00120f1716000000";

// The settings each close of the device put back, in order.
std::vector<std::string> restored_settings(const std::string& journal) {
    std::regex restore(
        "/dev/wty/n11s TCSETS (iflag=\\S+ oflag=\\S+ cflag=\\S+ lflag=\\S+ cc=\\S+) result=0\n"
        "/dev/wty/n11s close result=0\n");
    std::vector<std::string> out;
    for (std::sregex_iterator it(journal.begin(), journal.end(), restore), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST_F(Loopback, DirectPortTestKeepsThePortsSettings) {
    // 38400 baud, 7 data bits, receiver on, hang-up on close (B38400 CS7
    // CREAD HUPCL); canonical input with echo.
    ASSERT_TRUE(open_channel(*this, lumo_lab("ctl_modes = 0x04AF\nplug = \"loop\"\n"), kLumo, 1));
    type("T");
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    expect_frame(*this);
    const char* rows[] = {
        "Test number = 1, Channel number =  1", "Loop Back: Verifying Channel.",
        "Loop Back: Sending 128 bytes",         "Loop Back: 128 Bytes Sent",
        "Loop Back: Receiving 128 Bytes",       "Loop Back: Verifying 128 bytes."};
    for (int i = 0; i < 6; ++i) expect_text(srow(3 + i), scol(2), rows[i]);
    ASSERT_TRUE(wait_text(srow(3), scol(2), "Test number = 3, Channel number =  1"));
    ASSERT_TRUE(wait_keyline(*this, "Press ANY key to Halt the test"));
    type("x");
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(back_on_channel(*this, kLumo));

    // Adapter 1, channel index 0: n11s. Every cycle opens the device,
    // reads its settings, sets the raw ones, writes the pattern and puts
    // the settings back before it closes; what it puts back is what it read.
    std::string j = journal(*this);
    std::regex cycle(
        "/dev/wty/n11s open result=(\\d+)\n"
        "/dev/wty/n11s TCGETS (iflag=\\S+ oflag=\\S+ cflag=\\S+ lflag=\\S+ cc=\\S+) result=0\n"
        "/dev/wty/n11s TCSETS (iflag=\\S+ oflag=\\S+ cflag=\\S+ lflag=\\S+ cc=\\S+) result=0\n"
        "/dev/wty/n11s write len=128 data=(41)+ result=128\n"
        "/dev/wty/n11s TCSETS (iflag=\\S+ oflag=\\S+ cflag=\\S+ lflag=\\S+ cc=\\S+) result=0\n"
        "/dev/wty/n11s close result=0\n");
    int cycles = 0;
    const std::string before = kLumoSettings;
    for (std::sregex_iterator it(j.begin(), j.end(), cycle), end; it != end; ++it) {
        ++cycles;
        EXPECT_EQ((*it)[2], before) << "cycle " << cycles;
        EXPECT_EQ((*it)[3],
                  "iflag=0x0 oflag=0x20 cflag=0xcbd lflag=0x0 "
                  "cc=031c7f15040a000011131a00120f1716000000");
        EXPECT_EQ((*it)[5], before) << "cycle " << cycles;
    }
    EXPECT_GE(cycles, 3) << j;
    EXPECT_EQ(count_of(j, "/dev/wty/n11s open"), static_cast<size_t>(cycles));
    const std::string record =
        "action=loopback-test test=direct-port port=2:1 cycles=" + std::to_string(cycles) +
        " passed=" + std::to_string(cycles) + " uid=0 outcome=passed\n";
    EXPECT_NE(j.find("syslog user.notice kiv: " + record), std::string::npos) << j;
}

TEST_F(Loopback, MissingDeviceReturnsToTheChannelScreenAtOnce) {
    ASSERT_TRUE(open_channel(*this, lumo_lab("tty = \"missing\"\n"), kLumo, 1, {"-d"}));
    type("T");
    ASSERT_TRUE(wait_file_contains("/tmp/kivdebug", "Cannot open device: /dev/wty/n11s"));
    ASSERT_TRUE(back_on_channel(*this, kLumo));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(journal(*this).find("/dev/wty/"), std::string::npos);
}

class DirectPortFailure : public Session, public ::testing::WithParamInterface<Failure> {};

TEST_P(DirectPortFailure, ShowsItsMessageAndPutsTheSettingsBack) {
    ASSERT_TRUE(open_channel(*this, GetParam().lab, kLumo, 1, {"-d"}));
    type("T");
    ASSERT_TRUE(wait_text(srow(GetParam().row), scol(2), GetParam().text));
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(back_on_channel(*this, kLumo));
    // The settings read are the settings put back, before the close.
    std::string j = journal(*this);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(j, m, std::regex("TCGETS (.*) result=0\n")));
    EXPECT_NE(j.find("TCSETS " + m[1].str() + " result=0\n/dev/wty/n11s close result=0\n"),
              std::string::npos)
        << j;
}

INSTANTIATE_TEST_SUITE_P(
    DirectPort, DirectPortFailure,
    ::testing::Values(Failure{"NoPlug", lumo_lab(""), 8,
                              "***** Loop Back Failure=0 Receiving 128 bytes."},
                      Failure{"ShortPlug", lumo_lab("plug = \"short\"\n"), 8,
                              "***** Loop Back Failure=127 Receiving 128 bytes."},
                      // One byte more than was sent, as the board test finds it.
                      Failure{"LongPlug", lumo_lab("plug = \"long\"\n"), 8,
                              "***** Loop Back Failure=-1 Receiving 128 bytes."},
                      Failure{"ChangedByte", lumo_lab("plug = \"corrupt\"\n"), 9,
                              "***** Loop Back Failure Verifying 128 Bytes."},
                      Failure{"RefusedWrite", lumo_lab("plug = \"loop\"\ntty_fail = [\"write\"]\n"),
                              6, "***** Loop Back Test Failure=-1, Sending 128 Bytes"}),
    failure_name);

// The receive wait pauses between its reads: over the five seconds of a
// port without a plug it reads once a twentieth of a second, never in a
// spin.
TEST_F(Loopback, DirectPortWaitReadsBetweenPauses) {
    ASSERT_TRUE(open_channel(*this, lumo_lab("", kReal), kLumo, 1));
    type("T");
    ASSERT_TRUE(wait_text(srow(8), scol(2), "***** Loop Back Failure=0 Receiving 128 bytes."));
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(back_on_channel(*this, kLumo));
    type("q");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("q");
    ASSERT_EQ(wait_exit(), 0);
    std::string j = journal(*this);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(j, m, std::regex("\ncalls .* read=([0-9]+) "))) << j;
    EXPECT_LE(std::stol(m[1]), 110) << "reads of the device";
}

// The program ends while the port is open, the failure waiting for its key
// or the receive wait going on: the port's settings are put back all the
// same, before the device is closed.
struct Ending {
    const char* name;
    int row;  // of the test window, and what shows there before the ending
    const char* text;
    int signal;  // 0: the terminal goes away
    int status;
    bool real_waits;  // the receive wait lasts its five seconds
};

void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class DirectPortEnding : public Session, public ::testing::WithParamInterface<Ending> {};

TEST_P(DirectPortEnding, PutsTheSettingsBack) {
    const Ending& c = GetParam();
    ASSERT_TRUE(open_channel(*this,
                             lumo_lab("ctl_modes = 0x04AF\n", c.real_waits ? kReal : kVirtual),
                             kLumo, 1, {}, c.real_waits ? real_waits() : Env{}));
    type("T");
    ASSERT_TRUE(wait_text(srow(c.row), scol(2), c.text));
    if (!c.real_waits) {
        ASSERT_TRUE(wait_continue(*this));
    }
    if (c.signal)
        send_signal(c.signal);
    else
        hang_up();
    EXPECT_EQ(wait_exit(), c.status);
    std::string j = journal(*this);
    std::vector<std::string> back = restored_settings(j);
    ASSERT_EQ(back.size(), 1u) << j;
    EXPECT_EQ(back[0], kLumoSettings);
    EXPECT_EQ(j.rfind("/dev/wty/n11s TCSETS "), j.rfind("/dev/wty/n11s TCSETS " + back[0])) << j;
}

INSTANTIATE_TEST_SUITE_P(
    DirectPort, DirectPortEnding,
    ::testing::Values(Ending{"TerminationAtTheFailure", 8,
                             "***** Loop Back Failure=0 Receiving 128 bytes.", SIGTERM, 143, false},
                      Ending{"HangupAtTheFailure", 8,
                             "***** Loop Back Failure=0 Receiving 128 bytes.", SIGHUP, 129, false},
                      Ending{"TerminalGoneAtTheFailure", 8,
                             "***** Loop Back Failure=0 Receiving 128 bytes.", 0, 129, false},
                      Ending{"TerminationInTheReceiveWait", 7, "Loop Back: Receiving 128 Bytes",
                             SIGTERM, 143, true}),
    [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

// The first cycle's restore fails (the device's second TCSETS). Halted
// there, the test names it on its window before it ends. Left to run, every
// later cycle puts back the settings of before the first cycle, not the
// test's own that the failed restore left on the port.
TEST_F(Loopback, AFailedRestoreIsNamedAndLaterCyclesPutTheSettingsBack) {
    const std::string lab =
        lumo_lab("ctl_modes = 0x04AF\nplug = \"loop\"\ntty_fail = [\"tcsets:2\"]\n");
    ASSERT_TRUE(open_channel(*this, lab, kLumo, 1, {"-d"}));
    type("Tx");  // x waits for the first cycle's halt prompt
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    expect_text(srow(9), scol(2), "Loop Back Test Passed.");
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(wait_text(srow(12), scol(2), "***** Port Settings Could Not Be Restored."));
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(back_on_channel(*this, kLumo));
    EXPECT_NE(read_file(sandbox_file("/tmp/kivdebug")).find("TCSETS failed: Input/output error\n"),
              std::string::npos);
    stop();

    ASSERT_TRUE(open_channel(*this, lab, kLumo, 1));
    type("T");
    ASSERT_TRUE(wait_text(srow(3), scol(2), "Test number = 3, Channel number =  1"));
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    type("x");
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(back_on_channel(*this, kLumo));
    std::string j = journal(*this);
    EXPECT_NE(j.find("/dev/wty/n11s TCSETS result=-1\n/dev/wty/n11s close result=0\n"),
              std::string::npos)
        << j;
    // The second cycle read the test's settings (B9600 CS8 CREAD CLOCAL) ...
    EXPECT_NE(j.find("/dev/wty/n11s TCGETS iflag=0x0 oflag=0x20 cflag=0xcbd lflag=0x0"),
              std::string::npos)
        << j;
    // ... and put back the port's own, as every cycle after it.
    std::vector<std::string> back = restored_settings(j);
    ASSERT_GE(back.size(), 2u) << j;
    for (const std::string& b : back) EXPECT_EQ(b, kLumoSettings);
}

struct Refusal {
    const char* fail;   // of the device
    const char* trace;  // the line in the trace
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.fail;
}

class RefusedSettings : public Session, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedSettings, EndTheTestWithATraceLine) {
    ASSERT_TRUE(open_channel(
        *this, lumo_lab("plug = \"loop\"\ntty_fail = [\"" + std::string(GetParam().fail) + "\"]\n"),
        kLumo, 1, {"-d"}));
    type("T");
    ASSERT_TRUE(wait_file_contains("/tmp/kivdebug", GetParam().trace));
    ASSERT_TRUE(back_on_channel(*this, kLumo));
    std::string j = journal(*this);
    EXPECT_EQ(j.find(" write "), std::string::npos) << j;
    EXPECT_NE(j.find("/dev/wty/n11s close result=0"), std::string::npos) << j;
}

INSTANTIATE_TEST_SUITE_P(
    DirectPort, RefusedSettings,
    ::testing::Values(Refusal{"tcgets", "TCGETS failed, ret=-1, Input/output error\n"},
                      Refusal{"tcsets", "TCSETS failed, ret=-1, Input/output error\n"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.fail); });

// ------------------------------------------------------------ the default lab

// The built-in lab on the virtual clock: its K/M board and its direct-port
// board each have a plug on channel 4.
std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    std::string text = read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
    size_t at = text.find("clock = \"real\"");
    if (at != std::string::npos) text.replace(at, 14, "clock = \"virtual\"");
    return text;
}

TEST_F(Loopback, DefaultLabHasAPlugOnTheKmAndTheDirectPortBoard) {
    ASSERT_TRUE(start_identify(*this, default_lab()));
    // K/M (adapter 2): line 1, concentrator 1, channel 4.
    type("j\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    type("l\r");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel  1"));
    type("lll");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel  4"));
    ASSERT_TRUE(wait_input());
    type("T");
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    expect_text(srow(3), scol(2), "Test number = 1, Channel number =  4");
    type("x");
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel  4"));

    // Its channel 2 has DTR up.
    type("hh");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel  2"));
    ASSERT_TRUE(wait_input());
    type("T");
    ASSERT_TRUE(wait_text(srow(5), scol(2), "***** Port is Busy  :DTR."));
    type("x");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel  2"));
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_input());

    // The direct-port board (adapter 5): channel 4 is /dev/wty/n44s.
    type("jjj\r");
    ASSERT_TRUE(wait_text(srow(5), scol(26), title_of(kLumo, 1)));
    type("lll");
    ASSERT_TRUE(wait_text(srow(5), scol(26), title_of(kLumo, 4)));
    ASSERT_TRUE(wait_input());
    type("T");
    ASSERT_TRUE(wait_text(srow(9), scol(2), "Loop Back Test Passed."));
    type("x");
    ASSERT_TRUE(wait_continue(*this));
    type("x");
    ASSERT_TRUE(wait_text(srow(5), scol(26), title_of(kLumo, 4)));
    EXPECT_NE(journal(*this).find("/dev/wty/n44s open result="), std::string::npos);
}

// On a port of a modem group T runs the modem loopback test, whose first
// screen asks for the second line; ESC leaves it touching no modem.
TEST_F(Loopback, ModemPortRunsTheModemTest) {
    ASSERT_TRUE(start_identify(*this, default_lab()));
    // RTK/M (adapter 3), line 1, concentrator 1: channels 17 to 20 are its
    // M4qm's, 21 to 28 its M8qm's.
    type("jj\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    type("l\r");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel  1"));
    type(std::string(16, 'l'));
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel 17"));
    ASSERT_TRUE(wait_input());
    type("T");
    ASSERT_TRUE(wait_text(srow(5), scol(2), "Available lines on KBL 1: Ports 18 - 20, 21 - 28"));
    ASSERT_TRUE(wait_input());
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(5), scol(21), "Line 1, Concentrator 1, Channel 17"));
    EXPECT_EQ(journal(*this).find("mknod"), std::string::npos);
    // No second modem chosen: no cycle ran.
    EXPECT_NE(journal(*this).find("syslog user.notice kiv: action=loopback-test test=modem "
                                  "port=3:1:1:17 cycles=0 passed=0 uid=0 outcome=no-cycle\n"),
              std::string::npos)
        << journal(*this);
}

}  // namespace
