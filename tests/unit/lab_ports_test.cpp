// Ports and counters of the lab's boards: channel structures in the memory of
// intelligent boards, the direct-port driver's port information, traffic and
// counters on the lab's clock, and the lab file's refusals of bad port and
// counter keys.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "default_lab.h"
#include "driver/records.h"
#include "lab_fixture.h"
#include "ports.h"

namespace {

constexpr unsigned kRW = host::kReadWrite | host::kNonBlock;
using Bytes = std::vector<std::uint8_t>;

// The helpers take board memory through the zent node and port information through the welk node,
// so the tests see what a program would get from the ioctl calls and not the lab's model. The
// simulated host itself, sim, comes from the base fixture.
class LabPorts : public LabHostTest {
protected:
    // A SimHost on the lab text with the control nodes opened.
    void open_lab(const std::string& toml) {
        // The host has to be started first, because both opens go through sim. The opens are not
        // checked here: a text that describes only one driver is used only with that driver's
        // helpers.
        start(toml);
        zent = sim->open("/dev/zentdl", kRW);
        welk = sim->open("/dev/welk_kiv_0", kRW);
    }

    // A failed ioctl is recorded with its address in hex but does not end the test; the caller
    // then gets bytes of a record that started as zeros. The length is not checked against the
    // record's data array, so keep requests small: the longest one here is a whole structure of
    // 128 bytes.
    Bytes read(int board, unsigned long address, int length) {
        rw_rec rw{};
        rw.command = RW_READ;
        rw.board = static_cast<std::uint8_t>(board);
        rw.address = address;
        rw.length = static_cast<std::uint16_t>(length);
        EXPECT_EQ(sim->ioctl(zent, VEXA_BOARD_MEM, &rw), 0) << std::hex << address;
        return Bytes(rw.data, rw.data + length);
    }
    Bytes channel(int board, int number) {
        return read(board, lab::channel_address(number), lab::kChannelSize);
    }
    // Unlike read, this returns the ioctl's result, so each caller asserts it and stops before
    // testing memory that was never written. The bytes must fit the record's data array, as the
    // copy has no check of its own.
    int write(int board, unsigned long address, Bytes bytes) {
        rw_rec rw{};
        rw.command = RW_WRITE;
        rw.board = static_cast<std::uint8_t>(board);
        rw.address = address;
        rw.length = static_cast<std::uint16_t>(bytes.size());
        std::memcpy(rw.data, bytes.data(), bytes.size());
        return sim->ioctl(zent, VEXA_BOARD_MEM, &rw);
    }
    ni_info_rec port_info(int board, int channel) {
        ni_info_rec ni;
        // The record starts as a pattern, not as zeros, so a field the driver leaves alone shows
        // up as 0x5A bytes. Without it the tests that expect 0 could pass on fields nobody filled
        // in. Board and channel are set afterwards, or the pattern would overwrite them.
        std::memset(&ni, 0x5A, sizeof ni);
        ni.board = board;
        ni.channel = channel;
        EXPECT_EQ(sim->ioctl(welk, VEXA_GET_NI_INFO, &ni), 0) << channel;
        return ni;
    }

    int zent = -1, welk = -1;
};

// Joins two bytes with the least significant first: 0x80, 0x03 gives 0x0380, which is 896. The
// offset must leave both bytes inside the vector, since indexing does not check.
std::uint16_t u16(const Bytes& b, int offset) {
    return static_cast<std::uint16_t>(b[offset] | b[offset + 1] << 8);
}
std::uint32_t u32(const Bytes& b, int offset) {
    // The top byte is made unsigned before its shift: as a plain int, a byte of 0x80 or more would
    // be moved into the sign bit. The wrapped counter values such as 0xFFFFFFF0 depend on this.
    return static_cast<std::uint32_t>(b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 |
                                      static_cast<std::uint32_t>(b[offset + 3]) << 24);
}

TEST_F(LabPorts, ChannelStructureHoldsThePortsFieldsAtTheirOffsets) {
    open_lab(R"(
[driver.zent]
[[board]]
driver = "zent"
type = 0x0110
nports = 16
[[board.port]]
number = 5
in_modes = 0x0402
out_modes = 0x0605
ctl_modes = 0x04BD
port_opts = 0x0020
signals = ["RTS", "DTR"]
flow_sigs = ["CTS"]
held = ["output"]
tx_seg = 0x0800
tx_mask = 0x00FF
tx_tail = 0x10
tx_pending = 3
)");
    // Comparing all 128 bytes against a block that starts as zeros also catches a byte the lab
    // sets without being told to.
    Bytes want(128, 0);
    // The offset is the lambda's own copy, so it can advance through the list without touching the
    // caller's value. Words are given as two bytes, low byte first.
    auto put = [&](int offset, std::initializer_list<int> bytes) {
        for (int b : bytes) want[offset++] = static_cast<std::uint8_t>(b);
    };
    // The head is not a key of the file; it is the tail plus the pending bytes: 0x10 + 3 = 0x13.
    put(8, {0x00, 0x08, 0x13, 0x00, 0x10, 0x00, 0xFF, 0x00});  // tx: seg, head, tail, mask
    // rx: the default place after the 16 structures (0x1800), 2 KB a port,
    // the receive side in the upper half: 0x1800 + 5 x 0x800 + 0x400 = 0x4400.
    put(16, {0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03});
    // The three mode words lie next to each other, each low byte first, so in_modes 0x0402 becomes
    // 0x02, 0x04.
    put(40, {0x02, 0x04, 0x05, 0x06, 0xBD, 0x04});
    put(80, {0x20, 0x00});
    want[84] = 0x02 | 0x01 | 0x04;  // RTS, DTR, output held
    want[95] = 0x10;                // CTS
    EXPECT_EQ(channel(0, 5), want);
    EXPECT_EQ(channel(0, 4), Bytes(128, 0));  // its neighbours are untouched
    EXPECT_EQ(channel(0, 6), Bytes(128, 0));
}

// The same names must give different bits on different families. DTR, CD and output held make 0x80
// + 0x08 + 0x01 = 0x89 on type 0x0008, but 0x01 + 0x80 + 0x04 = 0x85 on type 0x0110. A raw
// sig_state is the starting value that named bits are added to: 0x40 with DTR and input held gives
// 0x49.
TEST_F(LabPorts, SignalByteFollowsTheBoardsFamily) {
    struct Case {
        int type;
        const char* keys;
        int sig_state, flow_sigs;
    } cases[] = {
        // Family 0x08: RTS 0x02 DTR 0x80 CTS 0x20 DSR 0x10 CD 0x08 RI 0x40,
        // output held 0x01, input held 0x04.
        {0x0008, "signals = [\"DTR\", \"CD\"]\nheld = [\"output\"]", 0x89, 0},
        {0x0008, "signals = [\"CTS\"]\nheld = [\"input\"]\nflow_sigs = [\"DSR\", \"RI\"]", 0x24,
         0x50},
        {0x0008, "signals = [\"RTS\", \"DSR\", \"RI\"]\nflow_sigs = [\"DTR\", \"CD\"]", 0x52, 0x88},
        // The others: RTS 0x02 DTR 0x01 CTS 0x10 DSR 0x20 CD 0x80 RI 0x40,
        // output held 0x04, input held 0x08.
        {0x0110, "signals = [\"DTR\", \"CD\"]\nheld = [\"output\"]", 0x85, 0},
        {0x0118, "signals = [\"CTS\"]\nheld = [\"input\"]\nflow_sigs = [\"DSR\", \"RI\"]", 0x18,
         0x60},
        {0x00A0, "signals = [\"RTS\", \"DSR\", \"RI\"]\nflow_sigs = [\"DTR\", \"CD\"]", 0x62, 0x81},
        {0x0130, "held = [\"output\", \"input\"]", 0x0C, 0},
        {0x0138, "signals = [\"CTS\", \"DTR\"]", 0x11, 0},
        // A raw byte as it stands, and names added to it.
        {0x0110, "sig_state = 0x81\nflow_sigs = 0x30", 0x81, 0x30},
        {0x0008, "sig_state = 0x81", 0x81, 0},
        {0x0110, "sig_state = 0x40\nsignals = [\"DTR\"]\nheld = [\"input\"]", 0x49, 0},
    };
    for (const Case& c : cases) {
        // The framework sets the fixture up once for the whole test, so the loop takes it down and
        // sets it up again to give each case a new host. The order leaves it set up at the end,
        // ready for the framework's own TearDown.
        TearDown();
        SetUp();
        // The type goes into the text as a decimal number, 0x0110 as 272. The case's keys come
        // last so that they fall in the port's table, even when they span several lines.
        open_lab("[driver.zent]\n[[board]]\ndriver = \"zent\"\ntype = " + std::to_string(c.type) +
                 "\nnports = 4\n[[board.port]]\nnumber = 2\n" + c.keys + "\n");
        Bytes s = channel(0, 2);
        EXPECT_EQ(s[lab::kSigState], c.sig_state) << c.type << ": " << c.keys;
        EXPECT_EQ(s[lab::kFlowSigs], c.flow_sigs) << c.type << ": " << c.keys;
    }
}

// Port 0 sends, port 1 receives, port 2 both, port 3 has bytes waiting but
// nothing moves; 9600 bit/s is 960 bytes a second.
const char* kTraffic = R"(
[host]
clock = "virtual"
[driver.zent]
[[board]]
driver = "zent"
type = 0x0110
nports = 8
[[board.port]]
number = 0
traffic = "tx"
[[board.port]]
number = 1
traffic = "rx"
rx_pending = 5
[[board.port]]
number = 2
traffic = "both"
speed = 2000
tx_pending = 0
[[board.port]]
number = 3
tx_pending = 4
rx_pending = 1
)";

// Holds all four ring positions of a port, so that one comparison covers them and a failure prints
// them together.
struct Indices {
    int tx_head, tx_tail, rx_head, rx_tail;
    bool operator==(const Indices& o) const {
        return tx_head == o.tx_head && tx_tail == o.tx_tail && rx_head == o.rx_head &&
               rx_tail == o.rx_tail;
    }
};
// Lets a failed EXPECT_EQ print the indices as head/tail pairs instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Indices& i) {
    return os << "tx " << i.tx_head << "/" << i.tx_tail << " rx " << i.rx_head << "/" << i.rx_tail;
}

TEST_F(LabPorts, TrafficMovesTheIndicesOnTheLabsClock) {
    open_lab(kTraffic);
    // Each call reads the structure again through the driver, so the values are those of the clock
    // at that moment.
    auto indices = [&](int port) {
        Bytes s = channel(0, port);
        return Indices{u16(s, lab::kTxHead), u16(s, lab::kTxTail), u16(s, lab::kRxHead),
                       u16(s, lab::kRxTail)};
    };
    struct Step {
        // The advance is counted from the step before, so the rows stand for 0, 1, 2, 2.5 and 62.5
        // seconds.
        int advance_ms;
        // One entry for each port in the order tx head, tx tail, rx head, rx tail. For port 0
        // after one second the tail is at 960 and the head at 1920, which wraps to 896. After 62.5
        // seconds 60000 bytes have moved: 60000 mod 1024 = 608 for the tail, and 608 + 960 wraps
        // to 544 for the head.
        Indices port[4];
    } steps[] = {
        // A side with traffic keeps one second of data waiting unless told
        // otherwise; indices run 0..1023 and wrap.
        {0, {{960, 0, 0, 0}, {0, 0, 5, 0}, {0, 0, 200, 0}, {4, 0, 1, 0}}},
        {1000, {{896, 960, 0, 0}, {0, 0, 965, 960}, {200, 200, 400, 200}, {4, 0, 1, 0}}},
        {1000, {{832, 896, 0, 0}, {0, 0, 901, 896}, {400, 400, 600, 400}, {4, 0, 1, 0}}},
        {500, {{288, 352, 0, 0}, {0, 0, 357, 352}, {500, 500, 700, 500}, {4, 0, 1, 0}}},
        {60000, {{544, 608, 0, 0}, {0, 0, 613, 608}, {212, 212, 412, 212}, {4, 0, 1, 0}}},
    };
    for (const Step& s : steps) {
        sim->advance_ms(s.advance_ms);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(indices(p), s.port[p]) << "port " << p;
    }
    // The memory image is not changed by the reads: nothing was written.
    const lab::Board& b = sim->lab().boards[0];
    // The last read showed this tail at 608, or 0x0260, whose low byte is not zero. A zero in the
    // image therefore shows that the moving values are laid over the answer and not stored.
    EXPECT_EQ(b.memory.get(lab::channel_address(0) + lab::kTxTail), 0);
}

// Small rings make the wrap visible within a second. The transmit head starts at (250 + 10) & 0xFF
// = 4 and the receive head at (6 + 7) & 7 = 5. Seven pending bytes are the most a ring of eight
// can show, because with eight the head would meet the tail and the ring would look empty.
TEST_F(LabPorts, IndicesWrapAtTheBufferSize) {
    open_lab(R"(
[host]
clock = "virtual"
[driver.zent]
[[board]]
driver = "zent"
type = 0x0130
nports = 1
[[board.port]]
number = 0
traffic = "both"
speed = 100
tx_mask = 0xFF
tx_tail = 250
tx_pending = 10
rx_seg = 0x0F00
rx_mask = 0x7
rx_tail = 6
rx_pending = 7
)");
    struct Step {
        int tx_head, tx_tail, rx_head, rx_tail;
    } steps[] = {
        {4, 250, 5, 6},  // 10 bytes a second; the heads have wrapped already
        {14, 4, 7, 0},   // one second later both tails have wrapped
        {24, 14, 1, 2},
    };
    // The checks come before the advance, so the first row is the state at time zero. Ten bytes a
    // second is more than the whole receive ring, so its tail goes once round and ends two further
    // on: 6, 0, 2.
    for (const Step& s : steps) {
        Bytes c = channel(0, 0);
        EXPECT_EQ(u16(c, lab::kTxHead), s.tx_head);
        EXPECT_EQ(u16(c, lab::kTxTail), s.tx_tail);
        EXPECT_EQ(u16(c, lab::kRxHead), s.rx_head);
        EXPECT_EQ(u16(c, lab::kRxTail), s.rx_tail);
        EXPECT_EQ(u16(c, lab::kRxSeg), 0x0F00);
        EXPECT_EQ(u16(c, lab::kRxMask), 7);
        sim->advance_ms(1000);
    }
}

TEST_F(LabPorts, ReadsOfPartOfAStructureSeeTheLiveFields) {
    open_lab(kTraffic);
    sim->advance_ms(1000);
    // One byte of tx_head, and a stretch that ends inside tx_tail.
    EXPECT_EQ(read(0, lab::channel_address(0) + lab::kTxHead + 1, 1), Bytes{0x03});
    // tx_seg is the default place after the eight structures, 0x1400.
    EXPECT_EQ(read(0, lab::channel_address(0), 13),
              Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x01, 0x80, 0x03, 0xC0}));
}

TEST_F(LabPorts, DirectPortDriverReportsThePort) {
    open_lab(R"(
[host]
clock = "virtual"
[driver.welk]
nodes = [0]
[[board]]
driver = "welk"
nports = 4
[[board.port]]
number = 0
in_modes = 0x0526
out_modes = 0x0005
ctl_modes = 0x0CBD
signals = ["DTR", "RTS", "CTS", "DSR", "CD"]
flow_sigs = ["CTS", "RTS"]
held = ["input"]
traffic = "both"
speed = 19200
[[board.port]]
number = 1
signals = ["RI"]
flow_sigs = 0x41
held = ["output"]
[[board.port]]
number = 3
traffic = "tx"
speed = 110
)");
    ni_info_rec a = port_info(0, 0);
    EXPECT_EQ(a.board, 0);
    EXPECT_EQ(a.channel, 0);
    EXPECT_EQ(a.iflag, 0x0526);
    EXPECT_EQ(a.oflag, 0x0005);
    EXPECT_EQ(a.cflag, 0x0CBD);
    EXPECT_EQ(a.modem, NI_TIOCM_DTR | NI_TIOCM_RTS | NI_TIOCM_CTS | NI_TIOCM_DSR | NI_TIOCM_CAR);
    EXPECT_EQ(a.flow_sigs, 0x22);  // CTS 0x20 and RTS 0x02 in the driver's layout
    EXPECT_EQ(a.out_held, 0);
    EXPECT_EQ(a.in_held, 1);
    EXPECT_EQ(a.speed, 19200);
    // The counts are the bytes moved since the start, so both are 0 before the clock has been
    // advanced, even on a port with traffic.
    EXPECT_EQ(a.tx_count, 0);
    EXPECT_EQ(a.rx_count, 0);
    // These bytes held the 0x5A pattern before the call, so zeros here mean the driver clears the
    // reserved part as well.
    EXPECT_EQ(std::memcmp(a.reserved1, Bytes(24, 0).data(), 24), 0);

    ni_info_rec b = port_info(0, 1);
    EXPECT_EQ(b.modem, NI_TIOCM_RNG);
    // A raw number is passed on unchanged, while names are turned into the driver's own bits.
    EXPECT_EQ(b.flow_sigs, 0x41);
    EXPECT_EQ(b.out_held, 1);
    EXPECT_EQ(b.in_held, 0);
    // Port 1 has no speed key, so this is the default for a described port.
    EXPECT_EQ(b.speed, 9600);

    // The ioctl still succeeds for such a channel, as port_info checks, and the speed is 0 and not
    // the default of 9600.
    ni_info_rec none = port_info(0, 2);  // a channel the file does not describe
    EXPECT_EQ(none.modem, 0);
    EXPECT_EQ(none.speed, 0);
    EXPECT_EQ(none.iflag, 0);

    // Counts move with traffic, a second at a time as the program reads them.
    struct Step {
        // A tenth of the speed moves each second: 19200 gives 1920 bytes and 110 gives 11. Part
        // bytes are dropped, so port 3 stands at 27 after 2.5 seconds and not at 27.5.
        int advance_ms, tx0, rx0, tx3;
    } steps[] = {{1000, 1920, 1920, 11}, {1000, 3840, 3840, 22}, {500, 4800, 4800, 27}};
    for (const Step& s : steps) {
        sim->advance_ms(s.advance_ms);
        // Only advance_ms moves the virtual clock, so the separate calls of one step all see the
        // same moment.
        EXPECT_EQ(port_info(0, 0).tx_count, s.tx0);
        EXPECT_EQ(port_info(0, 0).rx_count, s.rx0);
        EXPECT_EQ(port_info(0, 1).tx_count, 0);
        EXPECT_EQ(port_info(0, 1).rx_count, 0);
        EXPECT_EQ(port_info(0, 3).tx_count, s.tx3);
        EXPECT_EQ(port_info(0, 3).rx_count, 0);
    }
    // This depends on the loop's order: the last call it makes is for port 3, and that is the line
    // expected at the end of the log.
    EXPECT_EQ(last_line(), "/dev/welk_kiv_0 VEXA_GET_NI_INFO board=0 channel=3 result=0");
}

TEST_F(LabPorts, ProgressCountsWrapAt32Bits) {
    open_lab(R"(
[host]
clock = "virtual"
[driver.welk]
nodes = [0]
[[board]]
driver = "welk"
nports = 1
[[board.port]]
number = 0
traffic = "rx"
speed = 10000
)");
    // 1000 bytes a second: 4294967 seconds are 4294967000 bytes, one second
    // more passes 2^32.
    sim->advance_ms(4294967000ll);
    EXPECT_EQ(port_info(0, 0).rx_count, static_cast<std::int32_t>(4294967000u));
    // The count is a signed field: 4294967000 - 4294967296 = -296. The next 1000 bytes carry it
    // through zero to 704.
    EXPECT_EQ(port_info(0, 0).rx_count, -296);
    sim->advance_ms(1000);
    EXPECT_EQ(port_info(0, 0).rx_count, 704);
}

TEST_F(LabPorts, WrittenBytesStayWhereTheLabDoesNotDriveThem) {
    open_lab(R"(
[host]
clock = "virtual"
[driver.zent]
[[board]]
driver = "zent"
type = 0x0118
nports = 24
[[board.port]]
number = 18
signals = ["DTR"]
[[board.port]]
number = 19
traffic = "tx"
# A busy transmitter and a pending character: bytes of the structure that no
# port key names.
[[board.memory]]
address = 0x194B
bytes = [1]
[[board.memory]]
address = 0x1953
bytes = [0x13]
)");
    const unsigned long port18 = lab::channel_address(18);
    // The addresses in the lab text are written out by hand as 0x1900 + 75 and 0x1900 + 83, so the
    // test stops if the structure is not at that place.
    ASSERT_EQ(port18, 0x1900u);
    Bytes before = channel(0, 18);
    EXPECT_EQ(before[lab::kTbusy], 1);
    EXPECT_EQ(before[lab::kXval], 0x13);

    // A port reset: one zero byte at offset 75, one at 83.
    ASSERT_EQ(write(0, port18 + lab::kTbusy, {0}), 0);
    EXPECT_EQ(last_line(),
              "/dev/zentdl VEXA_BOARD_MEM write board=0 conc=0 addr=0x194b len=1 data=00 "
              "result=0");
    ASSERT_EQ(write(0, port18 + lab::kXval, {0}), 0);
    EXPECT_EQ(last_line(),
              "/dev/zentdl VEXA_BOARD_MEM write board=0 conc=0 addr=0x1953 len=1 data=00 "
              "result=0");
    // Time passes before the second look, so the test also shows that the lab does not put the two
    // cleared bytes back later.
    sim->advance_ms(1000);
    Bytes after = channel(0, 18);
    // Only the two written bytes may differ from the first reading; all others, the signal byte
    // included, must be the same.
    Bytes want = before;
    want[lab::kTbusy] = 0;
    want[lab::kXval] = 0;
    EXPECT_EQ(after, want);

    // A new transmit head on a port without traffic stays, and the board
    // sends what it hands over (960 bytes a second at 9600: all 128 after
    // a second); a changed signal byte stays.
    ASSERT_EQ(write(0, port18 + lab::kTxHead, {0x80, 0x00}), 0);
    ASSERT_EQ(write(0, port18 + lab::kSigState, {0x03}), 0);
    sim->advance_ms(1000);
    after = channel(0, 18);
    EXPECT_EQ(u16(after, lab::kTxHead), 0x80);
    EXPECT_EQ(u16(after, lab::kTxTail), 0x80);
    EXPECT_EQ(after[lab::kSigState], 0x03);

    // The indices of a side with traffic are the lab's: a write lands in the
    // image but the next read shows them where the traffic has them.
    ASSERT_EQ(write(0, lab::channel_address(19) + lab::kTxTail, {0x00, 0x02}), 0);
    EXPECT_EQ(sim->lab().boards[0].memory.get(lab::channel_address(19) + lab::kTxTail + 1), 2);
    EXPECT_EQ(u16(channel(0, 19), lab::kTxTail), (2 * 960) & 0x3FF);
}

TEST_F(LabPorts, CountersCountOnTheLabsClockAndWrap) {
    open_lab(R"(
[host]
clock = "virtual"
[driver.zent]
[[board]]
driver = "zent"
type = 0x0110
nports = 16
[board.counters]
host_transmit = [0, 10]
err_rec1 = [1000, 0]
err_rec5 = [0xFFFFFFF0, 8]
err_msize = [0x01020304, 0]
err_nack = [7, 1]
)");
    // A counter is given as its start and what it gains each second. err_rec5 starts at 0xFFFFFFF0
    // and gains 8, so after two seconds it reaches 2^32 and reads 0.
    struct Step {
        std::uint32_t host_transmit, err_rec1, err_rec5, err_nack;
    } steps[] = {
        {0, 1000, 0xFFFFFFF0u, 7},
        {10, 1000, 0xFFFFFFF8u, 8},
        {20, 1000, 0, 9},  // 32 bits wrap
        {30, 1000, 8, 10},
    };
    for (const Step& s : steps) {
        Bytes block = read(0, 0xD40, 128);
        // This short block begins at 0xDE8, so its third word is err_nack at 0xDF0; the two words
        // before it were not given and must be 0.
        Bytes more = read(0, 0xDE8, 12);
        EXPECT_EQ(u32(block, 4), s.host_transmit);
        EXPECT_EQ(u32(block, 12), s.err_rec1);
        EXPECT_EQ(u32(block, 28), s.err_rec5);
        EXPECT_EQ(u32(more, 8), s.err_nack);
        for (int off = 0; off < 128; off += 4) {
            // Offsets 4, 12 and 28 are checked above and 124, err_msize, is checked after the
            // loop. Each other word of the block has no key in the text and must read 0.
            if (off != 4 && off != 12 && off != 28 && off != 124) {
                EXPECT_EQ(u32(block, off), 0u) << off;
            }
        }
        EXPECT_EQ(u32(more, 0), 0u);
        EXPECT_EQ(u32(more, 4), 0u);
        sim->advance_ms(1000);
    }
    // The board's byte order: least significant byte first.
    EXPECT_EQ(read(0, 0xD40 + 124, 4), Bytes({0x04, 0x03, 0x02, 0x01}));

    // A counter that stands still keeps what the program writes over it; one
    // that counts is the lab's.
    ASSERT_EQ(write(0, 0xD40 + 12, {1, 0, 0, 0}), 0);
    ASSERT_EQ(write(0, 0xD40 + 4, {1, 0, 0, 0}), 0);
    EXPECT_EQ(u32(read(0, 0xD40, 16), 12), 1u);
    EXPECT_EQ(u32(read(0, 0xD40, 16), 4), 40u);
}

TEST_F(LabPorts, APortOfTheDefaultLabShowsActivityOnEveryRead) {
    lab::Lab model = lab::default_lab();
    // The clock is changed before the model is moved into the host, so that time passes only when
    // the test advances it. The moved model is not used again; later lookups go through
    // sim->lab().
    model.host.clock = lab::Clock::simulated;
    sim = std::make_unique<lab::SimHost>(std::move(model), lab::Sandbox(root()));
    zent = sim->open("/dev/zentdl", kRW);
    welk = sim->open("/dev/welk_kiv_0", kRW);
    sim->open("/dev/mirkdl", kRW);
    ddi_rec ddi{};
    ASSERT_EQ(sim->ioctl(zent, VEXA_GET_BOARD_COUNT, &ddi), 0);
    // The memory checks at the end go through boards 0 to 2 and need these three to be there.
    ASSERT_EQ(ddi.count, 3);

    // The direct-port board is adapter 4; its port 0 moves both ways, port 1
    // stays, as the program sees it reading once a second.
    ni_info_rec last0 = port_info(4, 0), last1 = port_info(4, 1);
    for (int pass = 0; pass < 3; ++pass) {
        sim->advance_ms(1000);
        ni_info_rec now0 = port_info(4, 0), now1 = port_info(4, 1);
        EXPECT_NE(now0.tx_count, last0.tx_count) << pass;
        EXPECT_NE(now0.rx_count, last0.rx_count) << pass;
        EXPECT_EQ(now1.tx_count, last1.tx_count) << pass;
        EXPECT_EQ(now1.rx_count, last1.rx_count) << pass;
        // Each pass is compared with the one before and not with the start, so a port that moved
        // once and then stopped would fail.
        last0 = now0;
        last1 = now1;
    }
    // Each intelligent board's ports with traffic have data between tail
    // and head whenever they are read.
    for (int board = 0; board < 3; ++board) {
        // The ports come from the lab's own model, so the check follows the default lab when its
        // ports change. A port without traffic is read but not compared.
        for (const lab::Port& p : sim->lab().boards[board].ports) {
            Bytes s = channel(board, p.number);
            if (p.traffic & lab::kTrafficTx) {
                // Only inequality can be tested, since after a wrap the head is the smaller number
                // even though data is waiting.
                EXPECT_NE(u16(s, lab::kTxHead), u16(s, lab::kTxTail)) << board << "/" << p.number;
            }
            if (p.traffic & lab::kTrafficRx) {
                EXPECT_NE(u16(s, lab::kRxHead), u16(s, lab::kRxTail)) << board << "/" << p.number;
            }
        }
    }
}

TEST(LabPortFile, BadPortAndCounterKeysAreRefused) {
    const std::string km = "[[board]]\ndriver = \"zent\"\ntype = 0x0110\nnports = 8\n";
    const std::string lumo = "[[board]]\ndriver = \"welk\"\nnports = 8\n";
    // A case names the place as well as the reason. Tables and array entries in the key path are
    // counted from 0, lines from 1. When a key is missing or a default does not fit, the line is
    // that of the table's header. An example of the limits: with physsize 0x2000, port 2's default
    // buffer is at 0x1400 + 2 x 0x800 = 0x2400, beyond the window's 8192 bytes.
    struct Case {
        std::string text;
        int line;
        const char* key;
        const char* message;
    } cases[] = {
        {km + "[[board.port]]\nin_modes = 1\n", 5, "board[0].port[0].number", "missing"},
        {km + "[[board.port]]\nnumber = 8\n", 6, "board[0].port[0].number",
         "port 8 is beyond the board's 8 ports"},
        {km + "[[board.port]]\nnumber = -1\n", 6, "board[0].port[0].number",
         "-1 is out of range 0..65535"},
        {km + "[[board.port]]\nnumber = 2\n[[board.port]]\nnumber = 2\n", 8,
         "board[0].port[1].number", "port 2 is given twice"},
        {km + "[[board.port]]\nnumber = 0\ncolour = 1\n", 7, "board[0].port[0].colour",
         "unknown key"},
        {km + "[board.port]\nnumber = 0\n", 5, "board[0].port", "expected an array of tables"},
        {"[[board]]\ndriver = \"zent\"\ntype = 0x0110\nnports = 8\nphyssize = 0x1100\n"
         "[[board.port]]\nnumber = 2\n",
         7, "board[0].port[0].number",
         "the channel structure of port 2 at 0x1100 goes beyond the memory window of 4352 bytes"},
        {"[[board]]\ndriver = \"zent\"\ntype = 0x0028\nnports = 8\n[[board.port]]\nnumber = 0\n", 5,
         "board[0].port[0]", "a board of family 0x28 has no known channel structure layout"},
        {"[[board]]\ndriver = \"mirk\"\ntype = 0x0100\nnports = 8\n[[board.port]]\nnumber = 0\n", 5,
         "board[0].port[0]", "family 0x00 has no known channel structure layout"},
        {lumo + "[[board.port]]\nnumber = 0\ntx_seg = 0x100\n", 6, "board[0].port[0].tx_seg",
         "not a key of a direct-port port"},
        {lumo + "[[board.port]]\nnumber = 0\nsig_state = 0x81\n", 6, "board[0].port[0].sig_state",
         "not a key of a direct-port port"},
        {lumo + "[[board.port]]\nnumber = 0\nrx_pending = 1\n", 6, "board[0].port[0].rx_pending",
         "not a key of a direct-port port"},
        {km + "[[board.port]]\nnumber = 0\nin_modes = 0x10000\n", 7, "board[0].port[0].in_modes",
         "65536 is out of range 0..65535"},
        {km + "[[board.port]]\nnumber = 0\nsignals = [\"RTS\", \"DCD\"]\n", 7,
         "board[0].port[0].signals[1]",
         "unknown word \"DCD\" (known: \"RTS\", \"DTR\", \"CTS\", \"DSR\", \"CD\", \"RI\")"},
        {km + "[[board.port]]\nnumber = 0\nsignals = \"RTS\"\n", 7, "board[0].port[0].signals",
         "expected an array, found a string"},
        {km + "[[board.port]]\nnumber = 0\nsig_state = 256\n", 7, "board[0].port[0].sig_state",
         "256 is out of range 0..255"},
        {km + "[[board.port]]\nnumber = 0\nflow_sigs = \"CTS\"\n", 7, "board[0].port[0].flow_sigs",
         "expected an integer or an array of signal names, found a string"},
        {km + "[[board.port]]\nnumber = 0\nflow_sigs = [\"XON\"]\n", 7,
         "board[0].port[0].flow_sigs[0]", "unknown word \"XON\""},
        {km + "[[board.port]]\nnumber = 0\nflow_sigs = 0x100\n", 7, "board[0].port[0].flow_sigs",
         "256 is out of range 0..255"},
        {km + "[[board.port]]\nnumber = 0\nheld = [\"both\"]\n", 7, "board[0].port[0].held[0]",
         "unknown word \"both\" (known: \"output\", \"input\")"},
        {km + "[[board.port]]\nnumber = 0\ntraffic = \"up\"\n", 7, "board[0].port[0].traffic",
         "unknown traffic \"up\" (known: \"none\", \"tx\", \"rx\", \"both\")"},
        {km + "[[board.port]]\nnumber = 0\ntraffic = \"tx\"\nspeed = 9\n", 7,
         "board[0].port[0].traffic", "a speed of 9 moves nothing"},
        {km + "[[board.port]]\nnumber = 0\nspeed = 0x80000000\n", 7, "board[0].port[0].speed",
         "out of range 0..2147483647"},
        {km + "[[board.port]]\nnumber = 0\ntx_mask = 0x3FE\n", 7, "board[0].port[0].tx_mask",
         "0x3fe is not a buffer size minus 1"},
        {km + "[[board.port]]\nnumber = 0\nrx_mask = 0\n", 7, "board[0].port[0].rx_mask",
         "0x0 is not a buffer size minus 1"},
        {km + "[[board.port]]\nnumber = 0\ntx_seg = 0xFFC0\n", 7, "board[0].port[0].tx_seg",
         "the transmit buffer of 1024 bytes at 0xffc00 goes beyond the memory window of 65536 "
         "bytes"},
        {"[[board]]\ndriver = \"zent\"\ntype = 0x0110\nnports = 8\nphyssize = 0x2000\n"
         "[[board.port]]\nnumber = 2\n",
         6, "board[0].port[0]",
         "the transmit buffer of 1024 bytes at 0x2400 goes beyond the memory window of 8192 "
         "bytes (its place when tx_seg is not given)"},
        {km + "[[board.port]]\nnumber = 0\nrx_mask = 0xFF\nrx_tail = 256\n", 8,
         "board[0].port[0].rx_tail", "256 is out of range 0..255"},
        {km + "[[board.port]]\nnumber = 0\ntx_pending = 1024\n", 7, "board[0].port[0].tx_pending",
         "1024 is out of range 0..1023"},
        {km + "[board.counters]\nerr_data = [0, 1]\n", 6, "board[0].counters.err_data",
         "unknown counter"},
        {km + "[board.counters]\nhost_receive = [0, 1]\n", 6, "board[0].counters.host_receive",
         "unknown counter"},
        {km + "[board.counters]\nerr_crc = 5\n", 6, "board[0].counters.err_crc",
         "expected [start, per second], found an integer"},
        {km + "[board.counters]\nerr_crc = [5]\n", 6, "board[0].counters.err_crc",
         "expected [start, per second], found 1 value"},
        {km + "[board.counters]\nerr_crc = [5, 1, 2]\n", 6, "board[0].counters.err_crc",
         "found 3 values"},
        {km + "[board.counters]\nerr_crc = [-1, 0]\n", 6, "board[0].counters.err_crc[0]",
         "-1 is out of range 0..4294967295"},
        {km + "[board.counters]\nerr_crc = [0, 0x100000000]\n", 6, "board[0].counters.err_crc[1]",
         "4294967296 is out of range 0..4294967295"},
        {km + "[board.counters]\nerr_crc = [0, \"fast\"]\n", 6, "board[0].counters.err_crc[1]",
         "expected an integer, found a string"},
        {km + "counters = 5\n", 5, "board[0].counters", "expected a table, found an integer"},
        {"[[board]]\ndriver = \"zent\"\nphyssize = 0xDF0\n[board.counters]\nerr_nack = [0, 1]\n", 5,
         "board[0].counters.err_nack",
         "the counter at 0xdf0 goes beyond the memory window of 3568 bytes"},
    };
    for (const Case& c : cases) {
        // The model and the error are new for each case, so nothing from an earlier refusal can
        // satisfy the checks.
        lab::Lab m;
        lab::LabError err;
        EXPECT_FALSE(lab::parse_lab(c.text, "lab.toml", &m, &err)) << c.text;
        EXPECT_EQ(err.line, c.line) << c.text << err.text();
        EXPECT_EQ(err.key, c.key) << c.text << err.text();
        // The expected text only has to occur somewhere in the message, so a case may give just
        // the part that matters.
        EXPECT_NE(err.message.find(c.message), std::string::npos) << c.text << err.text();
    }
}

TEST(LabPortFile, PortKeysReachTheModel) {
    lab::Lab m;
    lab::LabError err;
    ASSERT_TRUE(lab::parse_lab(R"(
[[board]]
driver = "zent"
type = 0x0118
nports = 4
[[board.port]]
number = 3
in_modes = 0x0080
traffic = "both"
speed = 5000
tx_seg = 0x0400
tx_mask = 0x1FF
tx_tail = 0x1F0
rx_mask = 0x7F
[board.counters]
err_host = [9, 2]
[[board]]
driver = "welk"
nports = 2
[[board.port]]
number = 1
ctl_modes = 0x0CBD
traffic = "rx"
)",
                               "lab.toml", &m, &err))
        << err.text();
    // The size is asserted because the next line takes a reference to the first port.
    ASSERT_EQ(m.boards[0].ports.size(), 1u);
    const lab::Port& p = m.boards[0].ports[0];
    EXPECT_EQ(p.number, 3);
    EXPECT_EQ(p.in_modes, 0x0080);
    EXPECT_EQ(p.traffic, lab::kTrafficTx | lab::kTrafficRx);
    EXPECT_EQ(p.speed, 5000u);
    // The ring is the segment, mask, tail and pending bytes, in that order. 5000 bit/s is 500
    // bytes a second, which just fits the mask of 511.
    EXPECT_EQ(p.tx, (lab::Ring{0x0400, 0x1FF, 0x1F0, 500}));  // one second waits: 500 bytes
    // Default place: after four structures, 0x1200; port 3's receive half.
    EXPECT_EQ(p.rx, (lab::Ring{(0x1200 + 3 * 0x800 + 0x400) / 16, 0x7F, 0, 0x7F}));
    ASSERT_EQ(m.boards[0].counters.size(), 1u);
    EXPECT_EQ(m.boards[0].counters[0], (lab::Counter{0xDE8, 9, 2}));
    // The lookup goes by the port's number and not its position: number 3 finds the only entry, at
    // index 0, and a number the file does not describe gives a null pointer.
    EXPECT_EQ(m.boards[0].port(3), &p);
    EXPECT_EQ(m.boards[0].port(2), nullptr);

    const lab::Port& d = m.boards[1].ports[0];
    EXPECT_EQ(d.ctl_modes, 0x0CBD);
    EXPECT_EQ(d.traffic, lab::kTrafficRx);
    EXPECT_EQ(d.speed, 9600u);
    EXPECT_EQ(d.tx, lab::Ring());  // a direct-port port has no buffers of the lab's
    // No channel structures are built for this board, so its memory stays as empty as a new one
    // even though it has a port with traffic.
    EXPECT_EQ(m.boards[1].memory, lab::Memory());
}

}  // namespace
