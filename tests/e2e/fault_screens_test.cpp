// Fault loops over the screens and tests: each route (keys typed on a lab
// made for it, and what the screen shows after each) runs once without a
// fault, then once more for each call chosen, with that call failed
// (KIV_SIM_FAIL=<kind>:<n>). A route names the kinds of host calls its clean
// run makes, one case each, and the requests each of its steps makes: a
// screen that stops making one fails its clean run.
//
// Whatever failed, the program does not crash, does not hang, keeps the
// screen's frame where it was, says no success after a step one of whose
// calls failed (unless the program marked the call benign), ends either on
// the clean run's screen or on a failure text of the step whose call failed,
// and still answers: it goes back to the identify screen on ESC and ends on
// q with the terminal as it was.
//
// A route makes from tens to thousands of calls, most of them the live
// screens' refreshes, which repeat the same few calls. Of a kind with at
// most kEveryUpTo calls every call is failed in turn; of a larger one the
// first kEveryUpTo, then kSpread more spread evenly up to the last.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

constexpr int kEveryUpTo = 24;
constexpr int kSpread = 8;

struct Step {
    std::string keys;
    std::string shows;  // a text anywhere on the screen once the keys took effect
    // A text the program shows only when the step worked: never after a
    // failed call of the step that the program did not mark benign.
    std::string success = "";
    // What the screen shows when a call of the step failed and the step
    // cannot end as in the clean run: the program's own failure texts, or
    // one of the outcomes below.
    std::vector<std::string> failures = {};
    // Requests the step makes, as the journal names them.
    std::vector<std::string> calls = {};
    // The exit statuses of the program's own with which a failed call of
    // the step may end it.
    std::vector<int> ends = {};
};

// Outcomes of a failed call that are no text: the screen lists what
// answered and leaves out what did not (every row of its window is one of
// the clean run's, some left out or blank); the step ends at once and the
// screen it was started from stays (as in the clean run before the step).
const std::string kRowsLeftOut = "(the clean run's rows, some left out)";
const std::string kScreenBefore = "(the clean run's screen before the step)";

// The program ends with 255 when it cannot set up the terminal or use the
// drivers it opened, and with 129 when the terminal is gone.
constexpr int kRefused = 255;
constexpr int kTerminalLost = 129;

struct Route {
    const char* name;
    std::vector<Step> steps;
    std::function<std::string()> lab;
    // The kinds of host call the clean run makes, and no other: one case each.
    std::vector<std::string> kinds;
    std::string program = "kiv-sim";
    std::vector<std::string> args = {"-m"};
};

// The default lab on the virtual clock, so that the tests' waits pass at once.
std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    std::string text = read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
    size_t at = text.find("clock = \"real\"");
    if (at != std::string::npos) text.replace(at, 14, "clock = \"virtual\"");
    return text;
}

// K/M with nine concentrators on line 1: 26 rows would be needed, so the
// concentrator screen is shown condensed.
std::string nine_concentrators() {
    std::vector<int> layout = {0x00, 0x01, 0x10, 0x02, 0x10, 0x03, 0x10, 0x04, 0x10, 0x05, 0x10,
                               0x06, 0x10, 0x07, 0x10, 0x08, 0x10, 0x09, 0x10, 0x0a, 0xFF};
    return lab_with(board("zent", 0x0110, "nports = 64\n") + memory(0xCD0, layout) +
                    memory(0xE10, std::vector<int>(16, 7)));
}

std::string module_lab() {
    return lab_with("");
}

// The start: no download device, or boards the identify pass could not
// count or describe left out.
const std::vector<std::string> kStartFailures = {"Download Device Error", kRowsLeftOut};

// The identify pass of the default lab: the drivers' counts, the boards'
// descriptions, the module codes of the Vqm (zent board 0) and the line
// layouts of the K/M and the RTK/M (zent boards 1 and 2) at 0xCD0.
const Step kIdentify{"",
                     "#Ports",
                     "",
                     kStartFailures,
                     {"/dev/zentdl VEXA_GET_BOARD_COUNT count=3", "/dev/zentdl VEXA_GETBD board=2",
                      "/dev/mirkdl VEXA_GETBD board=0", "/dev/welk_kiv_0 VEXA_GETBD board=4",
                      "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0x1ac",
                      "/dev/zentdl VEXA_BOARD_MEM read board=1 conc=0 addr=0xcd0"},
                     {kRefused}};

// A move on the identify screen: its pass again, after each key.
Step down(int rows) {
    return {std::string(static_cast<size_t>(rows), 'j'), "#Ports", "", {kRowsLeftOut}};
}

// RETURN on the K/M (zent board 1) or the RTK/M (zent board 2): the
// concentrators' states at 0xE10, "**" for those that could not be read.
Step adapter(int board) {
    return {"\r",
            "Adapt Line 1",
            "",
            {"**"},
            {"VEXA_BOARD_MEM read board=" + std::to_string(board) + " conc=0 addr=0xe10"}};
}

// The channel screen: "(**)" for a concentrator whose state could not be
// read, "(vv)" when the channel record could not be.
const std::vector<std::string> kChannelFailures = {"(**)", "(vv)"};

// The first channel of the adapter's first concentrator: the channel
// record and the host-link counters beside it.
Step first_channel(int board) {
    std::string b = "VEXA_BOARD_MEM read board=" + std::to_string(board) + " conc=0 addr=";
    return {"l\r",
            "Line 1, Concentrator 1, Channel  1",
            "",
            kChannelFailures,
            {b + "0xd40 len=128", b + "0x1000 len=128"}};
}

const std::string kPassed = "Loop Back Test Passed.";
// Every failure message of the loopback tests begins with five stars; a
// test that could not open its port ends at once (the reason only in the
// trace).
const std::vector<std::string> kTestFailures = {"***** ", kScreenBefore};

// A help page or a report that cannot be opened.
const std::string kNoPage = "Error: File: ";
// The outcomes of a load that failed, as its row and the load report give
// them ("Set Factory Defaults Read Failed on ...", "Open failed for ...",
// "Can't create temp device ..."), and a report that could not be made.
const std::vector<std::string> kLoadFailures = {
    "Failed", "failed",      "Bad Response",   "Timeout", "Unidentifiable modem",
    "Can't ", "invalid for", "No load report", kNoPage};

std::vector<Route> routes() {
    const std::vector<std::string> board_kinds = {"open", "ioctl", "terminal"};
    Step to_17{std::string(16, 'l'), "Concentrator 1, Channel 17", "", kChannelFailures};
    std::vector<Route> r;
    r.push_back({"Identify", {kIdentify}, default_lab, board_kinds});
    r.push_back({"Adapter", {kIdentify, down(1), adapter(1)}, default_lab, board_kinds});
    r.push_back({"LineConfiguration",
                 {kIdentify, down(1), adapter(1), {"\r", "  Adapter Configuration  ", "", {"**"}}},
                 default_lab,
                 board_kinds});
    r.push_back({"Concentrator",
                 {{"",
                   "#Ports",
                   "",
                   kStartFailures,
                   {"/dev/zentdl VEXA_GET_BOARD_COUNT count=1",
                    "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xcd0"},
                   {kRefused}},
                  {"\r", "Sorry, we need 26 lines"},
                  {" ", "condensed mode? [Y/N]"},
                  {"y", "Adapt Line 1", "", {"**"}, {"addr=0xe10"}}},
                 nine_concentrators,
                 {"open", "ioctl", "sleep", "terminal"}});
    r.push_back({"Module",
                 {{"", "Adapt KBL Line", "", {"Download Device Error"}, {}, {kRefused}},
                  {"l", "Adapt KBL Line"}},
                 module_lab,
                 {"open", "terminal"},
                 "kiv-module-entry",
                 {"-m", "16qm,16", "M4qm,4,modem", "8qm ,8"}});
    r.push_back({"Channel",
                 {kIdentify,
                  down(1),
                  adapter(1),
                  first_channel(1),
                  {"l", "Channel  2", "", kChannelFailures}},
                 default_lab,
                 board_kinds});
    r.push_back({"Counters",
                 {kIdentify,
                  down(1),
                  adapter(1),
                  {"S",
                   " HOST STATUS ",
                   "",
                   {"FAILED"},
                   {"VEXA_BOARD_MEM read board=1 conc=0 addr=0xd40",
                    "VEXA_BOARD_MEM read board=1 conc=0 addr=0xde8"}}},
                 default_lab,
                 board_kinds});
    r.push_back({"BoardLoopback",
                 {kIdentify,
                  down(1),
                  adapter(1),
                  first_channel(1),
                  {"lll", "Line 1, Concentrator 1, Channel  4", "", kChannelFailures},
                  {"T",
                   kPassed,
                   kPassed,
                   kTestFailures,
                   {"VEXA_BOARD_MEM write board=1 conc=0 addr=0x3c00 len=128 data=414141",
                    "VEXA_BOARD_MEM write board=1 conc=0 addr=0x118a len=2",
                    "VEXA_BOARD_MEM read board=1 conc=0 addr=0x4000 len=128"}},
                  {"x", "Press ANY key to Continue"}},
                 default_lab,
                 {"open", "ioctl", "sleep", "terminal"}});
    r.push_back({"DirectPortLoopback",
                 {kIdentify,
                  down(4),
                  {"\r", "Vexa Lumo (ISA) Channel  1", "", {}, {"VEXA_GET_NI_INFO board=4"}},
                  {"lll", "Vexa Lumo (ISA) Channel  4"},
                  {"T",
                   kPassed,
                   kPassed,
                   kTestFailures,
                   {"/dev/wty/n44s open", "/dev/wty/n44s TCSETS", "/dev/wty/n44s write len=128"}},
                  {"x", "Press ANY key to Continue"}},
                 default_lab,
                 {"open", "read", "write", "ioctl", "sleep", "terminal"}});
    r.push_back(
        {"ModemLoopback",
         {kIdentify,
          down(2),
          adapter(2),
          first_channel(2),
          to_17,
          {"t", "Please enter your choice for second line"},
          {"19",
           kPassed,
           kPassed,
           kTestFailures,
           {"popen \"awk", "/tmp/vexa_lbtmp0 mknod", "/tmp/vexa_lbtmp1 mknod",
            "received=\"\\rATD\\r\""}},
          {"x", "Test Halted by the user", "", kTestFailures}},
         default_lab,
         {"open", "read", "write", "ioctl", "popen", "mknod", "remove", "sleep", "terminal"}});
    r.push_back({"FlashLoad",
                 {kIdentify,
                  down(2),
                  adapter(2),
                  first_channel(2),
                  to_17,
                  {"m", " Adapter 3, Conc 1, Port 17 qm/Modem Flash ROM Load ", "", {kNoPage}},
                  {"\x1b",
                   " Select Flash ROM File for Load ",
                   "",
                   {"Rev. Invalid", "No Flash ROM files"},
                   {"popen \"cd "}},
                  {"jj\r", " Ready To Load Adapter 3, Conc 1, Port 17 ", "", {"Unable to copy"}},
                  {"\r",
                   "Flash ROM Load Successful",
                   "Flash ROM Load Successful",
                   kLoadFailures,
                   {"/tmp/vexa_fltmp mknod", "received=\"REPROGRAM\\r\"", "restarted revision="}}},
                 default_lab,
                 {"open", "read", "write", "writev", "ioctl", "fopen", "popen", "mknod", "remove",
                  "sleep", "terminal"}});
    return r;
}

const std::vector<Route>& all_routes() {
    static const std::vector<Route> all = routes();
    return all;
}

// The cases: every route with each kind of call its clean run makes.
std::vector<std::pair<size_t, std::string>> cases() {
    std::vector<std::pair<size_t, std::string>> c;
    for (size_t i = 0; i < all_routes().size(); ++i)
        for (const std::string& k : all_routes()[i].kinds) c.emplace_back(i, k);
    return c;
}

// The counts of the journal's "calls" line, by kind.
std::map<std::string, long> call_counts(const std::string& journal) {
    std::map<std::string, long> counts;
    size_t at = journal.rfind("\ncalls ");
    if (at == std::string::npos) return counts;
    std::string line = journal.substr(at + 7, journal.find('\n', at + 1) - at - 7);
    std::regex field("([a-z]+)=([0-9]+)");
    for (std::sregex_iterator i(line.begin(), line.end(), field), end; i != end; ++i)
        counts[(*i)[1]] = std::stol((*i)[2]);
    return counts;
}

// The calls of a kind made `count` times that the loop fails, one a run.
std::vector<long> chosen_calls(long count) {
    std::vector<long> calls;
    for (long n = 1; n <= count && n <= kEveryUpTo; ++n) calls.push_back(n);
    if (count > kEveryUpTo) {
        for (int i = 1; i <= kSpread; ++i)
            calls.push_back(kEveryUpTo + (count - kEveryUpTo) * i / kSpread);
    }
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    return calls;
}

// The cells outside the program's windows: the rows above the window and
// the columns left and right of it. Taken on the identify screen of a clean
// run, they stay as they were whatever a fault made the screens show.
std::vector<std::string> frame_cells(const Screen& s) {
    std::vector<std::string> cells;
    for (int r = 0; r < kWinTop; ++r)
        for (int c = 0; c < s.cols(); ++c) cells.push_back(describe(s.cell(r, c)));
    for (int r = kWinTop; r < kWinTop + kWinRows; ++r) {
        cells.push_back(describe(s.cell(r, 0)));
        cells.push_back(describe(s.cell(r, s.cols() - 1)));
    }
    return cells;
}

// What the screen is, without its live figures: its rows with every run of
// digits one '#' and the host link's propellers one '*', so that counts,
// test numbers and turns that move from pass to pass do not make two
// showings of one screen differ; after a tab, the looks of the row's
// cells, one letter a run of cells that look alike (where the selection
// stands, which state shows as a fault).
std::vector<std::string> shape(const Screen& s) {
    static const std::regex digits("[0-9]+"), propeller("(Sync Packets [RT]xD : ).");
    std::vector<std::string> rows;
    for (int r = 0; r < s.rows(); ++r) {
        std::string text = std::regex_replace(s.row_text(r), digits, "#");
        text = std::regex_replace(text, propeller, "$1*");
        std::string looks;
        std::string last;
        for (int c = 0; c < s.cols(); ++c) {
            Cell cell = s.cell(r, c);
            std::string look = std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + "/" +
                               std::to_string(cell.attrs);
            if (look != last) looks += " " + look;
            last = look;
        }
        rows.push_back(text + "\t" + looks);
    }
    return rows;
}

// A row without its looks.
std::string text_of(const std::string& row) {
    return row.substr(0, row.find('\t'));
}

// The rows of two shapes that differ, for a failure message.
std::string differences(const std::vector<std::string>& was, const std::vector<std::string>& now) {
    std::string d;
    for (size_t r = 0; r < was.size() && r < now.size(); ++r)
        if (was[r] != now[r])
            d += "row " + std::to_string(r) + ", clean: " + was[r] + "\nrow " + std::to_string(r) +
                 ", now:   " + now[r] + "\n";
    return d;
}

enum class Seen { as_clean, told, neither };

// The window's rows (their text: where the selection stands may differ)
// are all rows of the clean run's window.
bool rows_left_out(const std::vector<std::string>& now, const std::vector<std::string>& clean) {
    std::set<std::string> rows;
    for (int r = kWinTop; r < kWinTop + kWinRows; ++r)
        rows.insert(text_of(clean[static_cast<size_t>(r)]));
    for (int r = kWinTop; r < kWinTop + kWinRows; ++r)
        if (!rows.count(text_of(now[static_cast<size_t>(r)]))) return false;
    return true;
}

// The first journal line from `at` on that tells of a failed call; empty
// when there is none.
std::string first_fault(const std::string& journal, size_t at) {
    for (size_t p = at; p < journal.size();) {
        size_t end = journal.find('\n', p);
        if (end == std::string::npos) end = journal.size();
        if (journal.compare(p, 6, "fault ") == 0) return journal.substr(p, end - p);
        p = end + 1;
    }
    return "";
}

class FaultScreens : public Session,
                     public ::testing::WithParamInterface<std::pair<size_t, std::string>> {
protected:
    const Route& route() { return all_routes()[GetParam().first]; }
    const std::string& kind() { return GetParam().second; }

    bool run_start(const std::string& fail) {
        Launch l;
        l.program = route().program;
        l.args = route().args;
        l.lab = route().lab();
        if (!fail.empty()) l.env["KIV_SIM_FAIL"] = fail;
        // The journal of the run before is not this run's.
        std::remove(sandbox_file("/lab/journal").c_str());
        return launch(l);
    }
    std::string journal() { return read_file(sandbox_file("/lab/journal")); }

    // Shown, or the program waits for keys with the text still missing, or
    // it ended; false for the last two.
    bool settle(const std::string& text) {
        auto shown = [&] { return screen().find(text).has_value(); };
        auto end = std::chrono::steady_clock::now() + default_deadline();
        for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < end;) {
            if (poll_until(shown, std::chrono::milliseconds(150))) return true;
            if (exit_status()) return false;
            quiet = idle() ? quiet + 1 : 0;
        }
        return shown();
    }

    // The screen of a step: as in the clean run, or telling of a failure of
    // the step, or neither.
    Seen judge(const Step& s, const std::vector<std::string>& clean,
               const std::vector<std::string>& before) {
        std::vector<std::string> now = shape(screen());
        if (now == clean) return Seen::as_clean;
        for (const std::string& f : s.failures) {
            bool shown = f == kRowsLeftOut    ? rows_left_out(now, clean)
                         : f == kScreenBefore ? now == before
                                              : screen().find(f).has_value();
            if (shown) return Seen::told;
        }
        return Seen::neither;
    }

    void leave(const std::string& what) {
        leave_program(*this, what, route().program == "kiv-sim");
    }
};

TEST_P(FaultScreens, EveryCallOfTheKindFailedOnce) {
    const std::vector<Step>& steps = route().steps;
    // The clean run: every step shows what it should and makes its requests;
    // the counts, the frame and the screen of each step.
    ASSERT_TRUE(run_start(""));
    std::vector<std::string> frame;
    std::vector<std::vector<std::string>> clean;
    size_t mark = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (!s.keys.empty()) type(s.keys);
        ASSERT_TRUE(wait_text(s.shows));
        ASSERT_TRUE(wait_input());
        std::string j = journal();
        std::string since = j.substr(std::min(mark, j.size()));
        mark = j.size();
        for (const std::string& call : s.calls)
            EXPECT_NE(since.find(call), std::string::npos)
                << "step " << i + 1 << " (\"" << s.shows << "\") makes no request \"" << call
                << "\"; its journal:\n"
                << since;
        clean.push_back(shape(screen()));
        // Taken once the screen is drawn whole: its text comes in the same
        // update as the background around it.
        if (frame.empty() && route().program == "kiv-sim") frame = frame_cells(screen());
    }
    leave("the clean run");
    ASSERT_TRUE(exit_status());
    std::map<std::string, long> counts = call_counts(journal());
    ASSERT_FALSE(counts.empty()) << "no calls line in the journal:\n" << journal();
    std::set<std::string> made_kinds, named(route().kinds.begin(), route().kinds.end());
    for (const auto& [k, n] : counts)
        if (k != "all" && n > 0) made_kinds.insert(k);
    EXPECT_EQ(made_kinds, named) << "the kinds of call the route makes are its cases";
    long made = counts[kind()];
    ASSERT_GT(made, 0) << "the route makes no " << kind() << " call";
    std::vector<long> calls = chosen_calls(made);
    RecordProperty("calls", static_cast<int>(made));
    RecordProperty("failed", static_cast<int>(calls.size()));
    std::printf("%s %s: %ld calls, %zu failed in turn\n", route().name, kind().c_str(), made,
                calls.size());

    for (long n : calls) {
        stop();
        std::string fail = kind() + ":" + std::to_string(n);
        SCOPED_TRACE("KIV_SIM_FAIL=" + fail);
        ASSERT_TRUE(run_start(fail));
        // The journal's line of the failed call, and the step on screen when
        // it failed (the step whose keys were typed last).
        std::string fault;
        size_t fault_step = steps.size();
        bool told = false;  // a step showed a failure text since
        mark = 0;
        for (size_t i = 0; i < steps.size() && !exit_status(); ++i) {
            const Step& s = steps[i];
            if (!s.keys.empty()) type(s.keys);
            bool shown = settle(s.shows);
            poll_until([&] { return idle() || exit_status().has_value(); }, default_deadline());
            auto look = [&] {
                std::string j = journal();
                if (fault.empty()) {
                    fault = first_fault(j, std::min(mark, j.size()));
                    if (!fault.empty()) fault_step = i;
                }
                mark = j.size();
            };
            look();
            bool benign = fault.find(" benign=\"") != std::string::npos;
            if (!s.success.empty() && fault_step == i && !benign) {
                EXPECT_FALSE(screen().find(s.success))
                    << "\"" << s.success << "\" after a failed call of the step:\n"
                    << fault << "\n"
                    << dump();
            }
            if (exit_status() || told) break;
            Seen seen = judge(s, clean[i], i > 0 ? clean[i - 1] : std::vector<std::string>{});
            // A call may fail between the look at the journal and the look
            // at the screen.
            if (seen != Seen::as_clean && fault.empty()) look();
            if (seen == Seen::told) told = true;
            if (seen == Seen::neither) {
                ADD_FAILURE() << "step " << i + 1 << " (\"" << s.shows
                              << "\") ends neither on the clean run's screen nor on a failure "
                                 "text of the step; the failed call"
                              << (fault.empty() ? " (none yet)"
                                                : " (in step " + std::to_string(fault_step + 1) +
                                                      "):\n" + fault)
                              << "\n"
                              << dump() << differences(clean[i], shape(screen()));
                break;
            }
            if (!shown) break;
        }
        std::optional<int> status = exit_status();
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status) << "\n"
                                            << dump() << stderr_text();
            // An end of the program's own: a start-up it refused, or a
            // terminal it lost.
            int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
            const Step& at = steps[std::min(fault_step, steps.size() - 1)];
            bool own = std::find(at.ends.begin(), at.ends.end(), code) != at.ends.end() ||
                       (code == kTerminalLost && fault.compare(0, 15, "fault terminal ") == 0);
            EXPECT_TRUE(told || own) << "ended with " << code << " after a failed call of step "
                                     << fault_step + 1 << ":\n"
                                     << fault << "\n"
                                     << dump();
        } else {
            EXPECT_TRUE(
                poll_until([&] { return idle() || exit_status().has_value(); }, default_deadline()))
                << "the program neither waits for a key nor ends\n"
                << dump();
            // Before the header is drawn the program shows only its dialogs.
            bool laid_out = screen().find("Vexa Linewright").has_value();
            if (!frame.empty() && laid_out && !exit_status()) {
                EXPECT_EQ(frame_cells(screen()), frame) << "outside the windows:\n" << dump();
            }
            leave(fail);
        }
        EXPECT_EQ(stderr_text().find("Sanitizer"), std::string::npos) << stderr_text();
        EXPECT_EQ(stderr_text().find("runtime error"), std::string::npos) << stderr_text();
        if (HasFatalFailure()) return;
    }
}

// Reads that fail from some point on and never come back: a loopback test
// whose reads all fail from any read of its first cycle on never says
// "Loop Back Test Passed." and says that it failed. The board test reads
// board memory (the lab file's `fail = ["read:N+"]` on the K/M, counted
// from a reload the identify pass takes as the keys begin), the
// direct-port and the modem tests read their ports (KIV_SIM_FAIL=read:N+;
// nothing else reads a port). The keys are typed at once, with an x after
// the test's own: no screen waits for a key on the way, so the same reads
// come in the same order in every run, and the x halts the clean run's
// test after its first cycle. The reads failed from: the test's first (the
// board test's first after its first write), one half-way through its
// first cycle, and its last.
struct Stop {
    const char* name;
    std::string to_test;  // from the identify screen to the test's screen
    std::string test;     // the keys that start the test
    bool board;           // the board's reads, by the lab file
};

void PrintTo(const Stop& s, std::ostream* os) {
    *os << s.name;
}

const Stop kStops[] = {
    {"Board", "j\rl\rlll", "T", true},
    {"DirectPort", "jjjj\rlll", "T", false},
    {"Modem", "jj\rl\r" + std::string(16, 'l'), "t19", false},
};

// The K/M of the default lab (zent board 1) refusing its reads from the
// n-th on; 0: a lab that differs from the default only by a comment.
std::string km_reads_fail(long n) {
    std::string lab = default_lab();
    const std::string km = "type = 0x0110\n";
    size_t at = lab.find(km);
    if (at == std::string::npos) return lab;
    lab.insert(at + km.size(), n == 0 ? std::string("# reloaded\n")
                                      : "fail = [\"read:" + std::to_string(n) + "+\"]\n");
    return lab;
}

// A row of the window whose text begins with `text`, as a test's lines do.
bool line_begins(const Screen& sc, std::string_view text) {
    for (int r = kWinTop; r < kWinTop + kWinRows; ++r)
        if (sc.text_at(r, scol(2), text.size()) == text) return true;
    return false;
}

class ReadsThatStop : public Session, public ::testing::WithParamInterface<Stop> {
protected:
    std::string journal() { return read_file(sandbox_file("/lab/journal")); }

    // The program on the identify screen, the keys typed, and the reads
    // failing from the n-th on (0: none).
    bool run(long n) {
        Launch l;
        l.args = {"-m"};
        l.lab = default_lab();
        if (!GetParam().board && n > 0) l.env["KIV_SIM_FAIL"] = "read:" + std::to_string(n) + "+";
        std::remove(sandbox_file("/lab/journal").c_str());
        if (!launch(l) || !wait_text(kIdentHeading) || !wait_input()) return false;
        // Looked at as each byte comes: only where the tests' lines begin.
        watch("passed", [](const Screen& sc) { return line_begins(sc, kPassed); });
        watch("failed", [](const Screen& sc) { return line_begins(sc, "***** "); });
        std::string keys = GetParam().to_test;
        if (GetParam().board) {
            // The lab changes while the help page waits for its key, and the
            // identify pass after it takes the change up with its count.
            type("?");
            if (!wait_text(" KIV HELP ") || !wait_input()) return false;
            replace_lab(*this, km_reads_fail(n));
            // q leaves the help page: an ESC with a key after it at once is
            // read as Alt and that key.
            keys = "q" + keys;
        }
        type(keys + GetParam().test + "x");
        return true;
    }

    // The board's reads since the reload, all of them or (`before_test`)
    // those before its first write, which begins the test.
    long board_reads(bool before_test) {
        std::string j = journal();
        size_t at = j.find(" reload result=0");
        if (at == std::string::npos) return -1;
        size_t end = before_test ? j.find("VEXA_BOARD_MEM write board=1 ", at) : j.size();
        if (end == std::string::npos) return -1;
        long n = 0;
        for (size_t p = j.find("VEXA_BOARD_MEM read board=1 ", at); p < end;
             p = j.find("VEXA_BOARD_MEM read board=1 ", p + 1))
            ++n;
        return n;
    }

    // The reads made before the test: none of a port.
    long reads_before() { return GetParam().board ? board_reads(true) : 0; }

    // The reads made up to the halt: the board's since the reload, or
    // every read of a port, which the journal counts as the program ends.
    long reads_made() {
        if (GetParam().board) return board_reads(false);
        std::string j = journal();
        size_t at = j.rfind("\ncalls ");
        size_t r = at == std::string::npos ? at : j.find(" read=", at);
        return r == std::string::npos ? -1 : std::strtol(j.c_str() + r + 6, nullptr, 10);
    }
};

TEST_P(ReadsThatStop, NeverPass) {
    // The clean run passes its first cycle and halts.
    ASSERT_TRUE(run(0));
    ASSERT_TRUE(wait_text(kPassed));
    ASSERT_TRUE(wait_text("Test Halted by the user"));
    ASSERT_TRUE(wait_input());
    EXPECT_FALSE(seen("failed")) << dump();
    if (!GetParam().board) leave_program(*this, "the clean run");
    long before = reads_before();
    long reads = reads_made();
    ASSERT_GE(before, 0) << journal();
    ASSERT_GT(reads, before) << journal();
    std::vector<long> from = {before + 1, before + (reads - before + 1) / 2, reads};
    from.erase(std::unique(from.begin(), from.end()), from.end());
    RecordProperty("reads", static_cast<int>(reads - before));

    for (long n : from) {
        stop();
        SCOPED_TRACE("reads failing from the " + std::to_string(n) + "th on");
        ASSERT_TRUE(run(n));
        // The test said that it failed, and the key after it was taken.
        EXPECT_TRUE(poll_until([&] { return seen("failed") && idle(); }, default_deadline()))
            << dump();
        // The same reads on the way to the test as in the clean run: the
        // n-th was one of the test's own.
        EXPECT_EQ(reads_before(), before) << journal();
        EXPECT_FALSE(seen("passed") || screen().find(kPassed))
            << "\"" << kPassed << "\" with the reads failing:\n"
            << dump();
        leave_program(*this, "reads failing from the " + std::to_string(n) + "th on");
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, ReadsThatStop, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& p) {
                             return std::string(p.param.name);
                         });

std::string param_name(const ::testing::TestParamInfo<std::pair<size_t, std::string>>& p) {
    std::string kind = p.param.second;
    kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
    return std::string(all_routes()[p.param.first].name) + "_" + kind;
}

INSTANTIATE_TEST_SUITE_P(Routes, FaultScreens, ::testing::ValuesIn(cases()), param_name);

}  // namespace
