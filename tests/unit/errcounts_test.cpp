// The host status counters from the two counter blocks of a concentrator
// adapter's memory, on exact bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "fake_host.h"
#include "inventory/inventory.h"
#include "screen/screen.h"

namespace {

constexpr int kZentFd = 7;
constexpr int kMirkFd = 9;

struct Request {
    int fd;
    int command, board, conc;
    unsigned long address;
    int length;
};

class Errcounts : public ::testing::Test {
protected:
    void SetUp() override {
        kiv_reset_all();
        host::install(&fake);
        fake.on_ioctl = [this](int fd, unsigned long req, void* arg) {
            return answer(fd, req, arg);
        };
        // One zent board, then two mirk boards: adapter 2 is the mirk
        // driver's board 1.
        drivers().zentfd = kZentFd;
        drivers().mirkfd = kMirkFd;
        drivers().num_boards3 = 1;
        drivers().num_boards4 = 2;
        slot = 2;
        route_adapter(slot, Device::Mirk);
        inventory().adapt_info[2].bd_type = 3;
        inventory().adapt_info[2].signal_map = 1;
        a_line = 1;
        conc = 0;
    }
    void TearDown() override {
        host::install(nullptr);
        kiv_reset_all();
    }
    int answer(int fd, unsigned long req, void* arg) {
        if (req != VEXA_BOARD_MEM) return -1;
        auto* r = static_cast<rw_rec*>(arg);
        requests.push_back({fd, r->command, r->board, r->conc, r->address, r->length});
        if (fail_at.count(r->address)) return -1;
        for (int i = 0; i < r->length; ++i) {
            auto it = memory.find(r->address + static_cast<unsigned long>(i));
            r->data[i] = it == memory.end() ? 0 : it->second;
        }
        return 0;
    }
    // Four bytes as the board keeps them, lowest first.
    void put(unsigned long a, std::vector<uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) memory[a + i] = bytes[i];
    }
    // get_channel as the screen calls it, then the requests from here on.
    void read_channel() {
        chan_rec r{};
        get_channel(PortRef{slot, 1, 0, 0}, &r);
        requests.clear();
    }

    FakeHost fake;
    std::map<unsigned long, uint8_t> memory;
    std::set<unsigned long> fail_at;
    std::vector<Request> requests;
};

struct Place {
    const char* name;
    unsigned long address;
    long* counter;
};

// Every counter of both blocks at its board address.
const std::vector<Place>& places() {
    static const std::vector<Place> p = {
        {"err_rec", 0xD48, &err_rec},       {"err_rec1", 0xD4C, &err_rec1},
        {"err_rec2", 0xD50, &err_rec2},     {"err_rec3", 0xD54, &err_rec3},
        {"err_rec4", 0xD58, &err_rec4},     {"err_rec5", 0xD5C, &err_rec5},
        {"err_relay", 0xD68, &err_relay},   {"err_tbuf", 0xD6C, &err_tbuf},
        {"err_uframe", 0xD7C, &err_uframe}, {"err_fifo", 0xD88, &err_fifo},
        {"err_orun", 0xD90, &err_orun},     {"err_inc", 0xD94, &err_inc},
        {"err_crc", 0xD98, &err_crc},       {"err_abstat", 0xDA0, &err_abstat},
        {"err_abrec", 0xDA4, &err_abrec},   {"err_urun", 0xDA8, &err_urun},
        {"err_check", 0xDAC, &err_check},   {"err_ritem", 0xDB0, &err_ritem},
        {"err_addr", 0xDB4, &err_addr},     {"err_mtype", 0xDB8, &err_mtype},
        {"err_msize", 0xDBC, &err_msize},   {"err_host", 0xDE8, &err_host},
        {"err_conc", 0xDEC, &err_conc},     {"err_nack", 0xDF0, &err_nack},
    };
    return p;
}

TEST_F(Errcounts, EveryCounterFromItsOffsetSignExtended) {
    // Counter i holds 0x00 0x01 0x00 i+1: 0x(i+1)000100; the last one is negative.
    const auto& p = places();
    for (std::size_t i = 0; i < p.size(); ++i)
        put(p[i].address, {0x00, 0x01, 0x00, static_cast<uint8_t>(i + 1)});
    put(0xDF0, {0xFE, 0xFF, 0xFF, 0xFF});
    // Bytes between the counters that the screen has no place for.
    for (unsigned long a :
         {0xD40ul, 0xD60ul, 0xD64ul, 0xD70ul, 0xD74ul, 0xD78ul, 0xD80ul, 0xD84ul, 0xD8Cul, 0xD9Cul})
        put(a, {0xEE, 0xEE, 0xEE, 0x0E});
    read_channel();
    host_transmit = 42;
    get_errors();
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        EXPECT_EQ(*p[i].counter, static_cast<long>((i + 1) << 24 | 0x100)) << p[i].name;
    EXPECT_EQ(err_nack, -2);
    EXPECT_EQ(host_transmit, 42) << "the transmit counter is get_channel's alone";
    EXPECT_EQ(err_data, 0);
    EXPECT_EQ(err_rid, 0);
    EXPECT_EQ(err_tid, 0);
}

TEST_F(Errcounts, AsksTheBoardAndConcentratorGetChannelAsked) {
    read_channel();
    get_errors();
    ASSERT_EQ(requests.size(), 2u);
    const Request want[] = {{kMirkFd, RW_READ, 1, 0, 0xD40, 128},
                            {kMirkFd, RW_READ, 1, 0, 0xDE8, 12}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].fd, want[i].fd) << i;
        EXPECT_EQ(requests[i].command, want[i].command) << i;
        EXPECT_EQ(requests[i].board, want[i].board) << i;
        EXPECT_EQ(requests[i].conc, want[i].conc) << i;
        EXPECT_EQ(requests[i].address, want[i].address) << i;
        EXPECT_EQ(requests[i].length, want[i].length) << i;
    }
}

TEST_F(Errcounts, UnreadableFirstBlockMarksErrRecAndKeepsTheRest) {
    put(0xD4C, {5, 0, 0, 0});  // err_rec1
    put(0xDA4, {7, 0, 0, 0});  // err_abrec
    put(0xDEC, {9, 0, 0, 0});  // err_conc
    read_channel();
    get_errors();
    ASSERT_EQ(err_abrec, 7);
    put(0xDA4, {8, 0, 0, 0});
    put(0xDEC, {10, 0, 0, 0});
    fail_at.insert(0xD40);
    get_errors();
    EXPECT_EQ(err_rec, HOST_COUNT_FAILED);
    EXPECT_EQ(err_abrec, 7);
    EXPECT_EQ(err_conc, 9);
    ASSERT_EQ(requests.size(), 3u) << "nothing after a failed first block";
    EXPECT_EQ(requests[2].address, 0xD40u);
    fail_at.clear();
    get_errors();
    EXPECT_EQ(err_rec, 0);
    EXPECT_EQ(err_abrec, 8);
    EXPECT_EQ(err_conc, 10);
}

TEST_F(Errcounts, UnreadableSecondBlockKeepsTheFirstBlocksValues) {
    put(0xD48, {3, 0, 0, 0});  // err_rec
    put(0xDB4, {4, 0, 0, 0});  // err_addr
    put(0xDE8, {6, 0, 0, 0});  // err_host
    read_channel();
    get_errors();
    ASSERT_EQ(err_host, 6);
    put(0xDB4, {5, 0, 0, 0});
    put(0xDE8, {7, 0, 0, 0});
    fail_at.insert(0xDE8);
    get_errors();
    EXPECT_EQ(err_addr, 5) << "the first block was read";
    EXPECT_EQ(err_rec, HOST_COUNT_FAILED);
    EXPECT_EQ(err_host, 6);
}

// The counters are the board's unsigned 32-bit counts: how far one moved is
// the wrapping difference, in either word size.
TEST(CounterField, MovedIsTheWrappingDifference) {
    struct {
        uint32_t counter, save, moved;
    } cases[] = {
        {1000, 0, 1000},
        {0x80000005, 0x7FFFFFF0, 0x15},  // passing 2^31
        {0x00000010, 0xFFFFFFF0, 0x20},  // passing 2^32
        {0xFFFFFFFF, 0, 0xFFFFFFFF},
        {5, 5, 0},
    };
    auto as_read = [](uint32_t v) {  // sign-extended, as the blocks are stored
        return v > 0x7FFFFFFFu ? static_cast<long>(static_cast<int64_t>(v) - 0x100000000LL)
                               : static_cast<long>(v);
    };
    for (const auto& c : cases)
        EXPECT_EQ(counter_moved(as_read(c.counter), as_read(c.save)), c.moved)
            << std::hex << c.counter << " - " << c.save;
}

// Every value fits its field whole: scaled down to K, M or G when its digits
// do not fit, the failure as a word.
TEST(CounterField, ValuesFitTheirFields) {
    struct {
        long counter, save;
        int width;
        const char* text;
    } cases[] = {
        {19, 0, 8, "      19"},
        {12345678, 0, 8, "12345678"},
        {123456789, 0, 8, " 123456K"},
        {123456789, 0, 9, "123456789"},
        {1234567, 0, 7, "1234567"},
        {12345678, 0, 7, " 12345K"},
        {-1, 0, 8, "4294967K"},  // 0xFFFFFFFF
        {-1, 0, 7, "  4294M"},
        {-1, 0, 9, " 4294967K"},
        {-1, 0, 5, "4294M"},
        {-0x7FFFFFFB, 0x7FFFFFF0, 8, "      21"},  // passing 2^31
        {0, 123456789, 8, "4171510K"},             // counted back past 0: wrapped
        {HOST_COUNT_FAILED, 0, 8, "  FAILED"},
        {HOST_COUNT_FAILED, 25, 7, " FAILED"},
        {HOST_COUNT_FAILED, HOST_COUNT_FAILED, 9, "   FAILED"},
        {0, 0, 8, "       0"},
    };
    for (const auto& c : cases) {
        char text[32];
        counter_field(c.counter, c.save, c.width, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.counter << " - " << c.save << " in " << c.width;
    }
}

TEST_F(Errcounts, ResetClearsCountersAndBaselines) {
    put(0xD7C, {1, 0, 0, 0});
    read_channel();
    get_errors();
    err_uframe_save = 1;
    err_tid_save = 3;
    host_transmit_save = 4;
    kiv_reset_all();
    EXPECT_EQ(err_uframe, 0);
    EXPECT_EQ(err_uframe_save, 0);
    EXPECT_EQ(err_tid_save, 0);
    EXPECT_EQ(host_transmit_save, 0);
}

// The screen shows a counter's distance from its baseline. A count that
// passed 0x7FFFFFFF since "Z" is one packet on, not an overflow of a 32-bit
// long: the first read has 0x7FFFFFFF on the first receive path, the second
// 0x80000000. The keys come from a pipe: "Z", ^P (the capture, whose file
// is read back), a key for its message, "q".
TEST_F(Errcounts, DistanceAcrossTheSignBitOfTheBoardsCount) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* in = fdopen(keys[0], "r");
    SCREEN* screen = newterm("xterm", out, in);
    ASSERT_NE(screen, nullptr);
    set_term(screen);
    start_color();
    CreateWins();
    put(0xD4C, {0xFF, 0xFF, 0xFF, 0x7F});  // err_rec1
    unsigned passes = 0;
    fake.on_ioctl = [this, &passes](int fd, unsigned long req, void* arg) {
        int r = answer(fd, req, arg);
        // 0xDE8 is the last read of a pass: the next pass sees the new count.
        if (static_cast<rw_rec*>(arg)->address == 0xDE8 && ++passes == 1)
            put(0xD4C, {0x00, 0x00, 0x00, 0x80});
        return r;
    };
    const char script[] = "Z\x10 q";
    ASSERT_EQ(write(keys[1], script, sizeof script - 1), static_cast<long>(sizeof script - 1));
    print_errcounts();
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    close(keys[1]);

    std::ifstream log(fake.path("/tmp/kivlog"));
    std::stringstream text;
    text << log.rdbuf();
    const std::string capture = text.str();
    const std::size_t heading = capture.find("RECEIVE1");
    ASSERT_NE(heading, std::string::npos) << capture;
    const std::size_t row = capture.find('\n', heading) + 1;
    // The row under the headings: RECEIVE1 from column 20 of the window.
    std::istringstream values(capture.substr(row + 1 + 20, 60));
    long receive1 = -1;
    values >> receive1;
    EXPECT_EQ(receive1, 1) << capture.substr(row, 80);
}

}  // namespace
