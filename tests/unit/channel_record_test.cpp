// The channel record from a board's channel structure and from the
// direct-port driver's port information.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "channel/channel.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "fake_host.h"
#include "inventory/inventory.h"

namespace {

constexpr int kBoardFd = 7;
constexpr int kWelkFd = 8;

class ChannelRecord : public ::testing::Test {
protected:
    void SetUp() override {
        kiv_reset_all();
        host::install(&fake);
        fake.on_ioctl = [this](int fd, unsigned long req, void* arg) {
            return answer(fd, req, arg);
        };
        zentfd = kBoardFd;
        lumofd = kWelkFd;
        num_boards3 = 1;
        num_boards5 = 1;
    }
    void TearDown() override {
        host::install(nullptr);
        kiv_reset_all();
    }
    int answer(int fd, unsigned long req, void* arg) {
        if (fd == kBoardFd && req == VEXA_BOARD_MEM) {
            auto* r = static_cast<rw_rec*>(arg);
            requests.push_back(r->address);
            if (fail_at.count(r->address)) return -1;
            for (int i = 0; i < r->length; ++i) {
                auto it = memory.find(r->address + static_cast<unsigned long>(i));
                r->data[i] = it == memory.end() ? 0 : it->second;
            }
            return 0;
        }
        if (fd == kWelkFd && req == VEXA_GET_NI_INFO) {
            if (ni_fails) return -1;
            auto* n = static_cast<ni_info_rec*>(arg);
            asked_board = n->board;
            asked_channel = n->channel;
            int32_t b = n->board, c = n->channel;
            *n = ni;
            n->board = b;
            n->channel = c;
            return 0;
        }
        return -1;
    }
    void put16(unsigned long a, uint16_t v) {
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(unsigned long a, uint32_t v) {
        put16(a, static_cast<uint16_t>(v));
        put16(a + 2, static_cast<uint16_t>(v >> 16));
    }

    FakeHost fake;
    std::map<unsigned long, uint8_t> memory;
    std::map<unsigned long, bool> fail_at;
    std::vector<unsigned long> requests;
    ni_info_rec ni{};
    bool ni_fails = false;
    int asked_board = -1, asked_channel = -1;
};

TEST_F(ChannelRecord, BoardStructureFieldsAndAddress) {
    // Second concentrator of line 1, ports from 16: channel 2 is port 18.
    slot = 0;
    afd = zentfd;
    adapt_info[0].bd_type = 1;
    adapt_info[0].signal_map = 1;
    adapt_info[0].line1conc = 2;
    adapt_info[0].conc_start[1] = 16;
    a_line = 1;
    conc = 1;
    unsigned long base = 0x1000 + 128 * 18;
    EXPECT_EQ(chan_addr(2), base);
    // Every field its own value, both bytes of the 16-bit ones set: a field
    // read from its neighbour's offset, or with its bytes swapped, shows.
    put16(base + 8, 0x0123);   // tx_seg
    put16(base + 10, 0x0105);  // tx_head
    put16(base + 12, 0x0203);  // tx_tail
    put16(base + 14, 0x03FF);  // tx_mask
    put16(base + 16, 0x0456);  // rx_seg
    put16(base + 18, 0x0307);  // rx_head
    put16(base + 20, 0x0209);  // rx_tail
    put16(base + 22, 0x07FF);  // rx_mask
    put16(base + 40, 0x0402);
    put16(base + 42, 0x0605);
    put16(base + 44, 0x04BD);
    put16(base + 80, 0x0020);
    memory[base + 84] = 0x81;
    memory[base + 95] = 0x10;
    chan_rec r{};
    get_channel(2, &r);
    EXPECT_EQ(r.tx_seg, 0x0123);
    EXPECT_EQ(r.tx_head, 0x0105);
    EXPECT_EQ(r.tx_tail, 0x0203);
    EXPECT_EQ(r.tx_mask, 0x03FF);
    EXPECT_EQ(r.rx_seg, 0x0456);
    EXPECT_EQ(r.rx_head, 0x0307);
    EXPECT_EQ(r.rx_tail, 0x0209);
    EXPECT_EQ(r.rx_mask, 0x07FF);
    EXPECT_EQ(r.in_modes, 0x0402);
    EXPECT_EQ(r.out_modes, 0x0605);
    EXPECT_EQ(r.ctl_modes, 0x04BD);
    EXPECT_EQ(r.port_opts, 0x0020);
    EXPECT_EQ(r.sig_state, 0x81);
    EXPECT_EQ(r.flow_sigs, 0x10);
    EXPECT_EQ(VSM_DTR, 0x01);        // signal map 1
    ASSERT_EQ(requests.size(), 1u);  // no host counters on a module-based board
}

TEST_F(ChannelRecord, FailedStructureReadMarksTheConcentratorAndClearsTheRecord) {
    slot = 0;
    afd = zentfd;
    adapt_info[0].bd_type = 3;
    adapt_info[0].signal_map = 1;
    adapt_info[0].line1conc = 2;
    adapt_info[0].line2conc = 1;
    adapt_info[0].conc_start[2] = 32;
    std::strcpy(cons_tbl[2], "AC");
    a_line = 2;
    conc = 0;
    fail_at[0x1000 + 128 * 32] = true;
    chan_rec r{};
    r.sig_state = 0xFF;
    get_channel(0, &r);
    EXPECT_STREQ(cons_tbl[2], "ww");
    EXPECT_EQ(r.sig_state, 0);
    EXPECT_EQ(r.in_modes, 0);
}

TEST_F(ChannelRecord, HostCountersOfConcentratorAdapters) {
    slot = 0;
    afd = zentfd;
    adapt_info[0].bd_type = 2;
    put32(0xD40 + 4, 1000);
    put32(0xD40 + 8, 0xFFFFFFFF);  // sign-extended
    for (int i = 0; i < 5; ++i) put32(0xD40 + 12 + 4 * i, 10 * (i + 1));
    chan_rec r{};
    get_channel(0, &r);
    const HostLink& link = host_link();
    EXPECT_EQ(link.counters.host_transmit, 1000);
    EXPECT_EQ(link.counters.err_rec, -1);
    EXPECT_EQ(link.counters.err_rec3, 30);
    EXPECT_EQ(link.counters.host_receive, 150);
    EXPECT_EQ(link.trans_old, 0);
    fail_at[0xD40] = true;
    get_channel(0, &r);
    EXPECT_EQ(link.counters.host_transmit, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.host_receive, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.err_rec3, 30);  // per-path counters keep their values
    EXPECT_EQ(link.trans_old, 0) << "a failed read leaves the read before as it was";
    fail_at.clear();
    get_channel(0, &r);
    EXPECT_EQ(link.trans_old, HOST_COUNT_FAILED);  // so the counter counts as moved
    EXPECT_EQ(link.rec_old, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.host_transmit, 1000);
}

// The receive paths count in unsigned 32 bits and wrap; so does the sum of
// the five, kept like one of the board's counters, in either word size.
TEST_F(ChannelRecord, ReceiveSumWrapsAsTheBoardsCounters) {
    slot = 0;
    afd = zentfd;
    adapt_info[0].bd_type = 3;
    struct {
        uint32_t paths[5];
        long sum;
    } cases[] = {
        {{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 0x7FFFFFFB},
        {{0x7FFFFFFF, 1, 0, 0, 0}, -0x7FFFFFFF - 1},
        {{0xFFFFFFFF, 0xFFFFFFFF, 2, 0, 0}, 0},
        {{0x80000000, 0x80000000, 0x80000000, 0, 7}, -0x7FFFFFFF - 1 + 7},
        {{100, 200, 300, 400, 500}, 1500},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 5; ++i) put32(0xD40 + 12 + 4 * i, c.paths[i]);
        chan_rec r{};
        get_channel(0, &r);
        EXPECT_EQ(host_link().counters.host_receive, c.sum)
            << std::hex << c.paths[0] << " " << c.paths[1];
    }
}

TEST_F(ChannelRecord, DirectPortActivityComesFromChangedCounts) {
    slot = 3;
    afd = lumofd;
    save_channel = 255;  // as the identify screen leaves it
    ni.tx_count = 0x10005;
    ni.rx_count = 40;
    chan_rec r{};
    get_lumo_chan(3, 1, &r);
    EXPECT_EQ(asked_board, 3);
    EXPECT_EQ(asked_channel, 1);
    EXPECT_EQ(r.tx_head, r.tx_tail);  // a first read shows no activity
    EXPECT_EQ(r.rx_head, r.rx_tail);
    EXPECT_EQ(r.tx_head, 5);  // low 16 bits
    get_lumo_chan(3, 1, &r);
    EXPECT_EQ(r.tx_head, r.tx_tail);  // nothing moved
    ni.tx_count = 0x10009;
    get_lumo_chan(3, 1, &r);
    EXPECT_NE(r.tx_head, r.tx_tail);
    EXPECT_EQ(r.rx_head, r.rx_tail);
    get_lumo_chan(3, 2, &r);  // another channel: a first read again
    EXPECT_EQ(r.tx_head, r.tx_tail);
    EXPECT_EQ(save_channel, 2);
}

TEST_F(ChannelRecord, DirectPortSignalsModesAndFlow) {
    slot = 3;
    afd = lumofd;
    struct {
        int32_t modem;
        uint8_t sig;
    } cases[] = {
        {NI_TIOCM_RTS, 0x02}, {NI_TIOCM_DTR, 0x80}, {NI_TIOCM_CTS, 0x20}, {NI_TIOCM_DSR, 0x10},
        {NI_TIOCM_CAR, 0x08}, {NI_TIOCM_RNG, 0x40}, {0x1E6, 0xFA},        {0, 0},
    };
    chan_rec r{};
    for (const auto& c : cases) {
        ni.modem = c.modem;
        get_lumo_chan(3, 0, &r);
        EXPECT_EQ(r.sig_state, c.sig) << std::hex << c.modem;
    }
    ni.iflag = 0xFFFF;
    ni.oflag = 0xFFFF;
    ni.cflag = 0x0BA3;  // B?, CS7 (0x20), CREAD 0x80, HUPCL 0x400, CLOCAL 0x800
    ni.flow_sigs = 0x20;
    ni.out_held = 1;
    ni.in_held = 0;
    ni.speed = 115200;
    get_lumo_chan(3, 0, &r);
    EXPECT_EQ(r.in_modes, 0x1C3F);
    EXPECT_EQ(r.out_modes, 0xDF9E);
    EXPECT_EQ(r.ctl_modes, 0x0323);
    EXPECT_EQ(r.ctl_modes & 0x30, 0x20);  // 7 data bits stay 7
    EXPECT_EQ(r.flow_sigs, 0x20);
    EXPECT_EQ(VSM_OUT_FLOW, 1);
    EXPECT_EQ(VSM_IN_FLOW, 0);
    EXPECT_EQ(lumo_port_speed, 115200);
    ni.oflag = 0x0200;  // CR1
    get_lumo_chan(3, 0, &r);
    EXPECT_EQ(r.out_modes & 0x0600, 0x0200);
}

TEST_F(ChannelRecord, RefusedPortInformationKeepsTheRecord) {
    slot = 3;
    afd = lumofd;
    chan_rec r{};
    r.sig_state = 0x55;
    r.in_modes = 0x1234;
    lumo_port_speed = 2400;
    ni_fails = true;
    get_lumo_chan(3, 0, &r);
    EXPECT_EQ(r.sig_state, 0x55);
    EXPECT_EQ(r.in_modes, 0x1234);
    EXPECT_EQ(lumo_port_speed, 2400);
}

}  // namespace
