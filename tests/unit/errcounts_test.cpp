// The host status counters from the two counter blocks of a concentrator
// adapter's memory, on exact bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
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
#include "monitor/monitor.h"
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
    // Adapter 3, the mirk driver's board 1, whose counters the cases read.
    static constexpr int slot = 2;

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
        route_adapter(slot, Device::Mirk);
        inventory().adapt_info[2].bd_type = 3;
        inventory().adapt_info[2].signal_map = 1;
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
    long HostCounters::*counter;
};

// Every counter of both blocks at its board address.
const std::vector<Place>& places() {
    using H = HostCounters;
    static const std::vector<Place> p = {
        {"err_rec", 0xD48, &H::err_rec},       {"err_rec1", 0xD4C, &H::err_rec1},
        {"err_rec2", 0xD50, &H::err_rec2},     {"err_rec3", 0xD54, &H::err_rec3},
        {"err_rec4", 0xD58, &H::err_rec4},     {"err_rec5", 0xD5C, &H::err_rec5},
        {"err_relay", 0xD68, &H::err_relay},   {"err_tbuf", 0xD6C, &H::err_tbuf},
        {"err_uframe", 0xD7C, &H::err_uframe}, {"err_fifo", 0xD88, &H::err_fifo},
        {"err_orun", 0xD90, &H::err_orun},     {"err_inc", 0xD94, &H::err_inc},
        {"err_crc", 0xD98, &H::err_crc},       {"err_abstat", 0xDA0, &H::err_abstat},
        {"err_abrec", 0xDA4, &H::err_abrec},   {"err_urun", 0xDA8, &H::err_urun},
        {"err_check", 0xDAC, &H::err_check},   {"err_ritem", 0xDB0, &H::err_ritem},
        {"err_addr", 0xDB4, &H::err_addr},     {"err_mtype", 0xDB8, &H::err_mtype},
        {"err_msize", 0xDBC, &H::err_msize},   {"err_host", 0xDE8, &H::err_host},
        {"err_conc", 0xDEC, &H::err_conc},     {"err_nack", 0xDF0, &H::err_nack},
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
    HostCounters before;
    before.host_transmit = 42;
    before.host_receive = 43;
    const HostCountersRead r = get_errors(slot, before);
    EXPECT_EQ(r.result, 0);
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        EXPECT_EQ(r.counters.*p[i].counter, static_cast<long>((i + 1) << 24 | 0x100)) << p[i].name;
    EXPECT_EQ(r.counters.err_nack, -2);
    EXPECT_EQ(r.counters.host_transmit, 42) << "the transmit counter is the channel read's alone";
    EXPECT_EQ(r.counters.host_receive, 43);
    EXPECT_EQ(r.counters.err_data, 0);
    EXPECT_EQ(r.counters.err_rid, 0);
    EXPECT_EQ(r.counters.err_tid, 0);
}

TEST_F(Errcounts, AsksTheBoardAndConcentratorGetChannelAsked) {
    read_channel();
    refresh_host_errors(slot);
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
    const HostCounters& now = host_link().counters;
    EXPECT_EQ(refresh_host_errors(slot), 0);
    ASSERT_EQ(now.err_abrec, 7);
    put(0xDA4, {8, 0, 0, 0});
    put(0xDEC, {10, 0, 0, 0});
    fail_at.insert(0xD40);
    EXPECT_EQ(refresh_host_errors(slot), -1);
    EXPECT_EQ(now.err_rec, HOST_COUNT_FAILED);
    EXPECT_EQ(now.err_abrec, 7);
    EXPECT_EQ(now.err_conc, 9);
    ASSERT_EQ(requests.size(), 3u) << "nothing after a failed first block";
    EXPECT_EQ(requests[2].address, 0xD40u);
    fail_at.clear();
    EXPECT_EQ(refresh_host_errors(slot), 0);
    EXPECT_EQ(now.err_rec, 0);
    EXPECT_EQ(now.err_abrec, 8);
    EXPECT_EQ(now.err_conc, 10);
}

TEST_F(Errcounts, UnreadableSecondBlockKeepsTheFirstBlocksValues) {
    put(0xD48, {3, 0, 0, 0});  // err_rec
    put(0xDB4, {4, 0, 0, 0});  // err_addr
    put(0xDE8, {6, 0, 0, 0});  // err_host
    read_channel();
    const HostCounters& now = host_link().counters;
    refresh_host_errors(slot);
    ASSERT_EQ(now.err_host, 6);
    put(0xDB4, {5, 0, 0, 0});
    put(0xDE8, {7, 0, 0, 0});
    fail_at.insert(0xDE8);
    EXPECT_EQ(refresh_host_errors(slot), -2);
    EXPECT_EQ(now.err_addr, 5) << "the first block was read";
    EXPECT_EQ(now.err_rec, HOST_COUNT_FAILED);
    EXPECT_EQ(now.err_host, 6);
}

// The channel read's part: a failed block marks the transmit and receive
// counts alone, and a read moves the counts before into the link's
// "before" only when it succeeds.
TEST_F(Errcounts, ChannelReadOfTheLink) {
    put(0xD44, {10, 0, 0, 0});  // host_transmit
    put(0xD4C, {1, 0, 0, 0});   // err_rec1
    put(0xD5C, {2, 0, 0, 0});   // err_rec5
    put(0xD68, {9, 0, 0, 0});   // err_relay: not the channel read's
    const HostLink& link = host_link();
    EXPECT_EQ(refresh_host_link(slot), 0);
    EXPECT_EQ(link.counters.host_transmit, 10);
    EXPECT_EQ(link.counters.host_receive, 3);
    EXPECT_EQ(link.counters.err_relay, 0);
    EXPECT_EQ(link.trans_old, 0);
    put(0xD44, {11, 0, 0, 0});
    EXPECT_EQ(refresh_host_link(slot), 0);
    EXPECT_EQ(link.trans_old, 10);
    EXPECT_EQ(link.rec_old, 3);
    EXPECT_EQ(link.counters.host_transmit, 11);
    fail_at.insert(0xD40);
    EXPECT_EQ(refresh_host_link(slot), -1);
    EXPECT_EQ(link.counters.host_transmit, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.host_receive, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.err_rec1, 1);
    EXPECT_EQ(link.trans_old, 10);
    EXPECT_EQ(link.rec_old, 3);
    ASSERT_EQ(requests.size(), 3u);
    for (const Request& q : requests) {
        EXPECT_EQ(q.board, 1);
        EXPECT_EQ(q.conc, 0);
        EXPECT_EQ(q.address, 0xD40u);
        EXPECT_EQ(q.length, 128);
    }
}

// The decoders on exact blocks: what each block gives, the counters it does
// not give taken from before, the sign extension of the board's count and
// the wrap of the receive sum.
TEST(HostCounterDecoders, BlocksToCounters) {
    auto block = [](std::initializer_list<std::pair<int, uint32_t>> words) {
        std::array<uint8_t, HOST_COUNTER_LEN> b{};
        for (const auto& w : words)
            for (int i = 0; i < 4; ++i) b[w.first + i] = static_cast<uint8_t>(w.second >> (8 * i));
        return b;
    };
    HostCounters before;
    before.host_transmit = 7;
    before.host_receive = 8;
    before.err_rec = 9;
    before.err_crc = 10;
    before.err_nack = 11;
    struct Case {
        const char* what;
        std::array<uint8_t, HOST_COUNTER_LEN> bytes;
        long host_transmit, host_receive, err_rec, err_rec1, err_rec5, err_crc, err_msize, err_nack;
    };
    const Case channel_cases[] = {
        {"zeros", block({}), 0, 0, 0, 0, 0, 10, 0, 11},
        {"counts", block({{4, 1000}, {8, 3}, {12, 100}, {28, 5}, {88, 77}, {124, 6}}), 1000, 105, 3,
         100, 5, 10, 0, 11},
        {"sign", block({{4, 0xFFFFFFFF}, {8, 0x80000000}}), -1, 0, -0x7FFFFFFF - 1, 0, 0, 10, 0,
         11},
        {"receive sum wraps", block({{12, 0xFFFFFFFF}, {16, 0xFFFFFFFF}, {28, 3}}), 0, 1, 0, -1, 3,
         10, 0, 11},
        {"receive sum past 2^31", block({{12, 0x7FFFFFFF}, {28, 1}}), 0, -0x7FFFFFFF - 1, 0,
         0x7FFFFFFF, 1, 10, 0, 11},
    };
    for (const Case& c : channel_cases) {
        CounterBlock b;
        std::memcpy(b, c.bytes.data(), sizeof b);
        const HostCounters got = channel_counters(before, b);
        EXPECT_EQ(got.host_transmit, c.host_transmit) << c.what;
        EXPECT_EQ(got.host_receive, c.host_receive) << c.what;
        EXPECT_EQ(got.err_rec, c.err_rec) << c.what;
        EXPECT_EQ(got.err_rec1, c.err_rec1) << c.what;
        EXPECT_EQ(got.err_rec5, c.err_rec5) << c.what;
        EXPECT_EQ(got.err_crc, c.err_crc) << c.what << ": not the channel read's";
        EXPECT_EQ(got.err_msize, c.err_msize) << c.what;
        EXPECT_EQ(got.err_nack, c.err_nack) << c.what;
    }
    const Case status_cases[] = {
        {"zeros", block({}), 7, 8, 0, 0, 0, 0, 0, 11},
        {"counts", block({{4, 1000}, {8, 3}, {12, 100}, {28, 5}, {88, 77}, {124, 6}}), 7, 8, 3, 100,
         5, 77, 6, 11},
        {"sign", block({{88, 0xFFFFFFFE}, {124, 0x7FFFFFFF}}), 7, 8, 0, 0, 0, -2, 0x7FFFFFFF, 11},
    };
    for (const Case& c : status_cases) {
        CounterBlock b;
        std::memcpy(b, c.bytes.data(), sizeof b);
        const HostCounters got = status_counters(before, b);
        EXPECT_EQ(got.host_transmit, c.host_transmit) << c.what << ": the channel read's";
        EXPECT_EQ(got.host_receive, c.host_receive) << c.what << ": the channel read's";
        EXPECT_EQ(got.err_rec, c.err_rec) << c.what;
        EXPECT_EQ(got.err_rec1, c.err_rec1) << c.what;
        EXPECT_EQ(got.err_rec5, c.err_rec5) << c.what;
        EXPECT_EQ(got.err_crc, c.err_crc) << c.what;
        EXPECT_EQ(got.err_msize, c.err_msize) << c.what;
        EXPECT_EQ(got.err_nack, c.err_nack) << c.what << ": the link block's";
    }
    const LinkBlock link = {1, 0, 0, 0, 0x02, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const HostCounters got = link_counters(before, link);
    EXPECT_EQ(got.err_host, 1);
    EXPECT_EQ(got.err_conc, 0x102);
    EXPECT_EQ(got.err_nack, -1);
    EXPECT_EQ(got.err_rec, 9);
    EXPECT_EQ(got.err_crc, 10);
    EXPECT_EQ(got.host_transmit, 7);
}

// A reader that could not read a block: what it marks failed, what it keeps,
// and that it asks for nothing after a failed first block.
TEST_F(Errcounts, ReadersOnAFailedBlock) {
    put(0xD44, {5, 0, 0, 0});  // host_transmit
    put(0xD48, {6, 0, 0, 0});  // err_rec
    put(0xD98, {7, 0, 0, 0});  // err_crc
    put(0xDEC, {8, 0, 0, 0});  // err_conc
    HostCounters before;
    before.host_transmit = 1;
    before.host_receive = 2;
    before.err_rec = 3;
    before.err_crc = 4;
    before.err_conc = 5;
    struct {
        unsigned long fail;
        int channel_result, errors_result;
        long host_transmit, host_receive, err_rec, err_crc, err_conc;
        std::size_t requests;
    } cases[] = {
        {0, 0, 0, 5, 0, 6, 7, 8, 3},
        {0xD40, -1, -1, HOST_COUNT_FAILED, HOST_COUNT_FAILED, HOST_COUNT_FAILED, 4, 5, 2},
        {0xDE8, 0, -2, 5, 0, HOST_COUNT_FAILED, 7, 5, 3},
    };
    for (const auto& c : cases) {
        fail_at.clear();
        requests.clear();
        if (c.fail) fail_at.insert(c.fail);
        const HostCountersRead channel = get_host_counters(slot, before);
        const HostCountersRead errors = get_errors(slot, channel.counters);
        EXPECT_EQ(channel.result, c.channel_result) << std::hex << c.fail;
        EXPECT_EQ(errors.result, c.errors_result) << std::hex << c.fail;
        EXPECT_EQ(errors.counters.host_transmit, c.host_transmit) << std::hex << c.fail;
        EXPECT_EQ(errors.counters.host_receive, c.host_receive) << std::hex << c.fail;
        EXPECT_EQ(errors.counters.err_rec, c.err_rec) << std::hex << c.fail;
        EXPECT_EQ(errors.counters.err_crc, c.err_crc) << std::hex << c.fail;
        EXPECT_EQ(errors.counters.err_conc, c.err_conc) << std::hex << c.fail;
        EXPECT_EQ(requests.size(), c.requests) << std::hex << c.fail;
    }
}

// The fields in the screen's order: their headings, groups and sources, and
// each field's member is the counter at its board address.
TEST_F(Errcounts, HostCounterFieldsNameTheirCounters) {
    using H = HostCounters;
    const struct {
        const char* name;
        const char* group;
        long H::*counter;
        CounterSource source;
        unsigned long address;
    } want[] = {
        {"RECEIVE1", "Activity Counters:", &H::err_rec1, COUNT_FROM_COUNTERS, 0xD4C},
        {"RECEIVE2", "Activity Counters:", &H::err_rec2, COUNT_FROM_COUNTERS, 0xD50},
        {"RECEIVE3", "Activity Counters:", &H::err_rec3, COUNT_FROM_COUNTERS, 0xD54},
        {"RECEIVE4", "Activity Counters:", &H::err_rec4, COUNT_FROM_COUNTERS, 0xD58},
        {"RECEIVE5", "Activity Counters:", &H::err_rec5, COUNT_FROM_COUNTERS, 0xD5C},
        {"TRANSMIT", "Activity Counters:", &H::host_transmit, COUNT_FROM_CHANNEL, 0xD44},
        {"ERR_UFRAM", "Sync Counters:", &H::err_uframe, COUNT_FROM_COUNTERS, 0xD7C},
        {"ERR_ABSTAT", "Sync Counters:", &H::err_abstat, COUNT_FROM_COUNTERS, 0xDA0},
        {"ERR_INC", "Sync Counters:", &H::err_inc, COUNT_FROM_COUNTERS, 0xD94},
        {"ERR_CRC", "Sync Counters:", &H::err_crc, COUNT_FROM_COUNTERS, 0xD98},
        {"ERR_DATA", "Sync Counters:", &H::err_data, COUNT_NO_SOURCE, 0},
        {"ERR_NACK", "Sync Counters:", &H::err_nack, COUNT_FROM_LINK, 0xDF0},
        {"ERR_TBUF", "Saturation Counters:", &H::err_tbuf, COUNT_FROM_COUNTERS, 0xD6C},
        {"ERR_FIFO", "Saturation Counters:", &H::err_fifo, COUNT_FROM_COUNTERS, 0xD88},
        {"ERR_ORUN", "Saturation Counters:", &H::err_orun, COUNT_FROM_COUNTERS, 0xD90},
        {"ERR_TBUSY", "Saturation Counters:", &H::err_relay, COUNT_FROM_COUNTERS, 0xD68},
        {"ERR_RITEM", "Saturation Counters:", &H::err_ritem, COUNT_FROM_COUNTERS, 0xDB0},
        {"ERR_REC0", "FEP/RT:", &H::err_rec, COUNT_FROM_COUNTERS, 0xD48},
        {"ERR_ADDR", "FEP/RT:", &H::err_addr, COUNT_FROM_COUNTERS, 0xDB4},
        {"ERR_MTYPE", "FEP/RT:", &H::err_mtype, COUNT_FROM_COUNTERS, 0xDB8},
        {"ERR_MSIZE", "FEP/RT:", &H::err_msize, COUNT_FROM_COUNTERS, 0xDBC},
        {"ERR_RID", "FEP/RT:", &H::err_rid, COUNT_NO_SOURCE, 0},
        {"ERR_TID", "FEP/RT:", &H::err_tid, COUNT_NO_SOURCE, 0},
        {"ERR_PING", "FEP/RT:", &H::err_host, COUNT_FROM_LINK, 0xDE8},
        {"ERR_ABREC", "Hardware Counters:", &H::err_abrec, COUNT_FROM_COUNTERS, 0xDA4},
        {"ERR_URUN", "Hardware Counters:", &H::err_urun, COUNT_FROM_COUNTERS, 0xDA8},
        {"ERR_CONC", "Hardware Counters:", &H::err_conc, COUNT_FROM_LINK, 0xDEC},
        {"ERR_CHECK", "Hardware Counters:", &H::err_check, COUNT_FROM_COUNTERS, 0xDAC},
    };
    HostCounterField fields[HOST_COUNTERS + 1];
    ASSERT_EQ(host_counter_fields(fields, HOST_COUNTERS + 1), HOST_COUNTERS);
    ASSERT_EQ(std::size(want), static_cast<std::size_t>(HOST_COUNTERS));
    EXPECT_EQ(host_counter_fields(fields, 3), 3) << "no more than asked for";
    host_counter_fields(fields, HOST_COUNTERS);
    // Each counter with a source holds its own address.
    for (const auto& w : want)
        if (w.address)
            put(w.address,
                {static_cast<uint8_t>(w.address), static_cast<uint8_t>(w.address >> 8), 0, 0});
    const HostCountersRead channel = get_host_counters(slot, HostCounters{});
    const HostCountersRead read = get_errors(slot, channel.counters);
    ASSERT_EQ(read.result, 0);
    for (int i = 0; i < HOST_COUNTERS; ++i) {
        EXPECT_STREQ(fields[i].name, want[i].name) << i;
        EXPECT_STREQ(fields[i].group, want[i].group) << i;
        EXPECT_TRUE(fields[i].counter == want[i].counter) << want[i].name;
        EXPECT_EQ(fields[i].source, want[i].source) << want[i].name;
        EXPECT_EQ(read.counters.*fields[i].counter, static_cast<long>(want[i].address))
            << want[i].name;
    }
    const int first_of_group[HOST_COUNTER_GROUPS] = {0, 6, 12, 17, 24};
    for (int g = 0; g < HOST_COUNTER_GROUPS; ++g)
        EXPECT_STREQ(host_counter_groups[g], want[first_of_group[g]].group) << g;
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

// The host status screen run with keys from a pipe; the text of the
// capture (^P) it wrote.
std::string run_screen(FakeHost& fake, const std::string& script) {
    std::remove(fake.path("/tmp/kivlog").c_str());
    int keys[2];
    if (pipe(keys) != 0) return "";
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* in = fdopen(keys[0], "r");
    SCREEN* screen = newterm("xterm", out, in);
    if (!screen) return "";
    set_term(screen);
    start_color();
    CreateWins();
    if (write(keys[1], script.data(), script.size()) != static_cast<long>(script.size())) return "";
    print_errcounts(PortRef{2, 1, 0, 0});  // the fixture's adapter
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    close(keys[1]);
    std::ifstream log(fake.path("/tmp/kivlog"));
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// The value under a heading in the last capture: the row below the
// heading's, from column col of the window.
long value_under(const std::string& capture, const char* heading, int col) {
    const std::size_t at = capture.rfind(heading);
    if (at == std::string::npos) return -1;
    const std::size_t row = capture.find('\n', at) + 1;
    std::istringstream values(capture.substr(row + 1 + static_cast<std::size_t>(col), 10));
    long v = -1;
    values >> v;
    return v;
}

// The screen shows a counter's distance from its baseline. A count that
// passed 0x7FFFFFFF since "Z" is one packet on, not an overflow of a 32-bit
// long: the first read has 0x7FFFFFFF on the first receive path, the second
// 0x80000000. The keys: "Z", ^P (the capture, whose file is read back), a
// key for its message, "q".
TEST_F(Errcounts, DistanceAcrossTheSignBitOfTheBoardsCount) {
    put(0xD4C, {0xFF, 0xFF, 0xFF, 0x7F});  // err_rec1
    unsigned passes = 0;
    fake.on_ioctl = [this, &passes](int fd, unsigned long req, void* arg) {
        int r = answer(fd, req, arg);
        // 0xDE8 is the last read of a pass: the next pass sees the new count.
        if (static_cast<rw_rec*>(arg)->address == 0xDE8 && ++passes == 1)
            put(0xD4C, {0x00, 0x00, 0x00, 0x80});
        return r;
    };
    const std::string capture = run_screen(fake, "Z\x10 q");
    ASSERT_NE(capture.find("RECEIVE1"), std::string::npos) << capture;
    EXPECT_EQ(value_under(capture, "RECEIVE1", 20), 1) << capture;
}

// "Z" takes the counters as read into the baseline; the baseline stays
// when the screen is opened again, and the reset clears it.
TEST_F(Errcounts, BaselineFromZeroUntilTheReset) {
    put(0xD4C, {0xE8, 0x03, 0, 0});  // err_rec1 1000
    put(0xD48, {3, 0, 0, 0});        // err_rec 3
    std::string capture = run_screen(fake, "Z\x10 q");
    EXPECT_EQ(value_under(capture, "RECEIVE1", 20), 0) << capture;
    EXPECT_EQ(value_under(capture, "ERR_REC0", 9), 0) << capture;

    put(0xD4C, {0x01, 0x04, 0, 0});  // 1025
    capture = run_screen(fake, "\x10 q");
    EXPECT_EQ(value_under(capture, "RECEIVE1", 20), 25) << capture;
    EXPECT_EQ(value_under(capture, "ERR_REC0", 9), 0) << capture;

    errcounts_reset();
    capture = run_screen(fake, "\x10 q");
    EXPECT_EQ(value_under(capture, "RECEIVE1", 20), 1025) << capture;
    EXPECT_EQ(value_under(capture, "ERR_REC0", 9), 3) << capture;
}

}  // namespace
