// The modes without a screen: kiv-sim run as cron or a pipe runs it, with
// no terminal at all (a session of its own, standard input /dev/null), its
// output read from pipes: what it prints, what it says on standard error,
// the exit status, and that it makes no write request of the boards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

// A program started without a terminal, its output on two pipes.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
};

class Report : public Session {
public:
    // Runs kiv-sim on the lab with args, and waits for it to end.
    Ran run(const std::vector<std::string>& args, const std::string& lab,
            bool output_closed = false, const std::vector<std::string>& env = {}) {
        return finish(spawn(args, lab, output_closed, env));
    }
    // Starts kiv-sim on the lab with args, and env ("NAME=value") beside
    // the sandbox's own variables.
    Child spawn(const std::vector<std::string>& args, const std::string& lab,
                bool output_closed = false, const std::vector<std::string>& env = {}) {
        const std::string lab_file = sandbox() + "/../report-lab.toml";
        { std::ofstream(lab_file) << lab; }
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        const std::string program = bin_dir() + "/kiv-sim";
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();                 // no controlling terminal
            ::signal(SIGINT, SIG_DFL);  // as a shell starts a command in the foreground
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            if (output_closed) ::close(1);
            if (!output_to.empty()) ::dup2(::open(output_to.c_str(), O_WRONLY), 1);
            ::dup2(err[1], 2);
            ::setenv("KIV_SIM_ROOT", sandbox().c_str(), 1);
            ::setenv("KIV_LAB", lab_file.c_str(), 1);
            ::unsetenv("TERM");
            for (const std::string& e : env)
                ::setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        return Child{pid, out[0], err[0]};
    }
    // Reads the child's output until it ends, and its status.
    Ran finish(const Child& c) {
        Ran r;
        pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
        int open_fds = 2;
        while (open_fds > 0 && ::poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
        int ws = 0;
        ::waitpid(c.pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return r;
    }
    std::string journal() { return read_file(sandbox_file("/lab/journal")); }
    // Standard output on this file rather than on the pipe, when one is named.
    std::string output_to;
};

std::string source_file(const std::string& path) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return read_file(std::string(src ? src : ".") + "/" + path);
}

std::string default_lab() {
    return source_file("data/labs/default.toml");
}

// The fields of the line whose first field is key.
std::vector<std::string> row_of(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<std::string> fields;
        for (std::string w; f >> w;) fields.push_back(w);
        if (!fields.empty() && fields[0] == key) return fields;
    }
    return {};
}

}  // namespace

// --list is the identify screen's rows as awk reads them, and the status
// says whether every adapter is OK.
TEST_F(Report, ListHasAColumnPerFieldAndAStatusForTheWorstAdapter) {
    Ran r = run({"--list"}, default_lab());
    EXPECT_EQ(r.status, 3) << r.err;  // the Vqm shows FEP FAIL
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(row_of(r.out, "ADAPTER"),
              (std::vector<std::string>{"ADAPTER", "TYPE", "BUS", "STATE", "IOPORT", "MEMADDR",
                                        "MEMSIZE", "PORTS"}));
    EXPECT_EQ(row_of(r.out, "1"), (std::vector<std::string>{"1", "Vqm", "EISA", "FEP_FAIL", "6C00",
                                                            "D0000", "64K", "28"}));
    EXPECT_EQ(row_of(r.out, "3"), (std::vector<std::string>{"3", "RTK/M", "PCI", "OK", "E800",
                                                            "FE840000", "256K", "108"}));
    EXPECT_EQ(row_of(r.out, "5"),
              (std::vector<std::string>{"5", "Vexa_Lumo", "ISA", "OK", "320", "D8000", "8K", "8"}));
    EXPECT_EQ(journal().find(" write "), std::string::npos) << journal();

    Ran ok = run({"--list"}, kBasicLab);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(row_of(ok.out, "1").size(), 8u) << ok.out;

    // A 4 MiB window is given at its size, where the identify screen's
    // narrow field shows 0K.
    Ran big = run({"--list"}, lab_with(board("zent", 0x0110, "physsize = 0x400000\nnports = 8\n")));
    EXPECT_EQ(big.status, 0) << big.err;
    ASSERT_EQ(row_of(big.out, "1").size(), 8u) << big.out;
    EXPECT_EQ(row_of(big.out, "1")[6], "4096K") << big.out;
}

// Each concentrator row of --show: its line, number, state, ports and
// link speed; every row has one field a column.
std::vector<std::string> conc_rows(const std::string& out) {
    std::vector<std::string> rows;
    size_t at = out.find("LINE CONCENTRATOR STATE");
    if (at == std::string::npos) return rows;
    std::istringstream in(out.substr(at));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<std::string> fields;
        for (std::string w; f >> w;) fields.push_back(w);
        EXPECT_EQ(fields.size(), 8u) << line;
        if (fields.size() < 8) continue;
        rows.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " +
                       fields[6]);
        EXPECT_EQ(fields[7], "8-wire_internal_clock,_Direct_Connect") << line;
    }
    return rows;
}

// --show gives the concentrators with their states, ports and link speeds;
// a concentrator down makes the status 3, as does the JSON document's ok.
TEST_F(Report, ShowGivesEachConcentratorAndADownOneIsNotOk) {
    Ran up = run({"--show", "2"}, default_lab());
    EXPECT_EQ(up.status, 0) << up.err << up.out;
    EXPECT_EQ(conc_rows(up.out),
              (std::vector<std::string>{"1 1 AC 16 115K", "1 2 AC 16 115K", "2 1 AC 8 9600"}))
        << up.out;

    Ran down = run({"--show", "3"}, default_lab());
    EXPECT_EQ(down.status, 3) << down.err << down.out;
    EXPECT_EQ(conc_rows(down.out),
              (std::vector<std::string>{"1 1 AC 44 115K", "1 2 AC 32 115K", "2 1 DN 32 9600"}))
        << down.out;

    Ran j = run({"--show", "3", "--json"}, default_lab());
    EXPECT_EQ(j.status, 3);
    EXPECT_NE(j.out.find("\"ok\": false"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"state\": \"DN\""), std::string::npos) << j.out;
    EXPECT_EQ(journal().find(" write "), std::string::npos) << journal();
}

// --port reads the port as the channel screen does: its signals, buffers and
// modes, in lines of a key and a value.
TEST_F(Report, PortGivesSignalsBuffersAndModes) {
    Ran r = run({"--port", "2:1:1:3"}, default_lab());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row_of(r.out, "port"), (std::vector<std::string>{"port", "2:1:1:3"}));
    EXPECT_EQ(row_of(r.out, "RTS"), (std::vector<std::string>{"RTS", "on"}));
    EXPECT_EQ(row_of(r.out, "DCD"), (std::vector<std::string>{"DCD", "off"}));
    EXPECT_EQ(row_of(r.out, "OFC"), (std::vector<std::string>{"OFC", "on"}));  // output held
    EXPECT_EQ(row_of(r.out, "tx_buffered"), (std::vector<std::string>{"tx_buffered", "120"}));

    Ran s = run({"--port", "2:1:1:1"}, default_lab());
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(row_of(s.out, "speed"), (std::vector<std::string>{"speed", "38.4", "K", "Baud"}))
        << s.out;
    EXPECT_EQ(row_of(s.out, "TxD"), (std::vector<std::string>{"TxD", "on"})) << s.out;
    EXPECT_EQ(journal().find(" write "), std::string::npos) << journal();
}

// --counters gives the counters screen's values from a zero baseline.
TEST_F(Report, CountersGiveTheHostLinkValues) {
    Ran r = run({"--counters", "2"}, default_lab());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row_of(r.out, "activity").size(), 3u) << r.out;
    EXPECT_NE(r.out.find("activity   RECEIVE1   1000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sync       ERR_CRC    3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("saturation ERR_ORUN   1\n"), std::string::npos) << r.out;
    EXPECT_EQ(journal().find(" write "), std::string::npos) << journal();
}

// What is not there, what the command line gets wrong, and the drivers
// missing, each with its status and a message naming it.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;  // on standard error
    bool usage;           // a bad command line: the synopsis follows
    const char* lab = "default.toml";
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportError : public Report, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReportError, EndsWithItsStatusAndSaysWhy) {
    const ErrorCase& c = GetParam();
    Ran r = run(c.args, source_file(std::string("data/labs/") + c.lab));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("usage: kiv-sim") != std::string::npos, c.usage) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportError,
    ::testing::Values(
        ErrorCase{"UnknownAdapter", {"--show", "9"}, 1, "no adapter 9: the drivers count 5", false},
        ErrorCase{"NotANumber", {"--show", "x"}, 1, "\"x\" is not an adapter number", false},
        ErrorCase{"PortOfALineThatIsNot", {"--port", "2:3:1:1"}, 1, "has lines 1 and 2", false},
        ErrorCase{"ChannelPastTheConcentrator",
                  {"--port", "2:1:1:17"},
                  1,
                  "the concentrator has 16 channels",
                  false},
        ErrorCase{"LinesOnASingleLineAdapter", {"--port", "5:1:1:1"}, 1, "has no lines", false},
        ErrorCase{"PortOfAFailedAdapter", {"--port", "1:1:1:1"}, 3, "adapter 1 is not OK", false},
        ErrorCase{"CountersOfAnAdapterWithout",
                  {"--counters", "4"},
                  1,
                  "keeps no host-link counters",
                  false},
        ErrorCase{
            "TwoModes", {"--list", "--show", "1"}, 1, "--list and --show: one at a time", true},
        ErrorCase{"JsonWithMetrics", {"--metrics", "/m", "--json"}, 1, "--json does not go", true},
        ErrorCase{"UnknownLongOption", {"--lst"}, 1, "unknown option --lst", true},
        // What means nothing is refused rather than taken for something.
        ErrorCase{"OperandAfterAMode",
                  {"--show", "2", "3"},
                  1,
                  "kiv-sim: \"3\": an operand, and the long options take none",
                  true},
        ErrorCase{"TwoPorts",
                  {"--port", "2:1:1:1", "2:1:1:2"},
                  1,
                  "kiv-sim: \"2:1:1:2\": an operand",
                  true},
        ErrorCase{
            "OperandAfterList", {"--list", "extra"}, 1, "kiv-sim: \"extra\": an operand", true},
        ErrorCase{"OperandBeforeALongOption",
                  {"extra", "--list"},
                  1,
                  "kiv-sim: \"extra\" before --list: an operand, and the long options take none",
                  true},
        ErrorCase{
            "ModeTwice", {"--show", "2", "--show", "3"}, 1, "kiv-sim: --show is given twice", true},
        ErrorCase{"CountTwice",
                  {"--loopback", "2:1:1:1", "--count", "3", "--count", "4"},
                  1,
                  "kiv-sim: --count is given twice",
                  true},
        ErrorCase{"JsonTwice", {"--list", "--json", "--json"}, 1, "--json is given twice", true},
        ErrorCase{"NoLegendBesideAMode",
                  {"--list", "-m"},
                  1,
                  "kiv-sim: -m goes with the screens, not with --list",
                  true},
        ErrorCase{"PortResetBesideAMode",
                  {"--list", "-r"},
                  1,
                  "kiv-sim: -r goes with the screens, not with --list",
                  true},
        ErrorCase{"LogFileBesideAMode",
                  {"--list", "-f", "FILE"},
                  1,
                  "kiv-sim: -f goes with the screens, not with --list",
                  true},
        ErrorCase{"LayoutNotRead",
                  {"--port", "1:1:1:1"},
                  3,
                  "kiv-sim: adapter 1: the line layout could not be read",
                  false,
                  "faults.toml"},
        ErrorCase{"LoopbackWithTheLayoutNotRead",
                  {"--loopback", "1:1:1:1"},
                  3,
                  "kiv-sim: adapter 1: the line layout could not be read",
                  false,
                  "faults.toml"},
        ErrorCase{"MissingArgument", {"--show"}, 1, "--show needs its argument", true},
        ErrorCase{"ArgumentToAFlag", {"--list=1"}, 1, "--list takes no argument", true},
        ErrorCase{"NoCycles",
                  {"--loopback", "2:1:1:1", "--count", "0"},
                  1,
                  "--count 0: a number of cycles from 1 to 1000000",
                  true},
        ErrorCase{"CountNotANumber",
                  {"--loopback", "2:1:1:1", "--count", "3x"},
                  1,
                  "--count 3x: a number",
                  true},
        ErrorCase{"CountWithoutLoopback", {"--list", "--count", "2"}, 1, "--count goes with", true},
        ErrorCase{"WithWithoutLoopback",
                  {"--port", "2:1:1:1", "--with", "2:1:1:2"},
                  1,
                  "--with goes with --loopback",
                  true},
        ErrorCase{"LoopbackOfAnUnknownAdapter", {"--loopback", "9:1"}, 1, "no adapter 9", false},
        ErrorCase{
            "LoopbackOfAFailedAdapter", {"--loopback", "1:1:1:1"}, 3, "adapter 1 is not OK", false},
        ErrorCase{"ModemPortWithoutASecond",
                  {"--loopback", "3:1:1:17"},
                  1,
                  "3:1:1:17 is a modem's port: --with PORT names the second modem",
                  true},
        ErrorCase{"SecondModemOnAPortWithout",
                  {"--loopback", "2:1:1:1", "--with", "2:1:1:2"},
                  1,
                  "--with goes with a modem port's test; 2:1:1:1 has no modem",
                  true},
        ErrorCase{"SecondModemThatIsNone",
                  {"--loopback", "3:1:1:17", "--with", "3:1:1:3"},
                  1,
                  "--with 3:1:1:3: the second modem is another modem port of 3:1:1:17's "
                  "concentrator (ports 18 - 20, 21 - 28)",
                  false},
        ErrorCase{"SecondModemItself",
                  {"--loopback", "3:1:1:17", "--with", "3:1:1:17"},
                  1,
                  "the second modem is another modem port",
                  false},
        ErrorCase{"SecondModemNotAPort",
                  {"--loopback", "3:1:1:17", "--with", "3:1:17"},
                  1,
                  "--with: \"3:1:17\" is not a port",
                  false}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

// Without the download device the screens show their box; the modes end
// with 255 and the reason; the metrics file says only that the run failed
// (metrics_test.cpp).
TEST_F(Report, WithoutTheDriversEndsWith255) {
    fs::create_directories(sandbox() + "/m");
    const std::string lab = "[driver.zent]\n[[board]]\ndriver = \"zent\"\ntype = 0x0110\n";
    for (auto args :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"--metrics", "/m/kiv.prom"},
          std::vector<std::string>{"--loopback", "1:1", "--count", "2"}}) {
        Ran r = run(args, lab);
        EXPECT_EQ(r.status, 255) << args[0];
        EXPECT_NE(r.err.find("cannot open the download device"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(read_file(sandbox() + "/m/kiv.prom").find("kiv_metrics_success 0\n"),
              std::string::npos);
}

// With standard output closed a report is refused rather than written into
// the first device or file opened, which would take descriptor 1.
TEST_F(Report, ClosedStandardOutputIsRefused) {
    Ran r = run({"--list"}, default_lab(), true);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("standard output is closed"), std::string::npos) << r.err;
    EXPECT_EQ(journal().find("ADAPTER"), std::string::npos) << journal();
    fs::create_directories(sandbox() + "/m");
    Ran m = run({"--metrics", "/m/kiv.prom"}, default_lab(), true);
    EXPECT_EQ(m.status, 3) << m.err;  // the metrics need no standard output
    EXPECT_TRUE(file_exists(sandbox() + "/m/kiv.prom"));
}

// --help and --version answer without the drivers and without a terminal.
TEST_F(Report, HelpAndVersion) {
    const std::string lab = "[driver.zent]\n";
    Ran h = run({"--help"}, lab);
    EXPECT_EQ(h.status, 0);
    for (const char* form :
         {"usage: kiv-sim [-f logfile | -l logfile] [-d] [-m] [-r] [-?]\n", "--list [--json]",
          "--show ADAPTER", "--port PORT", "--counters ADAPTER", "--metrics FILE",
          "--loopback PORT [--with PORT] [--count N] [--json]", "--help | --version"})
        EXPECT_NE(h.out.find(form), std::string::npos) << form << "\n" << h.out;
    Ran v = run({"--version"}, lab);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "Vexa Linewright version 2.4.1\n");
}

// --metrics replaces the file whole, mode 0644 whatever was there (a link
// is replaced, not written through), and leaves no other file behind.
TEST_F(Report, MetricsReplaceTheFileWholeWithMode0644) {
    const std::string dir = sandbox() + "/m";
    fs::create_directories(dir);
    { std::ofstream(sandbox() + "/elsewhere") << "keep\n"; }
    fs::create_symlink(sandbox() + "/elsewhere", dir + "/kiv.prom");
    ::umask(077);
    Ran r = run({"--metrics", "/m/kiv.prom"}, default_lab());
    ::umask(022);
    EXPECT_EQ(r.status, 3) << r.err;  // the Vqm is not OK
    EXPECT_EQ(read_file(sandbox() + "/elsewhere"), "keep\n");
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/kiv.prom").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::string text = read_file(dir + "/kiv.prom");
    EXPECT_NE(text.find("kiv_adapter_up{adapter=\"1\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("kiv_host_link_errors_total{adapter=\"2\",counter=\"ERR_CRC\"} 3\n"),
              std::string::npos);
    EXPECT_NE(text.find("# TYPE kiv_host_receive_packets_total counter\n"), std::string::npos);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u) << "a file left beside the metrics";
    EXPECT_EQ(journal().find(" write "), std::string::npos);

    // A directory that is not there: 255, and the reason.
    Ran bad = run({"--metrics", "/none/kiv.prom"}, default_lab());
    EXPECT_EQ(bad.status, 255);
    EXPECT_NE(bad.err.find("/none/kiv.prom: cannot write the metrics"), std::string::npos)
        << bad.err;
}

// ---- --loopback: the channel screen's test on the lab's plugs and modems

namespace {

std::string lab_file(const char* name, bool virtual_clock = true) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    std::string text = read_file(std::string(src ? src : ".") + "/data/labs/" + name);
    const char* from = virtual_clock ? "clock = \"real\"" : "clock = \"virtual\"";
    const char* to = virtual_clock ? "clock = \"virtual\"" : "clock = \"real\"";
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, std::strlen(from), to);
    return text;
}

// An RTK/M adapter whose concentrator has a 16-port module and an M4qm:
// modems on ports 17 to 20 (board-wide 16 to 19).
std::string rtk_modems(const std::string& modems) {
    return lab_with(board("zent", 0x0118, "nports = 20\n") +
                    memory(0xCD0, {0x00, 0x0A, 0x90, 0x04, 0xFF}) +
                    memory(0xE10, std::vector<int>(16, 7)) +
                    "[[board.concentrator]]\n[[board.concentrator.memory]]\naddress = 0x13C\n"
                    "bytes = [4, 64, 255, 255]\n" +
                    modems);
}

enum class Lab { plugs, modems, modems_no_connect };

std::string lab_of(Lab l) {
    switch (l) {
        case Lab::plugs:
            return lab_file("loopback.toml");
        case Lab::modems:
            return lab_file("default.toml");
        default:
            return rtk_modems("[[board.modem]]\nport = 16\nfail = [\"no-connect\"]\n");
    }
}

struct LoopbackCase {
    const char* name;
    Lab lab;
    std::vector<std::string> args;  // after --loopback
    int status;
    const char* out;     // the whole of standard output
    const char* err;     // on standard error ("" nothing)
    const char* record;  // the run's record in the system log
};

void PrintTo(const LoopbackCase& c, std::ostream* os) {
    *os << c.name;
}

class LoopbackRun : public Report, public ::testing::WithParamInterface<LoopbackCase> {};

}  // namespace

// Each outcome of the lab's plugs and modems: a line per cycle with the
// window's own failure text, the tally, the status, and one record of the run.
TEST_P(LoopbackRun, GivesALinePerCycleTheTallyAndItsRecord) {
    const LoopbackCase& c = GetParam();
    std::vector<std::string> args{"--loopback"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = run(args, lab_of(c.lab));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (*c.err)
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");
    const std::string j = journal();
    const std::string record = std::string("kiv: action=loopback-test ") + c.record + "\n";
    EXPECT_NE(j.find(record), std::string::npos) << j;
    EXPECT_EQ(j.find("kiv: action=loopback-test"), j.rfind("kiv: action=loopback-test"))
        << "one record of the run\n"
        << j;
}

INSTANTIATE_TEST_SUITE_P(
    Plugs, LoopbackRun,
    ::testing::Values(
        LoopbackCase{"BoardPlugPasses",
                     Lab::plugs,
                     {"1:1", "--count", "3"},
                     0,
                     "1 passed\n2 passed\n3 passed\n3 passed, 0 failed\n",
                     "",
                     "test=board port=1:1 count=3 cycles=3 passed=3 uid=0 outcome=passed"},
        LoopbackCase{"OneCycleByDefault",
                     Lab::plugs,
                     {"1:1"},
                     0,
                     "1 passed\n1 passed, 0 failed\n",
                     "",
                     "test=board port=1:1 count=1 cycles=1 passed=1 uid=0 outcome=passed"},
        LoopbackCase{"NoPlugFailsEveryCycle",
                     Lab::plugs,
                     {"1:2", "--count", "2"},
                     3,
                     "1 failed Loop Back Failure=0 Receiving 128 bytes.\n"
                     "2 failed Loop Back Failure=0 Receiving 128 bytes.\n0 passed, 2 failed\n",
                     "",
                     "test=board port=1:2 count=2 cycles=2 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"CorruptPlug",
                     Lab::plugs,
                     {"1:3"},
                     3,
                     "1 failed Loop Back Failure Verifying 128 Bytes.\n0 passed, 1 failed\n",
                     "",
                     "test=board port=1:3 count=1 cycles=1 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"ShortPlug",
                     Lab::plugs,
                     {"1:4"},
                     3,
                     "1 failed Loop Back Failure=127 Receiving 128 bytes.\n0 passed, 1 failed\n",
                     "",
                     "test=board port=1:4 count=1 cycles=1 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"LongPlug",
                     Lab::plugs,
                     {"1:5"},
                     3,
                     "1 failed Loop Back Failure=-1 Receiving 128 bytes.\n0 passed, 1 failed\n",
                     "",
                     "test=board port=1:5 count=1 cycles=1 passed=0 uid=0 outcome=failed"},
        // What the stuck transmitter kept is still there for the next cycle:
        // the port is busy, and the test cannot go on.
        LoopbackCase{"StuckTransmitter",
                     Lab::plugs,
                     {"1:6", "--count", "3"},
                     3,
                     "1 failed Loop Back Failure=0 Receiving 128 bytes.\n"
                     "2 failed Port is Busy  :TX.\n0 passed, 2 failed\n",
                     "kiv-sim: 1:6: the test cannot go on: 1 of 3 cycles not run\n",
                     "test=board port=1:6 count=3 cycles=2 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"BytesKeptMakeTheNextCycleBusy",
                     Lab::plugs,
                     {"1:7", "--count", "2"},
                     3,
                     "1 passed\n2 failed Port is Busy  :RX.\n1 passed, 1 failed\n",
                     "",
                     "test=board port=1:7 count=2 cycles=2 passed=1 uid=0 outcome=failed"},
        LoopbackCase{"DirectPortPlugPasses",
                     Lab::plugs,
                     {"2:1", "--count", "2"},
                     0,
                     "1 passed\n2 passed\n2 passed, 0 failed\n",
                     "",
                     "test=direct-port port=2:1 count=2 cycles=2 passed=2 uid=0 outcome=passed"},
        LoopbackCase{"DirectPortWithoutPlug",
                     Lab::plugs,
                     {"2:2"},
                     3,
                     "1 failed Loop Back Failure=0 Receiving 128 bytes.\n0 passed, 1 failed\n",
                     "",
                     "test=direct-port port=2:2 count=1 cycles=1 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"MissingTty",
                     Lab::plugs,
                     {"2:3", "--count", "2"},
                     3,
                     "1 failed Cannot open device /dev/wty/n13s\n0 passed, 1 failed\n",
                     "kiv-sim: 2:3: the test cannot go on: 1 of 2 cycles not run\n",
                     "test=direct-port port=2:3 count=2 cycles=1 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"TtyRefusesItsSettings",
                     Lab::plugs,
                     {"2:4"},
                     3,
                     "1 failed Cannot set the test's settings on /dev/wty/n14s\n"
                     "0 passed, 1 failed\n",
                     "",
                     "test=direct-port port=2:4 count=1 cycles=1 passed=0 uid=0 outcome=failed"},
        LoopbackCase{"ModemPair",
                     Lab::modems,
                     {"3:1:1:17", "--with", "3:1:1:19", "--count", "2"},
                     0,
                     "1 passed\n2 passed\n2 passed, 0 failed\n",
                     "",
                     "test=modem port=3:1:1:17 with=3:1:1:19 count=2 cycles=2 passed=2 uid=0 "
                     "outcome=passed"},
        LoopbackCase{"ModemsThatDoNotConnect",
                     Lab::modems_no_connect,
                     {"1:1:1:17", "--with", "1:1:1:18", "--count", "2"},
                     3,
                     "set-up failed Dial Bad Response on Port 17\n0 passed, 0 failed\n",
                     "kiv-sim: 1:1:1:17: the test cannot go on: 2 of 2 cycles not run\n",
                     "test=modem port=1:1:1:17 with=1:1:1:18 count=2 cycles=0 passed=0 uid=0 "
                     "outcome=failed"}),
    [](const ::testing::TestParamInfo<LoopbackCase>& p) { return std::string(p.param.name); });

// The modems are put back after a run, whatever its outcome: "+++" and ATZ
// once to each, and both nodes removed.
TEST_F(Report, LoopbackPutsTheModemsBack) {
    for (Lab l : {Lab::modems, Lab::modems_no_connect}) {
        const bool ok = l == Lab::modems;
        Ran r = run(
            {"--loopback", ok ? "3:1:1:17" : "1:1:1:17", "--with", ok ? "3:1:1:19" : "1:1:1:18"},
            lab_of(l));
        EXPECT_EQ(r.status, ok ? 0 : 3) << r.err;
        const std::string j = journal();
        const std::string board = ok ? "zent:2:" : "zent:0:";
        for (const std::string& m : {board + "16", board + (ok ? "18" : "17")}) {
            for (const char* text : {"\"+++\"", "\"\\rATZ\\r\""}) {
                const std::string line = "modem " + m + " received=" + text + "\n";
                EXPECT_NE(j.find(line), std::string::npos) << line << j;
                EXPECT_EQ(j.find(line), j.rfind(line)) << line << j;
            }
        }
        EXPECT_NE(j.find("/tmp/vexa_lbtmp0 remove result=0"), std::string::npos) << j;
        EXPECT_NE(j.find("/tmp/vexa_lbtmp1 remove result=0"), std::string::npos) << j;
    }
}

// --json gives one document: every cycle with its result and reason, the
// tally, and what was not run.
TEST_F(Report, LoopbackJsonIsOneDocument) {
    Ran r = run({"--loopback", "1:7", "--count", "3", "--json"}, lab_of(Lab::plugs));
    EXPECT_EQ(r.status, 3) << r.err;
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["mode"], "loopback");
    EXPECT_EQ(doc["ok"], false);
    const Json& l = doc["loopback"];
    EXPECT_EQ(l["port"], "1:7");
    EXPECT_EQ(l["test"], "board");
    EXPECT_EQ(l["count"], 3);
    ASSERT_EQ(l["cycles"].size(), 2u) << r.out;
    EXPECT_EQ(l["cycles"][0]["result"], "passed");
    EXPECT_TRUE(l["cycles"][0]["reason"].is_null());
    EXPECT_EQ(l["cycles"][1]["result"], "failed");
    EXPECT_EQ(l["cycles"][1]["reason"], "Port is Busy  :RX.");
    EXPECT_EQ(l["passed"], 1);
    EXPECT_EQ(l["failed"], 1);
    EXPECT_EQ(l["not_run"], 1);
    EXPECT_TRUE(l["settings_restored"].is_null());

    Ran d = run({"--loopback", "2:1", "--json"}, lab_of(Lab::plugs));
    EXPECT_EQ(d.status, 0) << d.err;
    const Json direct = Json::parse(d.out);
    EXPECT_EQ(direct["ok"], true);
    EXPECT_EQ(direct["loopback"]["test"], "direct-port");
    EXPECT_EQ(direct["loopback"]["settings_restored"], true);
}

namespace {

struct SignalCase {
    const char* name;
    Lab lab;
    bool real_clock;
    std::vector<std::string> args;  // after --loopback
    const char* busy;               // in the journal once the port is in use
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class LoopbackEnding : public Report, public ::testing::WithParamInterface<SignalCase> {};

// The settings lab/loopback.toml's port 2:2 starts with (ctl_modes 0x04BD).
const char* const kPortOwn = "/dev/wty/n12s TCSETS iflag=0x0 oflag=0x0 cflag=0x4bd ";

}  // namespace

// A run ended by a signal from outside puts back what its test changed: the
// direct-port port's own settings, the modems' stored ones; the status is
// the shell's for the signal, and the record says how the run ended.
TEST_P(LoopbackEnding, PutsBackWhatTheTestChanged) {
    const SignalCase& c = GetParam();
    std::vector<std::string> args{"--loopback"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string lab =
        c.lab == Lab::plugs ? lab_file("loopback.toml", !c.real_clock) : lab_of(c.lab);
    Child child = spawn(args, lab);
    ASSERT_TRUE(wait_file_contains("/lab/journal", c.busy));
    ASSERT_EQ(::kill(child.pid, c.signal), 0);
    Ran r = finish(child);
    EXPECT_EQ(r.status, 128 + c.signal) << r.err;
    // The cycle under way is given up: the tally and the record count the
    // cycles whose lines were printed, and the record the cycles asked.
    const int lines = static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n')) - 1;
    int passed = 0;
    for (size_t at = 0; (at = r.out.find(" passed\n", at)) != std::string::npos; ++at) ++passed;
    ASSERT_GE(lines, 0) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
              std::to_string(passed) + " passed, " + std::to_string(lines - passed) + " failed\n")
        << r.out;
    char ended[64];
    std::snprintf(ended, sizeof ended, ": ended by signal %d after %d of ", c.signal, lines);
    EXPECT_NE(r.err.find(ended), std::string::npos) << r.err;
    const std::string j = journal();
    const std::string count =
        c.args[std::find(c.args.begin(), c.args.end(), "--count") - c.args.begin() + 1];
    char outcome[96];
    std::snprintf(outcome, sizeof outcome,
                  " count=%s cycles=%d passed=%d uid=0 outcome=signal-%d\n", count.c_str(), lines,
                  passed, c.signal);
    EXPECT_NE(j.find(outcome), std::string::npos) << outcome << j;
    if (c.lab == Lab::plugs) {
        // The last settings the port was given are its own, then it closed.
        const size_t last = j.rfind("/dev/wty/n12s TCSETS ");
        ASSERT_NE(last, std::string::npos) << j;
        EXPECT_EQ(j.compare(last, std::strlen(kPortOwn), kPortOwn), 0) << j.substr(last);
        EXPECT_NE(j.find("/dev/wty/n12s close result=0\n", last), std::string::npos) << j;
    } else {
        for (const char* m : {"zent:2:16", "zent:2:18"}) {
            const std::string line = std::string("modem ") + m + " received=\"\\rATZ\\r\"\n";
            EXPECT_NE(j.find(line), std::string::npos) << line;
        }
        EXPECT_NE(j.find("/tmp/vexa_lbtmp0 remove result=0"), std::string::npos);
        EXPECT_NE(j.find("/tmp/vexa_lbtmp1 remove result=0"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LoopbackEnding,
    ::testing::Values(SignalCase{"TerminationInTheReceiveWait",
                                 Lab::plugs,
                                 true,
                                 {"2:2", "--count", "3"},
                                 "/dev/wty/n12s write len=128",
                                 SIGTERM},
                      SignalCase{"HangupInTheReceiveWait",
                                 Lab::plugs,
                                 true,
                                 {"2:2", "--count", "3"},
                                 "/dev/wty/n12s write len=128",
                                 SIGHUP},
                      SignalCase{"InterruptInTheReceiveWait",
                                 Lab::plugs,
                                 true,
                                 {"2:2", "--count", "3"},
                                 "/dev/wty/n12s write len=128",
                                 SIGINT},
                      SignalCase{"TerminationBetweenModemBlocks",
                                 Lab::modems,
                                 false,
                                 {"3:1:1:17", "--with", "3:1:1:19", "--count", "1000000"},
                                 "modem zent:2:18 received=\"AAAA",
                                 SIGTERM}),
    [](const ::testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

// ---- every document, compared whole with what the lab holds

namespace {

struct DocumentCase {
    const char* name;  // tests/e2e/reports/NAME.json: the document expected
    const char* lab;   // of data/labs, on its virtual clock
    std::vector<std::string> args;
    int status;
    std::vector<std::string> env = {};
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportDocument : public Report, public ::testing::WithParamInterface<DocumentCase> {};

}  // namespace

// Each mode's document on a known lab is the one expected, key for key and
// value for value: a key renamed, dropped or added, or a value changed,
// fails here. A run that read and could not report writes a document too,
// with "ok": false and the reason, so that a script's jq never gets an
// empty stream; ok is true exactly when the status is 0.
TEST_P(ReportDocument, IsTheOneExpected) {
    const DocumentCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    Ran r = run(args, lab_file(c.lab), false, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_FALSE(r.out.empty()) << "no document\n" << r.err;
    EXPECT_EQ(r.out.back(), '\n');
    const Json expected =
        Json::parse(source_file(std::string("tests/e2e/reports/") + c.name + ".json"));
    Json doc;
    ASSERT_NO_THROW(doc = Json::parse(r.out)) << r.out;
    EXPECT_EQ(doc, expected) << "what differs: " << Json::diff(expected, doc).dump(1) << "\n"
                             << r.out;
    // The text too, byte for byte: the keys in their order, the indentation.
    EXPECT_EQ(r.out, source_file(std::string("tests/e2e/reports/") + c.name + ".json"));
    EXPECT_EQ(doc["ok"], c.status == 0);
    EXPECT_EQ(doc["reason"].is_null(), c.status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Labs, ReportDocument,
    ::testing::Values(
        DocumentCase{"list-default", "default.toml", {"--list"}, 3},
        DocumentCase{"list-faults", "faults.toml", {"--list"}, 3},
        DocumentCase{"show-concentrators", "default.toml", {"--show", "2"}, 0},
        DocumentCase{"show-concentrator-down", "default.toml", {"--show", "3"}, 3},
        DocumentCase{"show-single-line", "default.toml", {"--show", "5"}, 0},
        DocumentCase{"show-adapter-not-ok", "default.toml", {"--show", "1"}, 3},
        DocumentCase{"show-layout-not-read", "faults.toml", {"--show", "1"}, 3},
        DocumentCase{"port-concentrator", "default.toml", {"--port", "2:1:1:3"}, 0},
        DocumentCase{"port-modes", "default.toml", {"--port", "2:1:1:1"}, 0},
        DocumentCase{"port-direct", "default.toml", {"--port", "5:1"}, 0},
        DocumentCase{"port-adapter-not-ok", "default.toml", {"--port", "1:1"}, 3},
        DocumentCase{
            "port-not-described", "default.toml", {"--port", "5:1"}, 3, {"KIV_SIM_FAIL=ioctl:10+"}},
        DocumentCase{"port-layout-not-read", "faults.toml", {"--port", "1:1:1:1"}, 3},
        DocumentCase{"counters", "default.toml", {"--counters", "2"}, 0},
        DocumentCase{"counters-adapter-not-ok", "default.toml", {"--counters", "1"}, 3},
        DocumentCase{"counters-not-found", "faults.toml", {"--counters", "2"}, 3},
        DocumentCase{"counters-not-read", "faults.toml", {"--counters", "1"}, 3},
        DocumentCase{"loopback-board", "loopback.toml", {"--loopback", "1:7", "--count", "3"}, 3},
        DocumentCase{"loopback-direct", "loopback.toml", {"--loopback", "2:1", "--count", "2"}, 0},
        DocumentCase{"loopback-modems",
                     "default.toml",
                     {"--loopback", "3:1:1:17", "--with", "3:1:1:19", "--count", "2"},
                     0},
        DocumentCase{"loopback-adapter-not-ok", "default.toml", {"--loopback", "1:1:1:1"}, 3},
        DocumentCase{"no-download-device", "no-download-device.toml", {"--list"}, 255}),
    [](const ::testing::TestParamInfo<DocumentCase>& p) {
        std::string name = p.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// A run ended by a signal still writes its one document: the cycles that
// finished, the tally of those, the signal, and "ok": false.
TEST_F(Report, LoopbackJsonEndedBySignalIsWhole) {
    Child child =
        spawn({"--loopback", "2:2", "--count", "3", "--json"}, lab_file("loopback.toml", false));
    ASSERT_TRUE(wait_file_contains("/lab/journal", "/dev/wty/n12s write len=128"));
    ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
    Ran r = finish(child);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    Json doc;
    ASSERT_NO_THROW(doc = Json::parse(r.out)) << r.out;
    EXPECT_EQ(doc["ok"], false);
    const Json& l = doc["loopback"];
    EXPECT_EQ(l["signal"], SIGTERM);
    EXPECT_EQ(l["count"], 3);
    const int cycles = static_cast<int>(l["cycles"].size());
    EXPECT_LT(cycles, 3) << r.out;
    EXPECT_EQ(l["passed"].get<int>() + l["failed"].get<int>(), cycles) << r.out;
    EXPECT_EQ(l["not_run"], 3 - cycles);
    EXPECT_EQ(l["settings_restored"], true);
    EXPECT_NE(doc["reason"].get<std::string>().find("ended by signal 15 after " +
                                                    std::to_string(cycles) + " of 3 cycles"),
              std::string::npos)
        << r.out;
}

// ---- every text report, compared whole with what the lab holds

namespace {

struct TextCase {
    const char* name;  // tests/e2e/reports/NAME.txt: standard output expected
    const char* lab;   // of data/labs, on its virtual clock
    std::vector<std::string> args;
    int status;
    const char* err = "";  // the whole of standard error
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportText : public Report, public ::testing::WithParamInterface<TextCase> {};

}  // namespace

// Each mode's text on a known lab is the one expected, byte for byte: the
// columns, their widths, every value, and what standard error says.
TEST_P(ReportText, IsTheOneExpected) {
    const TextCase& c = GetParam();
    Ran r = run(c.args, lab_file(c.lab));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, source_file(std::string("tests/e2e/reports/") + c.name + ".txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Labs, ReportText,
    ::testing::Values(TextCase{"list-default", "default.toml", {"--list"}, 3},
                      TextCase{"list-faults", "faults.toml", {"--list"}, 3},
                      TextCase{"show-concentrators", "default.toml", {"--show", "2"}, 0},
                      TextCase{"show-concentrator-down", "default.toml", {"--show", "3"}, 3},
                      TextCase{"show-single-line", "default.toml", {"--show", "5"}, 0},
                      TextCase{"show-adapter-not-ok", "default.toml", {"--show", "1"}, 3},
                      TextCase{"show-layout-not-read",
                               "faults.toml",
                               {"--show", "1"},
                               3,
                               "kiv-sim: adapter 1: the line layout could not be read\n"},
                      TextCase{"port-concentrator", "default.toml", {"--port", "2:1:1:3"}, 0},
                      TextCase{"port-modes", "default.toml", {"--port", "2:1:1:1"}, 0},
                      TextCase{"port-direct", "default.toml", {"--port", "5:1"}, 0},
                      TextCase{"counters", "default.toml", {"--counters", "2"}, 0},
                      TextCase{"counters-not-read",
                               "faults.toml",
                               {"--counters", "1"},
                               3,
                               "kiv-sim: adapter 1: a counter block could not be read\n"},
                      TextCase{"help", "default.toml", {"--help"}, 0}),
    [](const ::testing::TestParamInfo<TextCase>& p) {
        std::string name = p.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// ---- an adapter that could not be described

namespace {

// An RTK/M adapter that is OK, and a K/M adapter whose description the
// driver refuses: the only thing not OK.
std::string undescribed_lab(bool refused = true) {
    return lab_with(board("zent", 0x0118, "nports = 8\n") +
                    board("zent", 0x0110, refused ? "fail = [\"describe\"]\n" : ""));
}

struct UndescribedCase {
    const char* name;
    std::vector<std::string> args;
    const char* out;  // the whole of standard output (text)
    const char* err;  // the whole of standard error
};

void PrintTo(const UndescribedCase& c, std::ostream* os) {
    *os << c.name;
}

class Undescribed : public Report, public ::testing::WithParamInterface<UndescribedCase> {};

}  // namespace

// Every mode asked about an adapter that could not be described has read
// the adapters and found one not OK: status 3 (not 1, a bad command line),
// as text and as a document whose reason names it.
TEST_P(Undescribed, IsNotOkWithStatus3) {
    const UndescribedCase& c = GetParam();
    Ran r = run(c.args, undescribed_lab());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);

    std::vector<std::string> args = c.args;
    args.push_back("--json");
    Ran j = run(args, undescribed_lab());
    EXPECT_EQ(j.status, 3) << j.err;
    Json doc;
    ASSERT_NO_THROW(doc = Json::parse(j.out)) << j.out;
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["reason"], "adapter 2 could not be described") << j.out;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Undescribed,
    ::testing::Values(
        UndescribedCase{"List",
                        {"--list"},
                        "ADAPTER TYPE  BUS STATE         IOPORT MEMADDR MEMSIZE PORTS\n"
                        "1       RTK/M PCI OK            0      0       64K     8\n"
                        "2       -     -   NOT_DESCRIBED -      -       -       -\n",
                        ""},
        UndescribedCase{"Show",
                        {"--show", "2"},
                        "ADAPTER TYPE BUS STATE         IOPORT MEMADDR MEMSIZE PORTS\n"
                        "2       -    -   NOT_DESCRIBED -      -       -       -\n",
                        ""},
        UndescribedCase{
            "Port", {"--port", "2:1:1:1"}, "", "kiv-sim: adapter 2 could not be described\n"},
        UndescribedCase{
            "PortByChannel", {"--port", "2:1"}, "", "kiv-sim: adapter 2 could not be described\n"},
        UndescribedCase{
            "Counters", {"--counters", "2"}, "", "kiv-sim: adapter 2 could not be described\n"},
        UndescribedCase{"Loopback",
                        {"--loopback", "2:1:1:1"},
                        "",
                        "kiv-sim: adapter 2 could not be described\n"}),
    [](const ::testing::TestParamInfo<UndescribedCase>& p) { return std::string(p.param.name); });

// The metrics of the same lab say the adapter is down and end with 3 too;
// with the description given, every mode above is OK.
TEST_F(Report, UndescribedAdapterMakesTheMetricsNotOk) {
    fs::create_directories(sandbox() + "/m");
    Ran m = run({"--metrics", "/m/kiv.prom"}, undescribed_lab());
    EXPECT_EQ(m.status, 3) << m.err;
    EXPECT_NE(read_file(sandbox() + "/m/kiv.prom").find("kiv_adapter_up{adapter=\"2\"} 0\n"),
              std::string::npos);
    Ran ok = run({"--list"}, undescribed_lab(false));
    EXPECT_EQ(ok.status, 0) << ok.err << ok.out;
    Ran counters = run({"--counters", "2"}, undescribed_lab(false));
    EXPECT_EQ(counters.status, 0) << counters.err << counters.out;
}

// ---- a report that cannot be written

namespace {

struct UnwrittenCase {
    const char* name;
    const char* lab;  // of data/labs, on its virtual clock
    std::vector<std::string> args;
    const char* err;  // the whole of standard error
};

void PrintTo(const UnwrittenCase& c, std::ostream* os) {
    *os << c.name;
}

class Unwritten : public Report, public ::testing::WithParamInterface<UnwrittenCase> {};

const char* const kFull = "kiv-sim: standard output: No space left on device\n";

}  // namespace

// Standard output on a full device: every mode says so and ends with 255,
// whatever it read (a report of something not OK too: nothing says so on
// standard output).
TEST_P(Unwritten, EndsWith255AndSaysWhy) {
    const UnwrittenCase& c = GetParam();
    output_to = "/dev/full";
    Ran r = run(c.args, lab_file(c.lab));
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Unwritten,
    ::testing::Values(
        UnwrittenCase{"List", "default.toml", {"--list"}, kFull},
        UnwrittenCase{"ListJson", "default.toml", {"--list", "--json"}, kFull},
        UnwrittenCase{"Show", "default.toml", {"--show", "2"}, kFull},
        UnwrittenCase{"ShowJsonNotOk", "default.toml", {"--show", "1", "--json"}, kFull},
        UnwrittenCase{"Port", "default.toml", {"--port", "2:1:1:1"}, kFull},
        UnwrittenCase{"PortJson", "default.toml", {"--port", "2:1:1:1", "--json"}, kFull},
        UnwrittenCase{"PortRefusedJson",
                      "default.toml",
                      {"--port", "1:1", "--json"},
                      "kiv-sim: adapter 1 is not OK: FEP FAIL\n"
                      "kiv-sim: standard output: No space left on device\n"},
        UnwrittenCase{"Counters", "default.toml", {"--counters", "2"}, kFull},
        UnwrittenCase{"CountersJson", "default.toml", {"--counters", "2", "--json"}, kFull},
        UnwrittenCase{"Loopback", "loopback.toml", {"--loopback", "1:1"}, kFull},
        UnwrittenCase{"LoopbackJson", "loopback.toml", {"--loopback", "1:1", "--json"}, kFull},
        UnwrittenCase{"Version", "default.toml", {"--version"}, kFull},
        UnwrittenCase{"Help", "default.toml", {"--help"}, ""}),
    [](const ::testing::TestParamInfo<UnwrittenCase>& p) { return std::string(p.param.name); });
