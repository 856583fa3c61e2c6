// The help viewer, opened with ? (or F1) on the identify screen: pages of 16
// lines of /etc/vexa/text/info/kiv_info1 in an 18 x 78 window at row 5,
// column 1, with " KIV HELP " on its top border and the path on its bottom one.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const char* const kPath = "/etc/vexa/text/info/kiv_info1";
const std::vector<std::string> kIdentLabels = {"?=Help",  "ESC=Quit", "RETURN=Accept",
                                               "P=Ports", "j/k=Move", "^P=Print"};
const std::vector<std::string> kAnyKey = {"Press ANY key to continue."};

const std::string kLab =
    lab_with(board("zent", 0x0110, "ioport = 0x300\nphysaddr = 0xD0000\nnports = 32\n"));

// Lines "Help line 01" ... of a file.
std::string numbered(int from, int to) {
    std::string s;
    char buf[64];
    for (int i = from; i <= to; ++i) {
        std::snprintf(buf, sizeof buf, "Help line %02d of the page", i);
        s += std::string(buf) + "\n";
    }
    return s;
}

void place(Session& s, const std::string& text) {
    fs::create_directories(s.sandbox_file("/etc/vexa/text/info"));
    std::ofstream(s.sandbox_file(kPath), std::ios::binary) << text;
}

// The text rows of the viewer: window rows 1 to 16, columns 1 to 76 (inside the frame).
std::vector<std::string> page_rows(Session& s) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 16; ++r) rows.push_back(s.screen().text_at(srow(r), scol(1), 76));
    return rows;
}

// What the viewer should show on its 16 rows: each line from column 2.
std::vector<std::string> page_of(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (int r = 0; r < 16; ++r) {
        std::string row(76, ' ');
        if (r < int(lines.size())) row.replace(1, lines[r].size(), lines[r]);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> lines_numbered(int from, int to) {
    std::vector<std::string> v;
    std::string all = numbered(from, to);
    size_t p = 0;
    for (size_t q; (q = all.find('\n', p)) != std::string::npos; p = q + 1)
        v.push_back(all.substr(p, q - p));
    return v;
}

bool wait_page(Session& s, const std::vector<std::string>& lines,
               const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    auto want = page_of(lines);
    return s.wait_until([&] { return page_rows(s) == want; },
                        "the page starting \"" + (lines.empty() ? std::string() : lines[0]) + "\"",
                        default_deadline(), file, line);
}

// The frame, the title and the path on the bottom border.
void expect_viewer_frame(Session& s, bool colour = true) {
    // The text can stand before the colours of the cells under it are set.
    EXPECT_TRUE(s.wait_input());
    EXPECT_EQ(s.cell(srow(0), scol(0)).text, "\u250c");
    EXPECT_EQ(s.cell(srow(0), scol(77)).text, "\u2510");
    EXPECT_EQ(s.cell(srow(17), scol(0)).text, "\u2514");
    EXPECT_EQ(s.cell(srow(17), scol(77)).text, "\u2518");
    for (int r = 1; r <= 16; ++r) {
        EXPECT_EQ(s.cell(srow(r), scol(0)).text, "\u2502") << "row " << r;
        EXPECT_EQ(s.cell(srow(r), scol(77)).text, "\u2502") << "row " << r;
    }
    s.expect_text(srow(0), scol(34), " KIV HELP ");
    // White on black, frame, title, text and blanks alike (a terminal without colour: plain).
    if (colour)
        s.expect_area(srow(0), scol(0), 18, 78, kWhite, kBlack, kPlain);
    else
        s.expect_area(srow(0), scol(0), 18, 78, kDefault, kDefault, kPlain);
    // "[path]" ends at column 73 + 2 of the window.
    std::string tag = std::string("[") + kPath + "]";
    s.expect_text(srow(17), scol(73 - int(std::strlen(kPath))), tag);
    EXPECT_EQ(s.cell(srow(17), scol(72 - int(std::strlen(kPath)))).text, "\u2500");
    EXPECT_EQ(s.cell(srow(17), scol(75)).text, "\u2500");
}

// The viewer is still there after the keys typed so far: with the terminal's
// contents lost, ^L paints the page back (the identify screen's ^L would paint the list).
bool still_showing(Session& s, const std::vector<std::string>& lines,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!s.wait_input(file, line)) return false;
    s.wipe();
    s.ctrl('L');
    return wait_page(s, lines, file, line) &&
           s.wait_text(srow(0), scol(34), " KIV HELP ", file, line);
}

bool back_on_identify(Session& s, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
    return s.wait_text(srow(1), scol(1), kIdentHeading, file, line) &&
           s.wait_text(srow(3), scol(5), "K/M (PCI)", file, line) &&
           wait_labels(s, kIdentLabels, file, line);
}

using Help = Session;

// ------------------------------------------------------------ one page

struct OpenLeave {
    const char* name;
    bool f1;            // open with F1 rather than ?
    std::string leave;  // the key that ends the page
};

void PrintTo(const OpenLeave& c, std::ostream* os) {
    *os << c.name;
}
std::string open_leave_name(const ::testing::TestParamInfo<OpenLeave>& p) {
    return p.param.name;
}

class OnePage : public Session, public ::testing::WithParamInterface<OpenLeave> {};

TEST_P(OnePage, OfSixteenLinesEndsOnAnyKeyButThePagingKeys) {
    place(*this, numbered(1, 16));
    ASSERT_TRUE(start_identify(*this, kLab));
    if (GetParam().f1)
        key(Key::F1);
    else
        type("?");
    auto lines = lines_numbered(1, 16);
    ASSERT_TRUE(wait_page(*this, lines));
    ASSERT_TRUE(wait_labels(*this, kAnyKey));
    ASSERT_TRUE(wait_input());
    expect_viewer_frame(*this);
    // The single label centred: 27 blanks on either side.
    expect_text(kKeyLine, 0,
                std::string(27, ' ') + "Press ANY key to continue." + std::string(27, ' '));
    expect_cells(kKeyLine, 0, 80, kWhite, kBlue, kPlain);

    type("N");
    type("P");
    type("n");
    type("p");
    key(Key::PageDown);
    key(Key::PageUp);
    ASSERT_TRUE(still_showing(*this, lines));
    ASSERT_TRUE(wait_labels(*this, kAnyKey));

    type(GetParam().leave);
    ASSERT_TRUE(back_on_identify(*this));
    EXPECT_FALSE(screen().find(" KIV HELP ").has_value()) << dump();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OnePage,
    ::testing::Values(OpenLeave{"QuestionMarkThenLetter", false, "x"},
                      OpenLeave{"F1ThenLetter", true, "z"}, OpenLeave{"Return", false, "\r"},
                      OpenLeave{"Blank", false, " "}, OpenLeave{"Q", false, "Q"},
                      OpenLeave{"Escape", false, "\x1b"}, OpenLeave{"Digit", true, "7"}),
    open_leave_name);

// ------------------------------------------------------------ two pages

struct Paging {
    const char* name;
    const char* term;
    std::string next, prev;  // bytes, or "" for the Page Down / Page Up keys
    const char* next_label;
    const char* prev_label;
};

void PrintTo(const Paging& c, std::ostream* os) {
    *os << c.name;
}
std::string paging_name(const ::testing::TestParamInfo<Paging>& p) {
    return p.param.name;
}

class TwoPages : public Session, public ::testing::WithParamInterface<Paging> {
protected:
    void next() { GetParam().next.empty() ? key(Key::PageDown) : type(GetParam().next); }
    void prev() { GetParam().prev.empty() ? key(Key::PageUp) : type(GetParam().prev); }
};

TEST_P(TwoPages, SeventeenLinesPageForwardAndBack) {
    const Paging& c = GetParam();
    place(*this, numbered(1, 17));
    ASSERT_TRUE(start_identify(*this, kLab, {}, {{"TERM", c.term}}));
    key(Key::F1);
    auto first = lines_numbered(1, 16);
    auto second = lines_numbered(17, 17);
    ASSERT_TRUE(wait_page(*this, first));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", c.next_label}));
    expect_viewer_frame(*this, std::string(c.term) == "xterm");

    // Neither another key nor the previous page leaves the first page.
    type("x");
    prev();
    ASSERT_TRUE(still_showing(*this, first));

    next();
    ASSERT_TRUE(wait_page(*this, second));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", c.prev_label}));
    // There is no third page, and other keys do nothing here either.
    next();
    type("x");
    ASSERT_TRUE(still_showing(*this, second));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", c.prev_label}));

    prev();
    ASSERT_TRUE(wait_page(*this, first));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", c.next_label}));
    next();
    ASSERT_TRUE(wait_page(*this, second));

    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_text(srow(3), scol(5), "K/M (PCI)"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TwoPages,
    ::testing::Values(Paging{"XtermLetters", "xterm", "N", "P", "N=Next Page", "P=Previous Page"},
                      Paging{"XtermLowerCase", "xterm", "n", "p", "N=Next Page", "P=Previous Page"},
                      Paging{"XtermPageKeys", "xterm", "", "", "N=Next Page", "P=Previous Page"},
                      Paging{"Vt220PageKeys", "vt220", "", "", "<Page Down>=Next Page",
                             "<Page Up>=Previous Page"},
                      Paging{"Vt220Letters", "vt220", "N", "p", "<Page Down>=Next Page",
                             "<Page Up>=Previous Page"}),
    paging_name);

// Three pages: the middle one offers both directions.
TEST_F(Help, MiddlePageOffersBothDirections) {
    place(*this, numbered(1, 40));
    ASSERT_TRUE(start_identify(*this, kLab));
    type("?");
    ASSERT_TRUE(wait_page(*this, lines_numbered(1, 16)));
    type("N");
    ASSERT_TRUE(wait_page(*this, lines_numbered(17, 32)));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", "N=Next Page", "P=Previous Page"}));
    type("N");
    ASSERT_TRUE(wait_page(*this, lines_numbered(33, 40)));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", "P=Previous Page"}));
    type("P");
    ASSERT_TRUE(wait_page(*this, lines_numbered(17, 32)));
    type("q");
    ASSERT_TRUE(back_on_identify(*this));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ long lines, an empty file

// Characters that tell their place: position i (from 1) is kSigns[(i - 1) % 62].
std::string signed_line(int n) {
    static const std::string kSigns =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < n; ++i) s += kSigns[i % kSigns.size()];
    return s;
}

// A line is shown in pieces as wide as the text, 75 columns, and none of its
// characters is lost: 100 characters are characters 1 to 75, then 76 to 100;
// a line of 75 is one row, one of 76 two.
TEST_F(Help, LongLineIsShownInTwoPieces) {
    std::string hundred = signed_line(100), s75 = signed_line(75), s76 = signed_line(76);
    place(*this, hundred + "\n" + s75 + "\n" + s76 + "\nafter it\n");
    ASSERT_TRUE(start_identify(*this, kLab));
    type("?");
    ASSERT_TRUE(wait_page(*this, {hundred.substr(0, 75), hundred.substr(75), s75, s76.substr(0, 75),
                                  s76.substr(75), "after it"}));
    // Six pieces: one page.
    ASSERT_TRUE(wait_labels(*this, kAnyKey));
    expect_viewer_frame(*this);
    type("x");
    ASSERT_TRUE(back_on_identify(*this));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Sixteen pieces fill a page even when they come from fewer lines; the
// seventeenth starts the next page.
TEST_F(Help, PiecesCountAsLines) {
    std::string text = numbered(1, 14) + signed_line(100) + "\nlast line\n";
    place(*this, text);
    ASSERT_TRUE(start_identify(*this, kLab));
    type("?");
    auto first = lines_numbered(1, 14);
    first.push_back(signed_line(100).substr(0, 75));
    first.push_back(signed_line(100).substr(75));
    ASSERT_TRUE(wait_page(*this, first));
    ASSERT_TRUE(wait_labels(*this, {"ESC=Continue", "N=Next Page"}));
    type("N");
    ASSERT_TRUE(wait_page(*this, {"last line"}));
    key(Key::Escape);
    ASSERT_TRUE(back_on_identify(*this));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(Help, EmptyFileIsAnEmptyPage) {
    place(*this, "");
    ASSERT_TRUE(start_identify(*this, kLab));
    type("?");
    ASSERT_TRUE(wait_text(srow(0), scol(34), " KIV HELP "));
    ASSERT_TRUE(wait_page(*this, {}));
    ASSERT_TRUE(wait_labels(*this, kAnyKey));
    expect_viewer_frame(*this);
    type("N");
    type("P");
    ASSERT_TRUE(still_showing(*this, {}));
    type("k");
    ASSERT_TRUE(back_on_identify(*this));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ bytes of any kind

// A page row as the screen holds it: the cells of window columns 1 to 76, one
// cell's text after another (the right half of a wide character adds nothing).
std::string cells_of_row(Session& s, int r) {
    std::string t;
    for (int c = 1; c <= 76; ++c) t += s.cell(srow(r), scol(c)).text;
    return t;
}

struct Shown {
    std::string text;  // what the row shows from column 2
    int columns;       // the columns it takes
};

struct PageBytes {
    const char* name;
    const char* locale;
    std::string page;
    std::vector<Shown> rows;
};

void PrintTo(const PageBytes& c, std::ostream* os) {
    *os << c.name;
}
std::string page_bytes_name(const ::testing::TestParamInfo<PageBytes>& p) {
    return p.param.name;
}

class AnyBytes : public Session, public ::testing::WithParamInterface<PageBytes> {};

// Whatever a page holds, its text stays on its own row inside the frame: tabs
// reach the next multiple of 8, control bytes show as ^X, bytes that are no
// character of the terminal as <XX>, and a character is never cut in two;
// what does not fit a row goes on on the next one, as they show it.
TEST_P(AnyBytes, StayInsideTheFrameOnTheirOwnRow) {
    const PageBytes& c = GetParam();
    place(*this, c.page);
    ASSERT_TRUE(start_identify(*this, kLab, {}, {{"LANG", c.locale}, {"LC_ALL", c.locale}}));
    // What lies around the window: the header above it, the column right of it.
    auto around = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < srow(0); ++r) v.push_back(row_text(r));
        for (int r = srow(0); r <= srow(17); ++r) v.push_back(cell(r, scol(78)).text);
        return v;
    };
    const std::vector<std::string> before = around();
    type("?");
    std::vector<std::string> want;
    for (int r = 0; r < 16; ++r) {
        std::string row = " ";
        if (r < int(c.rows.size()))
            row += c.rows[r].text + std::string(75 - c.rows[r].columns, ' ');
        else
            row += std::string(75, ' ');
        want.push_back(row);
    }
    auto rows = [&] {
        std::vector<std::string> got;
        for (int r = 1; r <= 16; ++r) got.push_back(cells_of_row(*this, r));
        return got;
    };
    ASSERT_TRUE(wait_until([&] { return rows() == want; }, "the page's rows")) << [&] {
        std::string d;
        auto got = rows();
        for (int r = 0; r < 16; ++r)
            if (got[r] != want[r])
                d += "row " + std::to_string(r + 1) + ": got  [" + got[r] + "]\n        want [" +
                     want[r] + "]\n";
        return d;
    }();
    ASSERT_TRUE(wait_input());
    // The frame whole, and every cell white on black (the emulator keeps no
    // colours for the right half of a wide character).
    EXPECT_EQ(cell(srow(0), scol(0)).text, "\u250c");
    EXPECT_EQ(cell(srow(0), scol(77)).text, "\u2510");
    EXPECT_EQ(cell(srow(17), scol(0)).text, "\u2514");
    EXPECT_EQ(cell(srow(17), scol(77)).text, "\u2518");
    for (int r = 0; r <= 17; ++r)
        for (int col = 0; col < 78; ++col) {
            Cell x = cell(srow(r), scol(col));
            if ((col == 0 || col == 77) && r > 0 && r < 17) {
                EXPECT_EQ(x.text, "\u2502") << "row " << r << "\n" << dump();
            }
            if (x.text.empty()) continue;
            EXPECT_TRUE(x.fg == kWhite && x.bg == kBlack && x.attrs == kPlain)
                << "(" << r << ", " << col << ") " << describe(x);
        }
    // Nothing of the page above the window or beside it, nor on the key-help line.
    EXPECT_EQ(around(), before) << dump();
    ASSERT_TRUE(wait_labels(*this, kAnyKey));
    type("x");
    ASSERT_TRUE(back_on_identify(*this));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

const std::string kE = "\xc3\xa9";        // U+00E9, one column
const std::string kHan = "\xe6\xbc\xa2";  // U+6F22, two columns

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AnyBytes,
    ::testing::Values(
        PageBytes{
            "Tabs",
            "C.UTF-8",
            "a\tb\n\tindented\n" + std::string(70, 'x') + "\tyz\n" + std::string(74, 'x') + "\tZ\n",
            {{"a       b", 9},
             {"        indented", 16},
             {std::string(70, 'x') + "  yz", 74},
             {std::string(74, 'x') + " ", 75},  // the tab's blanks stop at the frame
             {"Z", 1}}},
        PageBytes{"ControlBytes",
                  "C.UTF-8",
                  "before\rafter\nab\bc\n\x1b[2J\x1b[Hcleared?\n" + std::string("a\0b\n", 4) +
                      std::string(74, 'x') + "\r\n",
                  {{"before^Mafter", 13},
                   {"ab^Hc", 5},
                   {"^[[2J^[[Hcleared?", 17},
                   {"a^@b", 4},
                   {std::string(74, 'x'), 74},
                   {"^M", 2}}},  // two columns more than the row had left
        PageBytes{"EightBitBytes",
                  "C.UTF-8",
                  "caf\xe9 na\xefve\n\x80\x9f\xff\n" + times("\xff", 20) + "\n",
                  {{"caf<E9> na<EF>ve", 16},
                   {"<80><9F><FF>", 12},
                   {times("<FF>", 18), 72},
                   {times("<FF>", 2), 8}}},
        PageBytes{"Utf8",
                  "C.UTF-8",
                  "caf" + kE + " \xe2\x82\xac " + kHan + "\n" + times(kE, 100) + "\n" +
                      times(kHan, 38) + "\n",
                  {{"caf" + kE + " \xe2\x82\xac " + kHan, 9},
                   {times(kE, 75), 75},    // characters 1 to 75
                   {times(kE, 25), 25},    // and 76 to 100
                   {times(kHan, 37), 74},  // the 38th would need a column beyond the frame
                   {kHan, 2}}},
        PageBytes{"Utf8OnASevenBitTerminal",
                  "C",
                  "caf" + kE + "\n" + times(kE, 30) + "\n",
                  {{"caf<C3><A9>", 11},
                   {times("<C3><A9>", 9), 72},
                   {times("<C3><A9>", 9), 72},
                   {times("<C3><A9>", 9), 72},
                   {times("<C3><A9>", 3), 24}}}),
    page_bytes_name);

// ------------------------------------------------------------ a missing file

// kiv-sim writes its own page only where no file of the name exists; a link
// that leads nowhere takes the name, and the program cannot open it.
TEST_F(Help, MissingFileShowsTheMessageBox) {
    fs::create_directories(sandbox_file("/etc/vexa/text/info"));
    fs::create_symlink(sandbox() + "/nowhere/kiv_info1", sandbox_file(kPath));
    ASSERT_TRUE(start_identify(*this, kLab));
    type("?");
    const std::string msg = std::string("Error: File: ") + kPath + " does not exist";
    const int width = int(msg.size()) + 8;
    const int top = 24 / 2 - 3, left = 80 / 2 - width / 2;
    ASSERT_TRUE(wait_text(top + 2, left + 4, msg));
    ASSERT_TRUE(wait_input());
    // The message box: boxed in cyan on black, its title in bold white on red, the prompt.
    EXPECT_EQ(cell(top, left).text, "\u250c");
    EXPECT_EQ(cell(top, left + width - 1).text, "\u2510");
    EXPECT_EQ(cell(top + 5, left).text, "\u2514");
    EXPECT_EQ(cell(top + 5, left + width - 1).text, "\u2518");
    expect_cell(top, left, kCyan, kBlack, kPlain);
    expect_cell(top + 3, left + width - 1, kCyan, kBlack, kPlain);
    const int title = left + width / 2 - 5;
    expect_text(top, title, " Message ");
    expect_cells(top, title, 9, kWhite, kRed, kBold);
    expect_text(top + 4, left + width / 2 - 12, "Press ANY key to continue");
    expect_cells(top + 4, left + width / 2 - 12, 25, kWhite, kBlue, kBold | kReverse);
    EXPECT_FALSE(screen().find(" KIV HELP ").has_value()) << "the viewer was opened:\n" << dump();
    // The box takes any key, and its key-help line says so; the identify
    // screen's comes back with the screen.
    ASSERT_TRUE(wait_labels(*this, kAnyKey));

    type("x");
    ASSERT_TRUE(wait_screen([](const Screen& sc) { return !sc.find("does not exist").has_value(); },
                            "the message box to go"));
    ASSERT_TRUE(back_on_identify(*this));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(screen().find(" KIV HELP ").has_value()) << dump();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The built-in page is there when nothing was placed: the viewer opens and ends.
TEST_F(Help, BuiltInPage) {
    ASSERT_TRUE(start_identify(*this, kLab));
    ASSERT_TRUE(file_exists(sandbox_file(kPath)));
    type("?");
    ASSERT_TRUE(wait_text(srow(0), scol(34), " KIV HELP "));
    ASSERT_TRUE(wait_input());
    expect_viewer_frame(*this);
    // Its lines keep within the frame.
    std::string text = read_file(sandbox_file(kPath));
    size_t start = 0;
    int n = 0;
    for (size_t q; (q = text.find('\n', start)) != std::string::npos && n < 16;
         start = q + 1, ++n) {
        std::string l = text.substr(start, q - start);
        EXPECT_LE(l.size(), 75u) << "line " << n + 1 << " of the built-in page: " << l;
        if (l.size() <= 75) expect_text(srow(1 + n), scol(2), l);
    }
    key(Key::Escape);
    ASSERT_TRUE(back_on_identify(*this));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

}  // namespace
