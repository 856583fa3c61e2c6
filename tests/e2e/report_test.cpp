// The modes without a screen: kiv-sim run as cron or a pipe runs it, with
// no terminal at all (a session of its own, standard input /dev/null), its
// output read from pipes: what it prints, what it says on standard error,
// the exit status, and that it makes no write request of the boards.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

class Report : public Session {
public:
    // Runs kiv-sim on the lab with args, and waits for it to end.
    Ran run(const std::vector<std::string>& args, const std::string& lab,
            bool output_closed = false) {
        const std::string lab_file = sandbox() + "/../report-lab.toml";
        { std::ofstream(lab_file) << lab; }
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        const std::string program = bin_dir() + "/kiv-sim";
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();  // no controlling terminal
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            if (output_closed) ::close(1);
            ::dup2(err[1], 2);
            ::setenv("KIV_SIM_ROOT", sandbox().c_str(), 1);
            ::setenv("KIV_LAB", lab_file.c_str(), 1);
            ::unsetenv("TERM");
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        Ran r;
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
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
        ::waitpid(pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return r;
    }
    std::string journal() { return read_file(sandbox_file("/lab/journal")); }
};

std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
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
}

// The first fields of each concentrator row of --show.
std::vector<std::string> conc_rows(const std::string& out) {
    std::vector<std::string> rows;
    size_t at = out.find("LINE CONCENTRATOR STATE");
    if (at == std::string::npos) return rows;
    std::istringstream in(out.substr(at));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string l, c, state, ports;
        f >> l >> c >> state >> ports;
        rows.push_back(l + " " + c + " " + state + " " + ports);
        EXPECT_NE(line.find("Speed = "), std::string::npos) << line;
    }
    return rows;
}

// --show gives the concentrators with their states, ports and link speeds;
// a concentrator down makes the status 3, as does the JSON document's ok.
TEST_F(Report, ShowGivesEachConcentratorAndADownOneIsNotOk) {
    Ran up = run({"--show", "2"}, default_lab());
    EXPECT_EQ(up.status, 0) << up.err << up.out;
    EXPECT_EQ(conc_rows(up.out), (std::vector<std::string>{"1 1 AC 16", "1 2 AC 16", "2 1 AC 8"}))
        << up.out;

    Ran down = run({"--show", "3"}, default_lab());
    EXPECT_EQ(down.status, 3) << down.err << down.out;
    EXPECT_EQ(conc_rows(down.out),
              (std::vector<std::string>{"1 1 AC 44", "1 2 AC 32", "2 1 DN 32"}))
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
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportError : public Report, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReportError, EndsWithItsStatusAndSaysWhy) {
    const ErrorCase& c = GetParam();
    Ran r = run(c.args, default_lab());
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
        ErrorCase{"MissingArgument", {"--show"}, 1, "--show needs its argument", true},
        ErrorCase{"ArgumentToAFlag", {"--list=1"}, 1, "--list takes no argument", true}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

// Without the download device the screens show their box; the modes end
// with 255 and the reason, and write no metrics file.
TEST_F(Report, WithoutTheDriversEndsWith255) {
    fs::create_directories(sandbox() + "/m");
    const std::string lab = "[driver.zent]\n[[board]]\ndriver = \"zent\"\ntype = 0x0110\n";
    for (auto args : {std::vector<std::string>{"--list"},
                      std::vector<std::string>{"--metrics", "/m/kiv.prom"}}) {
        Ran r = run(args, lab);
        EXPECT_EQ(r.status, 255) << args[0];
        EXPECT_NE(r.err.find("cannot open the download device"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(file_exists(sandbox() + "/m/kiv.prom"));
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
    for (const char* form : {"usage: kiv-sim [-f logfile | -l logfile] [-d] [-m] [-r]\n",
                             "--list [--json]", "--show ADAPTER", "--port PORT",
                             "--counters ADAPTER", "--metrics FILE", "--help | --version"})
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
