// Opening the control devices, counting and describing boards, against the lab.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "driver/driver.h"
#include "entry/entry.h"
#include "lab_fixture.h"

namespace {

// Runs device opening, board counting and board description against a lab host built from a TOML
// text. run() comes first: it installs the host and points the trace at a file in the lab's
// directory. Open_Devs(), count_boards() and describe_board() then follow in that order, as far as
// a test needs them, and share their results through globals. The checks read those globals, the
// trace and the lab's journal.
class Enumerate : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        if (dfp) std::fclose(dfp);
        dfp = nullptr;
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }
    void run(const std::string& toml) {
        host::install(&start(toml));
        trace_path = dir + "/trace";
        dfp = std::fopen(trace_path.c_str(), "w");
        debug = 1;
    }
    std::string trace_text() {
        std::fflush(dfp);
        std::ifstream in(trace_path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string trace_path;
};

const char* kBoard = R"(
type = 0x0110
ioport = 0x300
physaddr = 0xD0000
physsize = 65536
nports = 32
)";

// The extra text lands in the same [[board]] table, after the shared keys, so it may add keys but
// not repeat one: TOML refuses a duplicate.
std::string board(const char* driver, const char* extra = "") {
    return std::string("[[board]]\ndriver = \"") + driver + "\"\n" + kBoard + extra;
}

TEST_F(Enumerate, OpenDevsTakesTheFirstWelkNodeThatOpens) {
    struct Case {
        const char* welk;
        int node;  // the /dev/welk_kiv_N expected in the trace
    } cases[] = {
        {"nodes = [3]", 3},
        {"nodes = [0, 1]\nunopenable = [0]", 1},
        {"nodes = [2, 5]", 2},
        {"nodes = [7]", 7},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        run(std::string("[driver.zent]\n[driver.mirk]\n[driver.vorl]\n[driver.welk]\n") + c.welk +
            "\n");
        Open_Devs();
        EXPECT_GE(drivers().lumofd, 0) << c.welk;
        EXPECT_GE(drivers().zentfd, 0);
        EXPECT_GE(drivers().mirkfd, 0);
        EXPECT_EQ(drivers().vorlfd, -1);  // opened and held, never stored
        EXPECT_EQ(drivers().quibfd, -1);
        std::string want = "OK call open( /dev/welk_kiv_" + std::to_string(c.node) +
                           ",fd=" + std::to_string(drivers().lumofd) + " )\n";
        EXPECT_EQ(trace_text(), want) << c.welk;
        close_devs();
    }
}

TEST_F(Enumerate, ReleaseThreeTwoHostNeverOpensTheZentNode) {
    run("[host]\nsysname = \"unix\"\nrelease = \"3.2\"\nversion = \"2\"\n"
        "[driver.zent]\n[driver.welk]\nnodes = [0]\n" +
        board("zent") + board("welk"));
    check_svr3();
    ASSERT_EQ(ISSVR3, 1);
    Open_Devs();
    EXPECT_EQ(drivers().zentfd, -1);
    for (const auto& l : journal()) EXPECT_EQ(l.find("/dev/zentdl"), std::string::npos) << l;
    count_boards();
    EXPECT_EQ(drivers().num_boards3, 0);
    EXPECT_EQ(drivers().total_boards, 1);
}

TEST_F(Enumerate, CountsPerDriverAndTheirTrace) {
    run("[driver.zent]\n[driver.mirk]\nfail = [\"count\"]\n[driver.welk]\nnodes = [0]\n" +
        board("zent") + board("zent") + board("mirk") + board("welk"));
    Open_Devs();
    std::freopen(trace_path.c_str(), "w", dfp);
    count_boards();
    EXPECT_EQ(drivers().num_boards1, 0);
    EXPECT_EQ(drivers().num_boards2, 0);
    EXPECT_EQ(drivers().num_boards3, 2);
    EXPECT_EQ(drivers().num_boards4, 0);  // its count request fails
    EXPECT_EQ(drivers().num_boards5, 1);
    EXPECT_EQ(drivers().total_boards, 3);
    EXPECT_EQ(trace_text(), "total 3\tnb1 0\tnb2 0\tnb3 2\tnb4 0\tnb5 1\n");
}

TEST_F(Enumerate, DescribesEveryAdapterThroughItsDriver) {
    run("[driver.zent]\n[driver.welk]\nnodes = [0]\n" + board("zent") +
        board("zent", "state = 0x81\n") +
        "[[board]]\ndriver = \"welk\"\ntype = 0x0000\nioport = 0x340\nphysaddr = 0xD8000\n"
        "physsize = 8192\nnports = 8\n");
    Open_Devs();
    count_boards();
    ASSERT_EQ(drivers().total_boards, 3);
    di_rec di;
    ASSERT_EQ(describe_board(1, &di), 0);
    EXPECT_EQ(own_fd(1), drivers().zentfd);
    EXPECT_EQ(di.index, 1);
    EXPECT_EQ(di.state, 0x81);
    ASSERT_EQ(describe_board(2, &di), 0);
    EXPECT_EQ(own_fd(2), drivers().lumofd);
    EXPECT_EQ(di.index, 2);  // the welk driver is asked with the adapter number
    EXPECT_EQ(di.ioport, 0x340u);
    EXPECT_EQ(di.nports, 8);
    EXPECT_NE(last_line().find("/dev/welk_kiv_0 VEXA_GETBD board=2 result=0"), std::string::npos)
        << last_line();
}

TEST_F(Enumerate, RefusedDescriptionLeavesTheAdapterOut) {
    run("[driver.zent]\n[driver.welk]\nnodes = [0]\n" + board("zent", "fail = [\"describe\"]\n"));
    Open_Devs();
    count_boards();
    std::freopen(trace_path.c_str(), "w", dfp);
    di_rec di;
    EXPECT_EQ(describe_board(0, &di), -1);
    EXPECT_EQ(trace_text(), "VEXA_GETBD ioctl failed!\n");
}

}  // namespace
