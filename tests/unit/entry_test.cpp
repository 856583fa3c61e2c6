// Options, the host test and the version text.
#include "entry/entry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_host.h"
#include "settings/version.h"

namespace {

class Entry : public ::testing::Test {
protected:
    void SetUp() override {
        kiv_reset_all();
        host::install(&fake);
    }
    void TearDown() override {
        kiv_reset_all();
        host::install(nullptr);
    }
    int parse(std::vector<std::string> args) {
        args.insert(args.begin(), "kiv");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return parse_options(static_cast<int>(args.size()), argv.data()).status;
    }
    FakeHost fake;
};

TEST_F(Entry, OptionsSetTheProcessSettings) {
    EXPECT_EQ(parse({"-m", "-r", "-f", "/tmp/a", "-l", "/tmp/b"}), 0);
    EXPECT_STREQ(logfile, "/tmp/b");  // the last one wins
    EXPECT_EQ(copyright_msg, 0);
    EXPECT_EQ(resetport, 1);
    EXPECT_EQ(debug, 0);
    kiv_reset_all();
    EXPECT_EQ(parse({"-l/tmp/x", "-f", "/tmp/y", "operand", "-m"}), 0);
    EXPECT_STREQ(logfile, "/tmp/y");
    EXPECT_EQ(copyright_msg, 1);  // options after an operand are not read
}

TEST_F(Entry, DebugOpensTheTraceTruncated) {
    {
        std::ofstream old(fake.root + "/tmp/kivdebug");
        old << "old trace\n";
    }
    EXPECT_EQ(parse({"-d"}), 0);
    EXPECT_EQ(debug, 1);
    trace("line %d\n", 1);
    // The file is read through a second stream, which would miss text still held in the trace's
    // buffer.
    trace_flush();
    std::ifstream in(fake.root + "/tmp/kivdebug");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "line 1\n");
}

TEST_F(Entry, TraceThatCannotBeCreatedLeavesDebugOff) {
    ::rmdir((fake.root + "/tmp").c_str());
    EXPECT_EQ(parse({"-d"}), 0);
    EXPECT_EQ(debug, 0);
}

TEST_F(Entry, TraceDoesNotFollowAPlantedLink) {
    std::string target = fake.root + "/victim";
    {
        std::ofstream v(target);
        v << "keep\n";
    }
    ASSERT_EQ(symlink(target.c_str(), (fake.root + "/tmp/kivdebug").c_str()), 0);
    EXPECT_EQ(parse({"-d"}), 0);
    EXPECT_EQ(debug, 0);
    std::ifstream in(target);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "keep\n");
}

TEST_F(Entry, LogFileNameOfMoreThan255CharactersIsRefused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse({"-f", "/tmp/" + std::string(251, 'n')}), 1);  // 256 characters
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("longer than 255"), std::string::npos) << err;
    EXPECT_STREQ(logfile, "/tmp/kivlog");
    EXPECT_EQ(parse({"-f", "/tmp/" + std::string(250, 'n')}), 0);  // 255 fit
    EXPECT_EQ(std::string(logfile).size(), 255u);
}

// Each long option lands in its own field of the request, and a mode's
// option names its mode and what it is about: a row of the option table
// wired to another mode or field fails here.
TEST_F(Entry, LongOptionsMakeTheRequest) {
    struct Case {
        std::vector<std::string> args;
        ReportMode mode;
        const char* target;
        bool json;
        int count;
        const char* with;
        bool all_series;
    } cases[] = {
        {{"--list"}, ReportMode::list, "", false, 1, "", false},
        {{"--list", "--json"}, ReportMode::list, "", true, 1, "", false},
        {{"--show", "2"}, ReportMode::show, "2", false, 1, "", false},
        {{"--port=2:1:1:3", "--json"}, ReportMode::port, "2:1:1:3", true, 1, "", false},
        {{"--counters", "3"}, ReportMode::counters, "3", false, 1, "", false},
        {{"--metrics", "/m", "--all-series"}, ReportMode::metrics, "/m", false, 1, "", true},
        {{"--loopback", "3:1:1:17", "--with", "3:1:1:19", "--count", "12"},
         ReportMode::loopback,
         "3:1:1:17",
         false,
         12,
         "3:1:1:19",
         false},
        {{"--loop", "1:1", "--js"}, ReportMode::loopback, "1:1", true, 1, "", false},
        {{"--help"}, ReportMode::help, "", false, 1, "", false},
        {{"--version"}, ReportMode::version, "", false, 1, "", false},
        {{"-d", "--list"}, ReportMode::list, "", false, 1, "", false},
        {{"-m", "-r"}, ReportMode::none, "", false, 1, "", false},
    };
    for (const auto& c : cases) {
        kiv_reset_all();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "kiv");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const CommandLine line = parse_options(static_cast<int>(args.size()), argv.data());
        const std::string joined = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.status, 0) << joined;
        EXPECT_EQ(line.report.mode, c.mode) << joined;
        EXPECT_EQ(line.report.target, c.target) << joined;
        EXPECT_EQ(line.report.json, c.json) << joined;
        EXPECT_EQ(line.report.count, c.count) << joined;
        EXPECT_EQ(line.report.with, c.with) << joined;
        EXPECT_EQ(line.report.all_series, c.all_series) << joined;
        EXPECT_TRUE(line.capture.file.empty()) << joined;
    }
}

TEST_F(Entry, BadOptionsPrintTheUsageLineAndExitOne) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-?"}, {"-x"}, {"-f"}, {"-m", "-l"}}) {
        // Runs in a child process, since the parse ends the process here instead of returning. The
        // empty pattern accepts whatever goes to stderr.
        EXPECT_EXIT(parse(args), ::testing::ExitedWithCode(1), "") << args[0];
    }
}

TEST_F(Entry, UsageLineText) {
    std::string path = fake.root + "/usage";
    pid_t pid = fork();
    if (pid == 0) {
        // Only the child's stdout is redirected. 99 keeps a failed redirection apart from the exit
        // code 1 expected of usage().
        if (!std::freopen(path.c_str(), "w", stdout)) _exit(99);
        usage();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "  usage: kiv -f logfile \n");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(Entry, HostTestComparesWholeStrings) {
    struct {
        const char *sys, *rel, *ver;
        int svr3;
    } cases[] = {{"unix", "3.2", "2", 1},   {"SunOS", "5.10", "Generic", 0},
                 {"unix", "3.2", "2.1", 0}, {"unixware", "3.2", "2", 0},
                 {"unix", "3.20", "2", 0},  {"Unix", "3.2", "2", 0}};
    for (const auto& c : cases) {
        fake.set_uname(c.sys, c.rel, c.ver);
        const host::Uname os_info = check_svr3();
        EXPECT_EQ(ISSVR3, c.svr3) << c.sys << " " << c.rel << " " << c.ver;
        EXPECT_STREQ(os_info.sysname, c.sys);
    }
}

TEST_F(Entry, VersionFromTheRevisionText) {
    struct {
        const char* rev;
        int feature, level;
        const char* version;
    } cases[] = {{"$Revision: 1.1 $", 4, 0, "2.4.1"},
                 {"$Revision: 3.7 $", 4, 0, "4.4.7"},
                 {"$Revision: 1.12 $", 4, 2, "2.4.10"},
                 {"$Revision: 9.3 $", 12, 0, "10.12.3"}};
    for (const auto& c : cases)
        EXPECT_STREQ(make_version(c.rev, c.feature, c.level).text, c.version) << c.rev;
}

// The revision text and feature release the build gives make the project's
// version; the start's trace says what it was made from.
TEST_F(Entry, VersionIsTheProjectsVersion) {
    EXPECT_STREQ(VERSION, KIV_PROJECT_VERSION);
    ASSERT_EQ(parse({"-d"}), 0);
    release_number();
    trace_flush();
    std::ifstream in(fake.root + "/tmp/kivdebug");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "Current Level = 1, Last feature =0\n");
}

}  // namespace
