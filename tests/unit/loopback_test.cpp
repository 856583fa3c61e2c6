// The loopback tests' steps on exact bytes: the busy check's reasons, the
// pattern placed in a port's transmit buffer and the new head, the count of
// what came back across the end of the receive buffer, and the working
// settings of the direct-port test.
#include "loopback/loopback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "fake_host.h"
#include "inventory/inventory.h"
#include "lab_fixture.h"
#include "loopback/modem_loopback.h"
#include "loopview/loopview.h"

namespace {

constexpr int kBoardFd = 7;
constexpr unsigned long kChan = 0x1000 + 128 * 2;  // channel 2 of an adapter without concentrators
const PortRef kPort{0, 1, 0, 2};                   // that channel, as the tests hand it over

// A board whose memory answers the board-memory requests; a test can
// change the memory at every second slept, as the board would while the
// program waits.
class Board : public FakeHost {
public:
    unsigned sleep_ms(unsigned ms) override {
        for (slept += ms; slept >= 1000; slept -= 1000) {
            ++sleeps;
            if (on_sleep) on_sleep(sleeps);
        }
        return 0;
    }
    int sleeps = 0;  // whole seconds
    unsigned slept = 0;
    std::function<void(int)> on_sleep;
};

struct Write {
    unsigned long address;
    std::vector<uint8_t> bytes;
};

class Loopback : public ::testing::Test {
public:
    void SetUp() override {
        kiv_reset_all();
        host::install(&board);
        board.on_ioctl = [this](int fd, unsigned long req, void* arg) {
            return answer(fd, req, arg);
        };
        drivers().zentfd = kBoardFd;
        drivers().num_boards3 = 1;
        route_adapter(0, Device::Zent);
        inventory().adapt_info[0].bd_type = 7;
        inventory().adapt_info[0].signal_map = 1;
        inventory().adapt_info[0].physsize = 0x10000;
        trace_path = board.root + "/trace";
        dfp = std::fopen(trace_path.c_str(), "w");
        debug = 1;
    }
    void TearDown() override {
        if (dfp) std::fclose(dfp);
        dfp = nullptr;
        host::install(nullptr);
        kiv_reset_all();
    }
    int answer(int fd, unsigned long req, void* arg) {
        if (fd != kBoardFd || req != VEXA_BOARD_MEM) return -1;
        auto* r = static_cast<rw_rec*>(arg);
        if (r->command == RW_WRITE) {
            writes.push_back({r->address, std::vector<uint8_t>(r->data, r->data + r->length)});
            if (write_result) return write_result;
            for (int i = 0; i < r->length; ++i) memory[r->address + i] = r->data[i];
            return 0;
        }
        ++reads;
        if (fail_reads) return -1;
        for (int i = 0; i < r->length; ++i) {
            auto it = memory.find(r->address + static_cast<unsigned long>(i));
            r->data[i] = it == memory.end() ? 0 : it->second;
        }
        return 0;
    }
    void put16(unsigned long a, uint16_t v) {
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    // The channel structure of channel 2: buffers, indices and signals.
    void port(uint16_t tx_seg, uint16_t tx_mask, uint16_t tx_head, uint16_t tx_tail,
              uint16_t rx_seg, uint16_t rx_mask, uint16_t rx_head, uint16_t rx_tail) {
        put16(kChan + 8, tx_seg);
        put16(kChan + 10, tx_head);
        put16(kChan + 12, tx_tail);
        put16(kChan + 14, tx_mask);
        put16(kChan + 16, rx_seg);
        put16(kChan + 18, rx_head);
        put16(kChan + 20, rx_tail);
        put16(kChan + 22, rx_mask);
    }
    std::string trace_text() {
        std::fflush(dfp);
        std::FILE* f = std::fopen(trace_path.c_str(), "r");
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    }

    Board board;
    std::map<unsigned long, uint8_t> memory;
    std::vector<Write> writes;
    int write_result = 0;
    bool fail_reads = false;
    int reads = 0;
    std::string trace_path;
};

std::vector<uint8_t> pattern(int n = LB_LENGTH, uint8_t first = 'A') {
    std::vector<uint8_t> p(static_cast<size_t>(n), 'A');
    if (n) p[0] = first;
    return p;
}

// ------------------------------------------------------------ test_send

struct SendCase {
    const char* name;
    uint16_t mask, head;
    std::vector<Write> want;  // the pattern's pieces, then the new head
};

class Send : public Loopback, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Send, PlacesThePatternAndMovesTheHead) {
    const SendCase& c = GetParam();
    port(0x200, c.mask, c.head, c.head, 0x300, 0x3FF, 0, 0);
    chan_rec rec{};
    auto data = pattern();
    data[0] = 'B';  // so that the first piece is told from the second
    ASSERT_EQ(test_send(&rec, kPort, data.data(), LB_LENGTH), 0);
    ASSERT_EQ(writes.size(), c.want.size());
    size_t offset = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].address, c.want[i].address);
        if (i + 1 < writes.size()) {
            ASSERT_EQ(writes[i].bytes.size(), c.want[i].bytes.size());
            std::vector<uint8_t> piece(
                data.begin() + static_cast<long>(offset),
                data.begin() + static_cast<long>(offset + writes[i].bytes.size()));
            EXPECT_EQ(writes[i].bytes, piece);
            offset += writes[i].bytes.size();
        } else {
            EXPECT_EQ(writes[i].bytes, c.want[i].bytes);
        }
    }
}

std::string send_name(const ::testing::TestParamInfo<SendCase>& p) {
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Send,
    ::testing::Values(
        // Ten bytes to the end of a 1 KB buffer, 118 at its start, head 118.
        SendCase{"TenBelowTheEnd",
                 0x3FF,
                 0x3F6,
                 {{0x2000 + 0x3F6, std::vector<uint8_t>(10)},
                  {0x2000, std::vector<uint8_t>(118)},
                  {kChan + 10, {118, 0}}}},
        SendCase{"NoWrap",
                 0x3FF,
                 0x10,
                 {{0x2000 + 0x10, std::vector<uint8_t>(128)}, {kChan + 10, {0x90, 0}}}},
        // The head just fits: the last byte goes to index mask - 1.
        SendCase{"EndsOnTheLastFreeByte",
                 0xFF,
                 0x7F,
                 {{0x2000 + 0x7F, std::vector<uint8_t>(128)}, {kChan + 10, {0xFF, 0}}}},
        // One past it wraps; the end of the buffer takes all 128.
        SendCase{"AllAtTheEnd",
                 0xFF,
                 0x80,
                 {{0x2000 + 0x80, std::vector<uint8_t>(128)}, {kChan + 10, {0x00, 0}}}}),
    send_name);

TEST_F(Loopback, SendHandsTheFailingRequestsResultBack) {
    port(0x200, 0x3FF, 0x3F6, 0x3F6, 0x300, 0x3FF, 0, 0);
    chan_rec rec{};
    auto data = pattern();
    write_result = 22;
    EXPECT_EQ(test_send(&rec, kPort, data.data(), LB_LENGTH), 22);
    EXPECT_EQ(writes.size(), 1u) << "nothing after the failed piece";
    EXPECT_NE(trace_text().find("\n***** test_send *****\n copy data 1 ioctl failed=22\n"),
              std::string::npos)
        << trace_text();
}

TEST_F(Loopback, SendRefusesWhatTheBufferCannotHold) {
    struct Case {
        const char* name;
        uint16_t seg, mask, head;
        int length;
    };
    for (const Case& c : {Case{"Longer than 128", 0x200, 0x3FF, 0, 129},
                          Case{"A 128-byte ring", 0x200, 0x7F, 0, 128},
                          Case{"Head past the mask", 0x200, 0x3FF, 0x400, 128},
                          Case{"Beyond the window", 0xFFF0, 0x3FF, 0, 128}}) {
        SCOPED_TRACE(c.name);
        writes.clear();
        port(c.seg, c.mask, c.head, c.head, 0x300, 0x3FF, 0, 0);
        chan_rec rec{};
        auto data = pattern(129);
        EXPECT_EQ(test_send(&rec, kPort, data.data(), c.length), -1);
        EXPECT_TRUE(writes.empty());
    }
}

TEST_F(Loopback, SendWaitsForPendingDataToLeave) {
    // Four bytes were pending: the board sends them while the program
    // reads the structure again and again.
    port(0x200, 0x3FF, 0x14, 0x10, 0x300, 0x3FF, 0, 0);
    int rereads = 0;
    board.on_ioctl = [&](int fd, unsigned long req, void* arg) {
        auto* r = static_cast<rw_rec*>(arg);
        if (r->command == RW_READ && r->address == kChan && !writes.empty()) {
            ++rereads;
            uint16_t tail = memory[kChan + 12] | memory[kChan + 13] << 8;
            put16(kChan + 12, static_cast<uint16_t>(tail + 2));
        }
        return answer(fd, req, arg);
    };
    chan_rec rec{};
    auto data = pattern();
    EXPECT_EQ(test_send(&rec, kPort, data.data(), LB_LENGTH), 0);
    EXPECT_EQ(rec.tx_head, 0x94);
    EXPECT_EQ(rec.tx_tail, 0x94);
    EXPECT_EQ(rereads, 66);

    // A tail that stands still ends the wait.
    writes.clear();
    port(0x200, 0x3FF, 0x14, 0x10, 0x300, 0x3FF, 0, 0);
    board.on_ioctl = [this](int fd, unsigned long req, void* arg) { return answer(fd, req, arg); };
    EXPECT_EQ(test_send(&rec, kPort, data.data(), LB_LENGTH), -1);
    EXPECT_NE(trace_text().find(" Data not moving\n"), std::string::npos);
}

TEST_F(Loopback, SendOnAnUnreadablePortWritesNothing) {
    port(0x200, 0x3FF, 0, 0, 0x300, 0x3FF, 0, 0);
    fail_reads = true;
    chan_rec rec{};
    auto data = pattern();
    EXPECT_EQ(test_send(&rec, kPort, data.data(), LB_LENGTH), -1);
    EXPECT_TRUE(writes.empty());
}

// ------------------------------------------------------------ test_recv

// What came back lies in the receive buffer at 0x3000 from index from on,
// wrapping at the 1 KB mask.
void fill_rx(std::map<unsigned long, uint8_t>& mem, uint16_t from, int n, uint8_t seed) {
    for (int i = 0; i < n; ++i) mem[0x3000 + ((from + i) & 0x3FF)] = static_cast<uint8_t>(seed + i);
}

TEST_F(Loopback, RecvCountsAcrossTheEndOfTheBuffer) {
    port(0x200, 0x3FF, 0, 0, 0x300, 0x3FF, 0x3C0, 0x3C0);
    fill_rx(memory, 0x3C0, 128, 1);
    // The head moves on at the first sleep and then stands.
    board.on_sleep = [this](int n) {
        if (n == 1) put16(kChan + 18, 0x040);
    };
    chan_rec rec{};
    char out[LB_LENGTH + 1];
    std::memset(out, 0x55, sizeof out);
    ASSERT_EQ(test_recv(&rec, kPort, 0x3C0, out, LB_LENGTH, 5), 128);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(static_cast<uint8_t>(out[i]), i + 1) << i;
    EXPECT_EQ(out[128], '\0');
    EXPECT_TRUE(writes.empty()) << "rx_tail is left alone";
    EXPECT_EQ(board.sleeps, 3);  // one for the first data, two until it stood
}

TEST_F(Loopback, RecvOutcomes) {
    struct Case {
        const char* name;
        uint16_t rx_mask, start;
        std::function<void(Loopback&, int)> board;  // at every sleep
        int want;
        const char* trace;
    };
    auto head_at = [](uint16_t v) {
        return [v](Loopback& t, int n) {
            if (n == 1) t.put16(kChan + 18, v);
        };
    };
    const Case cases[] = {
        {"NothingCameBack", 0x3FF, 0x100, [](Loopback&, int) {}, 0, " rx_head never moved\n"},
        {"TooFew", 0x3FF, 0x100, head_at(0x100 + 127), 127, nullptr},
        {"TooMany", 0x3FF, 0x100, head_at(0x100 + 129), -1, " too much data received\n"},
        {"ReceiveRingOf128", 0x7F, 0, [](Loopback&, int) {}, -1, " Invalid length"},
        // Data that never stops: the wait ends once the count passes 128.
        {"NeverStops", 0x3FF, 0,
         [](Loopback& t, int n) { t.put16(kChan + 18, static_cast<uint16_t>(100 * n)); }, -1,
         " too much data received\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.sleeps = 0;
        port(0x200, 0x3FF, 0, 0, 0x300, c.rx_mask, c.start, c.start);
        board.on_sleep = [&](int n) { c.board(*this, n); };
        chan_rec rec{};
        char out[LB_LENGTH + 1];
        EXPECT_EQ(test_recv(&rec, kPort, c.start, out, LB_LENGTH, 5), c.want);
        if (c.trace) {
            EXPECT_NE(trace_text().find(c.trace), std::string::npos) << trace_text();
        }
        if (c.want == 0) {
            EXPECT_EQ(board.sleeps, 5) << "five one-second waits";
        }
    }
}

// A concentrator the tables do not hold has no modem groups to offer:
// the test touches nothing, and another concentrator's modems are not
// tested in its place.
TEST_F(Loopback, ModemTestRefusesAConcentratorOutsideTheTables) {
    struct Calls : Board {
        int open(const char* p, unsigned f, unsigned m) override {
            ++calls;
            return Board::open(p, f, m);
        }
        int mknod(const char*, unsigned, unsigned long) override {
            ++calls;
            return 0;
        }
        std::FILE* popen(const char*, const char*) override {
            ++calls;
            return nullptr;
        }
        int calls = 0;
    } host;
    host::install(&host);
    inventory().adapt_info[0].line1conc = 6;
    inventory().adapt_info[0].qmm_conc[0] = 1;  // concentrator 0 has modems
    inventory().adapt_info[0].nports_conc[0][0] = 8;
    for (int c : {10, 200}) {  // line 2: 16 and 206 across both lines
        SCOPED_TRACE(c);
        loop_back_modem(PortRef{0, 2, c, 0});
        EXPECT_EQ(host.calls, 0);
    }
    EXPECT_NE(trace_text().find("***** modem loopback test *****\n"
                                "No concentrator 16 on adapter 0: no modems to test\n"),
              std::string::npos)
        << trace_text();
}

TEST_F(Loopback, RecvOnAnUnreadablePortFails) {
    port(0x200, 0x3FF, 0, 0, 0x300, 0x3FF, 0, 0);
    fail_reads = true;
    chan_rec rec{};
    char out[LB_LENGTH + 1];
    EXPECT_EQ(test_recv(&rec, kPort, 0, out, LB_LENGTH, 5), -1);
    EXPECT_EQ(board.sleeps, 0) << "no wait for a port that cannot be read";
}

// ------------------------------------------------------------ test_busy

struct BusyCase {
    const char* name;
    int bd_type, signal_map;
    uint16_t tx_head, rx_head, in_modes;
    uint8_t sig_state, flow_sigs;
    const char* want;
};

class Busy : public Loopback, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(Busy, ReasonsInTheirOrder) {
    const BusyCase& c = GetParam();
    inventory().adapt_info[0].bd_type = static_cast<int16_t>(c.bd_type);
    inventory().adapt_info[0].signal_map = static_cast<int16_t>(c.signal_map);
    port(0x200, 0x3FF, c.tx_head, 0, 0x300, 0x3FF, c.rx_head, 0);
    put16(kChan + 40, c.in_modes);
    memory[kChan + 84] = c.sig_state;
    memory[kChan + 95] = c.flow_sigs;
    chan_rec rec{};
    char busy[LB_BUSY_SIZE];
    std::memset(busy, 'x', sizeof busy);
    int want_result = c.want[0] ? -1 : 0;
    EXPECT_EQ(test_busy(&rec, kPort, busy), want_result);
    EXPECT_STREQ(busy, c.want);
    std::string t = trace_text();
    std::string line = "\n***** test_busy *****\n Busy flag=" + std::to_string(want_result) + "\n";
    if (want_result) line += std::string(" Busy string=") + c.want + "\n";
    EXPECT_NE(t.find(line), std::string::npos) << t;
}

std::string busy_name(const ::testing::TestParamInfo<BusyCase>& p) {
    return p.param.name;
}

// Signal map 1 (bd_type 7): RTS 0x02 DTR 0x01 CTS 0x10 DSR 0x20 CD 0x80 RI 0x40,
// output held 0x04, input held 0x08. Signal map 2 (bd_type 4): DTR 0x80
// CTS 0x20 DSR 0x10 CD 0x08, output held 0x01, input held 0x04.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Busy,
    ::testing::Values(BusyCase{"Idle", 7, 1, 0, 0, 0, 0x00, 0x00, ""},
                      BusyCase{"DtrRaised", 7, 1, 0, 0, 0, 0x01, 0x00, ":DTR"},
                      BusyCase{"TxBeforeRxAndSignals", 7, 1, 5, 9, 0, 0x03, 0x00, ":TX:RTS:DTR"},
                      BusyCase{"RxWhenNothingToSend", 7, 1, 0, 9, 0, 0x00, 0x00, ":RX"},
                      BusyCase{"EverythingAtOnce", 7, 1, 1, 0, 0, 0xFF, 0x00,
                               ":TX:OFC:IFC:RTS:CTS:DSR:CD:DTR:RI"},
                      BusyCase{"FlowSignalDown", 7, 1, 0, 0, 0, 0x00, 0x10, ":OFC"},
                      BusyCase{"InputFlowSignalDown", 7, 1, 0, 0, 0, 0x00, 0x02, ":IFC"},
                      BusyCase{"FlowSignalUp", 7, 1, 0, 0, 0, 0x10, 0x10, ":CTS"},
                      BusyCase{"HeldBitsOfOtherBoards", 7, 1, 0, 0, 0, 0x0C, 0x00, ":OFC:IFC"},
                      BusyCase{"HeldBitsOfType4", 4, 2, 0, 0, 0, 0x05, 0x00, ":OFC:IFC"},
                      BusyCase{"Type4OutputHeldIsNotDtr", 4, 2, 0, 0, 0, 0x01, 0x00, ":OFC"},
                      BusyCase{"DsrAlone", 7, 1, 0, 0, 0, 0x20, 0x00, ":DSR"},
                      BusyCase{"DsrAndCdExchanged", 7, 1, 0, 0, 0x80, 0x20, 0x00, ":CD"},
                      BusyCase{"CdShownAsDsrWhenExchanged", 7, 1, 0, 0, 0x80, 0x80, 0x00, ":DSR"}),
    busy_name);

// ------------------------------------------------------------ direct-port settings

TEST(LumoSettings, RawNineSixHundredFromTheSavedRecord) {
    host::Termios saved{};
    // 38400 baud, 7 bits, two stop bits, even parity, canonical input with
    // echo, CR to NL, XON/XOFF; output with NL to CR NL; HUPCL and a bit
    // the test does not touch in every word.
    saved.c_iflag =
        0002000 | 0010000 | 0000400 | 0000100 | 0000040;    // IXON IXOFF ICRNL INLCR ISTRIP
    saved.c_oflag = 0000001 | 0000004 | 0000010 | 0000200;  // OPOST ONLCR OCRNL OFDEL
    saved.c_cflag =
        0000017 | 0000040 | 0000100 | 0000400 | 0002000;  // B38400 CS7 CSTOPB PARENB HUPCL
    saved.c_lflag = 0000001 | 0000002 | 0000010 | 0000020 | 0000040 | 0000100 | 0001000 | 0004000 |
                    0100000 | 0000400;  // ... and TOSTOP
    for (int i = 0; i < host::kNccs; ++i) saved.c_cc[i] = static_cast<unsigned char>(i + 1);
    host::Termios work;
    lumo_settings(saved, &work);
    EXPECT_EQ(work.c_iflag, 0000040u);             // ISTRIP stays
    EXPECT_EQ(work.c_oflag, 0000200u | 0000040u);  // OFDEL stays, ONLRET
    EXPECT_EQ(work.c_cflag, 0002000u | 0000015u | 0000060u | 0000200u | 0004000u);
    EXPECT_EQ(work.c_lflag, 0000400u);  // TOSTOP stays
    for (int i = 0; i < host::kNccs; ++i) {
        int want = i == host::kVMIN ? 0 : i == host::kVTIME ? 10 : i + 1;
        EXPECT_EQ(work.c_cc[i], want) << "slot " << i;
    }

    // A fast speed's extension bit goes with the baud field.
    saved.c_cflag = 0010002 | 0000060;  // B115200 CS8
    lumo_settings(saved, &work);
    EXPECT_EQ(work.c_cflag, 0000015u | 0000060u | 0000200u | 0004000u);
}

}  // namespace

// ------------------------------------------------------------ the direct-port steps on the lab

class LumoOnLab : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        host::install(nullptr);
        kiv_reset_all();
        LabHostTest::TearDown();
    }
    // One welk board, adapter 0: port 0 with a plug at 38400, 7 bits,
    // canonical input; port 1 without a plug; port 2 without a node.
    void run() {
        host::install(&start(R"(
[host]
clock = "virtual"
[driver.welk]
nodes = [0]
[[board]]
driver = "welk"
nports = 4
[[board.port]]
number = 0
ctl_modes = 0x04AF
plug = "loop"
[[board.port]]
number = 1
[[board.port]]
number = 2
tty = "missing"
[[board.port]]
number = 3
plug = "long"
)"));
    }
};

TEST_F(LumoOnLab, OpenSendReceiveClose) {
    run();
    host::Termios saved{};
    int fd = lumo_open(0, 0, &saved);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(saved.c_cflag, 0x04AFu);
    EXPECT_EQ(saved.c_lflag, lab::kDefaultLocalModes);
    host::Termios now{}, want{};
    ASSERT_EQ(sim->ioctl(fd, host::kTCGETS, &now), 0);
    lumo_settings(saved, &want);
    EXPECT_EQ(now.c_cflag, want.c_cflag);
    EXPECT_EQ(now.c_lflag, want.c_lflag);
    EXPECT_EQ(0, std::memcmp(now.c_cc, want.c_cc, sizeof now.c_cc));

    auto data = pattern();
    EXPECT_EQ(lumo_test_send(data.data(), LB_LENGTH, fd), 0);
    char buf[LB_LENGTH + 1];
    std::memset(buf, 0x55, sizeof buf);
    std::int64_t t0 = sim->run_ms();
    EXPECT_EQ(lumo_test_recv(buf, LB_LENGTH, 5, fd), LB_LENGTH);
    EXPECT_EQ(std::string(buf), std::string(128, 'A'));
    EXPECT_LT(sim->run_ms() - t0, 1000) << "back at 960 bytes a second, not after the time-out";
    lumo_close(fd, &saved);
    EXPECT_EQ(last_line(), "/dev/wty/n01s close result=0");
    EXPECT_FALSE(sim->owns(fd));

    // Without a plug the wait is the whole five seconds of the lab's clock.
    fd = lumo_open(0, 1, &saved);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lumo_test_send(data.data(), LB_LENGTH, fd), 0);
    std::time_t start = sim->time();
    EXPECT_EQ(lumo_test_recv(buf, LB_LENGTH, 5, fd), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(sim->time() - start, 5);
    lumo_close(fd, &saved);

    EXPECT_EQ(lumo_open(0, 2, &saved), -1) << "no node for port 2";

    // A plug that returns a byte more than was sent: the surplus is seen
    // once the pattern is in, as the board test sees it.
    fd = lumo_open(0, 3, &saved);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lumo_test_send(data.data(), LB_LENGTH, fd), 0);
    EXPECT_EQ(lumo_test_recv(buf, LB_LENGTH, 5, fd), -1);
    EXPECT_EQ(lumo_close(fd, &saved), 0);
}

// ------------------------------------------------------------ the reset

namespace {

std::vector<std::string> view_lines;

// The reset puts the layer back as the program starts: a view set by a
// window or a run that did not get to put it away no longer shows the
// lines, and the tally of a run cut short (a cycle, a second port, a
// failed set-up) does not become the next run's record.
TEST_F(Loopback, ResetLeavesNoViewAndNoTallyBehind) {
    struct Log : Board {
        void record_action(bool failed, const char* text) override {
            records.push_back(std::string(failed ? "warning " : "notice ") + text);
        }
        std::vector<std::string> records;
    } host;
    host::install(&host);
    static const LbView seen = {[](int, const char* text) { view_lines.push_back(text); },
                                [](unsigned) {}, nullptr, nullptr};
    view_lines.clear();
    lb_use_view(&seen);
    lb_line(3, "before the reset");
    lb_cycle_begun();
    lb_cycle_passed();
    lb_tally_with("1:1:1:5", true);
    kiv_reset_all();

    lb_line(3, "after the reset");
    EXPECT_EQ(view_lines, std::vector<std::string>{"before the reset"});
    lb_record(kPort, "board");
    ASSERT_EQ(host.records.size(), 1u);
    const std::string& r = host.records[0];
    EXPECT_EQ(r.rfind("notice action=loopback-test test=board port=", 0), 0u) << r;
    EXPECT_NE(r.find(" cycles=0 passed=0 "), std::string::npos) << r;
    EXPECT_EQ(r.find("with="), std::string::npos) << r;
    EXPECT_NE(r.find(" outcome=no-cycle"), std::string::npos) << r;
}

}  // namespace
