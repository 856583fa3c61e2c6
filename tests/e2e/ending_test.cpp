// Every way the program ends leaves the terminal's settings as they were
// before it started, also when those were not a fresh terminal's.
#include "harness.h"

using namespace e2e;

namespace {

struct Ending {
    const char* name;
    std::vector<std::string> args;
    const char* lab;   // nullptr: the basic lab
    const char* term;
    const char* wait;  // text to wait for before the keys; nullptr: none
    const char* keys;
    int status;
    const char* then_wait = nullptr;  // a second screen to wait for, and the keys for it
    const char* then_keys = "";
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

std::string ending_name(const ::testing::TestParamInfo<Ending>& p) { return p.param.name; }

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
        Ending{"QuitAfterTheLegend", {}, nullptr, "xterm", " Press ANY key to continue ", "x", 0, "Vexa Linewright", "q"},
        Ending{"QuitOnVt220", {"-m", "-d"}, nullptr, "vt220", "Vexa Linewright", "q", 0},
        Ending{"DeviceErrorBox", {}, "[driver.zent]\n", "xterm", "Download Device Error", "x", 255},
        Ending{"NotSuperUser", {}, "[host]\nuid = 1000\n[driver.welk]\nnodes = [0]\n", "xterm", nullptr, "", 1},
        Ending{"Usage", {"-?"}, nullptr, "xterm", nullptr, "", 1},
        Ending{"BadLab", {}, "[driver.welk]\nnodes = 7\n", "xterm", nullptr, "", 2},
        Ending{"UnknownTerminal", {}, nullptr, "nosuchterm", nullptr, "", 255}),
    ending_name);

}  // namespace
