// The watch's --exec hook with real programs on the real host: small
// scripts that write down what they were given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fleet/fleet.h"
#include "platform/host.h"

namespace {

class FleetHooks : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-hooks.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Polls the runner until it has run everything, on the real clock: at
    // most a minute, which only a hook never ended would take.
    std::vector<std::string> drain(HookRunner& hooks) {
        std::vector<std::string> failures;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!hooks.idle() && std::chrono::steady_clock::now() < until) {
            hooks.poll(host::current().monotonic_ms(), &failures);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(hooks.idle());
        return failures;
    }

    std::string dir;
};

const WatchEvent kDcd{1799032327412, 2, "2:1:1:3", "DCD", "on", "off"};
const WatchEvent kState{1799032328000, 1, "", "state", "OK", "FEP FAIL"};

TEST_F(FleetHooks, EachEventInItsEnvironmentInOrder) {
    // What it was given: its arguments, the event, and what its standard
    // input is; and that a descriptor of the watch's is not its.
    const int held = dup2(STDERR_FILENO, 27);
    ASSERT_EQ(held, 27);
    // The test's own standard input a pipe, whatever ran the test gave it.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const int stdin_was = dup(STDIN_FILENO);
    dup2(feed[0], STDIN_FILENO);
    const std::string hook =
        script("hook",
               "{ echo \"args $#\"; env | grep '^KIV_EVENT_' | sort\n"
               "  readlink /proc/$$/fd/0\n"
               "  if [ -e /proc/$$/fd/27 ]; then echo inherited; else echo closed; fi\n"
               "} >> '" +
                   dir + "/seen'\n");
    HookRunner hooks(hook);
    hooks.add(kDcd);
    hooks.add(kState);
    EXPECT_EQ(drain(hooks), std::vector<std::string>{});
    dup2(stdin_was, STDIN_FILENO);
    for (int fd : {stdin_was, feed[0], feed[1]}) close(fd);
    EXPECT_EQ(read("seen"),
              "args 0\n"
              "KIV_EVENT_ADAPTER=2\n"
              "KIV_EVENT_FROM=on\n"
              "KIV_EVENT_PORT=2:1:1:3\n"
              "KIV_EVENT_TIME=2027-01-04T03:12:07.412Z\n"
              "KIV_EVENT_TO=off\n"
              "KIV_EVENT_WHAT=DCD\n"
              "/dev/null\n"
              "closed\n"
              "args 0\n"
              "KIV_EVENT_ADAPTER=1\n"
              "KIV_EVENT_FROM=OK\n"
              "KIV_EVENT_PORT=\n"
              "KIV_EVENT_TIME=2027-01-04T03:12:08.000Z\n"
              "KIV_EVENT_TO=FEP FAIL\n"
              "KIV_EVENT_WHAT=state\n"
              "/dev/null\n"
              "closed\n");
    close(held);
}

TEST_F(FleetHooks, NeverThroughAShell) {
    // A name with a shell's characters is a name: through a shell, the
    // name would not be found and the shell would end with status 7.
    const std::string odd = script("x; exit 7", "exit 0\n");
    HookRunner hooks(odd);
    hooks.add(kDcd);
    EXPECT_EQ(drain(hooks), std::vector<std::string>{});
}

TEST_F(FleetHooks, FailingHangingAndMissingOnesAreRecorded) {
    const std::string fails = script("fails", "exit 3\n");
    const std::string hangs =
        script("hangs", "echo started >> '" + dir + "/hung'\nexec sleep 600\n");
    const std::string after = script("after", "echo ran >> '" + dir + "/ran'\n");
    {
        HookRunner hooks(fails);
        hooks.add(kDcd);
        EXPECT_EQ(drain(hooks), std::vector<std::string>{
                                    "--exec " + fails +
                                    ": the event \"2027-01-04T03:12:07.412Z 2:1:1:3 DCD on off\": "
                                    "exit status 3"});
    }
    {
        // Ended past its limit; the event after it still runs.
        HookRunner hooks(hangs, 300);
        hooks.add(kDcd);
        hooks.add(kState);
        EXPECT_EQ(drain(hooks),
                  (std::vector<std::string>{
                      "--exec " + hangs +
                          ": the event \"2027-01-04T03:12:07.412Z 2:1:1:3 DCD on off\": ended "
                          "after 300 ms",
                      "--exec " + hangs +
                          ": the event \"2027-01-04T03:12:08.000Z 1 state OK FEP_FAIL\": ended "
                          "after 300 ms"}));
        EXPECT_EQ(read("hung"), "started\nstarted\n");
    }
    {
        HookRunner hooks(dir + "/missing");
        hooks.add(kDcd);
        EXPECT_EQ(drain(hooks), std::vector<std::string>{
                                    "--exec " + dir + "/missing" +
                                    ": the event \"2027-01-04T03:12:07.412Z 2:1:1:3 DCD on off\": "
                                    "cannot start it: No such file or directory"});
    }
    {
        // The watch ends while one runs and one waits: both are told.
        HookRunner hooks(hangs);
        hooks.add(kDcd);
        hooks.add(kState);
        std::vector<std::string> failures;
        hooks.poll(host::current().monotonic_ms(), &failures);
        hooks.stop(&failures);
        EXPECT_TRUE(hooks.idle());
        EXPECT_EQ(failures.size(), 2u);
        EXPECT_NE(failures[0].find("ended with the watch"), std::string::npos) << failures[0];
        EXPECT_NE(failures[1].find("not run, the watch ended"), std::string::npos) << failures[1];
        HookRunner next(after);
        next.add(kDcd);
        EXPECT_EQ(drain(next), std::vector<std::string>{});
        EXPECT_EQ(read("ran"), "ran\n");
    }
}

}  // namespace
