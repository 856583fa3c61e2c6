// Fault loops over the screens and tests: each route (keys typed on a lab
// made for it, and what the screen shows after each) runs once to count the
// host calls of each kind, then once more for each call chosen, with that
// call failed (KIV_SIM_FAIL=<kind>:<n>). Whatever failed, the program does
// not crash, does not hang, keeps the screen's frame where it was, says no
// success after a step one of whose calls failed, and still answers: it goes
// back to the identify screen on ESC and ends on q with the terminal as it
// was.
//
// A route makes from tens to thousands of calls, most of them the live
// screens' refreshes, which repeat the same few calls. Of a kind with at
// most kEveryUpTo calls every call is failed in turn; of a larger one the
// first kEveryUpTo, then kSpread more spread evenly up to the last.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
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
    // failed call of the step.
    std::string success = "";
};

struct Route {
    const char* name;
    std::vector<Step> steps;
    std::string lab;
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

const Step kIdentify{"", "#Ports"};
const Step kKm{"j\r", "Adapt Line 1"};     // the K/M, adapter 2
const Step kRtkm{"jj\r", "Adapt Line 1"};  // the RTK/M, adapter 3
const std::string kPassed = "Loop Back Test Passed.";

std::vector<Route> routes() {
    std::string lab = default_lab();
    Step km_channel{"l\r", "Line 1, Concentrator 1, Channel  1"};
    Step to_17{std::string(16, 'l'), "Concentrator 1, Channel 17"};
    std::vector<Route> r;
    r.push_back({"Identify", {kIdentify}, lab});
    r.push_back({"Adapter", {kIdentify, kKm}, lab});
    r.push_back({"LineConfiguration", {kIdentify, kKm, {"\r", "  Adapter Configuration  "}}, lab});
    r.push_back({"Concentrator",
                 {kIdentify,
                  {"\r", "Sorry, we need 26 lines"},
                  {" ", "condensed mode? [Y/N]"},
                  {"y", "Adapt Line 1"}},
                 nine_concentrators()});
    r.push_back({"Module",
                 {{"", "Adapt KBL Line"}, {"l", "Adapt KBL Line"}},
                 lab_with(""),
                 "kiv-module-entry",
                 {"-m", "16qm,16", "M4qm,4,modem", "8qm ,8"}});
    r.push_back({"Channel", {kIdentify, kKm, km_channel, {"l", "Channel  2"}}, lab});
    r.push_back({"Counters", {kIdentify, kKm, {"S", " HOST STATUS "}}, lab});
    r.push_back({"BoardLoopback",
                 {kIdentify,
                  kKm,
                  km_channel,
                  {"lll", "Line 1, Concentrator 1, Channel  4"},
                  {"T", kPassed, kPassed},
                  {"x", "Press ANY key to Continue"}},
                 lab});
    r.push_back({"DirectPortLoopback",
                 {kIdentify,
                  {"jjjj\r", "Vexa Lumo (ISA) Channel  1"},
                  {"lll", "Vexa Lumo (ISA) Channel  4"},
                  {"T", kPassed, kPassed},
                  {"x", "Press ANY key to Continue"}},
                 lab});
    r.push_back({"ModemLoopback",
                 {kIdentify,
                  kRtkm,
                  km_channel,
                  to_17,
                  {"t", "Please enter your choice for second line"},
                  {"19", kPassed, kPassed},
                  {"x", "Test Halted by the user"}},
                 lab});
    r.push_back({"FlashLoad",
                 {kIdentify,
                  kRtkm,
                  km_channel,
                  to_17,
                  {"m", " Adapter 3, Conc 1, Port 17 qm/Modem Flash ROM Load "},
                  {"\x1b", " Select Flash ROM File for Load "},
                  {"jj\r", " Ready To Load Adapter 3, Conc 1, Port 17 "},
                  {"\r", "Flash ROM Load Successful", "Flash ROM Load Successful"}},
                 lab});
    return r;
}

const char* const kKinds[] = {"open",  "read",  "write",  "writev", "ioctl",   "fopen",
                              "popen", "mknod", "remove", "sleep",  "terminal"};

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

// Whether the failed call was one of the step's own work. Not so: a sleep
// (a wait cut short), a read of a port (the receive loop reads again until
// all the bytes are in or its time is up, and the bytes are compared), a
// terminal request (how keys are read; a failed one
// that matters ends the program as a lost terminal), a remove (the
// temporary node cleared before it is made and after the step), the
// host-link counters read beside each channel record (0xD40, shown as
// failed counters), and the files of the pages shown after the step (the
// load report).
bool counts_against(const std::string& since) {
    size_t at = since.compare(0, 6, "fault ") == 0 ? 0 : since.find("\nfault ") + 1;
    std::string line = since.substr(at, since.find('\n', at) - at);
    for (const char* exempt : {"fault sleep ", "fault read ", "fault terminal ", "fault remove ",
                               "addr=0xd40 len=128 ", " /etc/vexa/text/info/"})
        if (line.find(exempt) != std::string::npos) return false;
    return true;
}

class FaultScreens : public Session, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    const Route& route() {
        static const std::vector<Route> all = routes();
        return all[static_cast<size_t>(std::get<0>(GetParam()))];
    }
    const char* kind() { return kKinds[std::get<1>(GetParam())]; }

    bool run_start(const std::string& fail) {
        Launch l;
        l.program = route().program;
        l.args = route().args;
        l.lab = route().lab;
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

    // Back to the identify screen on ESC (any key for a dialog), then q.
    void leave(const std::string& what) {
        for (int i = 0; i < 8 && !exit_status(); ++i) {
            if (screen().find(kIdentHeading) && idle()) break;
            key(Key::Escape);
            // The ESC taken: the program waits for its next key on whatever
            // screen the ESC led to, or has ended.
            poll_until([&] { return idle() || exit_status().has_value(); },
                       std::chrono::milliseconds(800));
        }
        if (!exit_status()) {
            EXPECT_TRUE(screen().find(kIdentHeading) || route().program != "kiv-sim")
                << what << ": ESC does not lead back to the identify screen\n"
                << dump();
            // The module entry leaves its screen with ESC or q. A q within the
            // escape delay of the last ESC is read as part of an escape
            // sequence: a second q is read alone.
            type("q");
            if (!poll_until([&] { return exit_status().has_value(); }, std::chrono::seconds(2)))
                type("q");
            if (!poll_until([&] { return exit_status().has_value(); }, default_deadline())) {
                ADD_FAILURE() << what << ": q does not end the program\n" << dump();
                return;
            }
        }
        expect_settings_restored();
    }
};

TEST_P(FaultScreens, EveryCallOfTheKindFailedOnce) {
    // The clean run: every step shows what it should; the counts and the frame.
    ASSERT_TRUE(run_start(""));
    std::vector<std::string> frame;
    for (const Step& s : route().steps) {
        if (!s.keys.empty()) type(s.keys);
        ASSERT_TRUE(wait_text(s.shows));
        ASSERT_TRUE(wait_input());
        // Taken once the screen is drawn whole: its text comes in the same
        // update as the background around it.
        if (frame.empty() && route().program == "kiv-sim") frame = frame_cells(screen());
    }
    leave("the clean run");
    ASSERT_TRUE(exit_status());
    std::map<std::string, long> counts = call_counts(journal());
    ASSERT_FALSE(counts.empty()) << "no calls line in the journal:\n" << journal();
    long made = counts[kind()];
    std::vector<long> calls = chosen_calls(made);
    RecordProperty("calls", static_cast<int>(made));
    RecordProperty("failed", static_cast<int>(calls.size()));
    std::printf("%s %s: %ld calls, %zu failed in turn\n", route().name, kind(), made, calls.size());

    for (long n : calls) {
        stop();
        std::string fail = std::string(kind()) + ":" + std::to_string(n);
        SCOPED_TRACE("KIV_SIM_FAIL=" + fail);
        ASSERT_TRUE(run_start(fail));
        size_t step_from = 0;  // where in the journal the step began
        for (const Step& s : route().steps) {
            step_from = journal().size();
            if (!s.keys.empty()) type(s.keys);
            bool shown = settle(s.shows);
            std::string j = journal();
            std::string since = j.substr(std::min(step_from, j.size()));
            bool failed_here =
                since.compare(0, 6, "fault ") == 0 || since.find("\nfault ") != std::string::npos;
            if (!s.success.empty() && failed_here && counts_against(since)) {
                EXPECT_FALSE(screen().find(s.success))
                    << "\"" << s.success << "\" after a failed call of the step:\n"
                    << since << "\n"
                    << dump();
            }
            if (!shown) break;
        }
        std::optional<int> status = exit_status();
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status) << "\n"
                                            << dump() << stderr_text();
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

std::string param_name(const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
    static const std::vector<Route> all = routes();
    std::string kind = kKinds[std::get<1>(p.param)];
    kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
    return std::string(all[static_cast<size_t>(std::get<0>(p.param))].name) + "_" + kind;
}

INSTANTIATE_TEST_SUITE_P(Routes, FaultScreens,
                         ::testing::Combine(::testing::Range(0, 11), ::testing::Range(0, 11)),
                         param_name);

}  // namespace
