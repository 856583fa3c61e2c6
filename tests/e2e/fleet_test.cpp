// The watch and the check as a service and a monitoring engine run them:
// kiv-sim (labelled real: kiv under kiv-lab-run) with no terminal, in a
// session of its own, standard input /dev/null, its output read from pipes
// while it runs; the lab file changed under it, and its exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "screens.h"

using namespace e2e;

namespace {

std::string source_file(const std::string& path) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return read_file(std::string(src ? src : ".") + "/" + path);
}

std::string healthy_lab() {
    return source_file("data/labs/healthy.toml");
}

// The text with one part replaced; the test fails when the part is not there.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the lab has no \"" << from << "\"";
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The healthy lab with its K/M board's CRC errors rising 50 a second.
std::string rising_lab() {
    return edited(healthy_lab(), "err_crc = [3, 0]", "err_crc = [3, 50]");
}

const std::regex kTime(
    R"(20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{3}Z)");

struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string out_text, err_text;  // read so far
    int status = -1;
};

class Fleet : public Session {
public:
    ~Fleet() override {
        for (Child* c : children_)
            if (c->pid > 0) {
                ::kill(-c->pid, SIGKILL);
                ::waitpid(c->pid, nullptr, 0);
            }
    }
    std::string lab_file() const { return sandbox() + "/../fleet-lab.toml"; }
    // The lab file replaced whole, as an editor that writes a new file and
    // renames it: the lab never reads half of it.
    void write_lab(const std::string& text) {
        const std::string part = lab_file() + ".new";
        { std::ofstream(part) << text; }
        std::filesystem::rename(part, lab_file());
    }
    // kiv-sim with args on the lab (nullopt: the built-in lab), in a session
    // of its own, from the directory dir (the test's directory when empty);
    // labelled real, kiv under kiv-lab-run.
    void spawn(Child* c, const std::vector<std::string>& args,
               const std::optional<std::string>& lab, const std::string& dir = "") {
        if (lab) write_lab(*lab);
        int out[2], err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        std::vector<std::string> argv;
        const char* lab_run = std::getenv("KIV_E2E_LAB_RUN");
        if (lab_run && *lab_run)
            argv = {lab_run, "--", bin_dir() + "/kiv"};
        else
            argv = {bin_dir() + "/kiv-sim"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string cwd = dir.empty() ? sandbox() + "/.." : dir;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();  // no controlling terminal; signals go to the group
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            ::setenv("KIV_SIM_ROOT", sandbox().c_str(), 1);
            if (lab)
                ::setenv("KIV_LAB", lab_file().c_str(), 1);
            else
                ::unsetenv("KIV_LAB");
            ::unsetenv("TERM");
            ::unsetenv("KIV_SIM_SPEEDUP");
            std::vector<char*> cargv;
            for (std::string& a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        c->pid = pid;
        c->out = out[0];
        c->err = err[0];
        children_.push_back(c);
    }
    // Takes in what the child wrote, waiting at most ms for some; false
    // once both pipes are closed.
    bool pump(Child* c, int ms) {
        pollfd fds[2] = {{c->out, POLLIN, 0}, {c->err, POLLIN, 0}};
        if (c->out < 0 && c->err < 0) return false;
        if (::poll(fds, 2, ms) <= 0) return true;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            int& fd = i == 0 ? c->out : c->err;
            if (n > 0) {
                (i == 0 ? c->out_text : c->err_text).append(buf, static_cast<size_t>(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }
    // The whole lines on standard output so far.
    static std::vector<std::string> lines(const Child& c) {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t nl; (nl = c.out_text.find('\n', from)) != std::string::npos; from = nl + 1)
            out.push_back(c.out_text.substr(from, nl - from));
        return out;
    }
    // Waits until standard output holds n whole lines, the child running.
    [[nodiscard]] bool wait_lines(Child* c, std::size_t n) {
        return wait_until(
            [&] {
                pump(c, 20);
                return lines(*c).size() >= n;
            },
            "the watch's line " + std::to_string(n) + " through the pipe; so far:\n" + c->out_text);
    }
    // Reads to the end and reaps: the exit status, 128 + n for a signal.
    int finish(Child* c) {
        const auto until = std::chrono::steady_clock::now() + default_deadline();
        while (pump(c, 100) && std::chrono::steady_clock::now() < until) {
        }
        int ws = 0;
        if (c->out >= 0 || c->err >= 0) {
            ADD_FAILURE() << "the program did not end: " << c->err_text;
            ::kill(-c->pid, SIGKILL);
        }
        ::waitpid(c->pid, &ws, 0);
        c->pid = -1;
        c->status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return c->status;
    }
    // The passes the lab's journal shows begun: one board count of the zent
    // driver each.
    int passes() {
        const std::string j = read_file(sandbox_file("/lab/journal"));
        int n = 0;
        for (std::size_t at = 0;
             (at = j.find("/dev/zentdl VEXA_GET_BOARD_COUNT", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    // Waits for the watch to be k passes further than now.
    [[nodiscard]] bool wait_passes(Child* c, int k) {
        const int from = passes();
        return wait_until(
            [&] {
                pump(c, 20);
                return passes() >= from + k;
            },
            std::to_string(k) + " more passes in the lab's journal");
    }

private:
    std::vector<Child*> children_;
};

// A line's time apart from the rest: the time, "" when it is no time.
std::string time_of(const std::string& line, std::string* rest) {
    const std::size_t sp = line.find(' ');
    const std::string t = line.substr(0, sp);
    if (!std::regex_match(t, kTime)) return "";
    *rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    return t;
}

// What a lab change gives, in text and in JSON: a signal, the speed and the
// control modes of a port, a concentrator going down; a direct port's
// carrier.
struct Change {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> lines;  // each after its time
};

const Change kChanges[] = {
    {"PortSignalSpeedAndModes",
     {{"signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\", \"CD\"]\ntraffic = \"both\"",
       "signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\"]\ntraffic = \"both\""},
      {"ctl_modes = 0x00BF", "ctl_modes = 0x00BD"}},
     {"1:1:1:1 DCD on off", "1:1:1:1 speed 38.4_K_Baud 9600_Baud",
      "1:1:1:1 control_modes 38.4_K_Baud:8_Char_Bits:1_Stop_Bits:No_Parity "
      "9600_Baud:8_Char_Bits:1_Stop_Bits:No_Parity"}},
    {"ConcentratorDown",
     {{"bytes = [7, 7, 0, 0, 0, 0, 0, 0, 7, 0", "bytes = [7, 0, 0, 0, 0, 0, 0, 0, 7, 0"}},
     {"1:1:2 concentrator up down"}},
};

class WatchChanges : public Fleet, public ::testing::WithParamInterface<Change> {};

// The first pass sets the baseline and prints nothing, however many passes
// follow; a change of the lab is exactly its lines, all of one pass and so
// of one time, each through the pipe as it is written (the watch still
// runs), and the termination signal ends it with them all written.
TEST_P(WatchChanges, FirstPassIsSilentAndAChangeIsItsLines) {
    const Change& c = GetParam();
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        Child w;
        std::vector<std::string> args{"--watch", "--interval", "0.2"};
        if (json) args.push_back("--json");
        spawn(&w, args, healthy_lab());
        ASSERT_TRUE(wait_passes(&w, 3));
        EXPECT_EQ(w.out_text, "") << "the first passes print nothing";
        std::string lab = healthy_lab();
        for (const auto& [from, to] : c.edits) lab = edited(lab, from, to);
        const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
        write_lab(lab);
        ASSERT_TRUE(wait_lines(&w, c.lines.size()));
        // A few passes more: nothing else changes.
        ASSERT_TRUE(wait_passes(&w, 3));
        const std::vector<std::string> got = lines(w);
        ASSERT_EQ(got.size(), c.lines.size()) << w.out_text;
        std::string first_time;
        for (std::size_t i = 0; i < got.size(); ++i) {
            std::string rest, time;
            if (json) {
                std::smatch m;
                const std::regex object(R"re(\{"time":"([^"]*)",(.*)\})re");
                ASSERT_TRUE(std::regex_match(got[i], m, object)) << got[i];
                time = m[1];
                ASSERT_TRUE(std::regex_match(time, kTime)) << got[i];
                // The text line's fields as the object's: adapter, port, what, from, to.
                std::istringstream f(c.lines[i]);
                std::string port, what, from, to;
                f >> port >> what >> from >> to;
                const std::string adapter = port.substr(0, port.find(':'));
                // JSON keeps the blanks the text line writes as underscores.
                std::replace(from.begin(), from.end(), '_', ' ');
                std::replace(to.begin(), to.end(), '_', ' ');
                EXPECT_EQ(m[2].str(), "\"adapter\":" + adapter + ",\"port\":\"" + port +
                                          "\",\"what\":\"" + what + "\",\"from\":\"" + from +
                                          "\",\"to\":\"" + to + "\"")
                    << got[i];
            } else {
                time = time_of(got[i], &rest);
                ASSERT_NE(time, "") << got[i];
                EXPECT_EQ(rest, c.lines[i]);
            }
            if (i == 0) first_time = time;
            EXPECT_EQ(time, first_time) << "one pass, one time";
        }
        // UTC, about now: the lab runs on the real clock.
        const std::time_t t = std::chrono::system_clock::to_time_t(before);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char earliest[32];
        std::strftime(earliest, sizeof earliest, "%Y-%m-%dT%H:%M:%S", &tm);
        EXPECT_GE(first_time, std::string(earliest)) << "the time is UTC";
        ::kill(-w.pid, SIGTERM);
        EXPECT_EQ(finish(&w), 143) << w.err_text;
        EXPECT_EQ(lines(w), got) << "nothing more at the end";
        EXPECT_EQ(w.err_text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchChanges, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return i.param.name; });

// A read that fails is an event, and so is the read that comes back: the
// K/M board's memory refused (its line layout and counters unread), then a
// direct-port board's port information; when a part comes back, what
// changed while it was not read is told against its last read. With
// --syslog each line is a record too (the lab's journal).
TEST_F(Fleet, WatchTellsAFailedReadAndItsRecovery) {
    Child w;
    spawn(&w, {"--watch", "--interval", "0.2", "--syslog"}, healthy_lab());
    ASSERT_TRUE(wait_passes(&w, 2));
    const std::string km_fails =
        edited(healthy_lab(), "nports = 40\n", "nports = 40\nfail = [\"read\"]\n");
    // The K/M board's port 1 loses its carrier while its memory cannot be read.
    const std::string km_back = edited(
        healthy_lab(), "signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\", \"CD\"]\ntraffic = \"both\"",
        "signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\"]\ntraffic = \"both\"");
    const std::string direct_fails =
        edited(km_back, "nports = 8\n", "nports = 8\nfail = [\"port-info\"]\n");
    struct Step {
        std::string lab;
        std::vector<std::string> lines;
    };
    std::vector<std::string> direct_down, direct_up;
    for (int ch = 1; ch <= 8; ++ch) {
        direct_down.push_back("2:" + std::to_string(ch) + " readable yes no");
        direct_up.push_back("2:" + std::to_string(ch) + " readable no yes");
    }
    const Step steps[] = {
        {km_fails, {"1 layout_readable yes no", "1 counters_readable yes no"}},
        {km_back, {"1 layout_readable no yes", "1:1:1:1 DCD on off", "1 counters_readable no yes"}},
        {direct_fails, direct_down},
        {km_back, direct_up},
    };
    std::size_t seen = 0;
    for (const Step& s : steps) {
        write_lab(s.lab);
        ASSERT_TRUE(wait_lines(&w, seen + s.lines.size()));
        ASSERT_TRUE(wait_passes(&w, 2));
        const std::vector<std::string> got = lines(w);
        ASSERT_EQ(got.size(), seen + s.lines.size()) << w.out_text;
        for (std::size_t i = 0; i < s.lines.size(); ++i) {
            std::string rest;
            EXPECT_NE(time_of(got[seen + i], &rest), "") << got[seen + i];
            EXPECT_EQ(rest, s.lines[i]);
        }
        seen = got.size();
    }
    ::kill(-w.pid, SIGTERM);
    EXPECT_EQ(finish(&w), 143) << w.err_text;
    EXPECT_EQ(w.err_text, "");
    std::string records;
    std::istringstream journal(read_file(sandbox_file("/lab/journal")));
    for (std::string l; std::getline(journal, l);)
        if (l.rfind("syslog ", 0) == 0) records += l + "\n";
    std::string wanted;
    for (const std::string& l : lines(w)) wanted += "syslog daemon.notice kiv: " + l + "\n";
    EXPECT_EQ(records, wanted);
}

// SIGTERM, SIGINT and SIGHUP end the watch with 128 + the signal, every line
// written whole before it ends, nothing on standard error.
class WatchEndings : public Fleet, public ::testing::WithParamInterface<int> {};

TEST_P(WatchEndings, EndTheWatchWithEverythingWritten) {
    const int sig = GetParam();
    Child w;
    spawn(&w, {"--watch", "1", "--interval", "0.2"}, rising_lab());
    ASSERT_TRUE(wait_lines(&w, 2));
    ::kill(-w.pid, sig);
    EXPECT_EQ(finish(&w), 128 + sig) << w.err_text;
    EXPECT_EQ(w.err_text, "");
    ASSERT_FALSE(w.out_text.empty());
    EXPECT_EQ(w.out_text.back(), '\n') << "the last line is whole";
    const std::regex line(R"(\S+ 1 ERR_CRC ([0-9]+) ([0-9]+))");
    std::string last;
    for (const std::string& l : lines(w)) {
        std::string rest;
        EXPECT_NE(time_of(l, &rest), "") << l;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // Each rise starts where the one before ended.
        if (!last.empty()) {
            EXPECT_EQ(m[1].str(), last) << w.out_text;
        }
        EXPECT_GT(std::stoul(m[2].str()), std::stoul(m[1].str())) << l;
        last = m[2];
    }
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchEndings, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(sigabbrev_np(i.param));
                         });

// --exec runs the program for each event, in order, never through a shell,
// with the event in its environment, no argument and /dev/null as its
// input; its output goes to the watch's standard error, never among the
// event lines.
TEST_F(Fleet, ExecRunsTheProgramWithTheEventsEnvironment) {
    const std::string dir = std::filesystem::path(sandbox()).parent_path().string() + "/hooks";
    std::filesystem::create_directories(dir);
    // A name a shell would take apart: the program is run as it is named.
    const std::string hook = dir + "/on event; exit 7";
    const char* const script =
        "#!/bin/sh\n"
        "echo \"$KIV_EVENT_TIME|$KIV_EVENT_ADAPTER|$KIV_EVENT_PORT|$KIV_EVENT_WHAT|"
        "$KIV_EVENT_FROM|$KIV_EVENT_TO|$#|$(readlink /proc/self/fd/0)\" >>hooked\n"
        "echo hook output\n";
    // Under kiv-lab-run the hook inherits the program's filter, so that the
    // shell's open of the script by its absolute path is the lab's, under
    // the sandbox; its start (the exec) and its relative paths are the
    // kernel's.
    for (const std::string& copy : {hook, sandbox_file(hook)}) {
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        { std::ofstream(copy) << script; }
        ::chmod(copy.c_str(), 0755);
    }
    Child w;
    spawn(&w, {"--watch", "--interval", "0.2", "--exec", hook}, healthy_lab(), dir);
    ASSERT_TRUE(wait_passes(&w, 2));
    write_lab(edited(edited(healthy_lab(), "err_crc = [3, 0]", "err_crc = [1003, 0]"),
                     "signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\", \"CD\"]\ntraffic = \"both\"",
                     "signals = [\"RTS\", \"DTR\", \"CTS\", \"DSR\"]\ntraffic = \"both\""));
    ASSERT_TRUE(wait_lines(&w, 2));
    const std::string hooked = dir + "/hooked";
    ASSERT_TRUE(wait_until(
        [&] {
            pump(&w, 20);
            return std::count(w.err_text.begin(), w.err_text.end(), '\n') >= 2;
        },
        "both hooks' output on standard error"));
    // To the watch alone (kiv-lab-run passes it on): a hook of the group
    // would end by it too and be told as failed.
    ::kill(w.pid, SIGTERM);
    EXPECT_EQ(finish(&w), 143) << w.err_text;
    const std::vector<std::string> got = lines(w);
    ASSERT_EQ(got.size(), 2u) << w.out_text;
    std::string t0, t1, rest;
    t0 = time_of(got[0], &rest);
    EXPECT_EQ(rest, "1:1:1:1 DCD on off");
    t1 = time_of(got[1], &rest);
    EXPECT_EQ(rest, "1 ERR_CRC 3 1003");
    EXPECT_EQ(read_file(hooked),
              t0 + "|1|1:1:1:1|DCD|on|off|0|/dev/null\n" + t1 + "|1||ERR_CRC|3|1003|0|/dev/null\n");
    // The last hook may not have been reaped when the signal came: it is
    // then ended with the watch and named.
    const std::string hooks_out = "hook output\nhook output\n";
    ASSERT_EQ(w.err_text.substr(0, hooks_out.size()), hooks_out) << w.err_text;
    const std::string rest_err = w.err_text.substr(hooks_out.size());
    if (!rest_err.empty()) {
        EXPECT_EQ(rest_err.substr(rest_err.find(": --exec ")),
                  ": --exec " + hook + ": the event \"" + got[1] + "\": ended with the watch\n");
    }
}

// The check as a monitoring engine reads it: the first line with the state,
// the summary and the performance data, a line per problem, the plugins'
// status.
struct CheckCase {
    const char* name;
    std::optional<std::string> lab;  // nullopt: the built-in lab
    std::vector<std::string> args;
    int status;
    std::string first;                  // the first line, a regular expression
    std::vector<std::string> problems;  // the lines after it, some of them, in order
};

std::vector<CheckCase> check_cases() {
    const std::string perf_ok =
        R"( \| adapters=2;;;0 adapters_not_ok=0;;;0 concentrators_down=0;;;0 ports=48;;;0 ports_unreadable=0;;;0 link_errors=)";
    return {
        {"BuiltInLabIsCritical",
         std::nullopt,
         {},
         2,
         R"(KIV CRITICAL - 1 adapter not OK, 1 concentrator down, 16 ports unreadable \| adapters=5;;;0 adapters_not_ok=1;;;0 concentrators_down=1;;;0 ports=172;;;0 ports_unreadable=16;;;0 link_errors=0;;;0)",
         {"adapter 1 is not OK: FEP FAIL", "concentrator 3:2:1 is down",
          "port 4:1 could not be read"}},
        {"OneAdapterOfTheBuiltInLab",
         std::nullopt,
         {"2"},
         0,
         R"(KIV OK - 1 adapter, 40 ports, 0 host-link errors/s \| adapters=1;;;0 adapters_not_ok=0;;;0 concentrators_down=0;;;0 ports=40;;;0 ports_unreadable=0;;;0 link_errors=0;;;0)",
         {}},
        {"HealthyLabIsOk",
         healthy_lab(),
         {},
         0,
         "KIV OK - 2 adapters, 48 ports, 0 host-link errors/s" + perf_ok + "0;;;0",
         {}},
        {"RisingErrorsWarn",
         rising_lab(),
         {},
         1,
         "KIV WARNING - [0-9.]+ host-link errors/s" + perf_ok + "[0-9.]+;;;0",
         {"adapter 1: ERR_CRC rose by [0-9]+"}},
        {"RisingErrorsUnderTheWarningRange",
         rising_lab(),
         {"--warning", "1000"},
         0,
         "KIV OK - 2 adapters, 48 ports, [0-9.]+ host-link errors/s" + perf_ok + "[0-9.]+;1000;;0",
         {}},
        {"RisingErrorsOverTheCriticalRange",
         rising_lab(),
         {"-w", "5", "-c", "10"},
         2,
         "KIV CRITICAL - [0-9.]+ host-link errors/s" + perf_ok + "[0-9.]+;5;10;0",
         {"adapter 1: ERR_CRC rose by [0-9]+"}},
        {"LayoutUnreadWarns",
         edited(healthy_lab(), "nports = 40\n", "nports = 40\nfail = [\"read\"]\n"),
         {},
         1,
         R"(KIV WARNING - line layout unread, host-link counters unread \| adapters=2;;;0 adapters_not_ok=0;;;0 concentrators_down=0;;;0 ports=8;;;0 ports_unreadable=0;;;0 link_errors=0;;;0)",
         {"adapter 1: the line layout could not be read",
          "adapter 1: the host-link counters could not be read"}},
        // A check that cannot run is UNKNOWN, never status 1.
        {"UnknownOption",
         healthy_lab(),
         {"--bogus"},
         3,
         "KIV UNKNOWN - unknown option --bogus",
         {}},
        {"BadRange",
         healthy_lab(),
         {"--warning", "x"},
         3,
         R"(KIV UNKNOWN - --warning: "x" is not a threshold range \(N, N:, ~:N, N:M or @N:M\))",
         {}},
        {"TwoAdapters", healthy_lab(), {"1", "2"}, 3, "KIV UNKNOWN - one ADAPTER at most: 2", {}},
        {"AReportBeforeIt",
         healthy_lab(),
         {"--list"},
         3,
         "KIV UNKNOWN - --list before --check: only -d goes before it",
         {}},
        {"NoSuchAdapter",
         healthy_lab(),
         {"9"},
         3,
         "KIV UNKNOWN - no adapter 9: the drivers count 2",
         {}},
        {"NotTheSuperUser",
         edited(healthy_lab(), "uid = 0", "uid = 1000"),
         {},
         3,
         "KIV UNKNOWN - not run by the super-user",
         {}},
        {"NoDriver",
         source_file("data/labs/no-download-device.toml"),
         {},
         3,
         R"(KIV UNKNOWN - cannot open the download device .*)",
         {}},
    };
}

class CheckCases : public Fleet, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckCases, FirstLineProblemsAndStatus) {
    const CheckCase& c = GetParam();
    Child k;
    std::vector<std::string> args = c.args;
    // The report option goes before --check, the check's after it.
    if (c.args == std::vector<std::string>{"--list"})
        args = {"--list", "--check"};
    else
        args.insert(args.begin(), "--check");
    spawn(&k, args, c.lab);
    EXPECT_EQ(finish(&k), c.status) << k.out_text << k.err_text;
    const std::vector<std::string> got = lines(k);
    ASSERT_FALSE(got.empty()) << k.err_text;
    EXPECT_TRUE(std::regex_match(got[0], std::regex(c.first)))
        << got[0] << "\n  wanted " << c.first;
    std::size_t at = 1;
    for (const std::string& p : c.problems) {
        while (at < got.size() && !std::regex_match(got[at], std::regex(p))) ++at;
        EXPECT_LT(at, got.size()) << "no line \"" << p << "\" in order:\n" << k.out_text;
    }
    if (c.status == 0) {
        EXPECT_EQ(got.size(), 1u) << k.out_text;
    }
}

INSTANTIATE_TEST_SUITE_P(Check, CheckCases, ::testing::ValuesIn(check_cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return i.param.name; });

// A watch refused is a bad command line: status 1, why and the synopsis on
// standard error, nothing on standard output.
TEST_F(Fleet, RefusedWatchIsABadCommandLine) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--watch", "--interval", "0.05"}, "--watch: --interval 0.05: seconds, at least 0.1"},
        {{"--watch", "--exec"}, "--watch: --exec needs a value"},
        {{"--watch", "--warning", "3"}, "--watch: unknown option --warning"},
        {{"--json", "--watch"}, "--json before --watch: only -d goes before it"},
    };
    for (const auto& [args, why] : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Child w;
        spawn(&w, args, healthy_lab());
        EXPECT_EQ(finish(&w), 1);
        EXPECT_EQ(w.out_text, "");
        EXPECT_NE(w.err_text.find(why), std::string::npos) << w.err_text;
        EXPECT_NE(w.err_text.find(" --watch [ADAPTER] [--interval SECONDS]"), std::string::npos)
            << w.err_text;
    }
}

}  // namespace
