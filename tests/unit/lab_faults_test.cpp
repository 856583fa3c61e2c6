// The lab's injected faults: which settings it takes, which call of which
// kind fails (one alone, or every one from it on), how a failure shows to
// the program and in the journal, the program's benign marks on it, the
// counts it leaves, and the lab file's refusals by number.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "default_lab.h"
#include "driver/records.h"
#include "faults.h"
#include "lab_fixture.h"

namespace {

using lab::CallKind;
using lab::Faults;

TEST(Faults, SettingsTakenAndRefused) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"", true},           {"open:1", true},   {"all:250", true},
        {"terminal:3", true}, {"sleep:0", false}, {"open", false},
        {"open:", false},     {"opens:1", false}, {"all:1x", false},
        {"read:-1", false},   {":4", false},      {"write:1234567890123456789", false},
        {"read:5+", true},    {"all:1+", true},   {"read:+", false},
        {"read:5++", false},  {"open:0+", false}, {"read:+5", false},
    };
    for (const Case& c : cases) {
        Faults f;
        EXPECT_EQ(f.choose(c.text), c.ok) << c.text;
    }
    struct Rate {
        const char* rate;
        const char* seed;
        bool ok;
    };
    const Rate rates[] = {{"0.05", "7", true}, {"1", nullptr, true}, {"0", "", true},
                          {"1.5", "1", false}, {"-0.1", "1", false}, {"0.05x", "1", false},
                          {"0.05", "x", false}};
    for (const Rate& r : rates) {
        Faults f;
        EXPECT_EQ(f.choose_rate(r.rate, r.seed), r.ok) << r.rate << " " << (r.seed ? r.seed : "");
    }
}

// Which calls of a sequence fail: the n-th of its kind, or the n-th of all
// but the terminal's; with "+" that one and every later one.
TEST(Faults, TheChosenCallsFailAndNoOther) {
    const std::vector<CallKind> calls = {CallKind::open,  CallKind::terminal, CallKind::ioctl,
                                         CallKind::ioctl, CallKind::terminal, CallKind::read,
                                         CallKind::ioctl, CallKind::sleep};
    struct Case {
        const char* choice;
        std::vector<int> fail;  // indexes into calls
    };
    const Case cases[] = {
        {"ioctl:2", {3}},        {"ioctl:3", {6}},
        {"ioctl:4", {}},         {"terminal:2", {4}},
        {"all:2", {2}},          {"all:4", {5}},
        {"all:6", {7}},          {"all:7", {}},
        {"sleep:1", {7}},        {"ioctl:2+", {3, 6}},
        {"ioctl:1+", {2, 3, 6}}, {"ioctl:4+", {}},
        {"all:4+", {5, 6, 7}},   {"all:1+", {0, 2, 3, 5, 6, 7}},
        {"all:7+", {}},          {"terminal:1+", {1, 4}},
    };
    for (const Case& c : cases) {
        Faults f;
        ASSERT_TRUE(f.choose(c.choice));
        std::vector<int> failed;
        for (size_t i = 0; i < calls.size(); ++i)
            if (f.fail(calls[i])) failed.push_back(static_cast<int>(i));
        EXPECT_EQ(failed, c.fail) << c.choice;
    }
    Faults f;
    for (CallKind k : calls) f.fail(k);
    EXPECT_EQ(f.summary(),
              "all=6 open=1 read=1 write=0 writev=0 ioctl=3 fopen=0 popen=0 mknod=0 remove=0 "
              "sleep=1 terminal=2");
}

// The same seed fails the same calls; the share is about the one asked for;
// the terminal is never failed at random.
TEST(Faults, RandomShareFollowsItsSeed) {
    auto failures = [](const char* seed) {
        Faults f;
        EXPECT_TRUE(f.choose_rate("0.05", seed));
        std::vector<int> at;
        for (int i = 0; i < 20000; ++i)
            if (f.fail(CallKind::read)) at.push_back(i);
        for (int i = 0; i < 2000; ++i) EXPECT_FALSE(f.fail(CallKind::terminal));
        return at;
    };
    std::vector<int> a = failures("11"), b = failures("11"), c = failures("12");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GT(a.size(), 800u);
    EXPECT_LT(a.size(), 1200u);
}

using SimFaults = LabHostTest;

// A failed call returns what the system returns, with EIO, touches nothing
// of the lab, and is journalled with its counts.
TEST_F(SimFaults, FailedCallsShowAsTheSystemsFailures) {
    lab::SimHost& h = start(lab::default_lab_text());
    ASSERT_TRUE(h.faults().choose("all:3"));
    int fd = h.open("/dev/zentdl", host::kReadWrite);  // call 1
    ASSERT_GE(fd, 0);
    ddi_rec ddi{};
    ASSERT_EQ(h.ioctl(fd, VEXA_GET_BOARD_COUNT, &ddi), 0);  // call 2
    rw_rec rw{};
    rw.command = RW_WRITE;
    rw.board = 0;
    rw.address = 0x3C00;
    rw.length = 2;
    rw.data[0] = 0x41;
    errno = 0;
    EXPECT_EQ(h.ioctl(fd, VEXA_BOARD_MEM, &rw), -1);  // call 3: failed
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(last_line(),
              "fault ioctl call=2 all=3 fd=1000 request=0x6562 VEXA_BOARD_MEM command=2 board=0 "
              "conc=0 addr=0x3c00 len=2 result=-1");
    rw.command = RW_READ;
    ASSERT_EQ(h.ioctl(fd, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_NE(rw.data[0], 0x41) << "the failed write reached the board";

    lab::SimHost& g = start(lab::default_lab_text());
    ASSERT_TRUE(g.faults().choose("fopen:1"));
    EXPECT_EQ(g.fopen("/tmp/kivlog", "w"), nullptr);
    EXPECT_EQ(g.refusal(), nullptr);
    ASSERT_TRUE(g.faults().choose("sleep:1"));
    EXPECT_EQ(g.sleep(3), 3u);  // none of it slept
    ASSERT_TRUE(g.faults().choose("mknod:1"));
    EXPECT_EQ(g.mknod("/tmp/node", host::kCharSpecial | 0600, g.makedev(182, 1)), -1);
    EXPECT_TRUE(g.device_nodes().empty());
    g.journal_calls();
    EXPECT_EQ(last_line(),
              "calls all=3 open=0 read=0 write=0 writev=0 ioctl=0 fopen=1 popen=0 mknod=1 "
              "remove=0 sleep=1 terminal=0");
}

// The program's benign marks reach the line of a call that fails within
// them, the innermost naming it; calls outside every mark carry none.
TEST_F(SimFaults, AFailedCallWithinABenignMarkSaysWhy) {
    lab::SimHost& h = start(lab::default_lab_text());
    host::install(&h);
    ASSERT_TRUE(h.faults().choose("remove:1+"));
    {
        host::Benign outer("the node's name cleared before the node is made");
        EXPECT_EQ(h.remove("/tmp/vexa_lbtmp0"), -1);
        EXPECT_EQ(last_line(),
                  "fault remove call=1 all=1 /tmp/vexa_lbtmp0 benign=\"the node's name cleared "
                  "before the node is made\" result=-1");
        {
            host::Benign inner("the node removed after the test");
            EXPECT_EQ(h.remove("/tmp/vexa_lbtmp1"), -1);
            EXPECT_EQ(last_line(),
                      "fault remove call=2 all=2 /tmp/vexa_lbtmp1 benign=\"the node removed after "
                      "the test\" result=-1");
        }
        EXPECT_EQ(h.remove("/tmp/vexa_lbtmp1"), -1);
        EXPECT_NE(last_line().find("benign=\"the node's name cleared"), std::string::npos)
            << last_line();
    }
    EXPECT_EQ(h.remove("/tmp/vexa_fltmp"), -1);
    EXPECT_EQ(last_line(), "fault remove call=4 all=4 /tmp/vexa_fltmp result=-1");
    // A mark on the real host changes nothing of what its calls do.
    host::install(&host::posix());
    {
        host::Benign mark("on the real host");
        EXPECT_EQ(host::current().access(root().c_str(), host::kExists), 0);
    }
    host::install(nullptr);
}

// The lab file's refusals of a board and of a direct-port device: a word
// alone refuses every such request, "WORD:N" the N-th alone and "WORD:N+"
// every one from the N-th on, counted on the board or the device since the
// run or the latest reload; the other kinds are not counted by them.
TEST_F(SimFaults, TheLabFilesRefusalsByNumber) {
    struct Case {
        const char* fail;     // the board's fail list
        const char* tty;      // the device's tty_fail list
        std::vector<int> at;  // the requests that fail, of six reads or six writes
    };
    const Case cases[] = {
        {"\"read\"", nullptr, {1, 2, 3, 4, 5, 6}},
        {"\"read:3\"", nullptr, {3}},
        {"\"read:3+\"", nullptr, {3, 4, 5, 6}},
        {"\"write:2+\", \"read:7\"", nullptr, {}},  // the reads are not counted as writes
        {nullptr, "\"write:2+\"", {2, 3, 4, 5, 6}},
        {nullptr, "\"write:5\"", {5}},
        {nullptr, "\"tcsets:1+\"", {}},
    };
    for (const Case& c : cases) {
        std::string lab =
            "[host]\nclock = \"virtual\"\n[driver.zent]\n[driver.welk]\nnodes = [0]\n";
        if (c.fail)
            lab += std::string("[[board]]\ndriver = \"zent\"\ntype = 0x0110\nfail = [") + c.fail +
                   "]\n";
        else
            lab += std::string(
                       "[[board]]\ndriver = \"welk\"\nnports = 8\n[[board.port]]\n"
                       "number = 0\ntty_fail = [") +
                   c.tty + "]\n";
        lab::SimHost& h = start(lab);
        std::vector<int> failed;
        if (c.fail) {
            int fd = h.open("/dev/zentdl", host::kReadWrite);
            ASSERT_GE(fd, 0);
            for (int n = 1; n <= 6; ++n) {
                rw_rec rw{};
                rw.command = RW_READ;
                rw.address = 0xCD0;
                rw.length = 4;
                if (h.ioctl(fd, VEXA_BOARD_MEM, &rw) != 0) failed.push_back(n);
            }
        } else {
            // The welk board is adapter 0, with no zent board before it;
            // its requests are counted over the device's opens.
            for (int n = 1; n <= 6; ++n) {
                int tty = h.open("/dev/wty/n01s", host::kReadWrite | host::kNonBlock);
                ASSERT_GE(tty, 0);
                if (h.write(tty, "A", 1) != 1) failed.push_back(n);
                h.close(tty);
            }
        }
        EXPECT_EQ(failed, c.at) << (c.fail ? c.fail : c.tty);
    }

    // A reload counts afresh.
    lab::SimHost& h = start(
        "[host]\nclock = \"virtual\"\n[driver.zent]\n[[board]]\ndriver = \"zent\"\n"
        "type = 0x0110\nfail = [\"describe:2+\"]\n");
    int fd = h.open("/dev/zentdl", host::kReadWrite);
    ASSERT_GE(fd, 0);
    di_rec di{};
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) results.push_back(h.ioctl(fd, VEXA_GETBD, &di));
    h.replace_lab(h.lab());
    for (int i = 0; i < 3; ++i) results.push_back(h.ioctl(fd, VEXA_GETBD, &di));
    EXPECT_EQ(results, (std::vector<int>{0, -1, -1, 0, -1, -1}));
}

TEST(LabFaultFile, CountedWordsTakenAndRefused) {
    const std::string zent = "[[board]]\ndriver = \"zent\"\ntype = 0x0110\n";
    const std::string welk =
        "[[board]]\ndriver = \"welk\"\nnports = 8\n[[board.port]]\nnumber = 0\n";
    struct Case {
        std::string text;
        const char* key;  // of the refusal; empty: taken
        const char* message;
    } cases[] = {
        {zent + "fail = [\"read:3+\", \"write:1\", \"port-info\"]\n", "", ""},
        {welk + "tty_fail = [\"open:2+\", \"tcgets:4\"]\n", "", ""},
        {zent + "fail = [\"reed:2\"]\n", "board[0].fail[0]",
         "unknown word \"reed:2\" (known: \"describe\", \"read\", \"write\", \"port-info\", each "
         "alone, as \"WORD:N\" for the N-th request alone or as \"WORD:N+\" for every one from "
         "the N-th on)"},
        {zent + "fail = [\"read:+\"]\n", "board[0].fail[0]",
         "\"read:+\": N is a whole number from 1 to 999999999"},
        {zent + "fail = [\"read:0+\"]\n", "board[0].fail[0]", "\"read:0+\": N is a whole number"},
        {zent + "fail = [\"read:2++\"]\n", "board[0].fail[0]", "\"read:2++\": N is a whole number"},
        {welk + "tty_fail = [\"write:1000000000+\"]\n", "board[0].port[0].tty_fail[0]",
         "N is a whole number from 1 to 999999999"},
    };
    for (const auto& c : cases) {
        lab::Lab out;
        lab::LabError err;
        bool taken = lab::parse_lab("[driver.zent]\n[driver.welk]\nnodes = [0]\n" + c.text,
                                    "t.toml", &out, &err);
        EXPECT_EQ(taken, *c.key == '\0') << c.text << err.text();
        if (taken) continue;
        EXPECT_EQ(err.key, c.key) << c.text;
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }
    lab::Lab out;
    lab::LabError err;
    ASSERT_TRUE(lab::parse_lab(
        "[driver.zent]\n" + zent + "fail = [\"read:3+\", \"write:1\", \"port-info\"]\n", "t.toml",
        &out, &err))
        << err.text();
    const lab::Board& b = out.boards[0];
    EXPECT_EQ(b.fail, unsigned{lab::kFailPortInfo});
    EXPECT_EQ(b.fail_at[1], (lab::FailCount{3, true})) << "the reads from the third on";
    EXPECT_EQ(b.fail_at[2], (lab::FailCount{1, false})) << "the first write alone";
    EXPECT_EQ(b.fail_at[0], lab::FailCount{});
}

}  // namespace
