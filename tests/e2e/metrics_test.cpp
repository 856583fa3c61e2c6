// --metrics as a timer runs it for a fleet: every family's exact text on
// known labs (a renamed family, label or help text fails here), the series
// a port gives by default and with --all-series, the file a failed run
// leaves, and no temporary file left by a signal.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::string source_file(const std::string& rel) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + rel;
}

// A lab of data/labs on the virtual clock: the counters and the data stand
// still, whatever the machine's speed.
std::string still_lab(const char* name) {
    std::string text = read_file(source_file(std::string("data/labs/") + name));
    const std::string from = "clock = \"real\"";
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), "clock = \"virtual\"");
    return text;
}

class Metrics : public Session {
public:
    // kiv-sim --metrics /metrics/kiv.prom [more] on the lab (nullopt: the
    // built-in one); its exit status.
    int write(const std::optional<std::string>& lab, std::vector<std::string> more = {}) {
        fs::create_directories(sandbox() + "/metrics");
        std::vector<std::string> args{"--metrics", "/metrics/kiv.prom"};
        args.insert(args.end(), more.begin(), more.end());
        if (exit_status() || running()) stop();
        if (!start(args, lab)) return -1;
        return wait_exit();
    }
    std::string file() const { return sandbox() + "/metrics/kiv.prom"; }
    // The file's text with the timestamp's sample taken out, once it is
    // checked to be the time of the run.
    std::string without_time(std::time_t before, std::time_t after) {
        std::istringstream in(read_file(file()));
        std::string out;
        int stamps = 0;
        for (std::string line; std::getline(in, line);) {
            const std::string key = "kiv_metrics_timestamp_seconds ";
            if (line.rfind(key, 0) == 0) {
                ++stamps;
                const long long t = std::atoll(line.c_str() + key.size());
                EXPECT_GE(t, static_cast<long long>(before)) << line;
                EXPECT_LE(t, static_cast<long long>(after)) << line;
                continue;
            }
            out += line + "\n";
        }
        EXPECT_EQ(stamps, 1) << "one timestamp sample";
        return out;
    }
};

// The samples of a metrics text, without its help and type lines.
std::vector<std::string> samples_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

// The first line where two texts part, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
    std::istringstream g(got), w(want);
    std::string gl, wl;
    for (int n = 1;; ++n) {
        const bool gm = static_cast<bool>(std::getline(g, gl));
        const bool wm = static_cast<bool>(std::getline(w, wl));
        if (!gm && !wm) return "";
        if (!gm || !wm || gl != wl)
            return "line " + std::to_string(n) + ":\n  written:  " + (gm ? gl : "(end)") +
                   "\n  expected: " + (wm ? wl : "(end)");
    }
}

struct Known {
    const char* name;
    const char* lab;
    std::vector<std::string> options;
    const char* expected;  // tests/e2e/metrics/..., without the timestamp's sample
};

void PrintTo(const Known& k, std::ostream* os) {
    *os << k.name;
}

class KnownLab : public Metrics, public ::testing::WithParamInterface<Known> {};

}  // namespace

// Every family, its help and type lines, its labels and values, in order:
// the default lab as a timer writes it, and a small lab with every series.
// The expected files are kiv-sim's output on those labs on the virtual
// clock without the timestamp's sample; a deliberate change of the metrics
// rewrites them, with kiv(8)'s METRICS and the alerting rules.
TEST_P(KnownLab, WritesEveryFamilyExactly) {
    const Known& k = GetParam();
    const std::time_t before = std::time(nullptr);
    const int status = write(still_lab(k.lab), k.options);
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(status == 0 || status == 3) << status << "\n" << stderr_text();
    const std::string got = without_time(before, after);
    const std::string want = read_file(source_file(std::string("tests/e2e/metrics/") + k.expected));
    ASSERT_FALSE(want.empty()) << k.expected;
    EXPECT_TRUE(got == want) << k.expected << ", " << first_difference(got, want);
}

INSTANTIATE_TEST_SUITE_P(Labs, KnownLab,
                         ::testing::Values(Known{"DefaultLab", "default.toml", {}, "default.prom"},
                                           Known{"AllSeries",
                                                 "two-zent-one-welk.toml",
                                                 {"--all-series"},
                                                 "two-zent-one-welk.all-series.prom"}),
                         [](const ::testing::TestParamInfo<Known>& p) {
                             return std::string(p.param.name);
                         });

// The built-in lab's 172 ports give at most 800 series by default: each
// port's up state and its carrier, CTS and DSR; --all-series gives every
// signal of the channel screen's row and both buffers' fill as well.
TEST_F(Metrics, SeriesOfAPort) {
    ASSERT_EQ(write(std::nullopt), 3) << stderr_text();
    const std::vector<std::string> fleet = samples_of(read_file(file()));
    EXPECT_LE(fleet.size(), 800u);
    size_t up = 0, read = 0, signals = 0, buffered = 0;
    std::set<std::string> names;
    for (const std::string& s : fleet) {
        up += s.rfind("kiv_port_up{", 0) == 0;
        read += s.rfind("kiv_port_up{", 0) == 0 && s.substr(s.size() - 2) == " 1";
        buffered += s.rfind("kiv_port_buffered_bytes{", 0) == 0;
        if (s.rfind("kiv_port_signal{", 0) == 0) {
            ++signals;
            names.insert(s.substr(s.find("signal=\"")));
        }
    }
    EXPECT_EQ(up, 172u);
    EXPECT_EQ(read, 156u);  // a concentrator of 16 ports is down
    EXPECT_EQ(signals, 3 * read);
    EXPECT_EQ(buffered, 0u);
    EXPECT_EQ(names, (std::set<std::string>{"signal=\"CTS\"} 0", "signal=\"CTS\"} 1",
                                            "signal=\"DSR\"} 0", "signal=\"DSR\"} 1",
                                            "signal=\"DCD\"} 0", "signal=\"DCD\"} 1"}));

    ASSERT_EQ(write(std::nullopt, {"--all-series"}), 3) << stderr_text();
    const std::vector<std::string> all = samples_of(read_file(file()));
    std::set<std::string> kinds;
    size_t all_buffered = 0;
    for (const std::string& s : all) {
        if (s.rfind("kiv_port_signal{", 0) == 0)
            kinds.insert(
                s.substr(s.find("signal=\"") + 8, s.find("\"}") - s.find("signal=\"") - 8));
        all_buffered += s.rfind("kiv_port_buffered_bytes{", 0) == 0;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"TxD", "RxD", "RTS", "CTS", "DSR", "DCD", "DTR", "RI",
                                            "OFC", "IFC"}));
    EXPECT_GT(all_buffered, 0u);
    EXPECT_GT(all.size(), 2000u);

    // --all-series is an option of --metrics alone.
    stop();
    ASSERT_TRUE(start({"--list", "--all-series"}));
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_NE(stderr_text().find("--all-series goes with --metrics"), std::string::npos)
        << stderr_text();
}

namespace {

struct Failed {
    const char* name;
    std::string lab;
    std::string file;  // what the run leaves, without the timestamp's sample
};

void PrintTo(const Failed& f, std::ostream* os) {
    *os << f.name;
}

class FailedRun : public Metrics, public ::testing::WithParamInterface<Failed> {};

const char* const kSuccessHelp =
    "# HELP kiv_metrics_success 1 when the run reached the drivers and read the adapters; 0 when "
    "it could not (no download device, no adapter the drivers serve), and the families of the "
    "adapters are left out.\n"
    "# TYPE kiv_metrics_success gauge\n"
    "kiv_metrics_success 0\n";
const char* const kStampHelp =
    "# HELP kiv_metrics_timestamp_seconds When the metrics were read, in seconds since the "
    "epoch.\n"
    "# TYPE kiv_metrics_timestamp_seconds gauge\n";

}  // namespace

// A run that cannot read the adapters replaces the last good file with what
// it knows, so that the exporter never serves an old "up" for ever: the run
// failed, when, and the adapters counted when the drivers answered.
TEST_P(FailedRun, ReplacesTheLastGoodValues) {
    const Failed& f = GetParam();
    ASSERT_EQ(write(still_lab("default.toml")), 3) << stderr_text();
    ASSERT_NE(read_file(file()).find("kiv_adapter_up{adapter=\"2\"} 1\n"), std::string::npos);
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(write(f.lab), 255);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(without_time(before, after), f.file);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(sandbox() + "/metrics")) ++files;
    EXPECT_EQ(files, 1u) << "a file left beside the metrics";
}

INSTANTIATE_TEST_SUITE_P(
    Labs, FailedRun,
    ::testing::Values(
        Failed{"NoDownloadDevice", still_lab("no-download-device.toml"),
               std::string(kSuccessHelp) + kStampHelp},
        Failed{"NoAdapter", "[driver.zent]\n[driver.welk]\nnodes = [0]\n",
               std::string(kSuccessHelp) +
                   "# HELP kiv_adapters Adapters the drivers count.\n# TYPE kiv_adapters gauge\n"
                   "kiv_adapters 0\n" +
                   kStampHelp}),
    [](const ::testing::TestParamInfo<Failed>& p) { return std::string(p.param.name); });

// A signal that ends a run leaves no temporary file beside kiv.prom: each
// run is sent SIGTERM as soon as its new file appears, while it is being
// written and flushed. The old file, or the new one whole, stays.
TEST_F(Metrics, SignalLeavesNoTemporaryFile) {
    const std::string dir = sandbox() + "/metrics";
    fs::create_directories(dir);
    const std::string lab = still_lab("default.toml");
    int caught = 0;
    for (int run = 0; run < 40; ++run) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
        if (running() || exit_status()) stop();
        ASSERT_TRUE(start({"--metrics", "/metrics/kiv.prom"}, lab));
        // The first name made in the directory is the new file's.
        alignas(inotify_event) char buf[4096];
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1 && ::read(watch, buf, sizeof buf) > 0) {
            send_signal(SIGTERM);
            ++caught;
        }
        ::close(watch);
        ASSERT_TRUE(wait_until([&] { return exit_status().has_value(); }, "the run to end"));
        const int ws = *exit_status();
        // Ended by the signal, or by its own ending for it, or done before it came.
        EXPECT_TRUE((WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) ||
                    (WIFEXITED(ws) && (WEXITSTATUS(ws) == 128 + SIGTERM || WEXITSTATUS(ws) == 3)))
            << ws;
        for (const auto& e : fs::directory_iterator(dir))
            ASSERT_EQ(e.path().filename().string(), "kiv.prom") << "left after run " << run;
    }
    EXPECT_EQ(caught, 40);
    const std::string text = read_file(dir + "/kiv.prom");
    EXPECT_NE(text.find("# TYPE kiv_metrics_timestamp_seconds gauge\n"), std::string::npos)
        << "the file is whole";
}
