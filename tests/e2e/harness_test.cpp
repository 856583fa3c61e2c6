// The harness's own looks at a program: what it reads of /proc when the
// program ends under it, and which sleeping programs it takes for waiting for
// a key.
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using namespace e2e;

namespace {

// A child that only sleeps, to be ended by the test.
pid_t sleeper() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    return pid;
}

TEST(HarnessProc, AProcessThatEndedIsNoErrorOfTheHarness) {
    pid_t pid = sleeper();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(read_proc(pid, "stat").has_value());
    // Opened while the process lives, read after it has gone: the kernel
    // answers the read with ESRCH.
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    std::optional<std::string> late = read_whole(fd);
    int e = errno;
    ::close(fd);
    EXPECT_FALSE(late.has_value());
    EXPECT_EQ(e, ESRCH);
    EXPECT_FALSE(read_proc(pid, "stat").has_value());
}

using HarnessIdle = Session;

// A program asleep in anything but a read of its terminal is busy, whatever
// numbers its calls have.
TEST_F(HarnessIdle, OnlyAReadOfTheTerminalIsAWaitForAKey) {
    Launch sleep;
    sleep.program = "/bin/sleep";
    sleep.args = {"60"};
    ASSERT_TRUE(launch(sleep));
    EXPECT_FALSE(poll_until([&] { return idle(); }, std::chrono::milliseconds(300)));
    stop();

    Launch cat;
    cat.program = "/bin/cat";
    ASSERT_TRUE(launch(cat));
    EXPECT_TRUE(wait_input());
    type("x");
    ASSERT_TRUE(wait_text(0, 0, "x"));
    EXPECT_TRUE(wait_input());
}

}  // namespace
