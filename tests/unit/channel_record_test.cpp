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

// Checks how a channel record is filled from two sources: the memory of a board, read by
// get_channel, and the port information of the direct-port driver, read by get_lumo_chan. A fake
// host answers the ioctls, telling the two apart by descriptor and request, so a test sets bytes
// or counts first and then reads the record. Which channel is read depends on globals such as
// slot, afd, a_line and conc, which must be set before the call. Some results also land in
// globals, among them the host counters, the flow states and the port speed, and several of these
// are compared with the previous read.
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
        drivers().zentfd = kBoardFd;
        drivers().lumofd = kWelkFd;
        drivers().num_boards3 = 1;
        drivers().num_boards5 = 1;
    }
    void TearDown() override {
        host::install(nullptr);
        kiv_reset_all();
    }
    int answer(int fd, unsigned long req, void* arg) {
        if (fd == kBoardFd && req == VEXA_BOARD_MEM) {
            auto* r = static_cast<rw_rec*>(arg);
            requests.push_back(r->address);
            boards.push_back(r->board);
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
    std::vector<int> boards;
    ni_info_rec ni{};
    bool ni_fails = false;
    int asked_board = -1, asked_channel = -1;
};

// The decoder alone: every byte of the structure its own value, so a field
// read from another offset, or with its bytes the wrong way round, shows;
// the direct-port fields stay clear in a board's record.
TEST(ChannelRecordDecoder, EveryFieldFromItsOffset) {
    uint8_t bytes[CHAN_SIZE];
    for (int i = 0; i < CHAN_SIZE; ++i) bytes[i] = static_cast<uint8_t>(0x80 + i);
    const chan_rec r = channel_record(bytes);
    EXPECT_EQ(r.tx_seg, 0x8988);
    EXPECT_EQ(r.tx_head, 0x8B8A);
    EXPECT_EQ(r.tx_tail, 0x8D8C);
    EXPECT_EQ(r.tx_mask, 0x8F8E);
    EXPECT_EQ(r.rx_seg, 0x9190);
    EXPECT_EQ(r.rx_head, 0x9392);
    EXPECT_EQ(r.rx_tail, 0x9594);
    EXPECT_EQ(r.rx_mask, 0x9796);
    EXPECT_EQ(r.in_modes, 0xA9A8);
    EXPECT_EQ(r.out_modes, 0xABAA);
    EXPECT_EQ(r.ctl_modes, 0xADAC);
    EXPECT_EQ(r.port_opts, 0xD1D0);
    EXPECT_EQ(r.sig_state, 0xD4);
    EXPECT_EQ(r.flow_sigs, 0xDF);
    EXPECT_EQ(r.VSM_IN_FLOW, 0);
    EXPECT_EQ(r.VSM_OUT_FLOW, 0);
    EXPECT_EQ(r.lumo_port_speed, 0);
}

TEST_F(ChannelRecord, BoardStructureFieldsAndAddress) {
    // Second concentrator of line 1, ports from 16: channel 2 is port 18.
    route_adapter(0, Device::Zent);
    inventory().adapt_info[0].bd_type = 1;
    inventory().adapt_info[0].signal_map = 1;
    inventory().adapt_info[0].line1conc = 2;
    inventory().adapt_info[0].conc_start[1] = 16;
    const PortRef port{0, 1, 1, 2};
    unsigned long base = 0x1000 + 128 * 18;
    EXPECT_EQ(chan_addr(port), base);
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
    EXPECT_EQ(get_channel(port, &r), 0);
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
    ASSERT_EQ(requests.size(), 1u);  // no host counters on a module-based board
}

// The readers take the port they are handed: two ports of one board and two
// channels of a direct-port adapter read in turn, each read again, give each
// its own record whatever the screens' selection holds meanwhile.
TEST_F(ChannelRecord, TwoPortsReadInTurnEachGiveTheirOwnRecord) {
    route_adapter(0, Device::Zent);
    inventory().adapt_info[0].bd_type = BD_RTKM;
    inventory().adapt_info[0].signal_map = 1;
    inventory().adapt_info[0].line1conc = 2;
    inventory().adapt_info[0].line2conc = 1;
    inventory().adapt_info[0].conc_start[2] = 32;
    const PortRef first{0, 1, 0, 3}, second{0, 2, 0, 1};
    const unsigned long a1 = 0x1000 + 128 * 3, a2 = 0x1000 + 128 * 33;
    put16(a1 + CH_IN_MODES, 0x1111);
    memory[a1 + CH_SIG_STATE] = 0x11;
    put16(a2 + CH_IN_MODES, 0x2222);
    memory[a2 + CH_SIG_STATE] = 0x22;
    for (int pass = 0; pass < 2; ++pass) {
        chan_rec r1{}, r2{};
        requests.clear();
        EXPECT_EQ(get_chan_struct(first, &r1), 0);
        EXPECT_EQ(get_chan_struct(second, &r2), 0);
        EXPECT_EQ(r1.in_modes, 0x1111) << pass;
        EXPECT_EQ(r1.sig_state, 0x11) << pass;
        EXPECT_EQ(r2.in_modes, 0x2222) << pass;
        EXPECT_EQ(r2.sig_state, 0x22) << pass;
        EXPECT_EQ(requests, (std::vector<unsigned long>{a1, a2})) << pass;
    }
    ni.iflag = 0x0005;
    ni.tx_count = 9;
    chan_rec d1{}, d2{};
    EXPECT_EQ(get_lumo_chan(PortRef{3, 1, 0, 1}, &d1), 0);
    EXPECT_EQ(asked_channel, 1);
    ni.iflag = 0x0006;
    ni.tx_count = 12;
    EXPECT_EQ(get_lumo_chan(PortRef{3, 1, 0, 2}, &d2), 0);
    EXPECT_EQ(asked_board, 3);
    EXPECT_EQ(asked_channel, 2);
    EXPECT_EQ(d1.in_modes, 0x0005);
    EXPECT_EQ(d1.tx_head, 9);
    EXPECT_EQ(d2.in_modes, 0x0006);
    EXPECT_EQ(d2.tx_head, 12);
}

// The concentrator's "vv"/"ww" mark is the channel screen's: the reader
// leaves the states as the last read of them gave them.
TEST_F(ChannelRecord, FailedStructureReadClearsTheRecordAndLeavesTheStates) {
    route_adapter(0, Device::Zent);
    inventory().adapt_info[0].bd_type = 3;
    inventory().adapt_info[0].signal_map = 1;
    inventory().adapt_info[0].line1conc = 2;
    inventory().adapt_info[0].line2conc = 1;
    inventory().adapt_info[0].conc_start[2] = 32;
    std::strcpy(inventory().adapt_info[0].cons_tbl[2], "AC");
    fail_at[0x1000 + 128 * 32] = true;
    chan_rec r{};
    r.sig_state = 0xFF;
    r.lumo_port_speed = 9600;
    r.VSM_OUT_FLOW = 1;
    EXPECT_EQ(get_channel(PortRef{0, 2, 0, 0}, &r), -1);
    EXPECT_STREQ(inventory().adapt_info[0].cons_tbl[2], "AC");
    EXPECT_EQ(r.sig_state, 0);
    EXPECT_EQ(r.in_modes, 0);
    // The direct-port reads' fields are theirs alone.
    EXPECT_EQ(r.lumo_port_speed, 9600);
    EXPECT_EQ(r.VSM_OUT_FLOW, 1);
}

TEST_F(ChannelRecord, HostCountersOfConcentratorAdapters) {
    route_adapter(0, Device::Zent);
    inventory().adapt_info[0].bd_type = 2;
    const PortRef port{0, 1, 0, 0};
    put32(0xD40 + 4, 1000);
    put32(0xD40 + 8, 0xFFFFFFFF);  // sign-extended
    for (int i = 0; i < 5; ++i) put32(0xD40 + 12 + 4 * i, 10 * (i + 1));
    chan_rec r{};
    get_channel(port, &r);
    const HostLink& link = host_link();
    EXPECT_EQ(link.counters.host_transmit, 1000);
    EXPECT_EQ(link.counters.err_rec, -1);
    EXPECT_EQ(link.counters.err_rec3, 30);
    EXPECT_EQ(link.counters.host_receive, 150);
    EXPECT_EQ(link.trans_old, 0);
    fail_at[0xD40] = true;
    get_channel(port, &r);
    EXPECT_EQ(link.counters.host_transmit, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.host_receive, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.err_rec3, 30);  // per-path counters keep their values
    EXPECT_EQ(link.trans_old, 0) << "a failed read leaves the read before as it was";
    fail_at.clear();
    get_channel(port, &r);
    EXPECT_EQ(link.trans_old, HOST_COUNT_FAILED);  // so the counter counts as moved
    EXPECT_EQ(link.rec_old, HOST_COUNT_FAILED);
    EXPECT_EQ(link.counters.host_transmit, 1000);
}

// The receive paths count in unsigned 32 bits and wrap; so does the sum of
// the five, kept like one of the board's counters, in either word size.
TEST_F(ChannelRecord, ReceiveSumWrapsAsTheBoardsCounters) {
    route_adapter(0, Device::Zent);
    inventory().adapt_info[0].bd_type = 3;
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
        get_channel(PortRef{}, &r);
        EXPECT_EQ(host_link().counters.host_receive, c.sum)
            << std::hex << c.paths[0] << " " << c.paths[1];
    }
}

TEST_F(ChannelRecord, DirectPortActivityComesFromChangedCounts) {
    route_adapter(3, Device::Welk);
    ni.tx_count = 0x10005;
    ni.rx_count = 40;
    PortCounts last;  // no read yet, as the channel screen opens
    const PortRef one{3, 1, 0, 1}, two{3, 1, 0, 2};
    chan_rec r{};
    get_lumo_chan(one, &r, &last);
    EXPECT_EQ(asked_board, 3);
    EXPECT_EQ(asked_channel, 1);
    EXPECT_EQ(r.tx_head, r.tx_tail);  // a first read shows no activity
    EXPECT_EQ(r.rx_head, r.rx_tail);
    EXPECT_EQ(r.tx_head, 5);  // low 16 bits
    get_lumo_chan(one, &r, &last);
    EXPECT_EQ(r.tx_head, r.tx_tail);  // nothing moved
    ni.tx_count = 0x10009;
    get_lumo_chan(one, &r, &last);
    EXPECT_NE(r.tx_head, r.tx_tail);
    EXPECT_EQ(r.rx_head, r.rx_tail);
    get_lumo_chan(two, &r, &last);  // another channel: a first read again
    EXPECT_EQ(r.tx_head, r.tx_tail);
    EXPECT_EQ(last.save_channel, 2);
    EXPECT_EQ(last.save_tx_head, 9);
    // Without counts kept, every read is a first read: a report's.
    ni.tx_count = 0x10011;
    get_lumo_chan(two, &r);
    EXPECT_EQ(r.tx_head, 0x11);
    EXPECT_EQ(r.tx_tail, 0x11);
    EXPECT_EQ(last.save_tx_head, 9) << "counts not handed over are not renewed";
}

// The data-movement rule as a table of the counts of two reads.
TEST(DataMovement, HeadsNowTailsAtTheLastReadOfTheSameChannel) {
    struct {
        const char* name;
        PortCounts last, now;
        uint16_t tx_tail, rx_tail;
        bool tx_moved, rx_moved;
    } cases[] = {
        {"first read", {255, 0, 0}, {0, 7, 9}, 7, 9, false, false},
        {"nothing moved", {0, 7, 9}, {0, 7, 9}, 7, 9, false, false},
        {"transmitted", {0, 7, 9}, {0, 8, 9}, 7, 9, true, false},
        {"received", {2, 7, 9}, {2, 7, 10}, 7, 9, false, true},
        {"both ways", {2, 7, 9}, {2, 1, 2}, 7, 9, true, true},
        {"counts wrapped", {1, 0xFFFF, 0xFFFE}, {1, 0, 0xFFFE}, 0xFFFF, 0xFFFE, true, false},
        {"another channel", {1, 7, 9}, {2, 8, 10}, 8, 10, false, false},
        {"another channel, same counts", {1, 7, 9}, {0, 7, 9}, 7, 9, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chan_rec r{};
        r.tx_seg = 0x1234;
        data_movement(c.last, c.now, &r);
        EXPECT_EQ(r.tx_head, c.now.save_tx_head);
        EXPECT_EQ(r.rx_head, c.now.save_rx_head);
        EXPECT_EQ(r.tx_tail, c.tx_tail);
        EXPECT_EQ(r.rx_tail, c.rx_tail);
        EXPECT_EQ(r.tx_head != r.tx_tail, c.tx_moved);
        EXPECT_EQ(r.rx_head != r.rx_tail, c.rx_moved);
        EXPECT_EQ(r.tx_seg, 0x1234) << "the rule sets the ring positions alone";
        adapt_info_rec a{};
        a.bd_type = BD_DIRECT;
        bool active[PORT_SIGNALS];
        port_signals(r, a, active);
        EXPECT_EQ(active[SIG_TXD], c.tx_moved);
        EXPECT_EQ(active[SIG_RXD], c.rx_moved);
    }
}

// What one read tells: a direct port's data columns need a second read,
// every other column and every column of a board's port one.
TEST(DataMovement, OneReadTellsAllButADirectPortsData) {
    for (int sig = 0; sig < PORT_SIGNALS; ++sig) {
        EXPECT_TRUE(one_read_tells(false, sig)) << sig;
        EXPECT_EQ(one_read_tells(true, sig), sig != SIG_TXD && sig != SIG_RXD) << sig;
    }
}

TEST_F(ChannelRecord, DirectPortSignalsModesAndFlow) {
    route_adapter(3, Device::Welk);
    struct {
        int32_t modem;
        uint8_t sig;
    } cases[] = {
        {NI_TIOCM_RTS, 0x02}, {NI_TIOCM_DTR, 0x80}, {NI_TIOCM_CTS, 0x20}, {NI_TIOCM_DSR, 0x10},
        {NI_TIOCM_CAR, 0x08}, {NI_TIOCM_RNG, 0x40}, {0x1E6, 0xFA},        {0, 0},
    };
    const PortRef port{3, 1, 0, 0};
    chan_rec r{};
    // What the driver does not tell keeps what it held.
    r.tx_seg = 0x0A01;
    r.tx_mask = 0x0A02;
    r.rx_seg = 0x0A03;
    r.rx_mask = 0x0A04;
    r.port_opts = 0x0A05;
    for (const auto& c : cases) {
        ni.modem = c.modem;
        get_lumo_chan(port, &r);
        EXPECT_EQ(r.sig_state, c.sig) << std::hex << c.modem;
    }
    ni.iflag = 0xFFFF;
    ni.oflag = 0xFFFF;
    ni.cflag = 0x0BA3;  // B?, CS7 (0x20), CREAD 0x80, HUPCL 0x400, CLOCAL 0x800
    ni.flow_sigs = 0x20;
    ni.out_held = 1;
    ni.in_held = 0;
    ni.speed = 115200;
    get_lumo_chan(port, &r);
    EXPECT_EQ(r.in_modes, 0x1C3F);
    EXPECT_EQ(r.out_modes, 0xDF9E);
    EXPECT_EQ(r.ctl_modes, 0x0323);
    EXPECT_EQ(r.ctl_modes & 0x30, 0x20);  // 7 data bits stay 7
    EXPECT_EQ(r.flow_sigs, 0x20);
    EXPECT_EQ(r.VSM_OUT_FLOW, 1);
    EXPECT_EQ(r.VSM_IN_FLOW, 0);
    EXPECT_EQ(r.lumo_port_speed, 115200);
    ni.out_held = 0;
    ni.in_held = 3;
    get_lumo_chan(port, &r);
    EXPECT_EQ(r.VSM_OUT_FLOW, 0);
    EXPECT_EQ(r.VSM_IN_FLOW, 3);
    ni.oflag = 0x0200;  // CR1
    get_lumo_chan(port, &r);
    EXPECT_EQ(r.out_modes & 0x0600, 0x0200);
    EXPECT_EQ(r.tx_seg, 0x0A01);
    EXPECT_EQ(r.tx_mask, 0x0A02);
    EXPECT_EQ(r.rx_seg, 0x0A03);
    EXPECT_EQ(r.rx_mask, 0x0A04);
    EXPECT_EQ(r.port_opts, 0x0A05);
}

// The decoder of the port information alone: the same record the reader
// gives, every field from its own place in the driver's record.
TEST(DirectPortRecord, EveryFieldFromItsPlace) {
    ni_info_rec ni{};
    ni.channel = 4;
    ni.tx_count = 0x00050011;
    ni.rx_count = 0x00060022;
    ni.iflag = 0x0433;
    ni.oflag = 0x0104;
    ni.cflag = 0x0132;
    ni.modem = NI_TIOCM_DSR | NI_TIOCM_RTS;
    ni.flow_sigs = 0x44;
    ni.out_held = 2;
    ni.in_held = 5;
    ni.speed = 57600;
    const chan_rec r = direct_port_record(ni, PortCounts{4, 0x0010, 0x0022});
    EXPECT_EQ(r.tx_head, 0x0011);
    EXPECT_EQ(r.tx_tail, 0x0010);
    EXPECT_EQ(r.rx_head, 0x0022);
    EXPECT_EQ(r.rx_tail, 0x0022);
    EXPECT_EQ(r.in_modes, 0x0433);
    EXPECT_EQ(r.out_modes, 0x0104);
    EXPECT_EQ(r.ctl_modes, 0x0132);
    EXPECT_EQ(r.sig_state, 0x12);  // DSR 0x10, RTS 0x02
    EXPECT_EQ(r.flow_sigs, 0x44);
    EXPECT_EQ(r.VSM_OUT_FLOW, 2);
    EXPECT_EQ(r.VSM_IN_FLOW, 5);
    EXPECT_EQ(r.lumo_port_speed, 57600);
    EXPECT_EQ(r.tx_seg, 0);
    EXPECT_EQ(r.tx_mask, 0);
    EXPECT_EQ(r.port_opts, 0);
}

TEST_F(ChannelRecord, RefusedPortInformationKeepsTheRecord) {
    route_adapter(3, Device::Welk);
    chan_rec r{};
    r.sig_state = 0x55;
    r.in_modes = 0x1234;
    r.lumo_port_speed = 2400;
    PortCounts last{0, 3, 4};
    ni_fails = true;
    EXPECT_EQ(get_lumo_chan(PortRef{3, 1, 0, 0}, &r, &last), -1);
    EXPECT_EQ(r.sig_state, 0x55);
    EXPECT_EQ(r.in_modes, 0x1234);
    EXPECT_EQ(r.lumo_port_speed, 2400);
    EXPECT_EQ(last.save_channel, 0);
    EXPECT_EQ(last.save_tx_head, 3);
    EXPECT_EQ(last.save_rx_head, 4);
}

}  // namespace

namespace {

// A concentrator adapter's channel read refreshes the host-link counters of
// the port's own adapter, whichever adapter the screens have selected: a
// report's or a loopback run's read of adapter 2 reads adapter 2's block.
TEST_F(ChannelRecord, HostCountersAreThoseOfThePortsAdapter) {
    drivers().num_boards3 = 2;
    for (int g = 0; g < 2; ++g) {
        route_adapter(g, Device::Zent);
        inventory().adapt_info[g].bd_type = BD_KM;
        inventory().adapt_info[g].line1conc = 1;
    }
    chan_rec r{};
    EXPECT_EQ(get_channel(PortRef{1, 1, 0, 2}, &r), 0);
    ASSERT_EQ(requests.size(), boards.size());
    std::vector<int> counter_boards;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i] == 0xD40) counter_boards.push_back(boards[i]);
    EXPECT_EQ(counter_boards, std::vector<int>{1});
}

}  // namespace
