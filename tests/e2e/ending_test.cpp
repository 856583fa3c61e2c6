// Every way the program ends leaves the terminal's settings as they were
// before it started, also when those were not a fresh terminal's.
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "harness.h"
#include "screens.h"

using namespace e2e;

namespace {

struct Ending {
    const char* name;
    std::vector<std::string> args;
    const char* lab;  // nullptr: the basic lab
    const char* term;
    const char* wait;  // text to wait for before the keys; nullptr: none
    const char* keys;
    int status;
    const char* then_wait = nullptr;  // a second screen to wait for, and the keys for it
    const char* then_keys = "";
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

std::string ending_name(const ::testing::TestParamInfo<Ending>& p) {
    return p.param.name;
}

// A terminal set up unlike a fresh one: no echo of erase as backspace-blank-backspace,
// ^H as erase, ^U as kill, canonical mode and signals on, and MIN/TIME of our own.
void unusual(termios& t) {
    t.c_lflag |= ICANON | ECHO | ISIG | ECHOK;
    t.c_lflag &= ~ECHOE;
    t.c_cc[VERASE] = 0x08;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    t.c_iflag |= IXANY;
}

class Endings : public Session, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, LeaveTheTerminalAsItWas) {
    const Ending& e = GetParam();
    Launch l;
    l.args = e.args;
    l.lab = std::string(e.lab ? e.lab : kBasicLab);
    l.env["TERM"] = e.term;
    l.tty_setup = unusual;
    ASSERT_TRUE(launch(l));
    if (e.wait) {
        ASSERT_TRUE(wait_text(e.wait));
        ASSERT_TRUE(wait_input());
    }
    type(e.keys);
    if (e.then_wait) {
        ASSERT_TRUE(wait_text(e.then_wait));
        ASSERT_TRUE(wait_input());
        type(e.then_keys);
    }
    EXPECT_EQ(wait_exit(), e.status);
    expect_settings_restored();
    // The program's input mode is not what it left behind.
    ASSERT_TRUE(settings_after().has_value());
    EXPECT_TRUE(settings_after()->c_lflag & ICANON);
    EXPECT_TRUE(settings_after()->c_lflag & ECHO);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Endings,
    ::testing::Values(
        Ending{"QuitAfterTheHeader", {"-m"}, nullptr, "xterm", "Vexa Linewright", "q", 0},
        Ending{"QuitAfterTheLegend",
               {},
               nullptr,
               "xterm",
               " Press ANY key to continue ",
               "x",
               0,
               "Vexa Linewright",
               "q"},
        Ending{"QuitOnVt220", {"-m", "-d"}, nullptr, "vt220", "Vexa Linewright", "q", 0},
        Ending{"DeviceErrorBox", {}, "[driver.zent]\n", "xterm", "Download Device Error", "x", 255},
        Ending{"NotSuperUser",
               {},
               "[host]\nuid = 1000\n[driver.welk]\nnodes = [0]\n",
               "xterm",
               nullptr,
               "",
               1},
        Ending{"Usage", {"-?"}, nullptr, "xterm", nullptr, "", 1},
        Ending{"BadLab", {}, "[driver.welk]\nnodes = 7\n", "xterm", nullptr, "", 2},
        Ending{"UnknownTerminal", {}, nullptr, "nosuchterm", nullptr, "", 255}),
    ending_name);

// Stops and continues that keep coming while the program ends, whatever the
// way it ends: the terminal is left with its settings of before the start and
// out of the program's screen; the stops neither take it back into the
// program's modes (curses' own stop handler would) nor keep the program from
// ending.
struct StopCase {
    const char* name;
    const char* lab;  // nullptr: the basic lab
    const char* wait;
    const char* keys;  // what begins the ending, or "" for the signal
    int signal;
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopsDuringTheEnding : public Session, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopsDuringTheEnding, LeaveTheTerminalAsItWas) {
    const StopCase& c = GetParam();
    // The moment a stop does harm is short (from curses' end to the exit):
    // the ending is met a few times, each run on its own.
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        Launch l;
        l.args = {"-m"};
        l.lab = std::string(c.lab ? c.lab : kBasicLab);
        l.tty_setup = unusual;
        // Under the sanitizers the leak check at the exit stops the program's
        // threads with ptrace; a SIGCONT that comes between its SIGSTOP and
        // the stop discards the stop, and the check waits for it for ever.
        // The storm of continues below would hang every instrumented run
        // now and then: here alone the leak check is left out (every other
        // case keeps it).
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            l.env["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
        ASSERT_TRUE(launch(l));
        ASSERT_TRUE(wait_text(c.wait));
        ASSERT_TRUE(wait_input());
        if (c.signal)
            send_signal(c.signal);
        else
            type(c.keys);
        // The stops come once the program has given the terminal back (its
        // canonical mode is on again), and keep coming, in bursts a moment
        // apart, until it has ended. (Sent before, they would meet curses' own
        // stop handler of the running program, which discards the keys not
        // yet read.)
        const auto until = std::chrono::steady_clock::now() + default_deadline();
        while (running() && !(settings_now().c_lflag & ICANON) &&
               std::chrono::steady_clock::now() < until) {
        }
        while (running() && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 20; ++i) {
                send_signal(SIGTSTP);
                send_signal(SIGCONT);
            }
            poll_until([&] { return !running(); }, std::chrono::milliseconds(1));
        }
        EXPECT_EQ(wait_exit(), c.status);
        expect_settings_restored();
        // The program's screen was left after it was last entered.
        const std::string& out = output();
        const size_t entered = out.rfind("\x1b[?1049h"), left = out.rfind("\x1b[?1049l");
        ASSERT_NE(entered, std::string::npos);
        EXPECT_NE(left, std::string::npos);
        EXPECT_LT(entered, left) << "the terminal was left in the program's screen";
        stop();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StopsDuringTheEnding,
    ::testing::Values(StopCase{"QuitKey", nullptr, "#Ports", "q", 0, 0},
                      StopCase{"Terminated", nullptr, "#Ports", "", SIGTERM, 128 + SIGTERM},
                      StopCase{"DeviceErrorBox", "[driver.zent]\n", "Download Device Error", "x", 0,
                               255}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// With hangups ignored (nohup), a terminal that goes away ends the program
// with status 129 whatever screen it is on, with the trace closed, instead of
// each read failing at once and the screen drawing again without end.
struct Lost {
    const char* name;
    const char* keys;   // from the identify screen
    const char* shows;  // once the keys took effect
};

void PrintTo(const Lost& l, std::ostream* os) {
    *os << l.name;
}

class LostTerminal : public Session, public ::testing::WithParamInterface<Lost> {};

TEST_P(LostTerminal, EndsTheProgram) {
    Launch l;
    l.args = {"-m", "-d"};
    l.lab = lab_with(board("zent", 0x0110, "nports = 8\n"));
    l.ignore_hangup = true;
    ASSERT_TRUE(launch(l));
    ASSERT_TRUE(wait_text("#Ports"));
    ASSERT_TRUE(wait_input());
    type(GetParam().keys);
    ASSERT_TRUE(wait_text(GetParam().shows));
    ASSERT_TRUE(wait_input());
    hang_up();
    EXPECT_EQ(wait_exit(), 129);
    EXPECT_NE(read_file(sandbox_file("/tmp/kivdebug")).find("***** Terminal lost *****"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, LostTerminal,
                         ::testing::Values(Lost{"Identify", "", "#Ports"},    // timed reads
                                           Lost{"Help", "?", " KIV HELP "}),  // a waiting read
                         [](const ::testing::TestParamInfo<Lost>& p) {
                             return std::string(p.param.name);
                         });

// Stopped and continued, a live screen goes on with its passes in its timed
// mode: a board added to the lab shows without a key.
using StopAndContinue = Session;

TEST_F(StopAndContinue, TheLiveScreenGoesOnRefreshing) {
    const std::string one = board("zent", 0x0110, "nports = 8\n");
    // The terminal's own settings are checked: the lab hands them on unshortened.
    ASSERT_TRUE(start_identify(*this, lab_with(one), {}, real_waits()));
    send_signal(SIGTSTP);
    send_signal(SIGCONT);
    ASSERT_TRUE(wait_input());
    // The read it waits in is the timed one: MIN 0, TIME 10.
    EXPECT_EQ(int(terminal_settings().c_cc[VMIN]), 0);
    EXPECT_EQ(int(terminal_settings().c_cc[VTIME]), 10);
    replace_lab(*this, lab_with(one + board("zent", 0x0118, "nports = 8\n")));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// An ESC followed, within its escape delay, by a stop and a continue sent
// from outside is still the ESC: it leaves the help page (a long escape
// delay, so that the stop surely falls within it). Eight times over.
TEST_F(StopAndContinue, KeepsAnEscTypedBeforeTheStop) {
    Env env = real_waits();
    env["ESCDELAY"] = "200";
    ASSERT_TRUE(start_identify(*this, kBasicLab, {}, env));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        type("?");
        ASSERT_TRUE(wait_text(" KIV HELP "));
        ASSERT_TRUE(wait_input());
        key(Key::Escape);
        send_signal(SIGTSTP);
        send_signal(SIGCONT);
        ASSERT_TRUE(wait_until([&] { return !screen().find(" KIV HELP ").has_value(); },
                               "the help page to go"));
        ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
        ASSERT_TRUE(wait_input());
    }
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

}  // namespace
