// Screen capture with ^P on the identify screen: the header and IdentWin as
// plain text in the log file (/tmp/kivlog, or the -f / -l name), the question
// when the file exists, and the message boxes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const std::string kLab =
    lab_with(board("zent", 0x0110, "ioport = 0x300\nphysaddr = 0xD0000\nnports = 32\n") +
             board("zent", 0x0118,
                   "ioport = 0xEC00\nphysaddr = 0xFE800000\nphyssize = 0x40000\nstate = 6\n"));

// The capture of the screen now, as the file must hold it: the header's 4 rows
// of COLS characters, one empty line, the window's 18 rows each after one
// blank, two empty lines; line drawing as +, - and |.
std::string capture_of(Session& s) {
    const Screen& sc = s.screen();
    std::string out;
    for (int r = 0; r < 4; ++r) out += ascii_text(sc, r, 0, sc.cols()) + "\n";
    out += "\n";
    for (const std::string& row : window_as_text(sc)) out += row + "\n";
    out += "\n\n";
    return out;
}

// A message box of ShowMsg: 6 rows, the text's length + 8 wide, centred on MainWin (24 x 80).
struct Box {
    int top, left, width;
};

Box message_box(const std::string& text) {
    int width = int(text.size()) + 8;
    return {24 / 2 - 3, 80 / 2 - width / 2, width};
}

bool wait_message(Session& s, const std::string& text, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
    Box b = message_box(text);
    return s.wait_text(b.top + 2, b.left + 4, text, file, line) &&
           s.wait_text(b.top, b.left + b.width / 2 - 5, " Message ", file, line) &&
           s.wait_text(b.top + 4, b.left + b.width / 2 - 12, "Press ANY key to continue", file,
                       line);
}

// Ends a message box with a key and waits until the identify screen shows whole again.
bool dismiss(Session& s, const std::string& text, const char* file = __builtin_FILE(),
             int line = __builtin_LINE()) {
    s.type("x");
    Box b = message_box(text);
    return s.wait_until(
               [&] {
                   return s.screen().text_at(b.top + 2, b.left, b.width) ==
                          std::string(b.width, ' ');
               },
               "the message box to go", default_deadline(), file, line) &&
           s.wait_text(srow(3), scol(5), "K/M (PCI)", file, line) && s.wait_input(file, line);
}

void place(Session& s, const std::string& abs_path, const std::string& text) {
    fs::create_directories(fs::path(s.sandbox_file(abs_path)).parent_path());
    std::ofstream(s.sandbox_file(abs_path), std::ios::binary) << text;
}

// The permission bits of a file, or -1.
int mode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

using Capture = Session;

// ------------------------------------------------------------ a first capture

struct FirstCase {
    const char* name;
    std::vector<std::string> args;
    std::string log;  // the name the program writes to
    const char* locale;
};

void PrintTo(const FirstCase& c, std::ostream* os) {
    *os << c.name;
}
std::string first_name(const ::testing::TestParamInfo<FirstCase>& p) {
    return p.param.name;
}

class FirstCapture : public Session, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(FirstCapture, WritesTheHeaderAndTheWindowWithoutAQuestion) {
    const FirstCase& c = GetParam();
    fs::create_directories(fs::path(sandbox_file(c.log)).parent_path());
    ASSERT_TRUE(start_identify(*this, kLab, c.args, {{"LANG", c.locale}, {"LC_ALL", c.locale}}));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    std::string want = capture_of(*this);
    ctrl('P');
    const std::string msg = "Screen saved to " + c.log;
    ASSERT_TRUE(wait_message(*this, msg));
    EXPECT_FALSE(screen().find("exists,").has_value()) << "a question for a new file:\n" << dump();
    EXPECT_EQ(read_file(sandbox_file(c.log)), want);
    // Root's screens are for root: the file is made readable by its owner alone.
    EXPECT_EQ(mode_of(sandbox_file(c.log)), 0600);
    ASSERT_TRUE(dismiss(*this, msg));
    // Line drawing came out as ASCII: the header's frame, the window's frame and its rule.
    std::string text = read_file(sandbox_file(c.log));
    EXPECT_EQ(text.substr(0, 81), "+" + std::string(78, '-') + "+\n");
    EXPECT_NE(text.find("\n +" + std::string(76, '-') + "+\n |         Type"), std::string::npos)
        << text;
    // The rule under the heading ends in tees, which are saved as bars.
    EXPECT_NE(text.find("\n |" + std::string(76, '-') + "|\n |  1 K/M (PCI)"), std::string::npos)
        << text;
    for (unsigned char ch : text)
        ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << int(ch) << "\n" << text;
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FirstCapture,
    ::testing::Values(
        FirstCase{"DefaultLog", {}, "/tmp/kivlog", "C.UTF-8"},
        FirstCase{"DefaultLogOnAnAsciiTerminal", {}, "/tmp/kivlog", "C"},
        FirstCase{"OptionF", {"-f", "/tmp/screens.txt"}, "/tmp/screens.txt", "C.UTF-8"},
        FirstCase{"OptionL", {"-l", "/var/log/kiv.txt"}, "/var/log/kiv.txt", "C.UTF-8"},
        FirstCase{"LastNameCounts", {"-f", "/tmp/first", "-l", "/tmp/second"}, "/tmp/second", "C"}),
    first_name);

// ------------------------------------------------------------ an existing file

struct Answer {
    const char* name;
    std::string keys;  // typed at the question; the last one answers it
    enum { Append, Overwrite, Cancel } outcome;
};

void PrintTo(const Answer& c, std::ostream* os) {
    *os << c.name;
}
std::string answer_name(const ::testing::TestParamInfo<Answer>& p) {
    return p.param.name;
}

class ExistingLog : public Session, public ::testing::WithParamInterface<Answer> {};

const std::string kOld = "an older capture\n";

TEST_P(ExistingLog, AsksWhetherToAppendOverwriteOrQuit) {
    const Answer& a = GetParam();
    place(*this, "/tmp/kivlog", kOld);
    // A file that is there keeps the mode it has.
    ::chmod(sandbox_file("/tmp/kivlog").c_str(), 0640);
    ASSERT_TRUE(start_identify(*this, kLab));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    std::string cap = capture_of(*this);
    const std::string msg = "Screen saved to /tmp/kivlog";
    Box mb = message_box(msg);
    watch(mb.top + 2, mb.left + 4, msg);
    ctrl('P');
    // The question: 10 rows, 31 columns (the name's 11 + 20) at row 9, centred.
    const int width = 31, left = 40 - width / 2;
    ASSERT_TRUE(wait_text(9 + 2, left + 3, "File /tmp/kivlog exists,"));
    ASSERT_TRUE(wait_input());
    expect_text(9 + 3, left + 3, "Choose Option:");
    expect_text(9 + 5, left + width / 2 - 10, "'A' = Append To File");
    expect_text(9 + 6, left + width / 2 - 10, "'O' = Overwrite File");
    expect_text(9 + 7, left + width / 2 - 10, "'Q' = Quit");
    expect_area(9, left, 10, width, kBlack, kCyan, kPlain);
    EXPECT_EQ(cell(9, left).text, "\u250c");
    EXPECT_EQ(cell(18, left + width - 1).text, "\u2518");

    type(a.keys);
    if (a.outcome == Answer::Cancel) {
        ASSERT_TRUE(wait_screen([](const Screen& sc) { return !sc.find("exists,").has_value(); },
                                "the question to go"));
        ASSERT_TRUE(wait_text(srow(3), scol(5), "K/M (PCI)"));
        ASSERT_TRUE(wait_input());
        EXPECT_FALSE(seen(mb.top + 2, mb.left + 4, msg)) << "a message after Quit";
        EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")), kOld);
        // The screen goes on: the highlight still moves.
        type("j");
        ASSERT_TRUE(wait_until([&] { return cell(srow(4), scol(3)).attrs == kReverse; },
                               "the highlight on row 4"));
    } else {
        ASSERT_TRUE(wait_message(*this, msg));
        EXPECT_FALSE(screen().find("exists,").has_value()) << dump();
        EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")),
                  a.outcome == Answer::Append ? kOld + cap : cap);
        ASSERT_TRUE(dismiss(*this, msg));
    }
    EXPECT_EQ(mode_of(sandbox_file("/tmp/kivlog")), 0640);
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Keys other than A, O and Q leave the question as it is.
INSTANTIATE_TEST_SUITE_P(
    Keys, ExistingLog,
    ::testing::Values(Answer{"A", "A", Answer::Append}, Answer{"a", "a", Answer::Append},
                      Answer{"O", "O", Answer::Overwrite}, Answer{"o", "o", Answer::Overwrite},
                      Answer{"Q", "Q", Answer::Cancel}, Answer{"q", "q", Answer::Cancel},
                      Answer{"OtherKeysThenA", "xy\r \x1bN1A", Answer::Append},
                      Answer{"OtherKeysThenO", "z\x10\x0cO", Answer::Overwrite},
                      Answer{"OtherKeysThenQ", "?\t\nq", Answer::Cancel}),
    answer_name);

// ^L at the question draws the whole terminal again, the question and the
// screen under it, after the terminal lost what it showed (another program's
// output, a line noise); the question stays, and once it is answered the screen
// under it is whole.
TEST_F(Capture, QuestionRepaintsTheTerminal) {
    place(*this, "/tmp/kivlog", kOld);
    ASSERT_TRUE(start_identify(*this, kLab));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    std::vector<std::string> before;
    for (int r = 0; r < 24; ++r) before.push_back(row_text(r));
    ctrl('P');
    ASSERT_TRUE(wait_text("File /tmp/kivlog exists,"));
    ASSERT_TRUE(wait_input());
    std::vector<std::string> asked;
    for (int r = 0; r < 24; ++r) asked.push_back(row_text(r));
    wipe();
    ctrl('L');
    for (int r = 0; r < 24; ++r) ASSERT_TRUE(wait_text(r, 0, asked[size_t(r)])) << "row " << r;
    ASSERT_TRUE(wait_input());
    type("q");
    for (int r = 0; r < 24; ++r) ASSERT_TRUE(wait_text(r, 0, before[size_t(r)])) << "row " << r;
    EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")), kOld);
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Captures of one run after another: the second appends, the third overwrites.
TEST_F(Capture, OneAfterAnotherInARun) {
    ASSERT_TRUE(start_identify(*this, kLab));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    const std::string msg = "Screen saved to /tmp/kivlog";
    std::string first = capture_of(*this);
    ctrl('P');
    ASSERT_TRUE(wait_message(*this, msg));
    ASSERT_TRUE(dismiss(*this, msg));

    // The highlight on the second row: a capture that differs.
    type("j");
    ASSERT_TRUE(wait_until([&] { return cell(srow(4), scol(3)).attrs == kReverse; },
                           "the highlight on row 4"));
    ASSERT_TRUE(wait_input());
    std::string second = capture_of(*this);
    ctrl('P');
    ASSERT_TRUE(wait_text("File /tmp/kivlog exists,"));
    type("a");
    ASSERT_TRUE(wait_message(*this, msg));
    EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")), first + second);
    ASSERT_TRUE(dismiss(*this, msg));

    std::string third = capture_of(*this);
    ctrl('P');
    ASSERT_TRUE(wait_text("File /tmp/kivlog exists,"));
    type("O");
    ASSERT_TRUE(wait_message(*this, msg));
    EXPECT_EQ(read_file(sandbox_file("/tmp/kivlog")), third);
    ASSERT_TRUE(dismiss(*this, msg));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ the question's width

struct Width {
    const char* name;
    std::string log;
    int width;
    int options;  // column of the options in the window
};

void PrintTo(const Width& c, std::ostream* os) {
    *os << c.name;
}
std::string width_name(const ::testing::TestParamInfo<Width>& p) {
    return p.param.name;
}

class QuestionWidth : public Session, public ::testing::WithParamInterface<Width> {};

TEST_P(QuestionWidth, FollowsTheNameWithAMinimum) {
    const Width& w = GetParam();
    place(*this, w.log, "x\n");
    ASSERT_TRUE(start_identify(*this, kLab, {"-f", w.log}));
    ctrl('P');
    const int left = 40 - w.width / 2;
    ASSERT_TRUE(wait_text(9 + 2, left + 3, "File " + w.log + " exists,"));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(cell(9, left).text, "\u250c") << dump();
    EXPECT_EQ(cell(9, left + w.width - 1).text, "\u2510") << dump();
    EXPECT_EQ(cell(18, left).text, "\u2514") << dump();
    EXPECT_EQ(cell(18, left + w.width - 1).text, "\u2518") << dump();
    expect_area(9, left, 10, w.width, kBlack, kCyan, kPlain);
    // Not a cell wider: beside it, the identify window (the second adapter's row, then blanks).
    for (int r = 9; r <= 18; ++r)
        for (int c : {left - 1, left + w.width}) {
            EXPECT_NE(cell(r, c).bg, kCyan) << "(" << r << ", " << c << ")\n" << dump();
            if (r > 9) {
                EXPECT_EQ(cell(r, c).text, " ") << "(" << r << ", " << c << ")\n" << dump();
            }
        }
    expect_text(9 + 5, left + w.options, "'A' = Append To File");
    expect_text(9 + 6, left + w.options, "'O' = Overwrite File");
    expect_text(9 + 7, left + w.options, "'Q' = Quit");
    type("Q");
    ASSERT_TRUE(wait_screen([](const Screen& sc) { return !sc.find("exists,").has_value(); },
                            "the question to go"));
    EXPECT_EQ(read_file(sandbox_file(w.log)), "x\n");
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, QuestionWidth,
                         ::testing::Values(Width{"ThreeCharacters", "/ab", 26, 3},
                                           Width{"SixCharacters", "/abcde", 26, 3},
                                           Width{"SevenCharacters", "/abcdef", 27, 3},
                                           Width{"DefaultName", "/tmp/kivlog", 31, 5},
                                           Width{"FortyCharacters", "/tmp/" + std::string(35, 'n'),
                                                 60, 20}),
                         width_name);

// ------------------------------------------------------------ a planted link

struct Link {
    const char* name;
    bool target_exists;
    std::string keys;  // the answer to the question, when one is asked
};

void PrintTo(const Link& c, std::ostream* os) {
    *os << c.name;
}
std::string link_name(const ::testing::TestParamInfo<Link>& p) {
    return p.param.name;
}

class PlantedLink : public Session, public ::testing::WithParamInterface<Link> {};

TEST_P(PlantedLink, IsNotFollowed) {
    const Link& l = GetParam();
    const std::string target = sandbox() + "/elsewhere";
    if (l.target_exists) std::ofstream(target) << "precious\n";
    fs::create_symlink(target, sandbox_file("/tmp/kivlog"));
    ASSERT_TRUE(start_identify(*this, kLab));
    ctrl('P');
    if (!l.keys.empty()) {
        ASSERT_TRUE(wait_text("File /tmp/kivlog exists,"));
        type(l.keys);
    }
    const std::string msg = "Error opening file /tmp/kivlog";
    ASSERT_TRUE(wait_message(*this, msg));
    ASSERT_TRUE(dismiss(*this, msg));
    if (l.target_exists)
        EXPECT_EQ(read_file(target), "precious\n");
    else
        EXPECT_FALSE(file_exists(target)) << "the link's target was made";
    EXPECT_TRUE(fs::is_symlink(sandbox_file("/tmp/kivlog")));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, PlantedLink,
                         ::testing::Values(Link{"ToAFileAppending", true, "A"},
                                           Link{"ToAFileOverwriting", true, "O"},
                                           Link{"Dangling", false, ""}),
                         link_name);

// ------------------------------------------------------------ names of any length

// A name of `length` characters whose end tells it apart.
std::string name_of(int length) {
    const std::string end = "-the-end.log";
    return "/tmp/" + std::string(length - 5 - end.size(), 'n') + end;
}

// A text with a name as a box of `room` columns shows it: whole, or
// "..." and the name's end.
std::string fitted(const std::string& before, const std::string& name, const std::string& after,
                   int room) {
    int name_room = room - int(before.size() + after.size());
    if (int(name.size()) <= name_room) return before + name + after;
    return before + "..." + name.substr(name.size() - (name_room - 3)) + after;
}

class LongName : public Session, public ::testing::WithParamInterface<int> {
protected:
    // A box as wide as the screen covers more than blanks: wait for its text to go.
    bool dismiss_box(const std::string& text, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
        type("x");
        return wait_screen([&](const Screen& sc) { return !sc.find(text).has_value(); },
                           "the message box to go", file, line) &&
               wait_text(srow(3), scol(5), "K/M (PCI)", file, line) && wait_input(file, line);
    }
};

// Names of up to 255 characters are taken: every box shows, as wide as the
// screen at most, with the name shortened to its end where it does not fit,
// and the program goes on.
TEST_P(LongName, ShowsInEveryBoxShortenedToItsEnd) {
    const std::string name = name_of(GetParam());
    ASSERT_EQ(int(name.size()), GetParam());
    ASSERT_TRUE(start_identify(*this, kLab, {"-f", name}));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    const std::string saved = fitted("Screen saved to ", name, "", 72);
    ASSERT_LE(saved.size(), 72u);
    std::string want = capture_of(*this);
    ctrl('P');
    ASSERT_TRUE(wait_message(*this, saved));
    ASSERT_TRUE(wait_input());
    Box b = message_box(saved);
    EXPECT_EQ(cell(b.top, b.left).text, "\u250c") << dump();
    EXPECT_EQ(cell(b.top + 5, b.left + b.width - 1).text, "\u2518") << dump();
    EXPECT_EQ(read_file(sandbox_file(name)), want);
    ASSERT_TRUE(dismiss_box(saved));

    // The second capture asks first: the question as wide as the name needs, at most the screen.
    ctrl('P');
    const int width = std::min(std::max(26, GetParam() + 20), 80), left = 40 - width / 2;
    const std::string exists = fitted("File ", name, " exists,", width - 7);
    ASSERT_TRUE(wait_text(9 + 2, left + 3, exists));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(cell(9, left).text, "\u250c") << dump();
    EXPECT_EQ(cell(18, left + width - 1).text, "\u2518") << dump();
    expect_text(9 + 5, left + width / 2 - 10, "'A' = Append To File");
    type("A");
    ASSERT_TRUE(wait_message(*this, saved));
    EXPECT_EQ(read_file(sandbox_file(name)), want + want);
    ASSERT_TRUE(dismiss_box(saved));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// 56: "Screen saved to NAME" just fits a box on 80 columns; 60: the question
// just fits; 61 and more: neither does.
INSTANTIATE_TEST_SUITE_P(Lengths, LongName, ::testing::Values(56, 57, 60, 61, 100, 255),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return "Of" + std::to_string(p.param);
                         });

// ------------------------------------------------------------ a file planted by another user

struct Planted {
    const char* name;
    bool other_owner;  // owned by another user, else root's with a second name
    std::string keys;  // the answer to the question
    const char* why;   // in the trace
};

void PrintTo(const Planted& c, std::ostream* os) {
    *os << c.name;
}

class PlantedFile : public Session, public ::testing::WithParamInterface<Planted> {};

// A log file that another user could have put there, or a second name of a
// file of root's, is not written: "Error opening file", the file as it was, and the
// reason in the trace.
TEST_P(PlantedFile, IsNotWritten) {
    const Planted& c = GetParam();
    if (!running_as_root()) GTEST_SKIP() << "giving a file to another user needs the super-user";
    place(*this, "/tmp/kivlog", "precious\n");
    const std::string log = sandbox_file("/tmp/kivlog");
    fs::permissions(sandbox_file("/tmp"), fs::perms::all | fs::perms::sticky_bit);
    if (c.other_owner)
        ASSERT_EQ(::chown(log.c_str(), 4242, 4242), 0);
    else
        fs::create_hard_link(log, sandbox_file("/tmp/second-name"));
    ASSERT_TRUE(start_identify(*this, kLab, {"-d"}));
    ctrl('P');
    ASSERT_TRUE(wait_text("File /tmp/kivlog exists,"));
    type(c.keys);
    const std::string msg = "Error opening file /tmp/kivlog";
    ASSERT_TRUE(wait_message(*this, msg));
    EXPECT_EQ(read_file(log), "precious\n");
    EXPECT_TRUE(wait_file_contains("/tmp/kivdebug",
                                   std::string("Refused to write /tmp/kivlog: ") + c.why + "\n"));
    ASSERT_TRUE(dismiss(*this, msg));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(read_file(log), "precious\n");
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedFile,
                         ::testing::Values(Planted{"OtherUsersAppending", true, "A",
                                                   "owned by user 4242, not by user 0"},
                                           Planted{"OtherUsersOverwriting", true, "O",
                                                   "owned by user 4242, not by user 0"},
                                           Planted{"SecondNameOfRootsFile", false, "O",
                                                   "a file of 2 names"}),
                         [](const ::testing::TestParamInfo<Planted>& p) { return p.param.name; });

}  // namespace
