// The host's own end after a signal, when the main flow does not take the
// ending up: a second signal, or the grace running out, ends the process at
// once with 128 + the first signal and the nodes named for it removed. Every
// signal whose default action ends a process is such a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host.h"

namespace {

struct AtOnce {
    const char* name;
    int first;
    bool second;           // a second signal follows; otherwise the grace runs out
    bool earlier = false;  // an earlier watch in the process named nodes of its own
};

void PrintTo(const AtOnce& c, std::ostream* os) {
    *os << c.name;
}

class HostEndsAtOnce : public ::testing::TestWithParam<AtOnce> {};

TEST_P(HostEndsAtOnce, WithTheStatusAndTheNodesGone) {
    const AtOnce& c = GetParam();
    // Another run of the tests (the other word size, another build) may use
    // the same temporary directory at the same time.
    std::string node =
        ::testing::TempDir() + "/kiv-ending-node-" + std::to_string(::getpid()) + "-" + c.name;
    std::ofstream(node) << "node\n";
    std::string kept = node + ".kept";
    std::ofstream(kept) << "kept\n";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        host::Host& h = host::posix();
        if (c.earlier)
            for (const char* other :
                 {"/nonexistent/a", "/nonexistent/b", "/nonexistent/c", "/nonexistent/d"})
                h.remove_at_ending(other);
        h.watch_endings();
        h.remove_at_ending(node.c_str());
        h.remove_at_ending(node.c_str());  // named twice, kept once
        ::raise(c.first);
        // The main flow sees the signal but does not take the ending up.
        if (h.ending_signal() != c.first) ::_exit(90);
        if (c.second) ::raise(SIGTERM);
        for (int i = 0; i < 100; ++i) ::sleep(1);
        ::_exit(91);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), host::kSignalStatusBase + c.first);
    EXPECT_NE(::access(node.c_str(), F_OK), 0) << "the node was left";
    EXPECT_EQ(::access(kept.c_str(), F_OK), 0) << "a file not named was removed";
    std::remove(node.c_str());
    std::remove(kept.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HostEndsAtOnce,
    ::testing::Values(AtOnce{"SecondSignal", SIGHUP, true}, AtOnce{"GraceRunsOut", SIGQUIT, false},
                      AtOnce{"AfterAnEarlierWatch", SIGTERM, true, true},
                      AtOnce{"Pipe", SIGPIPE, true}, AtOnce{"UserSignal", SIGUSR1, true},
                      AtOnce{"AlarmFromOutside", SIGALRM, true},
                      AtOnce{"RealTime", SIGRTMIN + 1, true}),
    [](const ::testing::TestParamInfo<AtOnce>& p) { return std::string(p.param.name); });

// A signal ignored at the start (nohup) stays ignored, and a fault with a
// handler of its own (a sanitizer's) keeps it.
volatile sig_atomic_t own_handler_ran = 0;

TEST(HostEndings, SignalsNotAtTheirDefaultStayAsTheyWere) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGTRAP, [](int) { own_handler_ran = 1; });
        host::Host& h = host::posix();
        h.watch_endings();
        ::raise(SIGHUP);
        ::raise(SIGTRAP);
        ::_exit(h.ending_signal() == 0 && own_handler_ran ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
