// Line configuration of concentrator adapters: the layout at 0xCD0, the
// states at 0xE10 and the module codes at 0x13C of RTK/M concentrators,
// decoded on exact bytes against a lab board.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "lab_fixture.h"

namespace {

// The layouts below reach these three texts with the speed tokens 05 (9600), 0a or 00 (115K) and
// 0b (230K).
const char* const k9600 = "Speed = 9600,  8-wire internal clock, Direct Connect";
const char* const k115 = "Speed = 115K,  8-wire internal clock, Direct Connect";
const char* const k230 = "Speed = 230K,  8-wire internal clock, Direct Connect";

// The second argument of get_config, which picks the K/M or the RTK/M decoding. The tests pass it
// by hand, apart from the type number that stands in the lab text.
constexpr int kKM = 16, kRTKM = 24;

// Writes the numbers in decimal as a TOML array; an empty vector gives "[]". It also labels
// failures in the module code test.
std::string bytes(const std::vector<int>& b) {
    std::ostringstream s;
    s << "[";
    for (std::size_t i = 0; i < b.size(); ++i) s << (i ? ", " : "") << b[i];
    s << "]";
    return s.str();
}

// One zent board: its layout at 0xCD0, its state bytes at 0xE10 and, per
// concentrator, the module codes at 0x13C.
std::string board_lab(int type, const std::vector<int>& layout, const std::vector<int>& states = {},
                      const std::vector<std::vector<int>>& concs = {}) {
    // The order of the blocks matters: in TOML a [[board.memory]] or [[board.concentrator]] table
    // belongs to the last [[board]] above it.
    std::string t = "[driver.zent]\n[[board]]\ndriver = \"zent\"\ntype = " + std::to_string(type) +
                    "\n[[board.memory]]\naddress = 0xCD0\nbytes = " + bytes(layout) + "\n";
    // Without state bytes the block is left out altogether, so a test that passes none describes
    // no memory at 0xE10.
    if (!states.empty()) t += "[[board.memory]]\naddress = 0xE10\nbytes = " + bytes(states) + "\n";
    // Each inner vector makes one concentrator. The {{}} that callers pass is one concentrator
    // with no codes, not an empty list.
    for (const auto& codes : concs) {
        t += "[[board.concentrator]]\n";
        if (!codes.empty())
            t += "[[board.concentrator.memory]]\naddress = 0x13C\nbytes = " + bytes(codes) + "\n";
    }
    return t;
}

// A line's tokens as the decoding holds them: MAX_LINE_TOKENS entries, the
// ones past the line empty.
struct Tokens {
    // Zeroed on purpose: strncpy copies two characters without a terminator, so the third byte of
    // an entry is the zero set here.
    char t[MAX_LINE_TOKENS][3] = {};
    int n = 0;
    // Takes at most MAX_LINE_TOKENS strings of two characters each; n ends as the number of tokens
    // given, which parse_dod wants as its third argument.
    Tokens(std::initializer_list<const char*> list) {
        for (const char* s : list) std::strncpy(t[n++], s, 2);
    }
};

// The trace written into a temporary file for one decoding.
class TraceFile {
public:
    // Points the global trace stream at a temporary file. If none can be made, debug stays 0 and
    // text() returns a sentence that no expected trace equals, so the test fails instead of
    // passing unseen.
    TraceFile() : f_(std::tmpfile()) {
        dfp = f_;
        debug = f_ != nullptr;
    }
    // A reset in between has closed it already.
    ~TraceFile() {
        // Closes the file only while dfp still names it. With two of these in one test and a reset
        // between them, the later one is destroyed first and sets dfp to null, so the earlier one
        // returns here and its file is not closed twice.
        if (!f_ || dfp != f_) return;
        dfp = nullptr;
        debug = 0;
        std::fclose(f_);
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    std::string text() const {
        if (!f_) return "no trace file";
        // What the decoding wrote may still sit in the stream's buffer, and C asks for a flush or
        // a seek between writing and reading on one stream.
        std::fflush(f_);
        std::rewind(f_);
        std::string out;
        for (int ch; (ch = std::fgetc(f_)) != EOF;) out += static_cast<char>(ch);
        // Goes back to the end so that later trace lines are appended and the stream may be
        // written again after the reads.
        std::fseek(f_, 0, SEEK_END);
        return out;
    }

private:
    std::FILE* f_;
};

// What the trace holds for tokens the RTK/M decoding does not know.
std::string junk_trace(const std::vector<const char*>& tokens) {
    // Each unknown token brings its own heading line in the trace. With no tokens the result is
    // empty, which callers use to require that nothing was traced.
    std::string t;
    for (const char* k : tokens)
        t += std::string("***** Debug info for parse_dod *****\nunknown junk here: ") + k + "\n";
    return t;
}

class LineConfig : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }

    // Starts the lab and opens the zent control device as the enumeration
    // leaves it: every adapter routed to its own driver.
    void board(const std::string& toml) {
        start(toml);
        host::install(sim.get());
        drivers().zentfd = sim->open("/dev/zentdl", host::kReadWrite | host::kNonBlock);
        ASSERT_GE(drivers().zentfd, 0);
        drivers().num_boards3 = drivers().total_boards = 1;
    }

    // Call it after board(), as the trace is opened through sim. Turning it on late keeps whatever
    // happened before out of the expected text.
    void trace_on() {
        dfp = sim->fopen("/tmp/kivdebug", "w");
        ASSERT_NE(dfp, nullptr);
        debug = 1;
    }
    // The lab's /tmp/kivdebug lies below root() on the real file system, so a plain stream can
    // read it. A file that cannot be opened gives an empty string.
    std::string trace_text() const {
        std::ifstream in(root() + "/tmp/kivdebug");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The board-memory requests of the journal, in order.
    std::vector<std::string> mem_requests() const {
        // The journal is filtered by the request's name, so other lines do not disturb the exact
        // comparisons. A kept line shows board, concentrator, address, length and result; a
        // request that failed is listed too.
        std::vector<std::string> out;
        for (const auto& l : journal())
            if (l.find("VEXA_BOARD_MEM") != std::string::npos) out.push_back(l);
        return out;
    }

    // The record of adapter g, which the readers and decoders fill.
    static adapt_info_rec& rec(int g = 0) { return inventory().adapt_info[g]; }

    static std::vector<int> ports(int c) {
        const auto& p = rec(0).nports_conc[c];
        return {p[0], p[1], p[2], p[3]};
    }
    static std::vector<int> starts(int n) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(rec(0).conc_start[i]);
        return v;
    }
};

// ---- The speed table -------------------------------------------------------

TEST_F(LineConfig, SpeedCodesGiveTheirTexts) {
    // 0x4A and 0x4B pin the upper end of the table: the first still has a text, the second gives
    // the "unknown" text with the code in lower-case hex. "Reserved" is a text of the table itself
    // and differs from an unknown code.
    struct {
        int code;
        const char* text;
    } cases[] = {
        {0x00, k115},
        {0x01, "Speed = 230K,  4-wire self clocked, Direct Connect"},
        {0x0A, k115},
        {0x0F, "Speed = 2400,  8-wire ext clock RS-422, Sync Connect"},
        {0x1A, "Speed = 1.2M,  8-wire ext clock RS-422, Sync Connect"},
        {0x1B, "Reserved"},
        {0x20, "Reserved"},
        {0x21, "Speed = 14.4K, 8-wire ext clock RS-422, Sync Connect"},
        {0x22, "Reserved"},
        {0x2A, "Speed = 64K,   8-wire ext clock RS-232, Sync Connect"},
        {0x2B, "Speed = 76.8K, 8-wire ext clock RS-232, Sync Connect"},
        {0x3B, "Reserved"},
        {0x3D, "Speed = 115K,  4-wire self clocked, Direct Connect"},
        {0x44, "Speed = 1.843M,  4-wire self clocked, Direct Connect"},
        {0x46, "Speed = 1.843M,  8-wire internal clock, Direct Connect"},
        {0x4A, "Speed = 10M,  8-wire internal clock, Direct Connect"},
        {0x4B, "Speed code 0x4b unknown"},
        {0x9F, "Speed code 0x9f unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(link_speed_text(c.code), c.text) << c.code;
}

TEST_F(LineConfig, LinkSpeedRowsComeFromTheTokensThroughHex2int) {
    // A letter in the first place, or an upper-case digit, gives code 0.
    Tokens line{"4b", "10", "a4", "10", "2A"};
    std::strcpy(rec().config_list[3], "old");
    EXPECT_EQ(parse_cx(rec(0), line.t, 0), 2);
    EXPECT_STREQ(rec().config_list[0], "Speed code 0x4b unknown");
    EXPECT_STREQ(rec().config_list[1], k115);
    EXPECT_STREQ(rec().config_list[2], k115);
    EXPECT_STREQ(rec().config_list[3], "old");
}

// ---- K/M boards ------------------------------------------------------------

TEST_F(LineConfig, KmLayoutOfTwoLines) {
    board(board_lab(0x110, {0x00, 0x05, 0x10, 0x05, 0x10, 0x05, 0x00, 0x05, 0x08, 0x05, 0xFF}));
    ASSERT_EQ(get_config(0, rec(0), kKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_STREQ(a.display_config, "00051005100500050805ff");
    EXPECT_EQ(a.line1conc, 2);
    EXPECT_EQ(a.line2conc, 1);
    EXPECT_EQ(ports(0), (std::vector<int>{16, 0, 0, 0}));
    EXPECT_EQ(ports(1), (std::vector<int>{16, 0, 0, 0}));
    EXPECT_EQ(ports(2), (std::vector<int>{8, 0, 0, 0}));
    EXPECT_EQ(starts(4), (std::vector<int>{0, 16, 32, 0}));
    for (int r = 0; r < 5; ++r) EXPECT_STREQ(rec().config_list[r], k9600) << r;
    EXPECT_STREQ(rec().config_list[5], "");
    for (const auto& c : rec().cons_tbl) EXPECT_STREQ(c, "NA");  // no state read for K/M
    EXPECT_EQ(mem_requests(),
              (std::vector<std::string>{"/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xcd0 "
                                        "len=48 result=0"}));
}

TEST_F(LineConfig, KmLayoutTrace) {
    board(board_lab(0x110, {0x00, 0x05, 0x10, 0x05, 0x10, 0x05, 0x00, 0x05, 0x08, 0x05, 0xFF}));
    trace_on();
    get_config(0, rec(0), kKM);
    EXPECT_EQ(trace_text(),
              "***** Debug info for line1conf *****\n"
              "line1config string: 0510051005\n"
              "nports_conc[0] [0] = 16\n"
              "nports_conc[1] [0] = 16\n"
              "***** Debug info for line2conf *****\n"
              "line2config string: 050805\n"
              "nports_conc[2] [0] = 8\n"
              "***** Debug info for get_config *****\n"
              "line1config string: 0510051005\n"
              "line2config string: 050805\n"
              "display_config: 00051005100500050805ff\n"
              "Adapter slot: 0\n"
              "line1conc: 2, line2conc: 1\n"
              "board type used for config: K/M\n"
              "Conc 0 start address is 0\n"
              "Conc 1 start address is 16\n"
              "Conc 2 start address is 32\n");
}

TEST_F(LineConfig, KmEmptyFirstLineStartsLineTwoAtRowOne) {
    board(board_lab(0x110, {0x00, 0x00, 0x0B, 0x10, 0x05, 0xFF}));
    ASSERT_EQ(get_config(0, rec(0), kKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_STREQ(a.display_config, "00000b1005ff");
    EXPECT_EQ(a.line1conc, 0);
    EXPECT_EQ(a.line2conc, 1);
    EXPECT_EQ(ports(0), (std::vector<int>{16, 0, 0, 0}));
    EXPECT_STREQ(rec().config_list[0], k115);  // line 1's lone speed: the empty token, code 0
    EXPECT_STREQ(rec().config_list[1], k230);
    EXPECT_STREQ(rec().config_list[2], k9600);
    EXPECT_STREQ(rec().config_list[3], "");
}

TEST_F(LineConfig, LayoutWithoutEndMarkIsReadFor48Bytes) {
    std::vector<int> layout{0x00};
    for (int i = 0; i < 23; ++i) layout.insert(layout.end(), {0x05, 0x10});
    layout.push_back(0x05);                                 // 48 bytes, none of them 0xFF
    layout.insert(layout.end(), {0x00, 0x05, 0x08, 0x05});  // past the layout
    board(board_lab(0x110, layout));
    ASSERT_EQ(get_config(0, rec(0), kKM), 0);
    std::string want = "00";
    for (int i = 0; i < 23; ++i) want += "0510";
    want += "05ff";
    EXPECT_EQ(std::string(rec(0).display_config), want);
    EXPECT_EQ(rec(0).line2conc, 0);
    // A line's decoding takes its first 20 tokens: ten concentrators, and
    // the last link speed is the empty token past them.
    EXPECT_EQ(rec(0).line1conc, 10);
    for (int r = 0; r < 10; ++r) EXPECT_STREQ(rec().config_list[r], k9600) << r;
    EXPECT_STREQ(rec().config_list[10], k115);
}

TEST_F(LineConfig, FailedLayoutReadMarksEveryStateAndKeepsTheRest) {
    board(board_lab(0x110, {0x00, 0x05, 0x10, 0x05, 0xFF}));
    sim->set_fault_hook([](const lab::DriverCall& c) { return c.address == 0xCD0; });
    adapt_info_rec& a = rec(0);
    std::strcpy(a.display_config, "0005ff");
    a.line1conc = 3;
    a.line2conc = 1;
    a.nports_conc[2][0] = 8;
    a.conc_start[1] = 16;
    std::strcpy(rec().config_list[0], "kept");
    EXPECT_EQ(get_config(0, rec(0), kRTKM), -1);
    for (const auto& c : rec().cons_tbl) EXPECT_STREQ(c, "**");
    EXPECT_STREQ(a.display_config, "");
    EXPECT_EQ(a.line1conc, 3);
    EXPECT_EQ(a.line2conc, 1);
    EXPECT_EQ(a.nports_conc[2][0], 8);
    EXPECT_EQ(a.conc_start[1], 16);
    EXPECT_STREQ(rec().config_list[0], "kept");
    EXPECT_EQ(mem_requests().size(), 1u);  // no state read follows
}

TEST_F(LineConfig, RequestsNameTheAdaptersBoardOnItsDriver) {
    start(
        "[driver.zent]\n[[board]]\ndriver = \"zent\"\n[[board]]\ndriver = \"zent\"\n"
        "[[board.memory]]\naddress = 0xCD0\nbytes = [0x00, 0x0A, 0x90, 0x10, 0x0A, 0xFF]\n"
        "[[board.memory]]\naddress = 0xE10\nbytes = [7]\n");
    host::install(sim.get());
    drivers().zentfd = sim->open("/dev/zentdl", host::kReadWrite | host::kNonBlock);
    drivers().num_boards3 = drivers().total_boards = 2;
    ASSERT_EQ(get_config(1, rec(1), kRTKM), 0);
    EXPECT_STREQ(rec(1).display_config, "000a90100aff");
    EXPECT_EQ(rec(1).line1conc, 1);
    EXPECT_EQ(rec(1).nports_conc[0][0], 16);
    EXPECT_STREQ(rec(1).cons_tbl[0], "AC");
    EXPECT_STREQ(rec(1).config_list[0], k115);
    // The states and link speeds are adapter 1's own: adapter 0's are untouched.
    EXPECT_STREQ(rec(0).cons_tbl[0], "NA");
    EXPECT_STREQ(rec(0).config_list[0], "");
    EXPECT_STREQ(rec(0).display_config, "");
    EXPECT_EQ(rec(0).nports_conc[0][0], 0);
    EXPECT_EQ(mem_requests(),
              (std::vector<std::string>{
                  "/dev/zentdl VEXA_BOARD_MEM read board=1 conc=0 addr=0xcd0 len=48 result=0",
                  "/dev/zentdl VEXA_BOARD_MEM read board=1 conc=0 addr=0xe10 len=16 result=0"}));
}

// ---- The line texts --------------------------------------------------------

TEST_F(LineConfig, LineTextsAndFirstModulePorts) {
    struct Case {
        const char* text;
        const char* line1;
        const char* line2;
        int n1, n2;
        std::vector<int> first;  // nports_conc[i][0] over both lines
    } cases[] = {
        {"00051005100500050805", "0510051005", "050805", 2, 1, {16, 16, 8}},
        {"0000050805", "", "050805", 0, 1, {8}},
        // Type tokens: second character 8 is 31 ports after a 1, else 8;
        // 4, 9, f give 4, 9, 31; anything else 16.
        {"00051805280509051f0504054a05",
         "051805280509051f0504054a05",
         "",
         6,
         0,
         {31, 8, 9, 31, 4, 16}},
        // 84 on line 1: four ports, and only two tokens skipped.
        {"000584841005", "0584841005", "", 2, 0, {4, 16}},
        // 84 on line 2: 16 ports, its continuation skipped.
        {"000a1000058484100510", "0a10", "058484100510", 1, 2, {16, 16, 16}},
        // 9x begins a 16-port concentrator on either line.
        {"000a9088100a009f9905", "0a9088100a", "9f9905", 1, 1, {16, 16}},
        // The 00 that ends line 1 is found at token boundaries only.
        {"0010050a0005", "10050a", "05", 1, 0, {16}},
        {"000500100500", "05", "100500", 0, 1, {16}},
        {"0105", "05", "", 0, 0, {}},
        {"00", "", "", 0, 0, {}},
        {"", "", "", 0, 0, {}},
    };
    for (const Case& c : cases) {
        kiv_reset_all();
        EXPECT_STREQ(line1conf(rec(0), c.text).text, c.line1) << c.text;
        EXPECT_STREQ(line2conf(rec(0), c.text).text, c.line2) << c.text;
        EXPECT_EQ(rec(0).line1conc, c.n1) << c.text;
        EXPECT_EQ(rec(0).line2conc, c.n2) << c.text;
        std::vector<int> first;
        for (int i = 0; i < c.n1 + c.n2; ++i) first.push_back(rec(0).nports_conc[i][0]);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(rec(0).nports_conc[c.n1 + c.n2][0], 0) << c.text;
    }
}

TEST_F(LineConfig, LineTwoEntriesFollowLineOnes) {
    board(board_lab(0x110, {0xFF}));
    trace_on();
    rec(0).line1conc = 5;  // line 2 takes line1conf's count, not this one
    line1conf(rec(0), "000518051005").text;
    line2conf(rec(0), "000518051005000588100510").text;
    EXPECT_EQ(ports(2), (std::vector<int>{16, 0, 0, 0}));
    EXPECT_EQ(ports(3), (std::vector<int>{16, 0, 0, 0}));
    EXPECT_EQ(trace_text(),
              "***** Debug info for line1conf *****\n"
              "line1config string: 0518051005\n"
              "nports_conc[0] [0] = 31\n"
              "nports_conc[1] [0] = 16\n"
              "***** Debug info for line2conf *****\n"
              "line2config string: 0588100510\n"
              "nports_conc[2] [0] = 16\n"
              "nports_conc[3] [0] = 16\n");
}

// ---- RTK/M lines -----------------------------------------------------------

TEST_F(LineConfig, DodSegments) {
    struct Case {
        const char* what;
        Tokens line;
        int count;
        std::vector<std::vector<int>> modules;  // slots 1 to 3 of concentrators 0, 1
        std::vector<const char*> rows;
        std::vector<const char*> junk;  // unknown tokens, as the trace names them
    } cases[] = {
        {"closed concentrator",
         {"0a", "90", "84", "10", "0a"},
         1,
         {{4, 16, 0}, {0, 0, 0}},
         {"0a", "0a"},
         {}},
        {"no closing speed", {"0a", "90", "84", "10"}, 0, {{4, 16, 0}, {0, 0, 0}}, {"0a"}, {}},
        {"two concentrators",
         {"0a", "90", "84", "10", "0a", "90", "88", "88", "10", "0a"},
         2,
         {{4, 16, 0}, {8, 8, 16}},
         {"0a", "0a", "0a"},
         {}},
        {"90 after the first stores 16",
         {"05", "90", "90", "89", "10", "05"},
         1,
         {{16, 9, 16}, {0, 0, 0}},
         {"05", "05"},
         {}},
        {"04 and 09 end the concentrator",
         {"05", "90", "88", "04", "05", "90", "09", "05"},
         2,
         {{8, 4, 0}, {9, 0, 0}},
         {"05", "05", "05"},
         {}},
        {"08 first counts", {"05", "08", "05"}, 1, {{0, 0, 0}, {0, 0, 0}}, {"05", "05"}, {}},
        {"08 first and last", {"05", "08"}, 0, {{0, 0, 0}, {0, 0, 0}}, {"05"}, {}},
        {"08 after 90 stores 8",
         {"05", "90", "08", "05"},
         1,
         {{8, 0, 0}, {0, 0, 0}},
         {"05", "05"},
         {}},
        {"10 with nothing pending counts",
         {"05", "10", "05"},
         1,
         {{0, 0, 0}, {0, 0, 0}},
         {"05", "05"},
         {}},
        {"10 followed by a type counts",
         {"05", "90", "88", "1f", "18", "05"},
         1,
         {{8, 0, 0}, {0, 0, 0}},
         {"05", "18"},
         {"05"}},
        {"repeated speed ends a segment",
         {"05", "90", "05", "88", "05"},
         1,
         {{8, 0, 0}, {0, 0, 0}},
         {"05", "05", "05"},
         {}},
        {"unknown tokens",
         {"05", "77", "90", "0a", "88", "04", "05"},
         1,
         {{8, 4, 0}, {0, 0, 0}},
         {"05", "05"},
         {"77", "0a"}},
        {"codes before the first concentrator",
         {"05", "84", "88", "04", "05"},
         1,
         {{0, 0, 0}, {0, 0, 0}},
         {"05", "05"},
         {}},
        {"more than three modules",
         {"05", "90", "84", "84", "84", "84", "10", "05"},
         1,
         {{4, 4, 4}, {0, 0, 0}},
         {"05", "05"},
         {}},
        {"empty line", {}, 0, {{0, 0, 0}, {0, 0, 0}}, {}, {}},
        // Module codes and an end with no concentrator begun: there is none
        // to take back, the count stays at 0.
        {"codes and an end, no concentrator",
         {"0a", "84", "10"},
         0,
         {{0, 0, 0}, {0, 0, 0}},
         {"0a"},
         {}},
        {"codes and a 1f end, no concentrator",
         {"05", "88", "89", "1f"},
         0,
         {{0, 0, 0}, {0, 0, 0}},
         {"05"},
         {}},
    };
    for (const Case& c : cases) {
        kiv_reset_all();
        TraceFile trace;
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_dod(0, rec(0), c.line.t, c.line.n, 0), c.count) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(trace.text(), junk_trace(c.junk)) << c.what;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(ports(k),
                      (std::vector<int>{0, c.modules[k][0], c.modules[k][1], c.modules[k][2]}))
                << c.what << " concentrator " << k;
        }
        EXPECT_EQ(ports(2), (std::vector<int>{0, 0, 0, 0})) << c.what;
        std::size_t r = 0;
        for (; r < c.rows.size(); ++r) {
            char tok[3] = {c.rows[r][0], c.rows[r][1], 0};
            EXPECT_STREQ(rec().config_list[r], link_speed_text(hex2int(tok)))
                << c.what << " row " << r;
        }
        EXPECT_STREQ(rec().config_list[r], "") << c.what << " row " << r;
    }
}

TEST_F(LineConfig, DodOnLineTwoWritesAfterLineOne) {
    rec(0).line1conc = 2;
    rec(0).nports_conc[1][1] = 0xEE;
    Tokens line{"0a", "84", "90", "84", "10", "0a"};
    EXPECT_EQ(parse_dod(0, rec(0), line.t, line.n, 3), 1);
    // The 84 before the line's first concentrator is not kept anywhere.
    EXPECT_EQ(rec(0).nports_conc[1][1], 0xEE);
    EXPECT_EQ(ports(2), (std::vector<int>{0, 4, 16, 0}));
    EXPECT_STREQ(rec().config_list[2], "");
    EXPECT_STREQ(rec().config_list[3], k115);
    EXPECT_STREQ(rec().config_list[4], k115);
    EXPECT_STREQ(rec().config_list[5], "");
}

// The layout is decoded on every identify pass: an unknown token goes to the
// trace once for each adapter, never to the screen.
TEST_F(LineConfig, UnknownTokensAreTracedOncePerAdapterAndToken) {
    TraceFile trace;
    Tokens line{"05", "77", "90", "77", "e1", "04", "05"};
    testing::internal::CaptureStdout();
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(parse_dod(0, rec(0), line.t, line.n, 0), 1);
    Tokens other{"05", "e1", "90", "5c", "04", "05"};
    EXPECT_EQ(parse_dod(0, rec(0), other.t, other.n, 0), 1);
    EXPECT_EQ(parse_dod(3, rec(3), line.t, line.n, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(trace.text(), junk_trace({"77", "e1", "5c", "77", "e1"}));
    kiv_reset_all();  // a new run knows none of them
    TraceFile again;
    EXPECT_EQ(parse_dod(0, rec(0), other.t, other.n, 0), 1);
    EXPECT_EQ(again.text(), junk_trace({"e1", "5c"}));
}

// Line 1 ends with module codes of no concentrator: the line has none, and
// line 2's rows and states come after line 1's speed row, not over it.
TEST_F(LineConfig, RtkmLineOneOfCodesOnlyCountsNone) {
    board(board_lab(0x118, {0x00, 0x0A, 0x84, 0x10, 0x00, 0x05, 0x04, 0xFF},
                    {0, 0, 0, 0, 0, 0, 0, 0, 7}, {{}}));
    ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_EQ(a.line1conc, 0);
    EXPECT_EQ(a.line2conc, 1);
    EXPECT_STREQ(rec().config_list[0], k115) << "line 1's link";
    EXPECT_STREQ(rec().config_list[1], k9600) << "line 2's link";
    EXPECT_STREQ(rec().config_list[2], "");
    EXPECT_STREQ(rec().cons_tbl[0], "AC") << "line 2's first concentrator, from byte 8";
    EXPECT_STREQ(rec().cons_tbl[1], "NA");
    EXPECT_EQ(starts(2), (std::vector<int>{0, 0}));
}

TEST_F(LineConfig, RtkmConcentratorWithModemModule) {
    struct {
        int state;
        const char* cons;
        int qmm;
    } cases[] = {{7, "AC", 0x02}, {5, "DN", 0}};
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        board(board_lab(0x118, {0x00, 0x0A, 0x90, 0x84, 0x10, 0x0A, 0xFF}, {c.state}, {{}}));
        ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
        const adapt_info_rec& a = rec(0);
        EXPECT_EQ(a.line1conc, 1);
        EXPECT_EQ(a.line2conc, 0);
        EXPECT_EQ(ports(0), (std::vector<int>{16, 4, 16, 0}));
        EXPECT_STREQ(rec().cons_tbl[0], c.cons);
        EXPECT_STREQ(rec().cons_tbl[1], "NA");
        EXPECT_EQ(a.qmm_conc[0], c.qmm);
        EXPECT_EQ(a.has_qm_modem, c.qmm ? 1 : 0);
        EXPECT_EQ(rec().has_qm_modem, c.qmm ? 1 : 0);
        EXPECT_STREQ(rec().config_list[0], k115);
        EXPECT_STREQ(rec().config_list[1], k115);
        EXPECT_STREQ(rec().config_list[2], "");
        // The 4-port module is known without asking the concentrator.
        EXPECT_EQ(
            mem_requests(),
            (std::vector<std::string>{
                "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xcd0 len=48 result=0",
                "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xe10 len=16 result=0"}));
    }
}

TEST_F(LineConfig, RtkmLineWithoutClosingSpeedHasNoConcentrator) {
    board(board_lab(0x118, {0x00, 0x0A, 0x90, 0x84, 0x10, 0xFF}, {7}, {{}}));
    ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_EQ(a.line1conc, 0);  // line1conf counted one; the segments none
    EXPECT_EQ(a.line2conc, 0);
    EXPECT_EQ(ports(0), (std::vector<int>{16, 4, 16, 0}));
    EXPECT_STREQ(rec().cons_tbl[0], "NA");
    EXPECT_EQ(a.qmm_conc[0], 0);
    EXPECT_EQ(rec().has_qm_modem, 0);
    EXPECT_STREQ(rec().config_list[0], k115);
    EXPECT_STREQ(rec().config_list[1], "");
}

TEST_F(LineConfig, RtkmModemScanAsksActiveConcentratorsWithEightPortModules) {
    // Line 1: one concentrator, down; line 2: one, active; both carry an
    // 8-port module in slot 1.
    board(board_lab(
        0x118, {0x00, 0x0A, 0x90, 0x88, 0x10, 0x0A, 0x00, 0x0B, 0x90, 0x88, 0x84, 0x10, 0x0B, 0xFF},
        {5, 0, 0, 0, 0, 0, 0, 0, 7}, {{0x04, 0x50, 0x40, 0x70}, {0x40, 0x50, 0x18, 0x70}}));
    trace_on();
    ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_EQ(a.line1conc, 1);
    EXPECT_EQ(a.line2conc, 1);
    EXPECT_EQ(ports(0), (std::vector<int>{16, 8, 16, 0}));
    EXPECT_EQ(ports(1), (std::vector<int>{16, 8, 4, 16}));
    EXPECT_EQ(starts(3), (std::vector<int>{0, 40, 0}));
    EXPECT_STREQ(rec().cons_tbl[0], "DN");
    EXPECT_STREQ(rec().cons_tbl[1], "AC");
    // Byte 0 (0x40) is the concentrator's own module and not looked at;
    // 0x50 and 0x70 are modems, 0x18 is not; the 4-port slot 2 is one.
    EXPECT_EQ(a.qmm_conc[0], 0);
    EXPECT_EQ(a.qmm_conc[1], 0x02 | 0x04 | 0x08);
    EXPECT_EQ(a.has_qm_modem, 1);
    EXPECT_EQ(rec().has_qm_modem, 1);
    EXPECT_STREQ(rec().config_list[0], k115);
    EXPECT_STREQ(rec().config_list[1], k115);
    EXPECT_STREQ(rec().config_list[2], k230);
    EXPECT_STREQ(rec().config_list[3], k230);
    EXPECT_EQ(mem_requests(),
              (std::vector<std::string>{
                  "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xcd0 len=48 result=0",
                  "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xe10 len=16 result=0",
                  "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=2 addr=0x13c len=4 result=0"}));
    const std::string t = trace_text();
    EXPECT_NE(t.find("***** Debug from get_config *****\nBoard=0, qmm_conc[1]=14\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("board type used for config: RTK\n"
                     "Conc 0 start address is 0\n"
                     "Conc 1 start address is 40\n"),
              std::string::npos)
        << t;
}

TEST_F(LineConfig, RtkmModuleCodesThatMarkModems) {
    // Codes shifted right by two: 16, 20, 24, 28 are modems; slot 0 is the
    // concentrator's own module and never looked at.
    struct {
        std::vector<int> codes;
        int qmm;
    } cases[] = {
        {{0x40, 0x04, 0x18, 0x10}, 0},           {{0x04, 0x43, 0x7F, 0x3C}, 0x02},
        {{0x04, 0x00, 0x60, 0x70}, 0x04 | 0x08}, {{0x04, 0x51, 0x62, 0x73}, 0x02 | 0x04 | 0x08},
        {{0x04, 0x54, 0x6F, 0x3F}, 0},  // 21, 27, 15
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        board(board_lab(0x118, {0x00, 0x0A, 0x90, 0x88, 0x10, 0x0A, 0xFF}, {7}, {c.codes}));
        ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
        EXPECT_EQ(rec(0).qmm_conc[0], c.qmm) << bytes(c.codes);
        EXPECT_EQ(rec(0).has_qm_modem, c.qmm ? 1 : 0) << bytes(c.codes);
        EXPECT_EQ(rec().has_qm_modem, c.qmm ? 1 : 0) << bytes(c.codes);
    }
}

TEST_F(LineConfig, RtkmUnreadableModuleCodesLeaveOnlyTheFourPortModems) {
    board(board_lab(0x118, {0x00, 0x0A, 0x90, 0x84, 0x88, 0x10, 0x0A, 0xFF}, {7},
                    {{0x04, 0x40, 0x50, 0x70}}));
    sim->set_fault_hook([](const lab::DriverCall& c) { return c.conc == 1; });
    trace_on();
    ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
    EXPECT_EQ(ports(0), (std::vector<int>{16, 4, 8, 16}));
    EXPECT_EQ(rec(0).qmm_conc[0], 0x02);
    EXPECT_EQ(mem_requests().back(),
              "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=1 addr=0x13c len=4 injected result=-1");
    const std::string t = trace_text();
    EXPECT_NE(t.find("***** Debug from get_config *****\nBoard=0, conc=0, ioctl failed\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("qmm_conc[0]="), std::string::npos) << t;
}

TEST_F(LineConfig, RtkmFailedStateReadAfterGoodLayout) {
    board(board_lab(0x118, {0x00, 0x0A, 0x90, 0x84, 0x88, 0x10, 0x0A, 0xFF}, {7},
                    {{0x04, 0x40, 0x50, 0x70}}));
    sim->set_fault_hook([](const lab::DriverCall& c) { return c.address == 0xE10; });
    ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
    EXPECT_EQ(rec(0).line1conc, 1);
    EXPECT_EQ(ports(0), (std::vector<int>{16, 4, 8, 16}));
    for (const auto& c : rec().cons_tbl) EXPECT_STREQ(c, "**");
    // No concentrator is active, so none is asked for its modules.
    EXPECT_EQ(rec(0).qmm_conc[0], 0);
    EXPECT_EQ(rec().has_qm_modem, 0);
    EXPECT_EQ(mem_requests().size(), 2u);
}

// ---- Concentrator states ---------------------------------------------------

TEST_F(LineConfig, StatesOfBothLines) {
    board(board_lab(0x118, {0xFF}, {7, 5, 7, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7}));
    struct {
        int n1, n2;
        const char* want[MAX_CONCS];
    } cases[] = {
        {3, 2, {"AC", "DN", "AC", "DN", "AC", "NA", "NA", "NA"}},
        {0, 1, {"DN", "NA"}},
        {1, 0, {"AC", "NA"}},
        // Line 2 has eight state bytes; its concentrators past the eighth
        // show "DN".
        {2, 10, {"AC", "DN", "DN", "AC", "AC", "AC", "AC", "AC", "AC", "AC", "DN", "DN", "NA"}},
    };
    for (const auto& c : cases) {
        for (auto& t : rec().cons_tbl) std::strcpy(t, "NA");
        rec(0).line1conc = c.n1;
        rec(0).line2conc = c.n2;
        EXPECT_EQ(get_status(0, rec(0)), 0);
        for (int i = 0; i < MAX_CONCS; ++i)
            EXPECT_STREQ(rec().cons_tbl[i], c.want[i] ? c.want[i] : "NA")
                << c.n1 << "+" << c.n2 << " entry " << i;
    }
    EXPECT_EQ(mem_requests().back(),
              "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xe10 len=16 result=0");
}

TEST_F(LineConfig, UnreadableStatesAreStars) {
    board(board_lab(0x118, {0xFF}, {7}));
    sim->set_fault_hook([](const lab::DriverCall& c) { return c.address == 0xE10; });
    rec(0).line1conc = 1;
    EXPECT_EQ(get_status(0, rec(0)), -1);
    for (const auto& c : rec().cons_tbl) EXPECT_EQ(std::string(c, 3), std::string("**\0", 3));
}

// ---- Bounds ----------------------------------------------------------------

// Adapter 1's record, filled with a pattern before, must come out the same.
class LineConfigBounds : public LineConfig {
protected:
    void SetUp() override {
        LineConfig::SetUp();
        std::memset(&rec(1), 0x5A, sizeof rec(1));
        std::memcpy(&before, &rec(1), sizeof before);
    }
    void expect_neighbour_untouched() {
        EXPECT_EQ(std::memcmp(&before, &rec(1), sizeof before), 0);
    }
    adapt_info_rec before;
};

TEST_F(LineConfigBounds, KmLinesOfMoreThanSixteenConcentrators) {
    // Line 1: 21 tokens, ten concentrators; line 2: 25 tokens, twelve.
    std::vector<int> layout{0x00};
    for (int i = 0; i < 10; ++i) layout.insert(layout.end(), {0x05, 0x10});
    layout.insert(layout.end(), {0x05, 0x00});
    for (int i = 0; i < 12; ++i) layout.insert(layout.end(), {0x0B, 0x10});
    layout.push_back(0x0B);
    ASSERT_EQ(layout.size(), 48u);
    board(board_lab(0x110, layout));
    trace_on();
    ASSERT_EQ(get_config(0, rec(0), kKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_EQ(a.line1conc, 10);
    EXPECT_EQ(a.line2conc, 10);  // 20 tokens of its 25
    for (int c = 0; c < MAX_CONCS; ++c) {
        EXPECT_EQ(ports(c), (std::vector<int>{16, 0, 0, 0})) << c;
        EXPECT_EQ(a.conc_start[c], 16 * c) << c;
    }
    EXPECT_EQ(a.has_qm_modem, 0);
    for (int r = 0; r < 10; ++r) EXPECT_STREQ(rec().config_list[r], k9600) << r;
    EXPECT_STREQ(rec().config_list[10], k115);  // line 1's 21st token is not used
    for (int r = 11; r < 16; ++r) EXPECT_STREQ(rec().config_list[r], k230) << r;
    for (const auto& c : rec().cons_tbl) EXPECT_STREQ(c, "NA");
    expect_neighbour_untouched();
    const std::string t = trace_text();
    EXPECT_NE(t.find("nports_conc[15] [0] = 16\n***** Debug info for get_config"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("Conc 15 start address is 240\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("Conc 16"), std::string::npos) << t;
}

TEST_F(LineConfigBounds, RtkmLinesOfMoreThanSixteenConcentrators) {
    // Ten concentrators a line, each a speed and a closing 04; all active.
    std::vector<int> layout{0x00};
    for (int i = 0; i < 10; ++i) layout.insert(layout.end(), {0x05, 0x04});
    layout.push_back(0x00);
    for (int i = 0; i < 10; ++i) layout.insert(layout.end(), {0x0B, 0x04});
    layout.push_back(0xFF);
    board(board_lab(0x118, layout, std::vector<int>(16, 7)));
    ASSERT_EQ(get_config(0, rec(0), kRTKM), 0);
    const adapt_info_rec& a = rec(0);
    EXPECT_EQ(a.line1conc, 10);
    EXPECT_EQ(a.line2conc, 10);
    // Each 04 stores into the concentrator before it, then counts its own.
    // Each 04 stores into the concentrator before it, then counts one of its
    // own: line 1's last concentrator gets no second module, line 2's first
    // 04 has no concentrator before it, and its last three stores would land
    // past the sixteenth entry.
    for (int c = 0; c < MAX_CONCS; ++c)
        EXPECT_EQ(ports(c), (std::vector<int>{4, c == 9 ? 0 : 4, 0, 0})) << c;
    EXPECT_EQ(starts(MAX_CONCS),
              (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 76, 84, 92, 100, 108, 116}));
    for (int c = 0; c < MAX_CONCS; ++c) EXPECT_STREQ(rec().cons_tbl[c], "AC") << c;
    for (int c = 0; c < MAX_CONCS; ++c) EXPECT_EQ(a.qmm_conc[c], 0) << c;
    for (int r = 0; r < 10; ++r) EXPECT_STREQ(rec().config_list[r], k9600) << r;
    EXPECT_STREQ(rec().config_list[10], "");
    for (int r = 11; r < 16; ++r) EXPECT_STREQ(rec().config_list[r], k230) << r;
    EXPECT_EQ(rec().has_qm_modem, 0);
    expect_neighbour_untouched();
}

TEST_F(LineConfigBounds, DodModuleSlotsAndEntriesPastTheTables) {
    rec(0).line1conc = 15;
    Tokens line{"05", "90", "88", "88", "88", "88", "10", "05", "90", "84", "10", "05"};
    EXPECT_EQ(parse_dod(0, rec(0), line.t, line.n, 14), 2);
    EXPECT_EQ(ports(15), (std::vector<int>{0, 8, 8, 8}));
    EXPECT_EQ(starts(MAX_CONCS), std::vector<int>(MAX_CONCS, 0));
    EXPECT_STREQ(rec().config_list[14], k9600);
    EXPECT_STREQ(rec().config_list[15], k9600);
    expect_neighbour_untouched();
}

}  // namespace
