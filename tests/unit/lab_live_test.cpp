// A live lab: a changed lab file replaces the lab while the program runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "driver/records.h"
#include "lab_fixture.h"
#include "ports.h"

namespace {

namespace fs = std::filesystem;
constexpr unsigned kRW = host::kReadWrite | host::kNonBlock;

const char* kOneBoard = R"(
[driver.zent]
[[board]]
driver = "zent"
type = 0x0110
nports = 16
[[board.memory]]
address = 0xE10
bytes = [7, 0]
)";

const char* kTwoBoards = R"(
[driver.zent]
[[board]]
driver = "zent"
type = 0x0110
nports = 16
[[board.memory]]
address = 0xE10
bytes = [7, 7]
[[board]]
driver = "zent"
type = 0x0118
nports = 24
)";

class LabLive : public LabHostTest {
protected:
    std::string path() const { return dir + "/live.toml"; }

    // Writes the lab file with a modification time `second` seconds after a
    // fixed moment, so that every rewrite is later than the one before.
    void write_lab(const std::string& text, int second) {
        {
            std::ofstream out(path(), std::ios::binary | std::ios::trunc);
            out << text;
        }
        fs::last_write_time(path(), base_ + std::chrono::seconds(second));
    }

    // A SimHost on the lab file, following it as kiv-sim does.
    lab::SimHost& start_file(const std::string& text) {
        base_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
        write_lab(text, 0);
        lab::FileStamp stamp = lab::stamp_file(path());
        lab::Lab model;
        lab::LabError err;
        EXPECT_TRUE(lab::load_lab_file(path(), &model, &err)) << err.text();
        sim = std::make_unique<lab::SimHost>(std::move(model), lab::Sandbox(root()));
        EXPECT_TRUE(sim->ready());
        sim->set_watch_clock([this] { return steady_; });
        sim->watch_lab_file(path(), stamp);
        return *sim;
    }

    int count(int fd) {
        ddi_rec ddi{};
        return sim->ioctl(fd, VEXA_GET_BOARD_COUNT, &ddi) == 0 ? ddi.count : -1;
    }
    int describe(int fd, int index) {
        di_rec di{};
        di.index = index;
        return sim->ioctl(fd, VEXA_GETBD, &di) == 0 ? di.nports : -1;
    }
    int read_byte(int fd, int board, unsigned long address) {
        rw_rec rw{};
        rw.command = RW_READ;
        rw.board = static_cast<std::uint8_t>(board);
        rw.address = address;
        rw.length = 1;
        return sim->ioctl(fd, VEXA_BOARD_MEM, &rw) == 0 ? rw.data[0] : -1;
    }
    int write_byte(int fd, int board, unsigned long address, std::uint8_t value) {
        rw_rec rw{};
        rw.command = RW_WRITE;
        rw.board = static_cast<std::uint8_t>(board);
        rw.address = address;
        rw.length = 1;
        rw.data[0] = value;
        return sim->ioctl(fd, VEXA_BOARD_MEM, &rw);
    }
    int lines_with(const std::string& part) const {
        int n = 0;
        for (const std::string& l : journal()) n += l.find(part) != std::string::npos;
        return n;
    }

    fs::file_time_type base_;
    std::int64_t steady_ = 1000000;
};

TEST_F(LabLive, BoardsComeAndGoAtTheNextCount) {
    host::Host& h = start_file(kOneBoard);
    int z = h.open("/dev/zentdl", kRW);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(describe(z, 1), -1);
    EXPECT_EQ(lines_with(" reload"), 0);  // an unchanged file is left alone

    write_lab(kTwoBoards, 1);
    EXPECT_EQ(count(z), 2);  // the descriptor opened before the change still serves
    auto lines = journal();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], path() + " reload result=0");
    EXPECT_EQ(lines.back(), "/dev/zentdl VEXA_GET_BOARD_COUNT count=2 result=0");
    EXPECT_EQ(describe(z, 1), 24);

    // Counting again without a change reads nothing again.
    EXPECT_EQ(count(z), 2);
    EXPECT_EQ(lines_with(" reload"), 1);

    write_lab(kOneBoard, 2);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(describe(z, 1), -1);
    EXPECT_EQ(lines_with(" reload result=0"), 2);

    // A lab without the node: what is open stays open, a new open fails.
    write_lab("[[board]]\ndriver = \"zent\"\n", 3);
    EXPECT_EQ(count(z), 1);
    EXPECT_TRUE(sim->owns(z));
    EXPECT_EQ(h.open("/dev/zentdl", kRW), -1);
    EXPECT_EQ(h.close(z), 0);
}

TEST_F(LabLive, AReloadTakesTheMemoryFromTheFileAgain) {
    host::Host& h = start_file(kOneBoard);
    int z = h.open("/dev/zentdl", kRW);
    ASSERT_EQ(write_byte(z, 0, 0xE11, 7), 0);
    ASSERT_EQ(write_byte(z, 0, 0x2000, 0x5A), 0);
    EXPECT_EQ(read_byte(z, 0, 0xE11), 7);

    write_lab(std::string(kOneBoard) + "[board.memory.bytes]\n", 1);  // a file that does not read
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(read_byte(z, 0, 0x2000), 0x5A);  // the old lab, written bytes and all

    std::string faulty = kOneBoard;
    faulty.replace(faulty.find("nports = 16"), 11, "nports = 16\nstate = 6");
    write_lab(faulty, 2);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(read_byte(z, 0, 0xE10), 7);
    EXPECT_EQ(read_byte(z, 0, 0xE11), 0);   // as the file has it again
    EXPECT_EQ(read_byte(z, 0, 0x2000), 0);  // what the program wrote is gone
    di_rec di{};
    ASSERT_EQ(h.ioctl(z, VEXA_GETBD, &di), 0);
    EXPECT_EQ(di.state, 6);
}

TEST_F(LabLive, AFileThatDoesNotReadKeepsTheLabAndIsJournaledOnce) {
    host::Host& h = start_file(kTwoBoards);
    int z = h.open("/dev/zentdl", kRW);
    EXPECT_EQ(count(z), 2);

    write_lab("[driver.zent]\n[[board]]\ndriver = \"zent\"\nstate = 300\n", 1);
    EXPECT_EQ(count(z), 2);
    auto lines = journal();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              path() + " reload error=\"" + path() +
                  ":4: board[0].state: 300 is out of range 0..255\" result=-1");
    EXPECT_EQ(count(z), 2);
    EXPECT_EQ(describe(z, 1), 24);
    EXPECT_EQ(lines_with(" reload"), 1);  // once for each change, not at every look

    // Gone for a while (an editor that removes and writes anew), then back.
    fs::remove(path());
    EXPECT_EQ(count(z), 2);
    EXPECT_EQ(lines_with(path() + ": cannot read: No such file or directory\" result=-1"), 1);
    write_lab(kOneBoard, 2);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(lines_with(" reload result=0"), 1);
}

// What an editor leaves for a moment, or what is put at the file's name, is
// not a lab: the lab stays, one journal line says why, the next good file is
// taken.
struct NotALab {
    const char* name;
    void (*put)(const std::string& path);
    const char* why;
};

void PrintTo(const NotALab& c, std::ostream* os) {
    *os << c.name;
}

class LabLiveNotALab : public LabLive, public ::testing::WithParamInterface<NotALab> {};

TEST_P(LabLiveNotALab, KeepsTheLab) {
    const NotALab& c = GetParam();
    host::Host& h = start_file(kTwoBoards);
    int z = h.open("/dev/zentdl", kRW);
    EXPECT_EQ(count(z), 2);

    c.put(path());
    EXPECT_EQ(count(z), 2);
    EXPECT_EQ(describe(z, 1), 24);
    EXPECT_EQ(count(z), 2);
    EXPECT_EQ(lines_with(path() + " reload error=\"" + path() + ": " + c.why + "\" result=-1"), 1);
    EXPECT_EQ(lines_with(" reload"), 1);

    fs::remove(path());
    write_lab(kOneBoard, 2);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(lines_with(" reload result=0"), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, LabLiveNotALab,
                         ::testing::Values(NotALab{"EmptiedInPlace",
                                                   [](const std::string& p) {
                                                       std::ofstream(p, std::ios::trunc);
                                                   },
                                                   "empty: the lab stays as it was"},
                                           NotALab{"Directory",
                                                   [](const std::string& p) {
                                                       fs::remove(p);
                                                       fs::create_directory(p);
                                                   },
                                                   "cannot read: not a regular file"},
                                           NotALab{"Fifo",
                                                   [](const std::string& p) {
                                                       fs::remove(p);
                                                       ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
                                                   },
                                                   "cannot read: not a regular file"}),
                         [](const ::testing::TestParamInfo<NotALab>& p) { return p.param.name; });

TEST_F(LabLive, OtherRequestsLookAtTheFileAtMostEveryQuarterSecond) {
    host::Host& h = start_file(kOneBoard);
    int z = h.open("/dev/zentdl", kRW);
    EXPECT_EQ(read_byte(z, 0, 0xE11), 0);  // the first request looks at once

    write_lab(kTwoBoards, 1);
    steady_ += lab::SimHost::kWatchIntervalMs - 1;
    EXPECT_EQ(read_byte(z, 0, 0xE11), 0);
    EXPECT_EQ(describe(z, 1), -1);
    steady_ += 1;
    EXPECT_EQ(read_byte(z, 0, 0xE11), 7);  // the new lab
    EXPECT_EQ(describe(z, 1), 24);

    // A count looks whenever it comes.
    write_lab(kOneBoard, 2);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(lines_with(" reload result=0"), 2);
}

TEST_F(LabLive, TrafficAndCountersGoOnFromTheStartOfTheRun) {
    const std::string lab = R"(
[host]
clock = "virtual"
[driver.zent]
[[board]]
driver = "zent"
type = 0x0110
nports = 2
[board.counters]
host_transmit = [100, 10]
[[board.port]]
number = 1
traffic = "tx"
speed = 1000
)";
    host::Host& h = start_file(lab);
    int z = h.open("/dev/zentdl", kRW);
    h.sleep(3);
    auto tail = [&] {
        return read_byte(z, 0, lab::channel_address(1) + lab::kTxTail) |
               read_byte(z, 0, lab::channel_address(1) + lab::kTxTail + 1) << 8;
    };
    EXPECT_EQ(tail(), 300);
    EXPECT_EQ(read_byte(z, 0, 0xD44), 130);

    // A reload that leaves the port and the counter alone does not move them.
    std::string changed = lab;
    changed.replace(changed.find("nports = 2"), 10, "nports = 2\nstate = 6");
    write_lab(changed, 1);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(lines_with(" reload result=0"), 1);
    EXPECT_EQ(tail(), 300);
    EXPECT_EQ(read_byte(z, 0, 0xD44), 130);

    // One that changes them: the new rate, counted from the start of the run.
    changed.replace(changed.find("[100, 10]"), 9, "[100, 20]");
    write_lab(changed, 2);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(read_byte(z, 0, 0xD44), 160);
}

TEST_F(LabLive, ALabWithoutAFileIsNotFollowed) {
    host::Host& h = start(kOneBoard);
    int z = h.open("/dev/zentdl", kRW);
    EXPECT_EQ(count(z), 1);
    EXPECT_EQ(lines_with(" reload"), 0);
}

}  // namespace
