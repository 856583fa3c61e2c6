// The ports overview, opened with P on the identify screen: a row per port
// at its columns and in its colours, the moves, RETURN to the channel
// screen and back to the same row, the live pass (a change marked, nothing
// sent while nothing moves), the filter, the help page and the capture.
#include <cstdlib>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

using Overview = Session;

constexpr int kFirstPortRow = 4;  // window rows 4 to 16 hold a port each
constexpr int kShown = 13;
const char* const kHeading =
    " Port      Conc Speed       DCD CTS DSR RI DTR RTS   TxBuf  RxBuf Data Since";
const std::vector<std::string> kLabels = {"?=Help",   "ESC=Quit", "RETURN=Channel", "j/k=Move",
                                          "N/P=Page", "F=Filter", "^P=Print"};

std::string row_of(const std::vector<std::pair<int, std::string>>& fields) {
    std::string row(76, ' ');
    for (const auto& [col, text] : fields) row.replace(size_t(col - 1), text.size(), text);
    return row;
}

std::string lab_file(const char* name) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return read_file(std::string(src ? src : ".") + "/" + name);
}

// The nine-concentrator lab, nothing moving; port 2 (1:1:1:3) with DTR
// raised, and `more` of its signals.
std::string quiet_lab(const std::string& more = "") {
    std::string lab = lab_file("bench/labs/nine-concentrators.toml");
    return lab + "\n[[board.port]]\nnumber = 2\nsignals = [\"DTR\"" + more + "]\n";
}

// The port's name of a window row, and whether the row is the highlighted one.
std::string port_at(Session& s, int row) {
    std::string t = s.screen().text_at(srow(row), scol(2), 9);
    return t.substr(0, t.find(' '));
}

bool wait_selected(Session& s, const std::string& port, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE()) {
    return s.wait_until(
               [&] {
                   for (int r = kFirstPortRow; r < kFirstPortRow + kShown; ++r)
                       if (s.cell(srow(r), scol(2)).bg == kBlue) return port_at(s, r) == port;
                   return false;
               },
               "the highlight on " + port, default_deadline(), file, line) &&
           s.wait_input(file, line);
}

bool open_overview(Session& s, const std::string& keys, const std::string& title,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    s.type(keys);
    return s.wait_text(srow(1), scol(2), title, file, line) &&
           wait_labels(s, kLabels, file, line) && s.wait_input(file, line);
}

// ------------------------------------------------------------ rows and looks

TEST_F(Overview, ShowsEveryPortAtItsColumnsAndInItsColours) {
    ASSERT_TRUE(start_identify(*this, lab_file("data/labs/default.toml")));
    ASSERT_TRUE(wait_labels(*this, {"?=Help", "ESC=Quit", "RETURN=Accept", "P=Ports", "M=LoadModem",
                                    "j/k=Move", "^P=Print"}));
    type("j");
    ASSERT_TRUE(open_overview(*this, "p", "Adapter 2  K/M (PCI)"));
    expect_text(srow(1), scol(68), "40 ports");
    expect_cells(srow(1), scol(2), 20, kWhite, kBlack, kBold);
    expect_text(srow(2), scol(1), kHeading);
    expect_cells(srow(2), scol(1), 76, kWhite, kBlue, kBold);
    EXPECT_EQ(cell(srow(3), scol(0)).text, "\u251c");
    // Channel 1 moves data both ways with every signal but RI up; the
    // highlight on it; channel 2 has DTR alone, in green.
    ASSERT_TRUE(wait_text(srow(4), scol(1),
                          row_of({{2, "2:1:1:1"},
                                  {12, "AC"},
                                  {17, "38.4 K Baud"},
                                  {29, "DCD"},
                                  {33, "CTS"},
                                  {37, "DSR"},
                                  {41, "-"},
                                  {44, "DTR"},
                                  {48, "RTS"},
                                  {55, "1023"},
                                  {62, "1023"},
                                  {67, "yes"},
                                  {74, "<1m"}})));
    expect_cells(srow(4), scol(1), 76, kWhite, kBlue, kReverse);
    EXPECT_EQ(screen().text_at(srow(5), scol(1), 76), row_of({{2, "2:1:1:2"},
                                                              {12, "AC"},
                                                              {17, "9600 Baud"},
                                                              {29, "-"},
                                                              {33, "-"},
                                                              {37, "-"},
                                                              {41, "-"},
                                                              {44, "DTR"},
                                                              {48, "-"},
                                                              {58, "0"},
                                                              {65, "0"},
                                                              {67, "-"},
                                                              {74, "<1m"}}))
        << dump();
    expect_cells(srow(5), scol(1), 76, kGreen, kBlack, kPlain);
    // The rows fill the window; the frame stays on both sides.
    EXPECT_EQ(port_at(*this, 16), "2:1:1:13");
    EXPECT_EQ(cell(srow(16), scol(0)).text, "\u2502");
    EXPECT_EQ(cell(srow(16), scol(77)).text, "\u2502");

    // The direct-port adapter: A:CH, no buffers, and movement known from the
    // second pass on.
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("jjj");
    ASSERT_TRUE(open_overview(*this, "p", "Adapter 5  Vexa Lumo (ISA)"));
    expect_text(srow(1), scol(69), "8 ports");
    ASSERT_TRUE(wait_text(srow(4), scol(1),
                          row_of({{2, "5:1"},
                                  {17, "9600"},
                                  {29, "DCD"},
                                  {33, "CTS"},
                                  {37, "DSR"},
                                  {41, "-"},
                                  {44, "DTR"},
                                  {48, "RTS"},
                                  {58, "-"},
                                  {65, "-"},
                                  {67, "yes"},
                                  {74, "<1m"}})));
    ASSERT_TRUE(wait_text(srow(5), scol(67), "-  "));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(port_at(*this, 11), "5:8");
    expect_cells(srow(12), scol(1), 76, kWhite, kBlack, kPlain);

    // An adapter that is not OK opens nothing.
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    type("kkkkp");
    ASSERT_TRUE(wait_text(srow(16), scol(55), "Adapter Failure."));
    EXPECT_FALSE(screen().find("Since").has_value()) << dump();
}

// ------------------------------------------------------------ keys

struct MoveCase {
    const char* keys;  // typed; nullptr: the key below
    Key key;
    const char* selected;
    const char* first_row;  // the port on the window's first row
};

TEST_F(Overview, MovesPagesAndComesBackFromTheChannelScreenToTheSameRow) {
    ASSERT_TRUE(start_identify(*this, lab_file("data/labs/default.toml")));
    type("j");
    ASSERT_TRUE(open_overview(*this, "p", "Adapter 2  K/M (PCI)"));
    // 40 ports: line 1's two 16-port concentrators, line 2's 8-port one.
    const Key none = Key::Return;
    const MoveCase moves[] = {
        {"j", none, "2:1:1:2", "2:1:1:1"},
        {"k", none, "2:1:1:1", "2:1:1:1"},
        {"k", none, "2:2:1:8", "2:1:2:12"},  // wraps round to the last
        {"j", none, "2:1:1:1", "2:1:1:1"},   // and to the first
        {"n", none, "2:1:1:14", "2:1:1:14"},
        {"N", none, "2:1:2:11", "2:1:2:11"},
        {"n", none, "2:2:1:8", "2:1:2:12"},  // the last page is a whole one
        {"p", none, "2:1:2:11", "2:1:1:15"},
        {nullptr, Key::Home, "2:1:1:1", "2:1:1:1"},
        {nullptr, Key::End, "2:2:1:8", "2:1:2:12"},
        {nullptr, Key::PageUp, "2:1:2:11", "2:1:1:15"},
        {nullptr, Key::Home, "2:1:1:1", "2:1:1:1"},
        {nullptr, Key::PageDown, "2:1:1:14", "2:1:1:14"},
        {nullptr, Key::Up, "2:1:1:13", "2:1:1:13"},
        {nullptr, Key::Down, "2:1:1:14", "2:1:1:13"},
        {nullptr, Key::Home, "2:1:1:1", "2:1:1:1"},
    };
    for (const MoveCase& m : moves) {
        SCOPED_TRACE(m.keys ? m.keys : "a key");
        if (m.keys)
            type(m.keys);
        else
            key(m.key);
        ASSERT_TRUE(wait_selected(*this, m.selected));
        EXPECT_EQ(port_at(*this, kFirstPortRow), m.first_row) << dump();
    }
    // RETURN opens the port's channel screen; ESC there comes back to it.
    type("jjj\r");
    ASSERT_TRUE(wait_text("Line 1, Concentrator 1, Channel  4"));
    ASSERT_TRUE(wait_input());
    type("\x1b");
    ASSERT_TRUE(wait_labels(*this, kLabels));
    ASSERT_TRUE(wait_selected(*this, "2:1:1:4"));
    // A port of another page and line.
    key(Key::End);
    ASSERT_TRUE(wait_selected(*this, "2:2:1:8"));
    type("\r");
    ASSERT_TRUE(wait_text("Line 2, Concentrator 1, Channel  8"));
    ASSERT_TRUE(wait_input());
    type("\x1b");
    ASSERT_TRUE(wait_selected(*this, "2:2:1:8"));
    EXPECT_EQ(port_at(*this, kFirstPortRow), "2:1:2:12");
    // ESC goes back to the identify screen, with its own key-help line.
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_labels(*this, {"?=Help", "ESC=Quit", "RETURN=Accept", "P=Ports", "M=LoadModem",
                                    "j/k=Move", "^P=Print"}));
}

// ------------------------------------------------------------ live

// The passes the program made: one identify request each.
int passes(Session& s) {
    const std::string j = read_file(s.sandbox_file("/lab/journal"));
    int n = 0;
    for (size_t at = j.find("VEXA_GET_BOARD_COUNT"); at != std::string::npos;
         at = j.find("VEXA_GET_BOARD_COUNT", at + 1))
        ++n;
    return n;
}

// The bytes the program wrote over `count` whole passes from now: the
// output is taken once the pass after the first has started (the first's
// drawing is out) and once the pass after the last has (the last's is).
size_t bytes_over(Session& s, int count) {
    const int from = passes(s);
    EXPECT_TRUE(s.wait_until([&] { return passes(s) > from; }, "a pass"));
    const size_t before = s.output().size();
    const int start = passes(s);
    EXPECT_TRUE(s.wait_until([&] { return passes(s) > start + count; }, "the passes"));
    return s.output().size() - before;
}

TEST_F(Overview, MarksAChangedRowSendsNothingWhileNothingMovesAndFilters) {
    // Seconds as they are: the mark's five and the filter's minute are the
    // program's own, and the harness must see them whatever the load.
    ASSERT_TRUE(start_identify(*this, quiet_lab(), {}, real_waits()));
    ASSERT_TRUE(open_overview(*this, "p", "Adapter 1  K/M (PCI)"));
    expect_text(srow(1), scol(67), "112 ports");
    ASSERT_TRUE(wait_text(srow(6), scol(2), "1:1:1:3"));
    expect_text(srow(6), scol(44), "DTR");
    expect_text(srow(6), scol(29), "-  ");
    // Nothing moves: nothing is sent, pass after pass.
    EXPECT_EQ(bytes_over(*this, 3), 0u);

    // DCD comes up on 1:1:1:3: its row is bold, with DCD in it, and only
    // that row's cells are sent.
    replace_lab(*this, quiet_lab(", \"CD\""));
    const size_t at = output().size();
    ASSERT_TRUE(wait_text(srow(6), scol(29), "DCD"));
    ASSERT_TRUE(wait_until([&] { return cell(srow(6), scol(2)).attrs == kBold; }, "a bold row"));
    expect_cells(srow(6), scol(1), 76, kGreen, kBlack, kBold);
    expect_cells(srow(5), scol(1), 76, kGreen, kBlack, kPlain);
    expect_cells(srow(4), scol(1), 76, kWhite, kBlue, kReverse);
    ASSERT_TRUE(wait_input());
    const size_t changed = output().size() - at;
    std::printf("bytes for one changed port: %zu\n", changed);
    EXPECT_GT(changed, 3u);
    EXPECT_LT(changed, 200u) << "more than the row was sent";

    // f: only the port that changed in the last minute; the title counts.
    type("f");
    ASSERT_TRUE(wait_text(srow(1), scol(43), "1 of 112 ports: changed or not OK"));
    ASSERT_TRUE(wait_labels(*this, {"?=Help", "ESC=Quit", "RETURN=Channel", "j/k=Move", "N/P=Page",
                                    "F=All", "^P=Print"}));
    EXPECT_EQ(port_at(*this, 4), "1:1:1:3");
    expect_cells(srow(5), scol(1), 76, kWhite, kBlack, kPlain);
    // Five seconds on, the mark is gone and the screen is still again.
    ASSERT_TRUE(wait_until([&] { return cell(srow(4), scol(3)).attrs == kReverse; },
                           "the mark gone", std::chrono::seconds(30)));
    EXPECT_EQ(bytes_over(*this, 3), 0u);
    type("f");
    ASSERT_TRUE(wait_text(srow(1), scol(67), "112 ports"));
    ASSERT_TRUE(wait_selected(*this, "1:1:1:3"));
    EXPECT_EQ(port_at(*this, 4), "1:1:1:1");
}

TEST_F(Overview, FilterListsThePortsNotOk) {
    // The default lab's RTK/M board has its line 2 concentrator down: its 32
    // ports are listed, and no other.
    ASSERT_TRUE(start_identify(*this, lab_file("data/labs/default.toml")));
    type("jj");
    ASSERT_TRUE(open_overview(*this, "p", "Adapter 3  RTK/M (PCI)"));
    type("f");
    ASSERT_TRUE(wait_text(srow(1), scol(42), "32 of 108 ports: changed or not OK"));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(port_at(*this, 4), "3:2:1:1");
    EXPECT_EQ(port_at(*this, 16), "3:2:1:13");
    for (int r = kFirstPortRow; r < kFirstPortRow + kShown; ++r)
        EXPECT_EQ(screen().text_at(srow(r), scol(12), 2), "DN") << dump();
    // The state in black on red, but on the highlighted row.
    expect_cells(srow(5), scol(12), 2, kBlack, kRed, kReverse);
    expect_cells(srow(4), scol(12), 2, kWhite, kBlue, kReverse);
    key(Key::End);
    ASSERT_TRUE(wait_selected(*this, "3:2:1:32"));
}

// ------------------------------------------------------------ help and capture

TEST_F(Overview, HasItsHelpPageAndItsCapture) {
    ASSERT_TRUE(start_identify(*this, quiet_lab()));
    ASSERT_TRUE(open_overview(*this, "p", "Adapter 1  K/M (PCI)"));
    type("?");
    ASSERT_TRUE(wait_text("PORTS OVERVIEW: EVERY PORT OF ONE ADAPTER"));
    type("\x1b");
    ASSERT_TRUE(wait_labels(*this, kLabels));
    ASSERT_TRUE(wait_text(srow(2), scol(1), kHeading));
    ctrl('P');
    ASSERT_TRUE(wait_text("Screen saved to /tmp/kivlog"));
    const std::string saved = read_file(sandbox_file("/tmp/kivlog"));
    EXPECT_NE(saved.find(kHeading), std::string::npos) << saved;
    EXPECT_NE(saved.find("1:1:1:3"), std::string::npos) << saved;
}

}  // namespace
