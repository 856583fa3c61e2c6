// kiv-sim's sandbox when KIV_SIM_ROOT names none: made in TMPDIR for a run
// that needs one and removed when the program ends, none at all for --help
// and --version; a sandbox KIV_SIM_ROOT names stays.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

struct SimRun {
    const char* name;
    std::vector<std::string> args;
    bool screens;    // the identify screen, left with q
    bool needs_one;  // a sandbox is made while it runs
    int status;
};

void PrintTo(const SimRun& r, std::ostream* os) {
    *os << r.name;
}

class MadeSandbox : public Session, public ::testing::WithParamInterface<SimRun> {};

}  // namespace

TEST_P(MadeSandbox, IsGoneWhenTheProgramEnds) {
    const SimRun& r = GetParam();
    const std::string tmp = sandbox() + "/tmpdir";
    fs::create_directories(tmp);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tmp.c_str(), IN_CREATE), 0);
    const Env env{{"KIV_SIM_ROOT", std::nullopt}, {"TMPDIR", tmp}};
    if (r.screens) {
        ASSERT_TRUE(start_identify(*this, kBasicLab, r.args, env));
        size_t inside = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp)) ++inside;
        EXPECT_EQ(inside, 1u) << "the sandbox of the running program";
        type("q");
    } else {
        ASSERT_TRUE(start(r.args, std::string(kBasicLab), 24, 80, env));
    }
    const int status = wait_exit();
    EXPECT_EQ(status, r.status) << stderr_text();
    for (const auto& e : fs::directory_iterator(tmp)) ADD_FAILURE() << "left: " << e.path();
    alignas(inotify_event) char buf[4096];
    const bool made = ::read(watch, buf, sizeof buf) > 0;
    ::close(watch);
    EXPECT_EQ(made, r.needs_one);
    EXPECT_EQ(stderr_text().find("sandbox"), std::string::npos) << stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MadeSandbox,
    ::testing::Values(SimRun{"Help", {"--help"}, false, false, 0},
                      SimRun{"Version", {"--version"}, false, false, 0},
                      SimRun{"HelpWithAnotherMode", {"--help", "--list"}, false, true, 1},
                      SimRun{"List", {"--list"}, false, true, 0},
                      SimRun{"Screens", {}, true, true, 0}),
    [](const ::testing::TestParamInfo<SimRun>& p) { return std::string(p.param.name); });

// A sandbox that KIV_SIM_ROOT names is the administrator's: it stays, with
// what the run left in it.
using NamedSandbox = Session;

TEST_F(NamedSandbox, Stays) {
    ASSERT_TRUE(start({"--version"}));
    EXPECT_EQ(wait_exit(), 0);
    stop();
    ASSERT_TRUE(start_identify(*this, kBasicLab));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_TRUE(file_exists(sandbox() + "/lab/journal"));
}
