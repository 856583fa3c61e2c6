// Every way the program is ended from outside, on every screen and in the
// middle of each test and load: a hangup, quit or termination signal ends it
// with 128 + the signal, with the terminal's settings as they were, no
// process of its session left, the temporary modem nodes gone and the
// modems of a modem test cut short put back. The interrupt signal is
// ignored, and a stop and continue leave the screen going on: a termination
// after them ends it the same way.
#include <dirent.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

struct Step {
    std::string keys;
    std::string shows;
};

struct Place {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    bool real_clock = false;  // the program's own sleeps last, so that a load is caught in them
    bool modem_test = false;  // modems were sent commands: they are put back
    bool log = false;         // a log file is there: the capture asks what to do with it
};

struct Way {
    const char* name;
    int signal;  // 0: the terminal goes away
    bool ends;   // the signal ends the program; otherwise a termination follows
    int status;  // the exit status of the ending
};

struct Case {
    Place place;
    Way way;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.place.name << "/" << c.way.name;
}

const char* const kNodes[] = {"/tmp/vexa_fltmp", "/tmp/vexa_lbtmp0", "/tmp/vexa_lbtmp1"};

// The built-in lab, on the virtual clock unless the real one is asked for.
std::string default_lab(bool real_clock) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    std::string text = read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
    size_t at = text.find("clock = \"real\"");
    if (!real_clock && at != std::string::npos) text.replace(at, 14, "clock = \"virtual\"");
    return text;
}

// The processes of a session other than those already reaped.
std::vector<int> session_members(pid_t sid) {
    std::vector<int> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        // A process of the machine may end between the listing and the read.
        std::optional<std::string> stat = read_proc(pid, "stat");
        if (!stat) continue;
        const std::string& s = *stat;
        auto rp = s.rfind(')');
        if (rp == std::string::npos) continue;
        // After the name: state, ppid, pgrp, session.
        char state = 0;
        long ppid = 0, pgrp = 0, session = 0;
        if (std::sscanf(s.c_str() + rp + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4)
            continue;
        if (session == sid && state != 'Z') out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const Step kIdentify{"", "#Ports"};
const Step kKm{"j\r", "Adapt Line 1"};
const Step kKmChannel1{"l\r", "Line 1, Concentrator 1, Channel  1"};
const Step kKmChannel4{"lll", "Line 1, Concentrator 1, Channel  4"};
const Step kRtkm{"jj\r", "Adapt Line 1"};
const Step kChannel17{std::string(16, 'l'), "Line 1, Concentrator 1, Channel 17"};
const Step kCatalogue{"m", " Select Flash ROM File for Load "};

std::vector<Place> places() {
    const std::vector<std::string> m = {"-m", "-d"};
    return {
        {"Legend", {"-d"}, {{"", " Press ANY key to continue "}}},
        {"Identify", m, {kIdentify}},
        {"OneModuleChannel", m, {kIdentify, {"jjj\r", "Quenvale(PCI) Channel  1"}}},
        {"ConcentratorBoard", m, {kIdentify, kKm}},
        {"LineConfiguration", m, {kIdentify, kKm, {"\r", "  Adapter Configuration  "}}},
        {"Channel", m, {kIdentify, kKm, kKmChannel1}},
        {"Counters", m, {kIdentify, kKm, {"S", " HOST STATUS "}}},
        {"Help", m, {kIdentify, {"?", " KIV HELP "}}},
        {"CaptureQuestion", m, {kIdentify, {"\x10", "Choose Option:"}}, false, false, true},
        {"BoardLoopback",
         m,
         {kIdentify, kKm, kKmChannel1, kKmChannel4, {"T", "Loop Back Test Passed."}}},
        {"DirectPortLoopback",
         m,
         {kIdentify,
          {"jjjj\r", "Vexa Lumo (ISA)"},
          {"lll", "Channel  4"},
          {"T", "Loop Back Test Passed."}}},
        {"ModemLoopback",
         m,
         {kIdentify,
          kRtkm,
          kKmChannel1,
          kChannel17,
          {"T", "Please enter your choice for second line"},
          {"18", "Loop Back Test Passed."}},
         false,
         true},
        {"FlashCountdown",
         m,
         {kIdentify,
          kRtkm,
          kKmChannel1,
          kChannel17,
          {"m", "qm/Modem Flash ROM Load"},
          {"\x1b", " Select Flash ROM File"},
          {"jj\r", " Ready To Load Adapter "}}},
        {"FlashLoad",
         m,
         {kIdentify,
          kRtkm,
          kKmChannel1,
          kChannel17,
          {"m", "qm/Modem Flash ROM Load"},
          {"\x1b", " Select Flash ROM File"},
          {"jj\r", " Ready To Load Adapter "},
          {"\r", "Flash ROM: Send New Flash ROM to Modem"}},
         true},
    };
}

std::vector<Way> ways() {
    return {
        {"Terminate", SIGTERM, true, 128 + SIGTERM},
        {"HangUpSignal", SIGHUP, true, 128 + SIGHUP},
        {"Quit", SIGQUIT, true, 128 + SIGQUIT},
        {"TerminalGone", 0, true, 128 + SIGHUP},
        {"InterruptIgnored", SIGINT, false, 128 + SIGTERM},
        {"StopAndContinue", SIGTSTP, false, 128 + SIGTERM},
    };
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Place& p : places())
        for (const Way& w : ways()) out.push_back({p, w});
    return out;
}

class SignalEnding : public Session, public ::testing::WithParamInterface<Case> {};

// The record in the system log that an action in progress leaves when the
// program ends in its middle ("" where no action changes hardware).
std::string action_of(const Place& p) {
    static const std::map<std::string, std::string> actions = {
        {"BoardLoopback", "action=loopback-test test=board "},
        {"DirectPortLoopback", "action=loopback-test test=direct-port "},
        {"ModemLoopback", "action=loopback-test test=modem "},
        {"FlashCountdown", "action=firmware-load "},
        {"FlashLoad", "action=firmware-load "},
    };
    auto at = actions.find(p.name);
    return at == actions.end() ? "" : at->second;
}

TEST_P(SignalEnding, LeavesTheHostAsItWas) {
    const Place& p = GetParam().place;
    const Way& w = GetParam().way;
    Launch l;
    l.program = "kiv-sim";
    l.args = p.args;
    l.lab = default_lab(p.real_clock);
    if (p.real_clock) l.env = real_waits();
    if (p.log) std::ofstream(sandbox_file("/tmp/kivlog")) << "an earlier capture\n";
    ASSERT_TRUE(launch(l));
    for (const Step& s : p.steps) {
        type(s.keys);
        ASSERT_TRUE(wait_text(s.shows)) << "on the way to " << p.name;
        // A load is caught while it runs, every other place while it waits for a key.
        if (&s != &p.steps.back() || !p.real_clock) {
            ASSERT_TRUE(wait_input());
        }
    }
    const pid_t sid = pid();
    if (w.signal == 0) {
        hang_up();
    } else {
        send_signal(w.signal);
        if (w.signal == SIGTSTP) send_signal(SIGCONT);
    }
    if (!w.ends) {
        // The program goes on where it was, and a termination then ends it.
        ASSERT_TRUE(wait_input());
        EXPECT_TRUE(running());
        EXPECT_TRUE(screen().find(p.steps.back().shows).has_value() || p.real_clock) << dump();
        send_signal(SIGTERM);
    }
    EXPECT_EQ(wait_exit(), w.status);
    if (w.signal != 0) expect_settings_restored();
    EXPECT_TRUE(session_members(sid).empty()) << "processes left in the program's session";
    for (const char* node : kNodes)
        EXPECT_FALSE(file_exists(sandbox_file(node))) << node << " left behind";
    std::string journal = read_file(sandbox_file("/lab/journal"));
    if (p.modem_test) {
        // Both modems of the test were put back to their stored settings.
        EXPECT_EQ(count_of(journal, "received=\"+++\""), 2) << journal;
        EXPECT_EQ(count_of(journal, "received=\"\\rATZ\\r\""), 2) << journal;
    }
    if (const std::string action = action_of(p); !action.empty()) {
        // Recorded once, as ended by what ended the program.
        EXPECT_EQ(count_of(journal, "kiv: " + action), 1) << journal;
        const size_t at = journal.find("kiv: " + action);
        const std::string line =
            at == std::string::npos ? "" : journal.substr(at, journal.find('\n', at) - at);
        // A load that a signal does not end goes on to its end before the
        // termination comes.
        const std::string by =
            !w.ends && p.real_clock
                ? "outcome=done"
                : "outcome=signal-" + std::to_string(w.ends ? w.signal : SIGTERM);
        if (w.signal != 0)
            EXPECT_NE(line.find(by), std::string::npos) << line;
        else
            EXPECT_TRUE(line.find("outcome=signal-1") != std::string::npos ||
                        line.find("outcome=terminal-lost") != std::string::npos)
                << line;
    }
    std::string trace = read_file(sandbox_file("/tmp/kivdebug"));
    if (w.signal != 0 && !p.real_clock) {
        EXPECT_NE(
            trace.find("***** Ended by signal " + std::to_string(w.ends ? w.signal : SIGTERM)),
            std::string::npos)
            << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
    }
}

std::string case_name(const ::testing::TestParamInfo<Case>& c) {
    return std::string(c.param.place.name) + "_" + c.param.way.name;
}

INSTANTIATE_TEST_SUITE_P(Everywhere, SignalEnding, ::testing::ValuesIn(cases()), case_name);

// Every other signal whose default action ends a process ends the program
// the same way, from outside: on the identify screen, and in the middle of the
// modem test, whose modems are put back. (The faults a sanitizer takes for
// its own reports, SIGSEGV, SIGBUS and SIGFPE, are left out.)
std::vector<Case> other_signals() {
    const std::vector<std::pair<const char*, int>> signals = {
        {"Pipe", SIGPIPE},           {"User1", SIGUSR1},        {"User2", SIGUSR2},
        {"Alarm", SIGALRM},          {"CpuTime", SIGXCPU},      {"FileSize", SIGXFSZ},
        {"VirtualAlarm", SIGVTALRM}, {"Profiling", SIGPROF},    {"Io", SIGIO},
        {"Power", SIGPWR},           {"BadCall", SIGSYS},       {"Trap", SIGTRAP},
        {"Abort", SIGABRT},          {"StackFault", SIGSTKFLT}, {"FirstRealTime", SIGRTMIN},
        {"LastRealTime", SIGRTMAX},
    };
    std::vector<Case> out;
    const std::vector<Place> all = places();
    auto place = [&](const char* name) {
        for (const Place& p : all)
            if (std::string(p.name) == name) return p;
        return all.front();
    };
    for (const auto& [name, sig] : signals)
        out.push_back({place("Identify"), {name, sig, true, 128 + sig}});
    for (const auto& [name, sig] : {std::pair{"Pipe", SIGPIPE}, std::pair{"User1", SIGUSR1}})
        out.push_back({place("ModemLoopback"), {name, sig, true, 128 + sig}});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, SignalEnding, ::testing::ValuesIn(other_signals()),
                         case_name);

}  // namespace
