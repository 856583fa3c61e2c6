// A terminal that changes size: on every screen and dialog, after any change
// of width or height, in one step or many, the screen shows cell for cell
// what a start at the new size shows in the same place, and ^L brings that
// back after the terminal lost what it showed.
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "screens.h"

namespace e2e {
namespace {

// Every cell of a screen: text, colours and attributes.
using Picture = std::vector<std::vector<Cell>>;

Picture picture_of(const Screen& sc) {
    Picture p(size_t(sc.rows()));
    for (int r = 0; r < sc.rows(); ++r)
        for (int c = 0; c < sc.cols(); ++c) p[size_t(r)].push_back(sc.cell(r, c));
    return p;
}

bool same_cell(const Cell& a, const Cell& b) {
    return a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs;
}

// The cells that differ, at most a dozen, for a failure message.
std::string differences(const Picture& want, const Picture& seen) {
    if (want.size() != seen.size() || (!want.empty() && want[0].size() != seen[0].size()))
        return "the screens differ in size\n";
    std::ostringstream o;
    int n = 0;
    for (size_t r = 0; r < want.size(); ++r)
        for (size_t c = 0; c < want[r].size(); ++c)
            if (!same_cell(want[r][c], seen[r][c]) && n++ < 12)
                o << "(" << r << ", " << c << "): want \"" << describe(want[r][c]) << "\", seen \""
                  << describe(seen[r][c]) << "\"\n";
    if (n > 12) o << "... " << n << " cells in all\n";
    return o.str();
}

bool same(const Picture& a, const Picture& b) {
    if (a.size() != b.size()) return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size()) return false;
        for (size_t c = 0; c < a[r].size(); ++c)
            if (!same_cell(a[r][c], b[r][c])) return false;
    }
    return true;
}

std::string dump_of(const Picture& p) {
    std::ostringstream o;
    for (size_t r = 0; r < p.size(); ++r) {
        o << (r < 10 ? " " : "") << r << "|";
        for (const Cell& c : p[r]) o << c.text;
        o << "|\n";
    }
    return o.str();
}

// One screen or dialog: how it is reached from the start, key by key.
struct Step {
    std::string keys;
    std::string shows;  // a text anywhere on the screen once the keys took effect
};
struct Route {
    const char* name;
    std::vector<std::string> args;  // of kiv-sim, or of the module entry
    std::string lab;
    std::vector<Step> steps;
    std::string program = "kiv-sim";
    std::string log = "";  // a file put in the sandbox first (the capture question needs one)
    int max_rows = 0;      // with more rows a start shows another screen (0: no limit)
};

// A change of size: the terminal at the start, then each size in turn.
struct Change {
    const char* name;
    int rows, cols;
    std::vector<std::pair<int, int>> sizes;
};

struct Case {
    Route route;
    Change change;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.route.name << "/" << c.change.name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    return std::string(p.param.route.name) + "_" + p.param.change.name;
}

constexpr unsigned kKM = 0x0110, kRTKM = 0x0118;

// A concentrator adapter: its layout at 0xCD0 and 16 active states at 0xE10.
std::string conc_adapter(unsigned type, const std::vector<int>& layout) {
    return board("zent", type, "nports = 64\n") + memory(0xCD0, layout) +
           memory(0xE10, std::vector<int>(16, 7));
}

// K/M: line 1 with three concentrators, line 2 with one.
const std::vector<int> kKmFour = {0x00, 0x05, 0x10, 0x05, 0x10, 0x05, 0x18,
                                  0x05, 0x00, 0x05, 0x10, 0x05, 0xFF};
// K/M: nine concentrators on line 1 alone: 26 rows are needed for the full layout.
const std::vector<int> kKmNine = {0x00, 0x01, 0x10, 0x02, 0x10, 0x03, 0x10, 0x04, 0x10, 0x05, 0x10,
                                  0x06, 0x10, 0x07, 0x10, 0x08, 0x10, 0x09, 0x10, 0x0a, 0xFF};

const std::string kTwoAdapters =
    lab_with(conc_adapter(kKM, kKmFour) + conc_adapter(kRTKM, kKmFour));
const std::string kNine = lab_with(conc_adapter(kKM, kKmNine));

const Step kIdentify{"", "#Ports"};
const Step kAdapter{"\r", "Adapt Line 1"};

std::vector<Route> routes() {
    const std::vector<std::string> m = {"-m"};
    std::vector<Route> r;
    r.push_back({"Identify", m, kTwoAdapters, {kIdentify}});
    r.push_back({"Adapter", m, kTwoAdapters, {kIdentify, kAdapter}});
    r.push_back({"LineConfiguration",
                 m,
                 kTwoAdapters,
                 {kIdentify, kAdapter, {"\r", "  Adapter Configuration  "}}});
    r.push_back({"Channel", m, kTwoAdapters, {kIdentify, kAdapter, {"l\r", "TxD  RxD"}}});
    r.push_back({"Counters", m, kTwoAdapters, {kIdentify, kAdapter, {"S", " HOST STATUS "}}});
    r.push_back({"Help", m, kTwoAdapters, {kIdentify, {"?", " KIV HELP "}}});
    Route question{"CaptureQuestion", m, kTwoAdapters, {kIdentify, {"\x10", "Choose Option:"}}};
    question.log = "/tmp/kivlog";
    r.push_back(question);
    // The nine concentrators do not fit 24 rows: a message, a yes/no question,
    // then the concentrator screen.
    Route message{"MessageBox", m, kNine, {kIdentify, {"\r", "Sorry, we need 26 lines"}}};
    message.max_rows = 25;
    r.push_back(message);
    Route yes_no = message;
    yes_no.name = "YesNoQuestion";
    yes_no.steps.push_back({" ", "condensed mode? [Y/N]"});
    r.push_back(yes_no);
    Route condensed = yes_no;
    condensed.name = "Concentrator";
    condensed.steps.push_back({"y", "Adapt Line 1"});
    r.push_back(condensed);
    // The prompts of the start: the legend and the box that ends the program.
    r.push_back({"Legend", {}, kTwoAdapters, {{"", " Press ANY key to continue "}}});
    r.push_back({"DeviceErrorBox", {}, "[driver.zent]\n", {{"", "Download Device Error"}}});
    Route module{"Module",
                 {"-m", "16qm,16", "M4qm,4,modem", "8qm ,8"},
                 lab_with(""),
                 {{"", "Adapt KBL Line"}}};
    module.program = "kiv-module-entry";
    r.push_back(module);
    return r;
}

std::vector<Change> changes() {
    return {
        {"LargerAndBack", 24, 80, {{30, 100}, {24, 80}}},
        {"SmallerAndBack", 24, 80, {{15, 60}, {24, 80}}},
        {"SmallerByOneStep", 30, 100, {{26, 90}}},
        {"OneColumnWider", 24, 80, {{24, 81}}},
        {"OneColumnNarrower", 24, 80, {{24, 79}}},
        {"Taller", 24, 80, {{30, 80}}},
        {"Shorter", 24, 80, {{20, 80}}},
        {"ManySteps", 24, 80, {{24, 90}, {30, 100}, {15, 60}, {25, 81}}},
    };
}

// Every screen with every change, but a screen that a start at that height
// would not show.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Route& r : routes())
        for (const Change& c : changes()) {
            const int last_rows = c.sizes.back().first;
            if (r.max_rows && (c.rows > r.max_rows || last_rows > r.max_rows)) continue;
            out.push_back({r, c});
        }
    return out;
}

class Resize : public Session, public ::testing::WithParamInterface<Case> {
public:
    // Starts the route's program at this size and takes its steps.
    [[nodiscard]] bool open(const Route& r, int rows, int cols) {
        if (!r.log.empty()) {
            std::ofstream(sandbox_file(r.log), std::ios::binary) << "an older capture\n";
        }
        Launch l;
        l.program = r.program;
        l.args = r.args;
        l.lab = r.lab;
        l.rows = rows;
        l.cols = cols;
        if (!launch(l)) return false;
        for (const Step& s : r.steps) {
            type(s.keys);
            if (!wait_text(s.shows) || !wait_input()) return false;
        }
        return true;
    }

    // What a start at this size shows on the route's screen.
    [[nodiscard]] bool fresh(const Route& r, int rows, int cols, Picture* out) {
        static std::map<std::string, Picture> seen;
        const std::string key =
            std::string(r.name) + " " + std::to_string(rows) + "x" + std::to_string(cols);
        auto it = seen.find(key);
        if (it == seen.end()) {
            if (!open(r, rows, cols)) return false;
            it = seen.emplace(key, picture_of(screen())).first;
            stop();
        }
        *out = it->second;
        return true;
    }

    [[nodiscard]] bool wait_picture(const Picture& want, const std::string& when,
                                    const char* file = __builtin_FILE(),
                                    int line = __builtin_LINE()) {
        bool ok = wait_until([&] { return same(want, picture_of(screen())); },
                             "the screen a start at this size shows, " + when, default_deadline(),
                             file, line);
        if (!ok)
            ADD_FAILURE_AT(file, line)
                << "differences:\n"
                << differences(want, picture_of(screen())) << "a start shows:\n"
                << dump_of(want);
        return ok;
    }
};

TEST_P(Resize, ShowsWhatAStartAtTheNewSizeShows) {
    const Route& r = GetParam().route;
    const Change& c = GetParam().change;
    const auto [rows, cols] = c.sizes.back();
    Picture want;
    ASSERT_TRUE(fresh(r, rows, cols, &want));

    ASSERT_TRUE(open(r, c.rows, c.cols));
    for (const auto& [h, w] : c.sizes) {
        // The emulator forgets what it showed: only a repaint brings it back.
        resize(h, w, true);
        ASSERT_TRUE(wait_input());
    }
    ASSERT_TRUE(wait_picture(want, "after the resize"));
    // Every screen and prompt repaints on ^L, and takes it for no answer.
    wipe();
    ctrl('L');
    ASSERT_TRUE(wait_picture(want, "after ^L"));
    EXPECT_TRUE(running());
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Resize, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Terminals far too small for the screens, from one cell up, at the start and
// after a resize: the program starts, answers every key, ends with the
// terminal as it was, and meets no memory fault. (curses read before its
// lines when it refreshed a window that began right of the terminal's last
// column, such as the legend at column 10 on a terminal of 1 to 10 columns, and
// when it drew the border of a window one column wide.)
struct Tiny {
    const char* name;
    int rows, cols;
    bool from_full_size;  // started at 24 x 80 and then made this small
};

void PrintTo(const Tiny& t, std::ostream* os) {
    *os << t.name;
}

class TinyTerminal : public Session, public ::testing::WithParamInterface<Tiny> {
protected:
    // The key is taken and the program waits again (or ended).
    [[nodiscard]] bool press(const std::string& keys) {
        type(keys);
        return wait_until([&] { return idle() || exit_status().has_value(); },
                          "the program to take \"" + keys + "\"");
    }
    void expect_no_fault() {
        EXPECT_EQ(stderr_text().find("Sanitizer"), std::string::npos) << stderr_text();
        EXPECT_EQ(stderr_text().find("runtime error"), std::string::npos) << stderr_text();
    }
};

TEST_P(TinyTerminal, StartsRunsAndEnds) {
    const Tiny& t = GetParam();
    std::ofstream(sandbox_file("/tmp/kivlog")) << "an older capture\n";
    Launch l;
    l.lab = lab_with(board("zent", 0x0110, "nports = 8\n"));
    l.rows = t.from_full_size ? 24 : t.rows;
    l.cols = t.from_full_size ? 80 : t.cols;
    ASSERT_TRUE(launch(l));
    ASSERT_TRUE(wait_input());
    if (t.from_full_size) {
        ASSERT_TRUE(wait_text(" Press ANY key to continue "));
        resize(t.rows, t.cols);
        ASSERT_TRUE(wait_input());
    }
    // The legend, the identify screen, its help, the capture's question and
    // its answer, the identify screen again.
    for (const char* keys : {" ", "?", "q", "\x10", "q", "j"}) ASSERT_TRUE(press(keys));
    if (t.from_full_size) {
        // A dialog left where it was by a terminal that shrinks: the capture's
        // question at its full size, then the terminal made small and large again.
        resize(24, 80);
        ASSERT_TRUE(press("\x10"));
        ASSERT_TRUE(wait_text("Choose Option:"));
        resize(t.rows, t.cols);
        ASSERT_TRUE(wait_input());
        resize(24, 80);
        ASSERT_TRUE(wait_text("Choose Option:"));
        ASSERT_TRUE(wait_input());
        resize(t.rows, t.cols);
        ASSERT_TRUE(press("q"));
    }
    ASSERT_TRUE(press("q"));
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
    expect_no_fault();
}

// The box that ends the program, at column 10, on a terminal narrower than that.
TEST_P(TinyTerminal, DeviceErrorBoxEnds) {
    const Tiny& t = GetParam();
    Launch l;
    l.lab = std::string("[driver.zent]\n");
    l.rows = t.rows;
    l.cols = t.cols;
    ASSERT_TRUE(launch(l));
    ASSERT_TRUE(wait_input());
    type("x");
    EXPECT_EQ(wait_exit(), 255);
    expect_settings_restored();
    expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TinyTerminal,
    ::testing::Values(Tiny{"OneCell", 1, 1, false}, Tiny{"OneColumn", 24, 1, false},
                      Tiny{"TwoColumns", 24, 2, false}, Tiny{"SixColumns", 12, 6, false},
                      Tiny{"TenColumns", 24, 10, false}, Tiny{"ThreeByFive", 3, 5, false},
                      Tiny{"OneRow", 1, 80, false}, Tiny{"ShrunkToOneColumn", 24, 1, true},
                      Tiny{"ShrunkToSixColumns", 12, 6, true},
                      Tiny{"ShrunkToTenColumns", 24, 10, true}),
    [](const ::testing::TestParamInfo<Tiny>& p) { return std::string(p.param.name); });

// A notice ("Invalid key", a second at column 60) whose second a resize to
// a terminal narrower than the notice's column cuts into: the notice is
// blanked on a window that now reaches past the terminal's edge. curses
// then read (and could write) past the end of the terminal's line for a
// change wholly right of the edge; under the sanitizers' allocator the
// program ended with a segmentation fault in the refresh. After each such
// notice the program goes on and ends by q with the terminal as before.
struct NoticeCase {
    const char* name;
    std::string lab;
    const char* to_screen;  // keys from the identify screen
    const char* screen;     // a text the screen shows
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class NoticeAcrossAResize : public Session, public ::testing::WithParamInterface<NoticeCase> {
protected:
    void expect_no_fault() {
        EXPECT_EQ(stderr_text().find("Sanitizer"), std::string::npos) << stderr_text();
        EXPECT_EQ(stderr_text().find("runtime error"), std::string::npos) << stderr_text();
    }
};

TEST_P(NoticeAcrossAResize, GoesOnAndEnds) {
    const NoticeCase& c = GetParam();
    ASSERT_TRUE(start_identify(*this, c.lab, {}, real_waits()));
    if (*c.to_screen) {
        type(c.to_screen);
        ASSERT_TRUE(wait_text(c.screen));
        ASSERT_TRUE(wait_input());
    }
    // Resizes and a stop and continue before, as a session goes.
    resize(30, 100);
    ASSERT_TRUE(wait_input());
    send_signal(SIGTSTP);
    send_signal(SIGCONT);
    resize(24, 80);
    ASSERT_TRUE(wait_input());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        watch(srow(16), scol(60), "Invalid key");
        type("M");
        ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
        resize(27, 31);
        ASSERT_TRUE(wait_input());
        resize(24, 80);
        ASSERT_TRUE(wait_input());
        ctrl('L');
        ASSERT_TRUE(wait_text(c.screen));
        EXPECT_EQ(screen().text_at(srow(16), scol(60), 11), std::string(11, ' '));
    }
    expect_no_fault();
    leave_program(*this, c.name);
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
    expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(
    Notices, NoticeAcrossAResize,
    ::testing::Values(
        NoticeCase{"Identify", kBasicLab, "", "#Ports"},
        NoticeCase{"Channel", lab_with(board("zent", 0x0123, "nports = 4\n"), "clock = \"real\"\n"),
                   "\r", "Vt (PCI) Channel  1"}),
    [](const ::testing::TestParamInfo<NoticeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
