// The capture of a lab, shown: kiv-sim --capture-lab on every example lab,
// then the same walk through the identify screen and every adapter's screens
// on the lab and on its capture, compared cell by cell (characters, colours,
// attributes). The labs are held still first (no counter counts, no data
// moves), so that what a screen shows does not hang on how many of its
// one-second passes went by; that the capture counts and moves at the
// lab's rates the unit tests show a second apart on the lab's clock.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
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
    "default.toml",     "faults.toml",
    "loopback.toml",    "no-download-device.toml",
    "release-3.2.toml", "two-zent-one-welk.toml",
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

}  // namespace
