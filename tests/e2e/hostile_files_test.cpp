// Files planted at the names the program opens, and files too big or wrong
// for what reads them: nothing is followed, written through or waited on,
// and the screen goes on with its own message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const char* const kHelp = "/etc/vexa/text/info/kiv_info1";

// What lies at a name before the program starts.
enum class Plant { fifo, fifo_with_reader, zero_link, directory, hard_link, symlink, read_only };

struct Planted {
    const char* name;
    Plant plant;
};

void PrintTo(const Planted& p, std::ostream* os) {
    *os << p.name;
}

class PlantedAt : public Session, public ::testing::WithParamInterface<Planted> {
protected:
    void TearDown() override {
        if (reader_ >= 0) ::close(reader_);
        Session::TearDown();
    }
    // Plants at the sandbox's name; `other` is a file of someone else's it may lead to.
    void plant(const std::string& abs, Plant p) {
        const std::string path = sandbox_file(abs);
        other_ = sandbox_file("/precious");
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(other_) << "precious\n";
        switch (p) {
            case Plant::fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
                break;
            case Plant::fifo_with_reader:
                ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
                reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader_, 0);
                break;
            case Plant::zero_link:
                fs::create_symlink("/dev/zero", path);
                break;
            case Plant::directory:
                fs::create_directory(path);
                break;
            case Plant::hard_link:
                fs::create_hard_link(other_, path);
                break;
            case Plant::symlink:
                fs::create_symlink(other_, path);
                break;
            case Plant::read_only:
                std::ofstream(path) << "precious\n";
                ::chmod(path.c_str(), 0444);
                break;
        }
    }
    // Nothing reached the planted file, its target or the fifo's reader.
    void expect_untouched() {
        EXPECT_EQ(read_file(other_), "precious\n");
        if (reader_ >= 0) {
            char got[16];
            EXPECT_LE(::read(reader_, got, sizeof got), 0) << "the fifo's reader received bytes";
        }
    }
    int reader_ = -1;
    std::string other_;
};

// The trace: the program starts, says why there is none, and writes nothing there.
using TracePlanted = PlantedAt;

TEST_P(TracePlanted, StartsWithoutATrace) {
    if (GetParam().plant == Plant::read_only && !running_as_root())
        GTEST_SKIP() << "only the super-user could write a read-only file";
    plant("/tmp/kivdebug", GetParam().plant);
    ASSERT_TRUE(start_identify(*this, kBasicLab, {"-d"}));
    EXPECT_NE(stderr_text().find("/tmp/kivdebug: "), std::string::npos) << stderr_text();
    EXPECT_NE(stderr_text().find(": no debug trace"), std::string::npos) << stderr_text();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Plants, TracePlanted,
                         ::testing::Values(Planted{"Fifo", Plant::fifo},
                                           Planted{"FifoWithAReader", Plant::fifo_with_reader},
                                           Planted{"Directory", Plant::directory},
                                           Planted{"HardLink", Plant::hard_link},
                                           Planted{"SymbolicLink", Plant::symlink},
                                           Planted{"ReadOnlyFile", Plant::read_only}),
                         [](const ::testing::TestParamInfo<Planted>& p) {
                             return std::string(p.param.name);
                         });

// Whatever keeps the trace from being made is named, not only a refusal of what
// was found at its name: a failed open (here the host's, as an input/output error),
// and another user's link in a sticky directory, where the kernel refuses to make
// a file (EACCES) before the link is looked at.
using TraceNotMade = PlantedAt;

TEST_F(TraceNotMade, SaysWhyOnStandardError) {
    Launch l;
    l.args = {"-m", "-d"};
    l.lab = std::string(kBasicLab);
    l.env["KIV_SIM_FAIL"] = "fopen:1";
    ASSERT_TRUE(launch(l));
    ASSERT_TRUE(wait_text(kIdentHeading));
    EXPECT_NE(stderr_text().find("/tmp/kivdebug: Input/output error: no debug trace"),
              std::string::npos)
        << stderr_text();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_FALSE(file_exists(sandbox_file("/tmp/kivdebug")));
}

TEST_F(TraceNotMade, OtherUsersLinkInAStickyDirectory) {
    if (!running_as_root()) GTEST_SKIP() << "a link of another user needs the super-user";
    plant("/tmp/kivdebug", Plant::symlink);
    ASSERT_EQ(::lchown(sandbox_file("/tmp/kivdebug").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(sandbox_file("/tmp").c_str(), 01777), 0);
    ASSERT_TRUE(start_identify(*this, kBasicLab, {"-d"}));
    EXPECT_NE(stderr_text().find("/tmp/kivdebug: Permission denied: no debug trace"),
              std::string::npos)
        << stderr_text();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_untouched();
}

// A trace the program makes is root's alone; one that is there keeps its mode.
using TraceMode = Session;

TEST_F(TraceMode, MadeForTheOwnerAloneOrKeptAsItWas) {
    for (int before : {-1, 0644}) {
        const std::string path = sandbox_file("/tmp/kivdebug");
        if (before >= 0) {
            std::ofstream(path) << "an older trace\n";
            ASSERT_EQ(::chmod(path.c_str(), mode_t(before)), 0);
        }
        ASSERT_TRUE(start_identify(*this, kBasicLab, {"-d"}));
        type("q");
        EXPECT_EQ(wait_exit(), 0);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), before >= 0 ? before : 0600) << "found " << before;
        EXPECT_EQ(read_file(path).find("an older trace"), std::string::npos);
        stop();
    }
}

// A second name of root's file swapped in and out at the trace's name while
// the program opens it: whatever it opened at the name, the file of the
// other name is never truncated or written.
using TraceRace = PlantedAt;

TEST_F(TraceRace, ASwappedHardLinkNeverReachesTheOtherFile) {
    const std::string path = sandbox_file("/tmp/kivdebug");
    const std::string victim = sandbox_file("/precious");
    const std::string fresh = sandbox_file("/tmp/.fresh");
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(victim) << "precious\n";
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; !done; ++i) {
            if (i % 2 == 0) {
                ::unlink(path.c_str());
                ::link(victim.c_str(), path.c_str());
            } else {
                std::ofstream(fresh) << "";
                ::rename(fresh.c_str(), path.c_str());
            }
        }
    });
    for (int run = 0; run < 40 && read_file(victim) == "precious\n"; ++run) {
        stop();
        Launch l;
        l.args = {"-d", "--list"};
        l.lab = std::string(kBasicLab);
        if (!launch(l)) break;
        wait_exit();
    }
    done = true;
    swapper.join();
    EXPECT_EQ(read_file(victim), "precious\n");
}

// The log a capture writes: refused with the capture's own message.
using LogPlanted = PlantedAt;

TEST_P(LogPlanted, CaptureIsRefused) {
    if (GetParam().plant == Plant::read_only && !running_as_root())
        GTEST_SKIP() << "only the super-user could write a read-only file";
    plant("/tmp/kivlog", GetParam().plant);
    ASSERT_TRUE(start_identify(*this, kBasicLab));
    type("\x10");
    // With a file at the name the capture first asks whether to add to it.
    ASSERT_TRUE(wait_until(
        [&] {
            return screen().find("Error opening file /tmp/kivlog").has_value() ||
                   screen().find("Choose Option:").has_value();
        },
        "the capture's question or its message"));
    if (screen().find("Choose Option:")) {
        ASSERT_TRUE(wait_input());
        type("a");
    }
    ASSERT_TRUE(wait_text("Error opening file /tmp/kivlog"));
    ASSERT_TRUE(wait_input());
    type("x");
    ASSERT_TRUE(wait_text(kIdentHeading));
    ASSERT_TRUE(wait_input());
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Plants, LogPlanted,
                         ::testing::Values(Planted{"Fifo", Plant::fifo},
                                           Planted{"FifoWithAReader", Plant::fifo_with_reader},
                                           Planted{"HardLink", Plant::hard_link},
                                           Planted{"SymbolicLink", Plant::symlink},
                                           Planted{"ReadOnlyFile", Plant::read_only}),
                         [](const ::testing::TestParamInfo<Planted>& p) {
                             return std::string(p.param.name);
                         });

// A help page that is no file: the viewer's message, at once.
using HelpPlanted = PlantedAt;

TEST_P(HelpPlanted, ShowsTheMessageAtOnce) {
    plant(kHelp, GetParam().plant);
    ASSERT_TRUE(start_identify(*this, kBasicLab));
    type("?");
    ASSERT_TRUE(wait_text(std::string("Error: File: ") + kHelp + " does not exist"));
    ASSERT_TRUE(wait_input());
    type("x");
    ASSERT_TRUE(wait_text(kIdentHeading));
    ASSERT_TRUE(wait_input());
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Plants, HelpPlanted,
                         ::testing::Values(Planted{"Fifo", Plant::fifo},
                                           Planted{"EndlessDevice", Plant::zero_link},
                                           Planted{"Directory", Plant::directory}),
                         [](const ::testing::TestParamInfo<Planted>& p) {
                             return std::string(p.param.name);
                         });

// Help pages of any size and bytes: the first page shows, the next key pages on.
struct BigPage {
    const char* name;
    std::string text;
    std::string first_row;  // what the first row shows from column 2, its start
    std::string next_row;   // the same after N (Next Page), or "" when not paged
    // (a file without a line end keeps its last character)
};

void PrintTo(const BigPage& p, std::ostream* os) {
    *os << p.name;
}

std::string many_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

class BigHelpPage : public Session, public ::testing::WithParamInterface<BigPage> {};

TEST_P(BigHelpPage, FirstPageShowsAndTheViewerAnswers) {
    const BigPage& p = GetParam();
    fs::create_directories(sandbox_file("/etc/vexa/text/info"));
    std::ofstream(sandbox_file(kHelp), std::ios::binary) << p.text;
    ASSERT_TRUE(start_identify(*this, kBasicLab));
    type("?");
    ASSERT_TRUE(wait_text(srow(1), scol(2), p.first_row));
    ASSERT_TRUE(wait_input());
    if (!p.next_row.empty()) {
        type("n");
        ASSERT_TRUE(wait_text(srow(1), scol(2), p.next_row));
        ASSERT_TRUE(wait_input());
    }
    type("q");
    ASSERT_TRUE(wait_text(kIdentHeading));
    ASSERT_TRUE(wait_input());
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BigHelpPage,
    ::testing::Values(BigPage{"MegabyteLine", "first\n" + std::string(1 << 20, 'x') + "\n", "first",
                              std::string(75, 'x')},
                      BigPage{"NoLineEnd", "no line end", "no line end ", ""},
                      BigPage{"HundredThousandLines", many_lines(100000), "line 1 ", "line 17 "},
                      BigPage{"NulBytes", std::string("a\0b\0c\n", 6), "a^@b^@c", ""},
                      BigPage{"Binary",
                              std::string("\x7f"
                                          "ELF\x02\x01\x01",
                                          7) +
                                  std::string(4096, '\0'),
                              "^?ELF^B^A^A^@", ""}),
    [](const ::testing::TestParamInfo<BigPage>& p) { return std::string(p.param.name); });

// KIV_LAB naming what is no lab: kiv-sim refuses it at once, with its reason.
using LabPlanted = Session;

TEST_F(LabPlanted, NoLabIsWaitedOnOrReadWithoutEnd) {
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
             {"EndlessDevice", "/dev/zero"}, {"Directory", sandbox()}}) {
        Launch l;
        l.env["KIV_LAB"] = path;
        ASSERT_TRUE(launch(l));
        EXPECT_EQ(wait_exit(), 2) << name;
        EXPECT_NE(stderr_text().find(path + ": cannot read: not a regular file"), std::string::npos)
            << name << ": " << stderr_text();
        stop();
    }
    const std::string fifo = sandbox() + "/lab.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Launch l;
    l.env["KIV_LAB"] = fifo;
    ASSERT_TRUE(launch(l));
    EXPECT_EQ(wait_exit(), 2);
    EXPECT_NE(stderr_text().find(fifo + ": cannot read: not a regular file"), std::string::npos)
        << stderr_text();
}

}  // namespace
