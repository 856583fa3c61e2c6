// The capture of a lab, shown: kiv-sim --capture-lab on every example lab,
// then the same walk through the identify screen and every adapter's screens
// on the lab and on its capture, compared cell by cell (characters, colours,
// attributes). The labs are held still first (no counter counts, no data
// moves), so that what a screen shows does not hang on how many of its
// one-second passes went by; that the capture counts and moves at the
// lab's rates the unit tests show a second apart on the lab's clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::string on_virtual_clock(std::string text) {
    if (text.find("clock = \"virtual\"") != std::string::npos) return text;
    const std::string real = "clock = \"real\"";
    if (std::size_t at = text.find(real); at != std::string::npos)
        return text.replace(at, real.size(), "clock = \"virtual\"");
    if (std::size_t at = text.find("[host]\n"); at != std::string::npos)
        return text.insert(at + 7, "clock = \"virtual\"\n");
    return "[host]\nclock = \"virtual\"\n" + text;
}

// The lab on the virtual clock with every counter's rate 0 and no traffic.
std::string held_still(const std::string& text) {
    // A counter is "name = [start, per second]"; a port's traffic a line of its own.
    static const std::regex counter(R"(^((host_transmit|err_\w+) = \[\s*\w+\s*,)\s*\w+\s*\](.*)$)");
    std::istringstream in(on_virtual_clock(text));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("traffic = ", 0) == 0) continue;
        out += std::regex_replace(line, counter, "$1 0]$3") + "\n";
    }
    return out;
}

// Every cell: its text, colours and attributes.
std::string cells(const Screen& s) {
    std::string out;
    for (int r = 0; r < s.rows(); ++r) {
        std::string text, looks;
        for (int c = 0; c < s.cols(); ++c) {
            const Cell cell = s.cell(r, c);
            text += cell.text;
            looks += describe(cell) + ";";
        }
        out += text + "\n" + looks + "\n";
    }
    return out;
}

class LabCapture : public Session, public ::testing::WithParamInterface<std::string> {
protected:
    struct Snap {
        std::string step;
        std::string cells;
        std::string text;  // for the failure message
    };

    // After each key, once the program waits for the next one.
    bool snap(const std::string& step, std::vector<Snap>* out) {
        if (!wait_input()) return false;
        out->push_back({step, cells(screen()), dump()});
        return true;
    }
    bool key_snap(const std::string& keys, const std::string& step, std::vector<Snap>* out) {
        type(keys);
        return snap(step, out);
    }

    // The identify screen, then each adapter in turn: its own screen and the
    // screens below it, back to the identify screen.
    std::vector<Snap> walk(const std::string& lab, int* status) {
        std::vector<Snap> out;
        Launch l;
        l.args = {"-m"};
        l.lab = lab;
        if (!launch(l)) return out;
        if (!snap("identify", &out)) return out;
        if (screen().find("Download Device Error")) {
            type(" ");
            *status = wait_exit();
            return out;
        }
        int adapters = 0;
        for (int r = 3; r < 17; ++r)
            if (ascii_text(screen(), srow(r), scol(1), 76).find_first_not_of(' ') !=
                std::string::npos)
                adapters = r - 2;
        for (int g = 0; g < adapters; ++g) {
            const std::string a = "adapter " + std::to_string(g + 1);
            if (!key_snap(std::string(static_cast<std::size_t>(g), 'j') + "\r", a, &out))
                return out;
            const std::string shown = screen().dump();
            std::vector<std::pair<std::string, std::string>> steps;
            if (shown.find("Adapt KBL Line") != std::string::npos) {
                steps = {{"l\r", "module 1 channel"},
                         {"l", "next channel"},
                         {"j", "next module"},
                         {"\x1b", "module screen"},
                         {"\x1b", "identify"}};
            } else if (shown.find("Adapt Line") != std::string::npos) {
                steps = {
                    {"\r", "line configuration"}, {"\x1b", "adapter screen"}, {"s", "counters"},
                    {"\x1b", "adapter screen"},   {"l\r", "concentrator 1"},  {"l", "next channel"},
                    {"j", "next concentrator"},   {"\x1b", "adapter screen"}, {"j", "line 2"},
                    {"\x1b", "identify"}};
            } else if (shown.find("TxD") != std::string::npos) {
                steps = {{"l", "channel 2"}, {"l", "channel 3"}, {"\x1b", "identify"}};
            }
            for (const auto& [keys, step] : steps)
                if (!key_snap(keys, a + ": " + step, &out)) return out;
            // Back at the top of the list for the next adapter.
            type(std::string(static_cast<std::size_t>(g), 'k'));
        }
        type("\x1b");
        *status = wait_exit();
        return out;
    }
};

TEST_P(LabCapture, TheCaptureShowsTheSameScreensAsTheLab) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    ASSERT_TRUE(src) << "KIV_SOURCE_DIR names the source tree";
    const std::string lab = held_still(read_file(std::string(src) + "/data/labs/" + GetParam()));

    Launch l;
    l.args = {"--capture-lab", "/tmp/capture.toml"};
    l.lab = lab;
    ASSERT_TRUE(launch(l));
    const int captured = wait_exit();
    EXPECT_TRUE(captured == 0 || captured == 3) << captured << "\n" << stderr_text();
    const std::string capture = read_file(sandbox_file("/tmp/capture.toml"));
    ASSERT_NE(capture.find("[host]"), std::string::npos) << capture;
    // Held still: the capture saw nothing count and nothing move.
    EXPECT_EQ(capture.find("[board.counters]"), std::string::npos) << capture;
    EXPECT_EQ(capture.find("traffic = "), std::string::npos) << capture;
    stop();

    int status_lab = -1, status_capture = -1;
    const std::vector<Snap> want = walk(lab, &status_lab);
    stop();
    const std::vector<Snap> got = walk(on_virtual_clock(capture), &status_capture);
    EXPECT_EQ(status_capture, status_lab);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(want.empty());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].step, want[i].step);
        EXPECT_TRUE(got[i].cells == want[i].cells) << want[i].step << ": on the lab\n"
                                                   << want[i].text << "on its capture\n"
                                                   << got[i].text;
    }
}

// The example labs (the cases are listed before the source tree is known).
const std::vector<std::string> kExampleLabs = {
    "default.toml",
    "faults.toml",
    "healthy.toml",
    "loopback.toml",
    "no-download-device.toml",
    "release-3.2.toml",
    "two-zent-one-welk.toml",
};

TEST(LabCaptureCases, AreEveryExampleLab) {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    ASSERT_TRUE(src) << "KIV_SOURCE_DIR names the source tree";
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(fs::path(src) / "data" / "labs"))
        if (e.path().extension() == ".toml") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, kExampleLabs);
}

std::string lab_name(const ::testing::TestParamInfo<std::string>& p) {
    std::string n = p.param.substr(0, p.param.find('.'));
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
        '_');
    return n;
}

INSTANTIATE_TEST_SUITE_P(Labs, LabCapture, ::testing::ValuesIn(kExampleLabs), lab_name);

// A capture run without a screen: its status, standard error and file.
class CaptureRun : public Session {
protected:
    struct Result {
        int status = -1;
        std::string err;
        bool made = false;
        std::string file;
    };
    Result capture(const std::string& lab, std::vector<std::string> extra = {}, Env env = {},
                   std::vector<std::string> wrapper = {}) {
        stop();
        Launch l;
        l.args = {"--capture-lab", "/tmp/capture.toml"};
        l.args.insert(l.args.end(), extra.begin(), extra.end());
        l.lab = lab;
        l.env = std::move(env);
        l.wrapper = std::move(wrapper);
        Result r;
        if (!launch(l)) return r;
        r.status = wait_exit();
        r.err = stderr_text();
        const std::string path = sandbox_file("/tmp/capture.toml");
        r.made = fs::exists(path);
        if (r.made) r.file = read_file(path);
        return r;
    }
    void forget() { fs::remove(sandbox_file("/tmp/capture.toml")); }
};

// The file but its second line, the time of the capture.
std::string but_time(const std::string& text) {
    const std::size_t at = text.find("\n# at ");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + text.substr(text.find('\n', at + 1));
}

std::string default_virtual() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return on_virtual_clock(read_file(std::string(src) + "/data/labs/default.toml"));
}

// Every call of these kinds the capture makes, failed in turn: the file is
// the clean capture's but for its time line, or the run ends 3 and says what
// failed.
TEST_F(CaptureRun, EveryFailedCallIsNamedOrCostsNothing) {
    ASSERT_TRUE(std::getenv("KIV_SOURCE_DIR"));
    const std::string lab = default_virtual();
    const Result clean = capture(lab);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string journal = read_file(sandbox_file("/lab/journal"));
    std::vector<std::string> silent;
    for (const std::string kind : {"open", "ioctl", "sleep"}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(journal, m, std::regex(" " + kind + "=([0-9]+)"))) << journal;
        const int calls = std::stoi(m[1]);
        ASSERT_GT(calls, 0) << kind;
        for (int n = 1; n <= calls; ++n) {
            forget();
            const std::string fault = kind + ":" + std::to_string(n);
            const Result r = capture(lab, {}, {{"KIV_SIM_FAIL", fault}});
            const bool same = r.status == 0 && r.made && but_time(r.file) == but_time(clean.file);
            const bool named = r.status == 3 && r.err.find(" failed") != std::string::npos;
            if (!same && !named)
                silent.push_back(fault + ": status " + std::to_string(r.status) + ", " +
                                 (r.made ? "a file other than the clean one" : "no file") + ", " +
                                 (r.err.empty() ? "nothing on standard error" : r.err));
        }
    }
    EXPECT_TRUE(silent.empty()) << ::testing::PrintToString(silent);
}

// What the file is when it can only be written in part, is there already, or
// lands under a narrow umask: the old file or the new one whole, mode 0600.
TEST_F(CaptureRun, TheFileIsWholeOrNotThereAndTheOwners) {
    ASSERT_TRUE(std::getenv("KIV_SOURCE_DIR"));
    const std::string lab = default_virtual();
    const std::string path = sandbox_file("/tmp/capture.toml");
    // A file system that takes 8 KiB of it (the size limit of the process,
    // the signal ignored so that the write fails as on a full disk).
    const std::vector<std::string> full = {"/bin/sh", "-c",
                                           "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""};
    struct Case {
        const char* what;
        const char* before;  // the file there first, or null
        int mode;            // its mode
        std::vector<std::string> extra;
        std::vector<std::string> wrapper;
        int status;
        bool kept;  // the file there first is as it was
    };
    const Case cases[] = {
        {"a full disk", nullptr, 0, {}, full, 255, false},
        {"a full disk with --force", "kept\n", 0644, {"--force"}, full, 255, true},
        {"--force over a file all may read", "kept\n", 0666, {"--force"}, {}, 0, false},
        {"umask 0277",
         nullptr,
         0,
         {},
         {"/bin/sh", "-c", "umask 0277; exec \"$0\" \"$@\""},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        if (c.before) {
            std::ofstream(path) << c.before;
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.mode)), 0);
        }
        const Result r = capture(lab, c.extra, {}, c.wrapper);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.kept) {
            EXPECT_EQ(r.file, c.before);
        } else if (c.status == 0) {
            EXPECT_NE(r.file.find("[[board]]"), std::string::npos) << r.file.size();
            EXPECT_EQ(r.file.back(), '\n');
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_FALSE(r.made) << r.file.size() << " bytes left";
        }
        // Nothing left beside it.
        for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(e.path().filename().string().rfind(".capture.toml", 0), std::string::npos)
                << e.path();
    }
}

// A file made at the name while the capture waits its second is not
// written over: the capture ends as if it had been there from the start.
TEST_F(CaptureRun, AFileMadeDuringTheWaitIsKept) {
    ASSERT_TRUE(std::getenv("KIV_SOURCE_DIR"));
    const char* src = std::getenv("KIV_SOURCE_DIR");
    // The real clock and no speed-up: a wait of a whole second.
    const std::string lab = read_file(std::string(src) + "/data/labs/default.toml");
    const std::string path = sandbox_file("/tmp/capture.toml");
    int tried = 0;
    for (; tried < 3; ++tried) {
        stop();
        forget();
        Launch l;
        l.args = {"--capture-lab", "/tmp/capture.toml"};
        l.lab = lab;
        l.env["KIV_SIM_SPEEDUP"] = "1";
        ASSERT_TRUE(launch(l));
        // The first look is done once the direct ports' information is read.
        ASSERT_TRUE(wait_until(
            [&] {
                return read_file(sandbox_file("/lab/journal")).find("VEXA_GET_NI_INFO") !=
                       std::string::npos;
            },
            "the capture's first look"));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const int status = wait_exit();
        if (fd < 0) continue;  // the capture was quicker: once more
        ASSERT_EQ(::write(fd, "mine\n", 5), 5);
        ::close(fd);
        EXPECT_EQ(status, 1) << stderr_text();
        EXPECT_NE(stderr_text().find("the file exists"), std::string::npos) << stderr_text();
        EXPECT_EQ(read_file(path), "mine\n");
        break;
    }
    EXPECT_LT(tried, 3) << "the capture never waited long enough to make a file beside it";
}

// What a replay of the capture, and a capture of that, must give back.
TEST_F(CaptureRun, TheCaptureOfTheCaptureIsTheSameFile) {
    std::string many =
        "[host]\nclock = \"virtual\"\nnodename = \"caf\\u00E9 \\U0001F600\"\n"
        "[driver.zent]\n[driver.welk]\nnodes = [0]\n";
    for (int i = 0; i < 17; ++i)
        many += "[[board]]\ndriver = \"zent\"\ntype = 0x0130\nnports = 4\n";
    many += "[[board]]\ndriver = \"welk\"\nnports = 2\n";
    struct Case {
        const char* what;
        std::string lab;
        std::vector<std::string> want;  // in the capture
    };
    const Case cases[] = {
        {"18 adapters, a host name beyond ASCII",
         many,
         {"count = 17", "count = 1", "nodename = \"caf\\u00E9 \\U0001F600\""}},
        {"a description that fails the second time",
         "[host]\nclock = \"virtual\"\n[driver.zent]\n[driver.welk]\nnodes = [0]\n"
         "[[board]]\ndriver = \"zent\"\ntype = 0x0130\nnports = 4\nfail = [\"describe:2\"]\n",
         {"fail = [\"describe:2\"]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        const Result first = capture(c.lab);
        ASSERT_TRUE(first.made) << first.err;
        for (const std::string& w : c.want) EXPECT_NE(first.file.find(w), std::string::npos) << w;
        // The host's list and the replay's are the same, status and all.
        stop();
        Launch l;
        l.args = {"--list"};
        l.lab = c.lab;
        ASSERT_TRUE(launch(l));
        const int listed = wait_exit();
        const std::string list = dump();
        forget();
        const Result second = capture(on_virtual_clock(first.file));
        EXPECT_EQ(second.status, first.status) << second.err;
        EXPECT_EQ(but_time(second.file), but_time(first.file));
        stop();
        l.lab = on_virtual_clock(first.file);
        ASSERT_TRUE(launch(l));
        EXPECT_EQ(wait_exit(), listed);
        EXPECT_EQ(dump(), list);
    }
}

}  // namespace
