// The host status counters of a concentrator adapter (ErrorWin, 18 x 78 at
// screen row 5, column 1), opened with S from the adapter configuration
// screen: the values against their baselines, "Z", the bold red marks, the
// counters that are never filled and the failure value.
#include <cstdlib>
#include <cstring>

#include "screens.h"

using namespace e2e;

namespace {

// A K/M adapter on PCI with one 16-port concentrator on line 1, active, and
// these host-link counters ("name = [start, per second]" lines).
std::string km_with_counters(const std::string& counters, const std::string& more = "") {
    return lab_with(board("zent", 0x0110, "nports = 16\n" + more) +
                    memory(0xCD0, {0x00, 0x0A, 0x10, 0x0A, 0xFF}) +
                    memory(0xE10, std::vector<int>(16, 7)) + "[board.counters]\n" + counters);
}

const std::vector<std::string> kLabels = {"?=Help", "ESC=Quit", "Z=Zero Counters", "^P=Print"};

class Counters : public Session {
public:
    // Identify screen, RETURN on the adapter, then S.
    [[nodiscard]] bool open(const std::string& lab, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE()) {
        if (!start_identify(*this, lab, {}, {}, 24, 80, file, line)) return false;
        type("\r");
        if (!wait_text(srow(2), scol(3), "Adapt Line 1", file, line)) return false;
        if (!wait_input(file, line)) return false;
        return again(file, line);
    }
    // S on the adapter screen.
    [[nodiscard]] bool again(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        type("S");
        if (!wait_text(srow(1), scol(32), " HOST STATUS ", file, line)) return false;
        return wait_input(file, line);
    }
    // ESC back to the adapter screen.
    [[nodiscard]] bool leave(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        key(Key::Escape);
        if (!wait_text(srow(2), scol(3), "Adapt Line 1", file, line)) return false;
        return wait_input(file, line);
    }
    // A key the screen ignores: it reads and draws again at once.
    [[nodiscard]] bool pass(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        type("x");
        return wait_input(file, line);
    }
    // The value printed at a window place, `width` cells.
    std::string value(int row, int col, int width = 8) {
        return screen().text_at(srow(row), scol(col), width);
    }
    bool looks(int row, int col, int width, int fg, unsigned attrs) {
        for (int i = 0; i < width; ++i) {
            Cell c = cell(srow(row), scol(col + i));
            if (c.fg != fg || c.bg != kBlack || c.attrs != attrs) return false;
        }
        return true;
    }
    bool red(int row, int col, int width = 8) { return looks(row, col, width, kRed, kBold); }
    bool green(int row, int col, int width = 8) { return looks(row, col, width, kGreen, kPlain); }
    [[nodiscard]] bool wait_value(int row, int col, const std::string& text, bool in_red,
                                  const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE()) {
        int width = static_cast<int>(text.size());
        return wait_until(
            [&] {
                return value(row, col, width) == text &&
                       (in_red ? red(row, col, width) : green(row, col, width));
            },
            "\"" + text + "\" in " + (in_red ? "bold red" : "green") + " at window row " +
                std::to_string(row) + ", column " + std::to_string(col),
            default_deadline(), file, line);
    }
    void quit() {
        key(Key::Escape);
        ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
        key(Key::Escape);
        ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
        type("q");
        EXPECT_EQ(wait_exit(), 0);
    }
};

// ------------------------------------------------------------ layout

// Every counter with a value of its own: each stands under its heading, the
// error counters that differ from their (zero) baselines in bold red, and the
// three columns that nothing fills show 0 in green.
TEST_F(Counters, EveryCounterUnderItsHeading) {
    ASSERT_TRUE(open(km_with_counters(
        "host_transmit = [600, 0]\nerr_rec = [113, 0]\nerr_rec1 = [101, 0]\nerr_rec2 = [102, 0]\n"
        "err_rec3 = [103, 0]\nerr_rec4 = [104, 0]\nerr_rec5 = [105, 0]\nerr_relay = [204, 0]\n"
        "err_tbuf = [201, 0]\nerr_uframe = [301, 0]\nerr_fifo = [202, 0]\nerr_orun = [203, 0]\n"
        "err_inc = [303, 0]\nerr_crc = [304, 0]\nerr_abstat = [302, 0]\nerr_abrec = [401, 0]\n"
        "err_urun = [402, 0]\nerr_check = [404, 0]\nerr_ritem = [205, 0]\nerr_addr = [114, 0]\n"
        "err_mtype = [115, 0]\nerr_msize = [116, 0]\nerr_host = [119, 0]\nerr_conc = [403, 0]\n"
        "err_nack = [306, 0]\n")));
    struct Row {
        int row, col;  // heading row and column
        const char *label, *heading;
        int values_col;  // on the row below
        const char* values;
    };
    const Row rows[] = {
        {3, 19, "Activity Counters:", " RECEIVE1  RECEIVE2  RECEIVE3  RECEIVE4 RECEIVE5  TRANSMIT",
         19, "      101       102       103       104      105       600"},
        {6, 15, "Sync Counters:", " ERR_UFRAM  ERR_ABSTAT   ERR_INC   ERR_CRC  ERR_DATA  ERR_NACK",
         15, "       301         302       303       304         0       306"},
        {9, 21, "Saturation Counters:", " ERR_TBUF   ERR_FIFO   ERR_ORUN   ERR_TBUSY    ERR_RITEM",
         21, "      201        202        203         204          205"},
        {12, 8, "FEP/RT:", " ERR_REC0  ERR_ADDR  ERR_MTYPE  ERR_MSIZE  ERR_RID  ERR_TID  ERR_PING",
         8, "      113       114        115        116        0        0       119"},
        {15, 19, "Hardware Counters:", " ERR_ABREC    ERR_URUN    ERR_CONC    ERR_CHECK", 20,
         "      401         402         403          404"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        expect_text(srow(r.row), scol(1), r.label);
        expect_cells(srow(r.row), scol(1), static_cast<int>(std::strlen(r.label)), kWhite, kBlue,
                     kPlain);
        expect_text(srow(r.row), scol(r.col), r.heading);
        expect_cells(srow(r.row), scol(r.col), static_cast<int>(std::strlen(r.heading)), kWhite,
                     kBlack, kBold);
        expect_text(srow(r.row + 1), scol(r.values_col), r.values);
    }
    expect_text(srow(1), scol(32), " HOST STATUS ");
    expect_cells(srow(1), scol(32), 13, kWhite, kBlue, kBold);
    EXPECT_EQ(ascii_text(screen(), srow(2), scol(0), 78), "|" + std::string(76, '-') + "|");
    EXPECT_EQ(cell(srow(2), scol(0)).text, "\u251c");
    EXPECT_EQ(cell(srow(2), scol(77)).text, "\u2524");
    EXPECT_TRUE(wait_labels(*this, kLabels));

    // Moved since the baseline: bold red; never filled: green.
    struct Mark {
        int row, col, width;
        bool in_red;
    };
    const Mark marks[] = {
        {7, 17, 8, true},   {7, 28, 9, true},  {7, 39, 8, true},  {7, 49, 8, true},
        {7, 59, 8, false},  {7, 69, 8, true},  {10, 21, 9, true}, {10, 32, 9, true},
        {10, 43, 9, true},  {10, 56, 8, true}, {10, 69, 8, true}, {13, 9, 8, true},
        {13, 19, 8, true},  {13, 30, 8, true}, {13, 41, 8, true}, {13, 50, 8, false},
        {13, 59, 8, false}, {13, 69, 8, true}, {16, 21, 8, true}, {16, 33, 8, true},
        {16, 45, 8, true},  {16, 58, 8, true},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(testing::Message() << "row " << m.row << ", column " << m.col);
        EXPECT_TRUE(m.in_red ? red(m.row, m.col, m.width) : green(m.row, m.col, m.width)) << dump();
    }
    // The other activity counters are never marked.
    EXPECT_TRUE(green(4, 28, 49));
    quit();
}

// ------------------------------------------------------------ receive path 1

TEST_F(Counters, ReceiveOneIsRedWhileNoPacketArrives) {
    ASSERT_TRUE(open(km_with_counters("err_rec1 = [1000, 0]\n")));
    // The first read after the start: 1000 packets came since the one before.
    EXPECT_TRUE(wait_value(4, 20, "    1000", false));
    ASSERT_TRUE(pass());
    EXPECT_TRUE(wait_value(4, 20, "    1000", true));
    type("Z");
    EXPECT_TRUE(wait_value(4, 20, "       0", true));
    ASSERT_TRUE(pass());
    EXPECT_TRUE(wait_value(4, 20, "       0", true));
    quit();
}

// Packets on another path: the first read of a visit that follows time on
// other screens sees them and shows RECEIVE1 green; the next read, with no
// time passed, red again.
TEST_F(Counters, ReceiveOneIsGreenWhenPacketsArrived) {
    ASSERT_TRUE(open(km_with_counters("err_rec1 = [1000, 0]\nerr_rec3 = [0, 10]\n")));
    ASSERT_TRUE(pass());
    ASSERT_TRUE(wait_value(4, 20, "    1000", true));
    ASSERT_TRUE(leave());
    watch(srow(16), scol(60), "Invalid key");
    type("x");  // a second of the lab's clock on the adapter screen
    ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(again());
    EXPECT_TRUE(wait_value(4, 20, "    1000", false));
    ASSERT_TRUE(pass());
    EXPECT_TRUE(wait_value(4, 20, "    1000", true));
    quit();
}

// ------------------------------------------------------------ error counters and baselines

TEST_F(Counters, AnErrorCounterTurnsRedOnceItMovesUntilTheNextZero) {
    ASSERT_TRUE(open(km_with_counters("err_crc = [500, 10]\n")));
    ASSERT_TRUE(wait_until([&] { return red(7, 49); }, "ERR_CRC in bold red"));
    EXPECT_GE(std::atoi(value(7, 49).c_str()), 500);
    type("Z");
    ASSERT_TRUE(wait_value(7, 49, "       0", false));
    ASSERT_TRUE(leave());
    watch(srow(16), scol(60), "Invalid key");
    type("x");  // a second of the lab's clock
    ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(again());
    ASSERT_TRUE(wait_until([&] { return red(7, 49); }, "ERR_CRC in bold red"));
    int moved = std::atoi(value(7, 49).c_str());
    EXPECT_GE(moved, 10) << "ten a second, and at least a second passed";
    ASSERT_TRUE(pass());
    EXPECT_TRUE(red(7, 49)) << "it stays red";
    EXPECT_TRUE(green(7, 17)) << "a counter that did not move stays green";
    type("Z");
    EXPECT_TRUE(wait_value(7, 49, "       0", false));
    quit();
}

// The baselines live for the whole program: leaving the screen, and the
// adapter screen, keeps them.
TEST_F(Counters, BaselinesSurviveLeavingAndComingBack) {
    ASSERT_TRUE(open(
        km_with_counters("err_rec1 = [1000, 0]\nerr_abrec = [7, 0]\nhost_transmit = [55, 0]\n")));
    ASSERT_TRUE(wait_value(16, 21, "       7", true));
    type("Z");
    ASSERT_TRUE(wait_value(16, 21, "       0", false));
    ASSERT_TRUE(leave());
    ASSERT_TRUE(again());
    // No packet since the last read: red.
    EXPECT_TRUE(wait_value(4, 20, "       0", true));
    EXPECT_EQ(value(4, 69), "       0") << "TRANSMIT";
    EXPECT_TRUE(green(16, 21));
    EXPECT_EQ(value(16, 21), "       0");
    // Back to the identify screen and in again.
    ASSERT_TRUE(leave());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_input());
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(again());
    EXPECT_EQ(value(4, 20), "       0");
    EXPECT_EQ(value(16, 21), "       0");
    quit();
}

// ------------------------------------------------------------ failure

// The rows of values as the window shows them from column 1 to the frame,
// with these texts in the fields.
std::string values_row(const std::vector<std::pair<int, std::string>>& fields) {
    std::string row(76, ' ');
    for (const auto& f : fields)
        row.replace(static_cast<size_t>(f.first - 1), f.second.size(), f.second);
    return row;
}

// Unreadable counter blocks: the failure as a word inside the fields of
// ERR_REC0 (bold red) and TRANSMIT; the rest of both rows and the frame stay.
// Once the board answers again the values come back whole, nothing of the
// word left.
TEST_F(Counters, UnreadableBlocksShowTheFailure) {
    const std::string counters =
        "err_rec1 = [1000, 0]\nerr_abrec = [7, 0]\nhost_transmit = [500, 0]\n";
    ASSERT_TRUE(open(km_with_counters(counters, "fail = [\"read\"]\n")));
    const std::string zero = "       0";
    EXPECT_EQ(screen().text_at(srow(13), scol(1), 76), values_row({{9, "  FAILED"},
                                                                   {19, zero},
                                                                   {30, zero},
                                                                   {41, zero},
                                                                   {50, zero},
                                                                   {59, zero},
                                                                   {69, zero}}));
    EXPECT_TRUE(red(13, 9, 8));
    EXPECT_EQ(
        screen().text_at(srow(4), scol(1), 76),
        values_row(
            {{20, zero}, {30, zero}, {40, zero}, {50, zero}, {60, "      0"}, {69, "  FAILED"}}));
    EXPECT_TRUE(green(4, 69, 8));
    for (int r : {4, 13}) {
        EXPECT_EQ(cell(srow(r), scol(77)).text, "\u2502") << "row " << r;
        EXPECT_EQ(cell(srow(r), scol(0)).text, "\u2502") << "row " << r;
    }
    // Z while the blocks cannot be read: the failure is still shown, and the
    // baselines wait for values to count from.
    type("Z");
    ASSERT_TRUE(pass());
    EXPECT_TRUE(wait_value(13, 9, "  FAILED", true));
    replace_lab(*this, km_with_counters(counters));
    ASSERT_TRUE(pass());
    EXPECT_TRUE(wait_value(4, 69, "     500", false)) << dump();
    EXPECT_TRUE(wait_value(13, 9, zero, false));
    EXPECT_TRUE(wait_value(16, 21, "       7", true));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(value(4, 20), "    1000");
    EXPECT_EQ(cell(srow(4), scol(77)).text, "\u2502");
    quit();
}

// Counters of nine digits and more, and the board's 32-bit counts past 2^31:
// each stays in its field, scaled to thousands or millions, and the marks lie
// on the same cells; nothing moves the columns after them.
TEST_F(Counters, WideValuesStayInTheirFields) {
    ASSERT_TRUE(open(km_with_counters(
        "err_rec5 = [4294967295, 0]\nhost_transmit = [123456789, 0]\nerr_abstat = [3000000000, 0]\n"
        "err_crc = [123456789, 0]\nerr_inc = [5, 0]\nerr_nack = [12, 0]\nerr_tbuf = [2147483648, "
        "0]\n")));
    const std::string zero = "       0";
    EXPECT_EQ(
        screen().text_at(srow(4), scol(1), 76),
        values_row(
            {{20, zero}, {30, zero}, {40, zero}, {50, zero}, {60, "  4294M"}, {69, " 123456K"}}));
    EXPECT_EQ(screen().text_at(srow(7), scol(1), 76), values_row({{17, zero},
                                                                  {28, " 3000000K"},
                                                                  {39, "       5"},
                                                                  {49, " 123456K"},
                                                                  {59, zero},
                                                                  {69, "      12"}}));
    EXPECT_EQ(screen().text_at(srow(10), scol(1), 76),
              values_row(
                  {{21, " 2147483K"}, {32, " " + zero}, {43, " " + zero}, {56, zero}, {69, zero}}));
    struct Mark {
        int row, col, width;
        bool in_red;
    } marks[] = {{7, 17, 8, false}, {7, 28, 9, true}, {7, 39, 8, true},  {7, 49, 8, true},
                 {7, 59, 8, false}, {7, 69, 8, true}, {10, 21, 9, true}, {10, 32, 9, false}};
    for (const Mark& m : marks)
        EXPECT_TRUE(m.in_red ? red(m.row, m.col, m.width) : green(m.row, m.col, m.width))
            << "row " << m.row << ", column " << m.col << "\n"
            << dump();
    EXPECT_TRUE(green(4, 60, 7));
    EXPECT_TRUE(green(4, 69, 8));
    for (int r : {4, 7, 10}) EXPECT_EQ(cell(srow(r), scol(77)).text, "\u2502") << "row " << r;
    quit();
}

// A nine-digit counter zeroed: the small value after it stands alone in its
// field, nothing of the wide one beside it, and the frame is whole.
TEST_F(Counters, NothingStaleAfterAValueShrinks) {
    ASSERT_TRUE(open(km_with_counters("host_transmit = [123456789, 25]\n")));
    ASSERT_TRUE(pass());
    type("Z");
    ASSERT_TRUE(wait_until([&] { return value(4, 69, 8).back() != 'K'; },
                           "TRANSMIT counted from the new baseline"));
    ASSERT_TRUE(wait_input());
    const std::string field = value(4, 69, 8);
    const size_t digits = field.find_first_not_of(' ');
    ASSERT_NE(digits, std::string::npos);
    EXPECT_EQ(field.find_first_not_of("0123456789", digits), std::string::npos) << field;
    EXPECT_LT(std::atol(field.c_str()), 1000) << field;
    EXPECT_EQ(cell(srow(4), scol(77)).text, "\u2502") << dump();
    quit();
}

// The help page, and back with the key-help line drawn again.
TEST_F(Counters, HelpShowsItsPageAndComesBack) {
    ASSERT_TRUE(open(km_with_counters("err_rec1 = [3, 0]\n")));
    type("?");
    ASSERT_TRUE(wait_text("[/etc/vexa/text/info/kiv_info7]"));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(1), scol(32), " HOST STATUS "));
    EXPECT_TRUE(wait_labels(*this, kLabels));
    ASSERT_TRUE(wait_value(4, 20, "       3", true));
    EXPECT_EQ(screen().find("kiv_info7"), std::nullopt);
    quit();
}

// Keys outside the table are ignored without a message.
TEST_F(Counters, OtherKeysAreIgnoredQuietly) {
    ASSERT_TRUE(open(km_with_counters("err_rec1 = [3, 0]\n")));
    watch(srow(16), scol(60), "Invalid key");
    type("x7M\r");
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(pass());
    EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key"));
    expect_text(srow(1), scol(32), " HOST STATUS ");
    quit();
}

}  // namespace
