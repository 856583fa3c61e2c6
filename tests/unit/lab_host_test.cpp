// The simulated host: control nodes, the four driver requests, the journal,
// the welk numbering, the sandbox, device nodes and the clock.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "driver/records.h"
#include "help_pages.h"
#include "lab_fixture.h"

namespace {

// Mode used for each device node these tests open; ordinary files in the sandbox get flags of
// their own.
constexpr unsigned kRW = host::kReadWrite | host::kNonBlock;

// The tests lean on the order and sizes here. The two zent boards come first, so with the zent
// node open the welk board is adapter 2. Board 0 has a window of 64 KB and one concentrator, board
// 1 a window of 32 KB, and the bounds cases use both limits. mirk has a driver table but no board,
// so a test can append mirk boards to this text and have them numbered from 0.
const char* kTwoZentOneWelk = R"(
[driver.zent]
[driver.mirk]
[driver.welk]
nodes = [0]

[[board]]
driver = "zent"
type = 0x0110
ioport = 0x300
physaddr = 0xD0000
physsize = 0x10000
nports = 32
[[board.memory]]
address = 0xCD0
bytes = [0x00, 0x05, 0x10, 0x05, 0xFF]
[[board.concentrator]]
[[board.concentrator.memory]]
address = 0x13C
bytes = [0x04, 0x40, 0x40, 0x40]

[[board]]
driver = "zent"
type = 0x0118
state = 0x81
ioport = 0x320
physaddr = 0xD8000
physsize = 0x8000
nports = 64

[[board]]
driver = "welk"
type = 0x0000
ioport = 0x340
nports = 8
[[board.memory]]
address = 0x10
bytes = [0x77]
)";

// Every byte is first set to 0xAA, so a test can tell what the driver wrote from what it left
// alone. A caller sending RW_WRITE must fill in data itself, or the board receives 0xAA bytes. The
// length field has 16 bits, so an oversized 129 reaches the driver unchanged.
rw_rec mem_request(int command, int board, int conc, unsigned long address, int length) {
    rw_rec rw;
    std::memset(&rw, 0xAA, sizeof rw);
    rw.command = static_cast<std::uint8_t>(command);
    rw.board = static_cast<std::uint8_t>(board);
    rw.conc = static_cast<std::uint8_t>(conc);
    rw.address = address;
    rw.length = static_cast<std::uint16_t>(length);
    return rw;
}

// The -7 put in beforehand shows up if a driver reports success without filling in the count,
// while a refused request gives -1. Neither can be taken for a real number of boards.
int count(host::Host& h, int fd) {
    ddi_rec ddi{};
    ddi.count = -7;
    return h.ioctl(fd, VEXA_GET_BOARD_COUNT, &ddi) == 0 ? ddi.count : -1;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class LabHost : public LabHostTest {};

// Being present and being openable are checked apart. A driver with fail = ["open"] still has its
// node, so access gives 0 while open gives -1, and fail = ["count"] disturbs neither. For welk,
// the nodes list decides which numbered names exist, and unopenable refuses single ones among
// them.
TEST_F(LabHost, ControlNodesExistOpenOrRefuseAsTheLabSays) {
    struct Case {
        const char* lab;
        const char* path;
        int access;  // access(path, exists)
        bool opens;
    } cases[] = {
        {"[driver.zent]\n", "/dev/zentdl", 0, true},
        {"[driver.zent]\nfail = [\"open\"]\n", "/dev/zentdl", 0, false},
        {"[driver.zent]\nfail = [\"count\"]\n", "/dev/zentdl", 0, true},
        {"[driver.zent]\n", "/dev/mirkdl", -1, false},
        {"[driver.mirk]\n", "/dev/mirkdl", 0, true},
        {"[driver.vorl]\n", "/dev/vorldl", 0, true},
        {"", "/dev/vorldl", -1, false},
        {"[driver.welk]\nnodes = [3]\n", "/dev/welk_kiv_3", 0, true},
        {"[driver.welk]\nnodes = [3]\n", "/dev/welk_kiv_0", -1, false},
        {"[driver.welk]\nnodes = [0, 1]\nunopenable = [0]\n", "/dev/welk_kiv_0", 0, false},
        {"[driver.welk]\nnodes = [0, 1]\nunopenable = [0]\n", "/dev/welk_kiv_1", 0, true},
        {"[driver.welk]\nnodes = [0]\nfail = [\"open\"]\n", "/dev/welk_kiv_0", 0, false},
        {"", "/dev/welk_kiv_0", -1, false},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, so each case renews the sandbox by hand.
        // TearDown has to come first: it destroys the old host and removes its directory while dir
        // still names it. The last case is cleaned up by the framework's own TearDown.
        TearDown();
        SetUp();
        host::Host& h = start(c.lab);
        EXPECT_EQ(h.access(c.path, host::kExists), c.access) << c.lab << c.path;
        int fd = h.open(c.path, kRW);
        if (c.opens) {
            EXPECT_GE(fd, lab::SimHost::kFirstFd) << c.lab << c.path;
            EXPECT_EQ(last_line(), std::string(c.path) + " open result=" + std::to_string(fd));
        } else {
            EXPECT_EQ(fd, -1) << c.lab << c.path;
            // A refused open is journalled too, even where the lab has no such node.
            EXPECT_EQ(last_line(), std::string(c.path) + " open result=-1");
        }
    }
    // A real file planted in the sandbox at a node's name is not the node.
    TearDown();
    SetUp();
    host::Host& h = start("");
    // The stream below creates a file but no directories, so /dev has to be there first. The
    // temporary stream is closed at the end of its statement, which puts the file on disk before
    // access looks for it.
    lab::make_dirs(root() + "/dev");
    std::ofstream(root() + "/dev/zentdl") << "x";
    EXPECT_EQ(h.access("/dev/zentdl", host::kExists), -1);
    EXPECT_EQ(h.open("/dev/zentdl", kRW), -1);
}

TEST_F(LabHost, EachOpenGivesADescriptorAndCloseFreesIt) {
    host::Host& h = start("[driver.zent]\n[driver.welk]\nnodes = [0]\n");
    int a = h.open("/dev/zentdl", kRW);
    int b = h.open("/dev/zentdl", kRW);
    int c = h.open("/dev/welk_kiv_0", kRW);
    EXPECT_GE(a, lab::SimHost::kFirstFd);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    EXPECT_EQ(h.close(b), 0);
    EXPECT_EQ(last_line(), "/dev/zentdl close result=0");
    EXPECT_FALSE(sim->owns(b));
    EXPECT_EQ(count(h, b), -1);  // b is no longer a lab descriptor
    // Zero is a successful answer here, as this lab has no boards. It also shows that closing b
    // left the other descriptor on the same node working.
    EXPECT_EQ(count(h, a), 0);
    int d = h.open("/dev/zentdl", kRW);
    EXPECT_EQ(d, b);  // the lowest free number again
}

TEST_F(LabHost, CountsBoardsPerDriver) {
    host::Host& h =
        start(std::string(kTwoZentOneWelk) + "[[board]]\ndriver = \"mirk\"\n[driver.vorl]\n");
    int z = h.open("/dev/zentdl", kRW), m = h.open("/dev/mirkdl", kRW);
    int v = h.open("/dev/vorldl", kRW), w = h.open("/dev/welk_kiv_0", kRW);
    EXPECT_EQ(count(h, z), 2);
    EXPECT_EQ(last_line(), "/dev/zentdl VEXA_GET_BOARD_COUNT count=2 result=0");
    EXPECT_EQ(count(h, m), 1);
    EXPECT_EQ(count(h, v), 0);
    // The welk node counts its own single board; the zent and mirk boards ahead of it affect
    // adapter numbers, not this count.
    EXPECT_EQ(count(h, w), 1);

    TearDown();
    SetUp();
    host::Host& f = start(
        "[driver.zent]\nfail = [\"count\"]\n[driver.welk]\nnodes = [0]\n"
        "fail = [\"count\"]\n[[board]]\ndriver = \"zent\"\n");
    ddi_rec ddi{};
    // The record is built by hand instead of through count(), because the test has to see that a
    // refused request leaves the field at 42.
    ddi.count = 42;
    EXPECT_EQ(f.ioctl(f.open("/dev/zentdl", kRW), VEXA_GET_BOARD_COUNT, &ddi), -1);
    EXPECT_EQ(ddi.count, 42);
    // With no count to report, the refused request's line has no count= part.
    EXPECT_EQ(last_line(), "/dev/zentdl VEXA_GET_BOARD_COUNT result=-1");
    EXPECT_EQ(count(f, f.open("/dev/welk_kiv_0", kRW)), -1);
}

TEST_F(LabHost, DescribesTheKthBoardOfTheDriver) {
    // zent boards in file order, with a mirk board between them.
    host::Host& h = start(R"(
[driver.zent]
[driver.mirk]
[[board]]
driver = "zent"
type = 0x0110
[[board]]
driver = "mirk"
type = 0x00A0
nports = 28
[[board]]
driver = "zent"
type = 0x0118
state = 0x81
ioport = 0xE800
physaddr = 0xFE840000
physsize = 0x40000
nports = 108
fail = []
[[board]]
driver = "zent"
fail = ["describe"]
)");
    // The index is relative to the driver behind the descriptor. The file order zent, mirk, zent,
    // zent gives zent boards 0, 1 and 2 and mirk board 0, so index 1 on z is the third board of
    // the file.
    int z = h.open("/dev/zentdl", kRW), m = h.open("/dev/mirkdl", kRW);
    di_rec di;
    // Filled with 0xEE so that the fields compared below must have been written by the driver. The
    // index is an input and has to be set after the fill.
    std::memset(&di, 0xEE, sizeof di);
    di.index = 1;
    ASSERT_EQ(h.ioctl(z, VEXA_GETBD, &di), 0);
    EXPECT_EQ(di.index, 1);
    EXPECT_EQ(di.type, 0x0118);
    EXPECT_EQ(di.state, 0x81);
    EXPECT_EQ(di.ioport, 0xE800u);
    EXPECT_EQ(di.physaddr, 0xFE840000u);
    EXPECT_EQ(di.physsize, 0x40000u);
    EXPECT_EQ(di.nports, 108);
    EXPECT_EQ(last_line(), "/dev/zentdl VEXA_GETBD board=1 result=0");

    di.index = 0;
    ASSERT_EQ(h.ioctl(m, VEXA_GETBD, &di), 0);
    EXPECT_EQ(di.type, 0x00A0);
    EXPECT_EQ(di.nports, 28);

    for (int index : {2, 3, -1}) {  // refused, beyond the last, negative
        di.index = index;
        EXPECT_EQ(h.ioctl(z, VEXA_GETBD, &di), -1) << index;
        EXPECT_EQ(last_line(),
                  "/dev/zentdl VEXA_GETBD board=" + std::to_string(index) + " result=-1");
    }
    // Index 1 was good on the zent descriptor, but mirk has a single board, so the same number is
    // refused here.
    di.index = 1;
    EXPECT_EQ(h.ioctl(m, VEXA_GETBD, &di), -1);
}

TEST_F(LabHost, BoardMemoryReadsWritesAndKeeps) {
    host::Host& h = start(kTwoZentOneWelk);
    int z = h.open("/dev/zentdl", kRW);

    // Asks for eight bytes where the lab placed five: the remaining three read as zero, as memory
    // the lab text leaves unset does.
    rw_rec rw = mem_request(RW_READ, 0, 0, 0xCD0, 8);
    ASSERT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    const std::uint8_t placed[8] = {0x00, 0x05, 0x10, 0x05, 0xFF, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rw.data, placed, 8), 0);
    EXPECT_EQ(rw.data[8], 0xAA);  // nothing beyond the length is touched
    EXPECT_EQ(last_line(),
              "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xcd0 len=8 result=0");

    // The address is 0x1000 + 0x180 = 0x1180, which is how the journal prints it. A write's line
    // also carries the bytes as hex in data=, which a read's line does not.
    rw = mem_request(RW_WRITE, 0, 0, 0x1000 + 128 * 3, 4);
    const std::uint8_t bytes[4] = {0xDE, 0xAD, 0x01, 0x00};
    std::memcpy(rw.data, bytes, 4);
    ASSERT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_EQ(
        last_line(),
        "/dev/zentdl VEXA_BOARD_MEM write board=0 conc=0 addr=0x1180 len=4 data=dead0100 result=0");

    // Read back through another descriptor: the board keeps what was written.
    h.close(z);
    z = h.open("/dev/zentdl", kRW);
    // Reads 0x117F to 0x1184, one byte to either side of the four written at 0x1180. The zeros at
    // both ends show that the write did not spill over.
    rw = mem_request(RW_READ, 0, 0, 0x117F, 6);
    ASSERT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    const std::uint8_t back[6] = {0, 0xDE, 0xAD, 0x01, 0x00, 0};
    EXPECT_EQ(std::memcmp(rw.data, back, 6), 0);

    // The other board and the concentrator have memories of their own.
    rw = mem_request(RW_READ, 1, 0, 0x1180, 4);
    ASSERT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_EQ(std::memcmp(rw.data, "\0\0\0\0", 4), 0);
    // conc 0 addresses the board's own memory and conc 1 its first concentrator. The lab placed
    // these bytes at 0x13C of the concentrator, so the same address with conc 0, read next, must
    // give zeros.
    rw = mem_request(RW_READ, 0, 1, 0x13C, 4);
    ASSERT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_EQ(std::memcmp(rw.data, "\x04\x40\x40\x40", 4), 0);
    EXPECT_EQ(last_line(),
              "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=1 addr=0x13c len=4 result=0");
    rw = mem_request(RW_READ, 0, 0, 0x13C, 4);
    ASSERT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_EQ(std::memcmp(rw.data, "\0\0\0\0", 4), 0);

    // The longest request, at the end of the window.
    rw = mem_request(RW_READ, 0, 0, 0x10000 - 128, 128);
    // 0xFF80 + 128 = 0x10000, exactly the size of board 0's window, so a request may end on the
    // limit but not pass it.
    EXPECT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
}

TEST_F(LabHost, BoardMemoryRefusals) {
    host::Host& h = start(std::string(kTwoZentOneWelk) + R"(
[[board]]
driver = "mirk"
fail = ["read"]
[[board]]
driver = "mirk"
fail = ["write"]
)");
    // The two boards appended to the lab become mirk boards 0 and 1, each refusing one direction
    // of transfer.
    int z = h.open("/dev/zentdl", kRW), m = h.open("/dev/mirkdl", kRW);
    // The bounds rule is that address plus length may equal the size but not exceed it: on board
    // 1, 0x7FFC + 4 = 0x8000 passes and 0x7FFE + 4 = 0x8002 fails. The two huge addresses guard
    // against checking the sum alone, since ~0ul + 4 wraps to 3 and ~0ul - 2 + 4 wraps to 1, both
    // of which look well inside the window.
    struct Case {
        int fd_is_mirk;
        int command, board, conc;
        unsigned long address;
        int length;
        int result;
    } cases[] = {
        {0, RW_READ, 0, 0, 0, 129, -1},     // longer than a request may be
        {0, RW_READ, 2, 0, 0, 4, -1},       // no third zent board
        {0, RW_READ, 0, 2, 0x13C, 4, -1},   // one concentrator only
        {0, RW_READ, 0, 1, 0xFFFE, 4, -1},  // beyond the concentrator's 64 KB
        {0, RW_READ, 1, 0, 0x7FFE, 4, -1},  // beyond board 1's 32 KB window
        {0, RW_READ, 1, 0, 0x7FFC, 4, 0},   // its last four bytes
        {0, RW_READ, 0, 0, ~0ul, 4, -1},    // an address that wraps around
        {0, RW_READ, 0, 0, ~0ul - 2, 4, -1},
        {0, 3, 0, 0, 0xCD0, 4, -1},  // neither read nor write
        {0, 0, 0, 0, 0xCD0, 4, -1},
        {1, RW_READ, 0, 0, 0xCD0, 4, -1},   // mirk board 0 refuses reads
        {1, RW_WRITE, 0, 0, 0xCD0, 4, 0},   // but takes writes
        {1, RW_WRITE, 1, 0, 0xCD0, 4, -1},  // mirk board 1 refuses writes
        {1, RW_READ, 1, 0, 0xCD0, 4, 0},
    };
    for (const Case& c : cases) {
        rw_rec rw = mem_request(c.command, c.board, c.conc, c.address, c.length);
        EXPECT_EQ(h.ioctl(c.fd_is_mirk ? m : z, VEXA_BOARD_MEM, &rw), c.result)
            << "command " << c.command << " board " << c.board << " conc " << c.conc << " addr "
            << std::hex << c.address;
        // Just the end of the line is compared, because the middle differs with the command, board
        // and address.
        std::string tail = c.result == 0 ? " result=0" : " result=-1";
        EXPECT_EQ(last_line().substr(last_line().size() - tail.size()), tail);
    }
    // Commands other than read and write are journalled in a form of their own that begins with
    // command=. The table holds two, 3 and 0. Searching with rfind from position 0 matches at the
    // start of the line alone, and each match adds 1.
    int odd_commands = 0;
    for (const std::string& l : journal())
        odd_commands += l.rfind("/dev/zentdl VEXA_BOARD_MEM command=", 0) == 0;
    EXPECT_EQ(odd_commands, 2);

    // A refused write leaves the memory as it was.
    rw_rec rw = mem_request(RW_WRITE, 1, 0, 0x100, 1);
    // Any value but zero will do: address 0x100 has not been written before, so a refused write
    // that still reached the memory would show as 9.
    rw.data[0] = 9;
    EXPECT_EQ(h.ioctl(m, VEXA_BOARD_MEM, &rw), -1);
    // Looks into the lab's model directly, so the result does not depend on a further driver
    // request.
    EXPECT_EQ(sim->lab().board_of(lab::Driver::mirk, 1)->memory.get(0x100), 0);
}

TEST_F(LabHost, OtherRequestsOnALabDescriptorFail) {
    host::Host& h = start("[driver.zent]\n[[board]]\ndriver = \"zent\"\n");
    int z = h.open("/dev/zentdl", kRW);
    host::Termio t{};
    EXPECT_EQ(h.ioctl(z, host::kTCGETA, &t), -1);
    // A request the driver has no name for is journalled by its number.
    EXPECT_EQ(last_line(), "/dev/zentdl ioctl request=0x5405 result=-1");
    ni_info_rec ni{};
    EXPECT_EQ(h.ioctl(z, VEXA_GET_NI_INFO, &ni), -1);  // a welk request only
    EXPECT_EQ(h.ioctl(z, 0x64FB, &ni), -1);
    char c = 0;
    // A control node answers driver requests through ioctl; plain reads and writes on it fail.
    EXPECT_EQ(h.read(z, &c, 1), -1);
    EXPECT_EQ(h.write(z, &c, 1), -1);
}

// Two zent boards then a welk board: the welk driver answers for adapter 2.
TEST_F(LabHost, WelkIsAskedWithTheGlobalAdapterNumber) {
    host::Host& h = start(kTwoZentOneWelk);
    // The zent node has to be open for its two boards to take adapters 0 and 1 and push the welk
    // board to 2, hence the check on z.
    int z = h.open("/dev/zentdl", kRW), w = h.open("/dev/welk_kiv_0", kRW);
    ASSERT_GE(z, 0);
    di_rec di{};
    di.index = 2;
    ASSERT_EQ(h.ioctl(w, VEXA_GETBD, &di), 0);
    EXPECT_EQ(di.ioport, 0x340u);
    EXPECT_EQ(di.nports, 8);
    // Adapters 0 and 1 are zent boards, which the welk driver does not answer for, and 3 lies
    // beyond the last board.
    for (int g : {0, 1, 3}) {
        di.index = g;
        EXPECT_EQ(h.ioctl(w, VEXA_GETBD, &di), -1) << g;
    }
    // Memory requests use the global number as well: board 2 here reaches the byte 0x77 placed in
    // the welk board, and the journal shows the 2 as it was asked.
    rw_rec rw = mem_request(RW_READ, 2, 0, 0x10, 1);
    ASSERT_EQ(h.ioctl(w, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_EQ(rw.data[0], 0x77);
    EXPECT_EQ(last_line(),
              "/dev/welk_kiv_0 VEXA_BOARD_MEM read board=2 conc=0 addr=0x10 len=1 result=0");

    ni_info_rec ni;
    // The fill makes the zeros expected below meaningful: the counters and modem state must have
    // been cleared by the driver, while board and channel come back as sent.
    std::memset(&ni, 0x55, sizeof ni);
    ni.board = 2;
    ni.channel = 7;
    ASSERT_EQ(h.ioctl(w, VEXA_GET_NI_INFO, &ni), 0);
    EXPECT_EQ(ni.board, 2);
    EXPECT_EQ(ni.channel, 7);
    EXPECT_EQ(ni.tx_count, 0);
    EXPECT_EQ(ni.modem, 0);
    EXPECT_EQ(ni.speed, 0);
    EXPECT_EQ(last_line(), "/dev/welk_kiv_0 VEXA_GET_NI_INFO board=2 channel=7 result=0");
    // With 8 ports the channels run from 0 to 7, so 8 and -1 are both outside. The last pair has a
    // valid channel but names a zent board.
    for (auto [board, channel] : {std::pair{2, 8}, {2, -1}, {0, 0}}) {
        ni.board = board;
        ni.channel = channel;
        EXPECT_EQ(h.ioctl(w, VEXA_GET_NI_INFO, &ni), -1) << board << "/" << channel;
    }

    // Once the zent node is closed its boards no longer come first.
    h.close(z);
    // The welk descriptor was not reopened, yet its board is now adapter 0. The numbering is
    // therefore worked out from the nodes open at the time of the request, not fixed when the welk
    // node was opened.
    di.index = 0;
    EXPECT_EQ(h.ioctl(w, VEXA_GETBD, &di), 0);
    EXPECT_EQ(di.ioport, 0x340u);
}

TEST_F(LabHost, WelkNumberingCountsOnlyDriversTheProgramCanCount) {
    // One zent and two mirk boards stand before the welk board, so its number is the sum of what
    // can be counted: 1 + 2 = 3 with both drivers working, 2 without zent, 1 without mirk. Each
    // driver text goes in front of this one, and the table header that starts it keeps a preceding
    // fail line with its own driver.
    const std::string boards =
        "[[board]]\ndriver = \"zent\"\n[[board]]\ndriver = \"mirk\"\n[[board]]\ndriver = \"mirk\"\n"
        "[[board]]\ndriver = \"welk\"\nioport = 0x340\nnports = 4\nfail = [\"port-info\"]\n"
        "[driver.welk]\nnodes = [0]\n";
    struct Case {
        const char* drivers;
        bool open_zent, open_mirk;
        int welk_number;
    } cases[] = {
        {"[driver.zent]\n[driver.mirk]\n", true, true, 3},
        {"[driver.zent]\n[driver.mirk]\n", false, true, 2},  // zent never opened (release 3.2)
        {"[driver.zent]\nfail = [\"count\"]\n[driver.mirk]\n", true, true, 2},
        {"[driver.zent]\n[driver.mirk]\nfail = [\"count\"]\n", true, true, 1},
        {"[driver.zent]\n[driver.mirk]\nfail = [\"open\"]\n", true, true, 1},
        {"[driver.zent]\n", true, true, 1},  // no mirk node at all
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        host::Host& h = start(std::string(c.drivers) + boards);
        // The results of these opens are not checked, since in one case the mirk open is meant to
        // fail.
        if (c.open_zent) h.open("/dev/zentdl", kRW);
        if (c.open_mirk) h.open("/dev/mirkdl", kRW);
        int w = h.open("/dev/welk_kiv_0", kRW);
        // Asks for adapters 0 to 4, one past the highest number expected, so exactly one of the
        // five may answer.
        for (int g = 0; g < 5; ++g) {
            di_rec di{};
            di.index = g;
            EXPECT_EQ(h.ioctl(w, VEXA_GETBD, &di), g == c.welk_number ? 0 : -1)
                << c.drivers << " adapter " << g;
        }
        ni_info_rec ni{};
        ni.board = c.welk_number;
        // Channel 0 is within the board's four ports and the adapter number is the right one, so
        // the refusal can come from the fail list alone. The same board still answered VEXA_GETBD
        // above.
        EXPECT_EQ(h.ioctl(w, VEXA_GET_NI_INFO, &ni), -1);  // the board refuses port-info
    }
}

TEST_F(LabHost, SettingsOfTheHost) {
    host::Host& h =
        start("[host]\nuid = 100\nsysname = \"unix\"\nrelease = \"3.2\"\nversion = \"2\"\n");
    EXPECT_EQ(h.getuid(), 100);
    host::Uname u;
    // Leaves no terminator anywhere in the record, so the string comparisons pass only if uname
    // ends each string itself.
    std::memset(&u, 'x', sizeof u);
    ASSERT_EQ(h.uname(&u), 0);
    EXPECT_STREQ(u.sysname, "unix");
    EXPECT_STREQ(u.release, "3.2");
    EXPECT_STREQ(u.version, "2");
    // nodename and machine are not set in this lab text, so these are the defaults.
    EXPECT_STREQ(u.nodename, "lab");
    EXPECT_STREQ(u.machine, "i86pc");

    TearDown();
    SetUp();
    host::Host& d = start("");
    EXPECT_EQ(d.getuid(), 0);
    ASSERT_EQ(d.uname(&u), 0);
    EXPECT_STREQ(u.sysname, "SunOS");
    EXPECT_STREQ(u.release, "5.10");
    EXPECT_STREQ(u.version, "Generic");
}

TEST_F(LabHost, VirtualClockMovesOnlyWhenTheProgramWaits) {
    host::Host& h = start("[host]\nclock = \"virtual\"\n");
    std::time_t t0 = h.time();
    EXPECT_EQ(h.time(), t0);  // nothing passes on its own
    // Zero means that no part of the sleep was left over.
    EXPECT_EQ(h.sleep(90), 0u);
    EXPECT_EQ(h.time(), t0 + 90);
    h.sleep(1);
    h.sleep(4);
    EXPECT_EQ(h.time(), t0 + 95);
    // The clock stands at 95 s after t0, and 2.5 s more make 97.5. Dividing milliseconds by 1000
    // drops the half second, which gives 97.
    sim->advance_ms(2500);
    EXPECT_EQ(sim->now_ms() / 1000, t0 + 97);

    // A timed read on a lab device waits out its time-out on the lab's clock.
    ASSERT_EQ(h.mknod("/tmp/vexa_fltmp", S_IFCHR | 0600, h.makedev(12, 1101)), 0);
    int fd = h.open("/tmp/vexa_fltmp", kRW);
    host::Termio t{};
    ASSERT_EQ(h.ioctl(fd, host::kTCGETA, &t), 0);
    // With MIN 0 a read returns at the time-out even if nothing came. TIME counts tenths of a
    // second, so 30 means 3 s: the read gives 0 bytes and the clock moves on by 3000 ms.
    t.c_cc[host::kVMIN] = 0;
    t.c_cc[host::kVTIME] = 30;
    ASSERT_EQ(h.ioctl(fd, host::kTCSETAW, &t), 0);
    std::int64_t before = sim->now_ms();
    char buf[16];
    EXPECT_EQ(h.read(fd, buf, sizeof buf), 0);
    EXPECT_EQ(sim->now_ms(), before + 3000);

    // A key read of the terminal that gave up counts its wait as well.
    before = sim->now_ms();
    h.terminal_timeout(1000);
    EXPECT_EQ(sim->now_ms(), before + 1000);
}

TEST_F(LabHost, RealClockIsTheSystemsTime) {
    host::Host& h = start("[host]\nclock = \"real\"\n");
    // The system's fine clock: time() reads a coarser one, which can still
    // show the second before just after a second began.
    auto now = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    std::time_t before = now();
    std::time_t t = h.time();
    EXPECT_GE(t, before);
    EXPECT_LE(t, now());
}

// When MIN is 0 and TIME is not, the terminal gets TIME divided by the speed-up, but at least 1:
// at 10, a TIME of 40 becomes 4 and 5 becomes 1. The program must still read back the 40 or 5 it
// set, so the host has to remember the value it was given.
TEST_F(LabHost, SpeedupShortensTimedKeyReadsAndTheProgramReadsBackItsOwn) {
    host::Host& h = start("[host]\nclock = \"virtual\"\n");
    // A real pseudo-terminal is needed, as the test compares what the system's terminal holds with
    // what the host reports for the same descriptor.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct Case {
        int speedup, vmin, vtime;
        int handed;  // TIME on the terminal
    } cases[] = {
        {10, 0, 10, 1},  {10, 0, 40, 4},
        {10, 0, 5, 1},  // never below a tenth: TIME 0 would not wait at all
        {10, 0, 1, 1},   {100, 0, 40, 1},
        {10, 1, 0, 0},    // a read that waits for a key is left alone
        {10, 2, 10, 10},  // so is one that waits for the first key
        {1, 0, 10, 10},   // no speed-up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed-up " + std::to_string(c.speedup) + ", MIN " + std::to_string(c.vmin) +
                     ", TIME " + std::to_string(c.vtime));
        sim->set_speedup(c.speedup);
        host::Termio t{};
        ASSERT_EQ(h.ioctl(slave, host::kTCGETA, &t), 0);
        t.c_cc[host::kVMIN] = static_cast<unsigned char>(c.vmin);
        t.c_cc[host::kVTIME] = static_cast<unsigned char>(c.vtime);
        ASSERT_EQ(h.ioctl(slave, host::kTCSETAW, &t), 0);
        termios real{};
        // Asks the system directly, past the host, to see the shortened value. The host's own
        // kTCGETA below must give the program's value back instead.
        ASSERT_EQ(::tcgetattr(slave, &real), 0);
        EXPECT_EQ(real.c_cc[VMIN], c.vmin);
        EXPECT_EQ(real.c_cc[VTIME], c.handed);
        host::Termio back{};
        ASSERT_EQ(h.ioctl(slave, host::kTCGETA, &back), 0);
        EXPECT_EQ(back.c_cc[host::kVMIN], c.vmin);
        EXPECT_EQ(back.c_cc[host::kVTIME], c.vtime);
        // Putting the program's TIME back must leave the other settings as they were.
        EXPECT_EQ(back.c_lflag, t.c_lflag);
    }

    // A read time someone else set on the terminal is read back as it is.
    sim->set_speedup(10);
    host::Termio t{};
    ASSERT_EQ(h.ioctl(slave, host::kTCGETA, &t), 0);
    t.c_cc[host::kVMIN] = 0;
    t.c_cc[host::kVTIME] = 10;
    ASSERT_EQ(h.ioctl(slave, host::kTCSETA, &t), 0);
    termios real{};
    ASSERT_EQ(::tcgetattr(slave, &real), 0);
    // At speed-up 10 the TIME of 10 was handed on as 1. Setting 3 behind the host's back differs
    // from that 1, so the host must report 3 and not its remembered 10.
    real.c_cc[VTIME] = 3;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &real), 0);
    ASSERT_EQ(h.ioctl(slave, host::kTCGETA, &t), 0);
    EXPECT_EQ(t.c_cc[host::kVTIME], 3);

    // The virtual clock still counts the whole wait the program asked for.
    std::int64_t before = sim->now_ms();
    // Shortening applies to the real wait alone: the virtual clock moves by the full 1000 ms, not
    // by 100.
    h.terminal_timeout(1000);
    EXPECT_EQ(sim->now_ms(), before + 1000);
    EXPECT_EQ(h.close(slave), 0);
    ::close(master);
}

TEST_F(LabHost, SpeedupShortensSleepsOnTheRealClock) {
    host::Host& h = start("[host]\nclock = \"real\"\n");
    sim->set_speedup(100);
    auto t0 = std::chrono::steady_clock::now();
    std::int64_t lab0 = sim->now_ms();
    EXPECT_EQ(h.sleep(3), 0u);
    sim->advance_ms(3000);
    EXPECT_EQ(h.sleep_ms(1500), 0u);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(3)) << "7.5 s of waits at a hundredth";
    EXPECT_GE(waited, std::chrono::milliseconds(75));
    // The lab's clock ran a hundred times as fast: each wait lasted its
    // whole time on it.
    EXPECT_GE(sim->now_ms() - lab0, 7500);

    // A timed key read the terminal was handed shortened (a tenth of a
    // second for the second asked) counts the rest when it gives up.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved_stdin = ::dup(0);
    ASSERT_EQ(::dup2(slave, 0), 0);
    host::Termio t{};
    ASSERT_EQ(h.ioctl(0, host::kTCGETA, &t), 0);
    t.c_cc[host::kVMIN] = 0;
    t.c_cc[host::kVTIME] = 10;
    ASSERT_EQ(h.ioctl(0, host::kTCSETA, &t), 0);
    std::int64_t lab_read = sim->now_ms();
    h.terminal_timeout(1000);
    EXPECT_GE(sim->now_ms() - lab_read, 900);
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(slave);
    ::close(master);

    // Back to no speed-up: the clock goes on from where it stood, at the
    // system's pace.
    std::int64_t lab1 = sim->now_ms();
    sim->set_speedup(1);
    EXPECT_GE(sim->now_ms(), lab1);
    EXPECT_LT(sim->now_ms() - lab1, 1000);
}

// An unset or empty text means no speed-up, the value 1. Otherwise the whole text must be a number
// from 1 to 100, so blanks, signs, fractions and trailing letters are refused, as is a number too
// large for an int.
TEST(SpeedupText, WholeNumbersFromOneToTheLimit) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{nullptr, true, 1}, {"", true, 1},      {"1", true, 1},
                 {"10", true, 10},   {"100", true, 100}, {"0", false, 0},
                 {"101", false, 0},  {"-5", false, 0},   {"1.5", false, 0},
                 {" 10", false, 0},  {"10x", false, 0},  {"99999999999", false, 0}};
    for (const Case& c : cases) {
        // Starts at -1 so that a text accepted without a value being stored is noticed.
        int n = -1;
        EXPECT_EQ(lab::parse_speedup(c.text, &n), c.ok) << (c.text ? c.text : "(unset)");
        if (c.ok) {
            EXPECT_EQ(n, c.value) << (c.text ? c.text : "(unset)");
        }
    }
}

TEST_F(LabHost, AbsolutePathsLiveInTheSandbox) {
    host::Host& h = start("");
    std::FILE* f = h.fopen("/tmp/kivlog", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("saved screen\n", f);
    // Closing flushes the stream; the text might not be in the file yet when it is read back
    // below.
    h.fclose(f);
    std::ifstream in(root() + "/tmp/kivlog");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "saved screen");
    EXPECT_EQ(h.access("/tmp/kivlog", host::kExists), 0);
    EXPECT_EQ(h.access("/tmp/nothing", host::kExists), -1);
    EXPECT_EQ(h.access("/etc/vexa/text/info", host::kExists), 0);  // made for every run

    int fd = h.open("/tmp/report", host::kWriteOnly | host::kCreate | host::kTruncate, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(sim->owns(fd));  // a real file, the system's descriptor
    EXPECT_EQ(h.write(fd, "abc", 3), 3);
    EXPECT_EQ(h.close(fd), 0);
    // The system's own stat is used on the path under the root, to prove that the host's file
    // really lies in the sandbox.
    struct stat st;
    ASSERT_EQ(::stat((root() + "/tmp/report").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(h.remove("/tmp/report"), 0);
    EXPECT_NE(::stat((root() + "/tmp/report").c_str(), &st), 0);

    // Climbing out of the root stops at the root.
    const lab::Sandbox& sb = sim->sandbox();
    // Each .. at the top stays at the root, so the two of them lead nowhere and etc/passwd is
    // looked up inside the sandbox.
    EXPECT_EQ(sb.resolve("/../../etc/passwd"), root() + "/etc/passwd");
    // The . is dropped and a/.. cancels out by name; no directory a is made for it. A relative
    // name, next, is passed through without the root in front.
    EXPECT_EQ(sb.resolve("/tmp/./a/../kivlog"), root() + "/tmp/kivlog");
    EXPECT_EQ(sb.resolve("relative/name"), "relative/name");

    // A stream for writing does not follow a link planted at its name.
    ASSERT_EQ(::symlink((root() + "/tmp/kivlog").c_str(), (root() + "/tmp/kivdebug").c_str()), 0);
    EXPECT_EQ(h.fopen("/tmp/kivdebug", "w"), nullptr);
    // Mode "w" would have emptied the target, so the log is read again to show that the refused
    // open left it alone.
    std::ifstream again(root() + "/tmp/kivlog");
    std::getline(again, line);
    EXPECT_EQ(line, "saved screen");
}

TEST_F(LabHost, SandboxIsMadeWithItsDirectoriesAndHelpPages) {
    // None of a, b and c exists yet, so prepare must make the parents too. The slash at the end is
    // dropped from the root, which keeps joined paths free of double slashes.
    lab::Sandbox sb(dir + "/a/b/c/");
    EXPECT_EQ(sb.root(), dir + "/a/b/c");
    ASSERT_TRUE(sb.prepare());
    for (const char* d : {"/tmp", "/etc/vexa/text/info", "/lab"}) {
        struct stat st;
        EXPECT_EQ(::stat((sb.root() + d).c_str(), &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
    }
    EXPECT_TRUE(sb.prepare());  // a second time over the same tree

    // The help pages built in land where no page of that name is yet.
    std::ofstream(sb.root() + "/etc/vexa/text/info/kiv_info2") << "kept\n";
    // The test plants a page under the second name, so there must be at least two built-in pages.
    ASSERT_GT(lab::kHelpPageCount, 1);
    // The result is the number of pages written, one less than the total because kiv_info2 is
    // already taken.
    EXPECT_EQ(lab::place_help_pages(sb.root()), lab::kHelpPageCount - 1);
    std::string line;
    std::ifstream two(sb.root() + "/etc/vexa/text/info/kiv_info2");
    std::getline(two, line);
    EXPECT_EQ(line, "kept");
    std::ifstream one(sb.root() + "/etc/vexa/text/info/kiv_info1");
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces stand for the end of the stream.
    std::string page((std::istreambuf_iterator<char>(one)), {});
    EXPECT_EQ(page, std::string(reinterpret_cast<const char*>(lab::kHelpPages[0].bytes),
                                lab::kHelpPages[0].size));
    EXPECT_EQ(lab::place_help_pages(sb.root()), 0);  // a second run writes nothing

    // A path where a directory must go refuses the sandbox.
    std::ofstream(dir + "/plain") << "x";
    // prepare reports the failure by its result when a plain file stands where the root should be.
    EXPECT_FALSE(lab::Sandbox(dir + "/plain").prepare());
}

TEST_F(LabHost, MknodMakesALabNodeNeverARealOne) {
    host::Host& h = start("");
    unsigned long dev = h.makedev(12, 1101);
    EXPECT_EQ(lab::SimHost::major_of(dev), 12u);
    EXPECT_EQ(lab::SimHost::minor_of(dev), 1101u);

    ASSERT_EQ(h.mknod("/tmp/vexa_lbtmp0", S_IFCHR | 0600, dev), 0);
    EXPECT_EQ(last_line(), "/tmp/vexa_lbtmp0 mknod major=12 minor=1101 result=0");
    struct stat st;
    // lstat would find even a dangling link at that name, so its failure means there is no entry
    // at all in the real directory.
    EXPECT_NE(::lstat((root() + "/tmp/vexa_lbtmp0").c_str(), &st), 0);  // nothing real
    ASSERT_EQ(sim->device_nodes().size(), 1u);
    EXPECT_EQ(sim->device_nodes()[0].path, "/tmp/vexa_lbtmp0");
    EXPECT_EQ(sim->device_nodes()[0].minor, 1101u);
    EXPECT_EQ(h.access("/tmp/vexa_lbtmp0", host::kExists), 0);
    // A second node at a taken name is refused. errno is checked at once, before another call can
    // change it.
    EXPECT_EQ(h.mknod("/tmp/vexa_lbtmp0", S_IFCHR | 0600, dev), -1);
    EXPECT_EQ(errno, EEXIST);

    int fd = h.open("/tmp/vexa_lbtmp0", kRW);
    EXPECT_TRUE(sim->owns(fd));
    host::Termio t{};
    ASSERT_EQ(h.ioctl(fd, host::kTCGETA, &t), 0);
    // Unlike a control node, a node made by mknod keeps terminal settings: what kTCSETA stores,
    // the next kTCGETA returns.
    t.c_lflag = host::kICANON;
    t.c_cc[host::kVMIN] = 3;
    ASSERT_EQ(h.ioctl(fd, host::kTCSETA, &t), 0);
    host::Termio back{};
    ASSERT_EQ(h.ioctl(fd, host::kTCGETA, &back), 0);
    EXPECT_EQ(back.c_lflag, host::kICANON);
    EXPECT_EQ(back.c_cc[host::kVMIN], 3);
    EXPECT_EQ(h.close(fd), 0);

    EXPECT_EQ(h.remove("/tmp/vexa_lbtmp0"), 0);
    EXPECT_EQ(h.access("/tmp/vexa_lbtmp0", host::kExists), -1);
    EXPECT_EQ(h.open("/tmp/vexa_lbtmp0", kRW), -1);
    // remove deletes the lab's node itself, so access, open and the node list must all agree that
    // it is gone.
    EXPECT_TRUE(sim->device_nodes().empty());
}

TEST_F(LabHost, DescriptorsItDoesNotOwnGoToTheSystem) {
    host::Host& h = start("[driver.zent]\n");
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(h.write(p[1], "xyz", 3), 3);
    int pending = 0;
    EXPECT_EQ(h.ioctl(p[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3);
    char buf[4] = {};
    EXPECT_EQ(h.read(p[0], buf, 3), 3);
    EXPECT_STREQ(buf, "xyz");
    host::IoVec v[2] = {{"ab", 2}, {"cd", 2}};
    EXPECT_EQ(h.writev(p[1], v, 2), 4);
    // This read fills all four bytes and leaves no terminator, hence memcmp below where the
    // three-byte read could be compared as a string.
    EXPECT_EQ(h.read(p[0], buf, 4), 4);
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
    EXPECT_EQ(h.close(p[0]), 0);
    EXPECT_EQ(h.close(p[1]), 0);
    EXPECT_EQ(::close(p[0]), -1);                               // really closed
    EXPECT_EQ(h.ioctl(-1, VEXA_GET_BOARD_COUNT, nullptr), -1);  // a closed driver
}

TEST_F(LabHost, FaultHookFailsTheRequestsItChooses) {
    host::Host& h = start(kTwoZentOneWelk);
    int calls = 0;
    // Returning true makes the request fail. The hook is set before the first open so that the
    // open is counted too, and calls goes up before the decision, so requests let through count as
    // well.
    sim->set_fault_hook([&](const lab::DriverCall& c) {
        ++calls;
        return c.request == VEXA_BOARD_MEM && c.address == 0xCD0;
    });
    int z = h.open("/dev/zentdl", kRW);
    ASSERT_GE(z, 0);
    EXPECT_EQ(count(h, z), 2);
    // The hook compares the start address alone, so this read at 0xCD0 fails while the one at
    // 0xCD4 below goes through. The journal marks such a failure with injected, which tells it
    // from a refusal written in the lab.
    rw_rec rw = mem_request(RW_READ, 0, 0, 0xCD0, 4);
    EXPECT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), -1);
    EXPECT_EQ(last_line(),
              "/dev/zentdl VEXA_BOARD_MEM read board=0 conc=0 addr=0xcd0 len=4 injected result=-1");
    rw = mem_request(RW_READ, 0, 0, 0xCD4, 4);
    EXPECT_EQ(h.ioctl(z, VEXA_BOARD_MEM, &rw), 0);
    EXPECT_EQ(calls, 4);  // the open, the count and both reads
}

}  // namespace
