// The capture of a host as a lab file, on the lab: every example lab and the
// built-in one captured, the capture captured again, and what the screens'
// decoders make of both; the failed requests, the buffers and the file rules.
#include "report/capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "default_lab.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "lab_fixture.h"
#include "report/records.h"
#include "report/report.h"

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The capture without its second line, the time of the capture.
std::string without_time(const std::string& text) {
    std::size_t first = text.find('\n');
    std::size_t second = text.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) return text;
    EXPECT_EQ(text.compare(first + 1, 5, "# at "), 0) << text.substr(0, second);
    return text.substr(0, first + 1) + text.substr(second + 1);
}

// What the screens' decoders make of the lab in use: every adapter's record
// of the identify pass, the concentrator states and link texts, and every
// port as a channel screen reads it.
std::string screens_view() {
    std::ostringstream v;
    Open_Devs();
    AdapterInventory& inv = inventory();
    const bool* described = inv.described;
    const int total = identify_pass(inv);
    v << "total " << total << "\n";
    for (int g = 0; g < total && g < MAX_ADAPTERS; ++g) {
        if (!described[g]) {
            v << g << " not described\n";
            continue;
        }
        const adapt_info_rec& a = inventory().adapt_info[g];
        v << g << " " << a.print_type << "|" << a.bd_state << "|" << a.display_config << "|"
          << a.line1conc << "/" << a.line2conc << " ports " << a.nports << " modems "
          << a.has_qm_modem;
        for (const auto& m : a.modtype) v << " [" << m << "]";
        for (int c = 0; c < MAX_CONCS; ++c)
            v << " " << int(a.nports_conc[c][0]) << "," << int(a.nports_conc[c][1]) << ","
              << int(a.qmm_conc[c]) << "@" << a.conc_start[c];
        v << "\n";
        route_adapter(g, Device::Own);
        if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) {
            get_status(g, inventory().adapt_info[g]);
            for (const auto& s : a.cons_tbl) v << s << " ";
            for (const auto& l : a.config_list) v << "{" << l << "}";
            v << "\n";
        }
        if (!adapter_up(a)) continue;
        for (int ch = 0; ch < a.nports && ch < 128; ++ch) {
            chan_rec r{};
            const int result = get_channel(PortRef{g, 1, 0, ch}, &r);
            v << " " << ch << ":" << result << "," << r.tx_head << "," << r.tx_tail << ","
              << r.rx_head << "," << r.rx_tail << "," << r.in_modes << "," << r.out_modes << ","
              << r.ctl_modes << "," << r.port_opts << "," << int(r.sig_state) << ","
              << int(r.flow_sigs) << "," << int(r.VSM_IN_FLOW) << int(r.VSM_OUT_FLOW) << ","
              << r.lumo_port_speed;
        }
        if (a.bd_type == BD_KM || a.bd_type == BD_RTKM)
            v << " host " << host_link().counters.host_transmit;
        v << "\n";
    }
    // A second later, as the live screens see it on their next pass: the
    // counters that count and the direct ports whose data moves.
    host::current().sleep(1);
    for (int g = 0; g < total && g < MAX_ADAPTERS; ++g) {
        const adapt_info_rec& a = inventory().adapt_info[g];
        if (!described[g] || !adapter_up(a)) continue;
        route_adapter(g, Device::Own);
        chan_rec r{};
        if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) {
            get_channel(PortRef{g, 1, 0, 0}, &r);
            v << g << " a second later: host " << host_link().counters.host_transmit << " receive "
              << host_link().counters.host_receive << "\n";
        }
        if (a.bd_type != BD_DIRECT) continue;
        v << g << " a second later:";
        for (int ch = 0; ch < a.nports && ch < 128; ++ch) {
            PortCounts last;
            get_channel(PortRef{g, 1, 0, ch}, &r, &last);
            host::current().sleep(1);
            get_channel(PortRef{g, 1, 0, ch}, &r, &last);
            v << " " << ch << (r.tx_head != r.tx_tail ? "T" : "-")
              << (r.rx_head != r.rx_tail ? "R" : "-");
        }
        v << "\n";
    }
    close_devs();
    return v.str();
}

// A random lab of the kinds of boards, memory, ports, counters and faults the
// captures see, drawn from a seed.
std::string random_lab(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto chance = [&](int percent) { return pick(100) < percent; };
    auto hexv = [](unsigned v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", v);
        return std::string(b);
    };
    auto bytes = [&](const std::vector<int>& v) {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + hexv(v[i]);
        return out + "]";
    };
    const char* const kSignals[] = {"RTS", "DTR", "CTS", "DSR", "CD", "RI"};
    auto signals = [&] {
        std::string out = "[";
        for (const char* s : kSignals)
            if (chance(40)) out += std::string(out.size() > 1 ? ", \"" : "\"") + s + "\"";
        return out + "]";
    };
    std::ostringstream t;
    const bool svr3 = chance(15);
    t << "[host]\nnodename = \"site-" << seed << "\"\n";
    if (svr3) t << "sysname = \"unix\"\nrelease = \"3.2\"\nversion = \"2\"\n";
    for (const char* d : {"zent", "mirk", "vorl"}) {
        if (chance(15)) continue;
        t << "[driver." << d << "]\n";
        if (chance(10)) t << "fail = [\"" << (chance(50) ? "open" : "count") << "\"]\n";
    }
    t << "[driver.welk]\nnodes = [0, 3]\n";
    if (chance(15)) t << "unopenable = [0]\n";
    const int boards = pick(6);
    for (int b = 0; b < boards; ++b) {
        const char* driver = chance(25) ? "welk" : chance(50) ? "zent" : "mirk";
        const bool direct = driver[0] == 'w';
        const int families[] = {0x08, 0x10, 0x18, 0x20, 0x30, 0x38};
        const int family = direct ? 0 : families[pick(6)];
        const int bus = 0x40 * pick(5);
        const int nports = pick(direct ? 10 : 40);
        t << "[[board]]\ndriver = \"" << driver << "\"\ntype = " << hexv(family | bus | pick(4))
          << "\nstate = " << (chance(80) ? 0 : pick(8)) << "\nioport = " << hexv(0x300 + 0x20 * b)
          << "\nphysaddr = 0xD0000\nphyssize = " << (direct ? "0x2000" : "0x40000")
          << "\nnports = " << nports << "\n";
        if (chance(8))
            t << "fail = [\""
              << (direct ? (chance(50) ? "port-info" : "describe")
                         : (chance(50) ? "read" : "describe"))
              << "\"]\n";
        if (family == 0x10 || family == 0x18) {
            std::vector<int> layout;
            for (int line = 0; line < 2; ++line) {
                for (int c = pick(4); c > 0; --c) {
                    layout.push_back(pick(0x12));
                    layout.push_back(family == 0x10 ? 0x10 : 0x90 + pick(3));
                }
                layout.push_back(line == 0 ? 0x00 : 0xFF);
            }
            t << "[[board.memory]]\naddress = 0xCD0\nbytes = " << bytes(layout) << "\n";
            std::vector<int> states;
            for (int i = 0; i < 16; ++i) states.push_back(chance(70) ? 7 : pick(8));
            t << "[[board.memory]]\naddress = 0xE10\nbytes = " << bytes(states) << "\n";
        }
        if (family == 0x20) {
            const int codes[] = {0x04, 0x10, 0x18, 0x40, 0x50, 0x60, 0xFF, 0x2C};
            t << "[[board.memory]]\naddress = 0x1AC\nbytes = "
              << bytes({codes[pick(8)], codes[pick(8)], codes[pick(8)], codes[pick(8)]})
              << "\n[[board.memory]]\naddress = 0xC02\nbytes = [" << pick(2) << "]\n";
        }
        std::vector<int> numbers;
        for (int p = 0; p < nports; ++p)
            if (chance(30)) numbers.push_back(p);
        for (int p : numbers) {
            t << "[[board.port]]\nnumber = " << p << "\nin_modes = " << hexv(rng() & 0xFFFF)
              << "\nout_modes = " << hexv(rng() & 0xFFFF)
              << "\nctl_modes = " << hexv(rng() & 0xFFFF) << "\nsignals = " << signals()
              << "\nflow_sigs = " << hexv(rng() & 0xFF)
              << "\nspeed = " << (chance(50) ? 9600 : 19200) << "\n";
            if (chance(30)) t << "held = [\"" << (chance(50) ? "output" : "input") << "\"]\n";
            const char* const kTraffic[] = {"none", "tx", "rx", "both"};
            t << "traffic = \"" << kTraffic[pick(4)] << "\"\n";
            if (direct) {
                if (chance(20)) t << "local_modes = " << hexv(rng() & 0xFFFF) << "\n";
                if (chance(10))
                    t << "tty = \"missing\"\n";
                else if (chance(10))
                    t << "tty_fail = [\"" << (chance(50) ? "open" : "tcgets") << "\"]\n";
            } else {
                t << "port_opts = " << hexv(rng() & 0xFFFF)
                  << "\nsig_state = " << hexv(rng() & 0xFF) << "\ntx_pending = " << pick(0x400)
                  << "\nrx_pending = " << pick(0x400) << "\n";
            }
        }
        if (!direct && chance(60)) {
            t << "[board.counters]\n";
            for (const char* c : {"host_transmit", "err_rec1", "err_rec4", "err_crc", "err_nack"})
                if (chance(50)) t << c << " = [" << rng() % 100000 << ", " << pick(50) << "]\n";
        }
        if (family == 0x18)
            for (int c = pick(5); c > 0; --c) {
                const int codes[] = {0x04, 0x10, 0x18, 0x40, 0x50, 0x60, 0x70, 0xFF};
                t << "[[board.concentrator]]\n[[board.concentrator.memory]]\naddress = "
                     "0x13C\nbytes = "
                  << bytes({codes[pick(8)], codes[pick(8)], codes[pick(8)], codes[pick(8)]})
                  << "\n";
            }
    }
    return t.str();
}

// What every mode without a screen prints on the lab in use, with its exit
// status: the list, each adapter shown and its counters, each port, in text
// and JSON, and the metrics file without the time it was read.
std::string reports_view(const std::string& sandbox) {
    Open_Devs();
    Inventory inv;
    take_inventory(&inv);
    std::vector<std::string> ports;
    for (const AdapterRecord& a : inv.adapters)
        if (a.listed && a.up)
            for (const PortRecord& p : adapter_ports(a)) ports.push_back(p.name);
    close_devs();
    std::string out;
    auto one = [&](ReportMode mode, const std::string& target, bool json) {
        ReportRequest r;
        r.mode = mode;
        r.target = target;
        r.json = json;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = run_report(r, "kiv");
        out += target + " status " + std::to_string(status) + "\n" +
               testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    };
    for (bool json : {false, true}) {
        one(ReportMode::list, "", json);
        for (int n = 1; n <= inv.counted; ++n) {
            one(ReportMode::show, std::to_string(n), json);
            one(ReportMode::counters, std::to_string(n), json);
        }
        for (const std::string& p : ports) one(ReportMode::port, p, json);
    }
    one(ReportMode::metrics, "/tmp/metrics.prom", false);
    std::istringstream metrics(read_text(sandbox + "/tmp/metrics.prom"));
    for (std::string line; std::getline(metrics, line);)
        if (line.rfind("kiv_metrics_timestamp_seconds ", 0) != 0) out += line + "\n";
    return out;
}

class Capture : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }

    // A lab on the virtual clock, so that what moves moves by the capture's
    // own wait and nothing else; each start gets a sandbox of its own.
    void run(const std::string& toml, const std::string& name = "lab.toml") {
        kiv_reset_all();
        host::install(nullptr);
        sims.push_back(std::move(sim));
        lab::Lab model;
        lab::LabError err;
        ASSERT_TRUE(lab::parse_lab(toml, name, &model, &err)) << name << ": " << err.text();
        model.host.clock = lab::Clock::simulated;
        sim = std::make_unique<lab::SimHost>(std::move(model),
                                             lab::Sandbox(dir + "/root" + std::to_string(++runs)));
        ASSERT_TRUE(sim->ready());
        host::install(sim.get());
        check_svr3();
        release_number();
    }
    std::string capture(bool with_data = false) {
        failed.clear();
        return capture_text(with_data, &failed);
    }
    std::string sandbox() const { return dir + "/root" + std::to_string(runs); }

    std::vector<std::string> failed;
    std::vector<std::unique_ptr<lab::SimHost>> sims;
    int runs = 0;
};

std::vector<std::pair<std::string, std::string>> every_lab() {
    std::vector<std::pair<std::string, std::string>> labs{{"built-in", lab::default_lab_text()}};
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(lab_data_dir()))
        if (e.path().extension() == ".toml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) labs.emplace_back(f.filename().string(), read_text(f));
    return labs;
}

TEST_F(Capture, EveryLabCapturedTwiceGivesTheSameFileAndTheSameScreens) {
    const auto labs = every_lab();
    ASSERT_GE(labs.size(), 7u);
    for (const auto& [name, text] : labs) {
        for (bool with_data : {false, true}) {
            SCOPED_TRACE(name + (with_data ? " with data" : ""));
            run(text, name);
            const std::string original = screens_view();
            run(text, name);
            const std::string first = capture(with_data);
            const std::vector<std::string> first_failed = failed;
            run(first, "capture.toml");
            EXPECT_EQ(screens_view(), original);
            run(first, "capture.toml");
            const std::string second = capture(with_data);
            EXPECT_EQ(without_time(second), without_time(first));
            EXPECT_EQ(failed, first_failed);
        }
    }
}

TEST_F(Capture, TheReportsSayTheSameOnEveryLabAndItsCapture) {
    for (const auto& [name, text] : every_lab()) {
        SCOPED_TRACE(name);
        run(text, name);
        const std::string original = reports_view(sandbox());
        EXPECT_NE(original.find("status"), std::string::npos);
        run(text, name);
        const std::string first = capture();
        run(first, "capture.toml");
        EXPECT_EQ(reports_view(sandbox()), original);
    }
}

TEST_F(Capture, RandomLabsGoThroughTheSameRoundTrip) {
    int labs = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = random_lab(seed);
        lab::Lab model;
        lab::LabError err;
        // Draws the lab reader refuses (a buffer past the window, a key a
        // board family has no place for) are not labs.
        if (!lab::parse_lab(text, "random.toml", &model, &err)) continue;
        ++labs;
        run(text, "random.toml");
        const std::string original = screens_view();
        run(text, "random.toml");
        const std::string first = capture();
        run(first, "capture.toml");
        if (HasFatalFailure()) return;
        EXPECT_EQ(screens_view(), original) << text;
        run(first, "capture.toml");
        EXPECT_EQ(without_time(capture()), without_time(first)) << text;
    }
    EXPECT_GE(labs, 40);
}

TEST_F(Capture, TheTopCommentNamesTheVersionTheHostAndTheTime) {
    run("[host]\nnodename = \"site-7\"\n[driver.welk]\nnodes = [0]\n");
    const std::string text = capture();
    EXPECT_EQ(text.rfind(std::string("# A lab captured by Vexa Linewright ") + VERSION +
                             " on host \"site-7\"\n# at ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("nodename = \"site-7\""), std::string::npos);
    EXPECT_EQ(text.find("uid"), std::string::npos);  // the user id is left out
    EXPECT_TRUE(failed.empty());

    // Names with quotes, backslashes and control characters come back as they were.
    run("[host]\nnodename = \"a \\\"b\\\" \\\\ c\\td\"\nversion = \"#1\\u0001\"\n"
        "[driver.welk]\nnodes = [0]\n");
    const std::string odd = capture();
    lab::Lab model;
    lab::LabError err;
    ASSERT_TRUE(lab::parse_lab(odd, "capture.toml", &model, &err)) << err.text() << "\n" << odd;
    EXPECT_EQ(model.host.nodename, "a \"b\" \\ c\td");
    EXPECT_EQ(model.host.version, "#1\x01");
}

TEST_F(Capture, FailedRequestsAreRecordedWhereTheFormatCanAndListed) {
    run(R"(
[driver.zent]
[driver.mirk]
fail = ["count"]
[driver.vorl]
fail = ["open"]
[driver.welk]
nodes = [0, 2]
unopenable = [0]
[[board]]
driver = "zent"
type = 0x0110
nports = 8
fail = ["read"]
[[board]]
driver = "zent"
fail = ["describe"]
[[board]]
driver = "welk"
nports = 2
[[board.port]]
number = 0
tty_fail = ["tcgets"]
[[board.port]]
number = 1
tty = "missing"
)");
    const std::string text = capture();
    for (const char* want :
         {"[driver.mirk]\nfail = [\"count\"]", "[driver.vorl]\nfail = [\"open\"]",
          "nodes = [0, 2]\nunopenable = [0]", "nports = 8\nfail = [\"read\"]",
          "driver = \"zent\"\nfail = [\"describe\"]", "tty_fail = [\"tcgets\"]",
          "tty = \"missing\""})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // In the order they came, each once: the identify pass's own requests too.
    const std::vector<std::string> want_failed = {
        "/dev/vorldl: open failed",
        "/dev/welk_kiv_0: open failed",
        "/dev/mirkdl: VEXA_GET_BOARD_COUNT failed",
        "adapter 1: VEXA_BOARD_MEM 0xCD0, 48 bytes failed",
        "adapter 2: VEXA_GETBD failed",
        "/dev/wty/n21s: TCGETS failed",
        "adapter 1: VEXA_BOARD_MEM of every region failed",
    };
    EXPECT_EQ(failed, want_failed);
}

TEST_F(Capture, ThePortsBuffersAreLeftOutUnlessWithData) {
    // A port whose transmit buffer at 0x4000 holds a site's text.
    const std::string lab = R"(
[driver.zent]
[driver.welk]
nodes = [0]
[[board]]
driver = "zent"
type = 0x0130
nports = 1
[[board.port]]
number = 0
tx_seg = 0x400
rx_seg = 0x480
tx_mask = 0x7F
rx_mask = 0x7F
tx_pending = 4
[[board.memory]]
address = 0x4000
bytes = [0x73, 0x65, 0x63, 0x72]
)";
    run(lab);
    std::string plain = capture();
    EXPECT_EQ(plain.find("address = 0x4000"), std::string::npos) << plain;
    EXPECT_NE(plain.find("not recorded"), std::string::npos);
    run(lab);
    std::string data = capture(true);
    EXPECT_NE(data.find("address = 0x4000\nbytes = [\n    0x73, 0x65, 0x63, 0x72, 0x00,"),
              std::string::npos)
        << data;
    EXPECT_EQ(data.find("address = 0x4800"), std::string::npos);  // an empty buffer adds nothing
}

TEST_F(Capture, NothingIsWrittenOpenedForWritingOrMade) {
    run(lab::default_lab_text());
    capture(true);
    std::ifstream in(sandbox() + "/lab/journal");
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines) {
        EXPECT_EQ(l.find(" write"), std::string::npos) << l;
        EXPECT_EQ(l.find("TCSETS"), std::string::npos) << l;
        EXPECT_EQ(l.find("mknod"), std::string::npos) << l;
        EXPECT_EQ(l.find("modem"), std::string::npos) << l;
    }
    EXPECT_GT(lines, 100);
}

TEST_F(Capture, TheFileIsMadeForItsOwnerAndAnExistingOneNeedsForce) {
    run("[driver.welk]\nnodes = [0]\n");
    const std::string file = sandbox() + "/tmp/site.toml";
    CaptureRequest r;
    r.file = "/tmp/site.toml";
    EXPECT_EQ(run_capture(r, "kiv-sim"), CAPTURE_OK);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(read_text(file).find("[driver.welk]"), std::string::npos);

    { std::ofstream(file) << "kept\n"; }
    EXPECT_EQ(run_capture(r, "kiv-sim"), CAPTURE_EXISTS);
    EXPECT_EQ(read_text(file), "kept\n");
    r.force = true;
    EXPECT_EQ(run_capture(r, "kiv-sim"), CAPTURE_OK);
    EXPECT_NE(read_text(file).find("[driver.welk]"), std::string::npos);

    // A link at the name is not followed: it is a file that exists, and
    // with --force the capture takes its name, the link's target untouched.
    const std::string target = sandbox() + "/tmp/target";
    { std::ofstream(target) << "target\n"; }
    const std::string link = sandbox() + "/tmp/link.toml";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    r.file = "/tmp/link.toml";
    r.force = false;
    EXPECT_EQ(run_capture(r, "kiv-sim"), CAPTURE_EXISTS);
    r.force = true;
    EXPECT_EQ(run_capture(r, "kiv-sim"), CAPTURE_OK);
    EXPECT_EQ(read_text(target), "target\n");
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Capture, AFailedRequestGivesStatusThree) {
    run("[driver.zent]\nfail = [\"count\"]\n[driver.welk]\nnodes = [0]\n");
    CaptureRequest r;
    r.file = "/tmp/site.toml";
    EXPECT_EQ(run_capture(r, "kiv-sim"), CAPTURE_INCOMPLETE);
    EXPECT_NE(read_text(sandbox() + "/tmp/site.toml").find("fail = [\"count\"]"),
              std::string::npos);
}

TEST(CaptureOptions, TheCaptureStandsAloneAndItsOptionsGoWithIt) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--capture-lab", "site.toml"}, 0},
        {{"--capture-lab=site.toml", "--with-data", "--force"}, 0},
        {{"--with-data"}, 1},
        {{"--force", "-m"}, 1},
        {{"--capture-lab", "site.toml", "--list"}, 1},
        {{"--capture-lab="}, 1},
    };
    for (auto& c : cases) {
        kiv_reset_all();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "kiv");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        testing::internal::CaptureStderr();
        const CommandLine line = parse_options(static_cast<int>(args.size()), argv.data());
        EXPECT_EQ(line.status, c.status) << joined;
        testing::internal::GetCapturedStderr();
        if (c.status == 0) {
            EXPECT_EQ(line.capture.file, "site.toml") << joined;
        }
    }
    kiv_reset_all();
}

}  // namespace
