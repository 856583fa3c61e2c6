// Loopback plugs in the lab: the transmitters of intelligent boards' ports
// following tx_head at the port's speed, what a plug puts into the receive
// buffer, the faulty plugs and transmitters; the direct-port terminal
// devices with their settings kept per port, bytes coming back at the
// line's speed, their refusals and journal lines; the lab file's keys.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "driver/records.h"
#include "lab_fixture.h"
#include "ports.h"

namespace {

constexpr unsigned kRW = host::kReadWrite | host::kNonBlock;
using Bytes = std::vector<std::uint8_t>;

// Port 1 of a K/M board at 9600 (960 bytes a second): a 1 KB transmit
// buffer at 0x2000 with its tail 10 below the end, a 256-byte receive
// buffer at 0x3000 with its tail at 0xC0.
std::string km_port(const std::string& more) {
    return "[host]\nclock = \"virtual\"\n[driver.zent]\n[[board]]\ndriver = \"zent\"\n"
           "type = 0x0110\nnports = 4\n[[board.port]]\nnumber = 1\ntx_seg = 0x200\n"
           "tx_mask = 0x3FF\ntx_tail = 0x3F6\nrx_seg = 0x300\nrx_mask = 0xFF\nrx_tail = 0xC0\n" +
           more;
}

class LabPlugs : public LabHostTest {
protected:
    void open_lab(const std::string& toml) {
        start(toml);
        zent = sim->open("/dev/zentdl", kRW);
        ASSERT_GE(zent, 0);
    }
    Bytes read(unsigned long address, int length) {
        rw_rec rw{};
        rw.command = RW_READ;
        rw.address = address;
        rw.length = static_cast<std::uint16_t>(length);
        EXPECT_EQ(sim->ioctl(zent, VEXA_BOARD_MEM, &rw), 0);
        return Bytes(rw.data, rw.data + length);
    }
    void write(unsigned long address, const Bytes& bytes) {
        rw_rec rw{};
        rw.command = RW_WRITE;
        rw.address = address;
        rw.length = static_cast<std::uint16_t>(bytes.size());
        std::memcpy(rw.data, bytes.data(), bytes.size());
        ASSERT_EQ(sim->ioctl(zent, VEXA_BOARD_MEM, &rw), 0);
    }
    std::uint16_t field(int offset) {
        Bytes b = read(lab::channel_address(1) + static_cast<unsigned>(offset), 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    // The host places 128 bytes 0x40, 0x41, ... at the transmit tail (10 at
    // the end of the buffer, 118 at its start) and moves the head after them.
    void send_pattern() {
        Bytes data(128);
        for (int i = 0; i < 128; ++i) data[i] = static_cast<std::uint8_t>(0x40 + i);
        write(0x2000 + 0x3F6, Bytes(data.begin(), data.begin() + 10));
        write(0x2000, Bytes(data.begin() + 10, data.end()));
        write(lab::channel_address(1) + lab::kTxHead, {0x76, 0x00});
    }
    // n bytes of the receive buffer from its tail at 0xC0 on, across its end.
    Bytes received(int n) {
        Bytes out;
        for (int i = 0; i < n; ++i) out.push_back(read(0x3000 + ((0xC0 + i) & 0xFF), 1)[0]);
        return out;
    }
    int zent = -1;
};

Bytes sent_pattern() {
    Bytes b(128);
    for (int i = 0; i < 128; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i);
    return b;
}

TEST_F(LabPlugs, TransmitterFollowsTheHeadAtThePortsSpeedAndThePlugReturnsTheBytes) {
    open_lab(km_port("plug = \"loop\"\n"));
    send_pattern();
    EXPECT_EQ(last_line(),
              "/dev/zentdl VEXA_BOARD_MEM write board=0 conc=0 addr=0x108a len=2 data=7600 "
              "result=0");
    EXPECT_EQ(field(lab::kTxTail), 0x3F6) << "nothing sent in no time";
    sim->advance_ms(50);  // 48 bytes at 960 a second
    EXPECT_EQ(field(lab::kTxTail), (0x3F6 + 48) & 0x3FF);
    EXPECT_EQ(field(lab::kRxHead), 0xC0 + 48);
    EXPECT_EQ(field(lab::kRxTail), 0xC0) << "bytes still coming stay";
    sim->advance_ms(1000);
    EXPECT_EQ(field(lab::kTxTail), 0x76);
    EXPECT_EQ(field(lab::kRxHead), (0xC0 + 128) & 0xFF);
    EXPECT_EQ(received(128), sent_pattern());
    // Idle again: the board has dropped what came back.
    EXPECT_EQ(field(lab::kRxTail), (0xC0 + 128) & 0xFF);
}

TEST_F(LabPlugs, FaultyPlugsAndTransmitters) {
    struct Case {
        const char* name;
        const char* keys;
        std::uint16_t tx_tail;  // after the sending
        int back;               // bytes that came back
        bool dropped;           // rx_tail moved up to rx_head
        int changed;            // index of the byte that differs, -1 none
    };
    const Case cases[] = {
        {"NoPlug", "", 0x76, 0, false, -1},
        {"ExplicitNone", "plug = \"none\"\n", 0x76, 0, false, -1},
        {"Corrupt", "plug = \"corrupt\"\n", 0x76, 128, true, 5},
        {"Short", "plug = \"short\"\n", 0x76, 127, true, -1},
        {"Long", "plug = \"long\"\n", 0x76, 129, true, -1},
        {"Stuck", "plug = \"loop\"\ntransmitter = \"stuck\"\n", 0x3F6, 0, false, -1},
        {"Kept", "plug = \"loop\"\nreceived = \"kept\"\n", 0x76, 128, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        open_lab(km_port(c.keys));
        send_pattern();
        sim->advance_ms(2000);
        EXPECT_EQ(field(lab::kTxTail), c.tx_tail);
        std::uint16_t head = static_cast<std::uint16_t>((0xC0 + c.back) & 0xFF);
        EXPECT_EQ(field(lab::kRxHead), head);
        EXPECT_EQ(field(lab::kRxTail), c.dropped ? head : 0xC0);
        Bytes want = sent_pattern();
        if (c.changed >= 0) want[c.changed] ^= 0x20;
        if (c.back == 127) want.pop_back();
        if (c.back == 129) want.insert(want.begin(), want[0]);
        if (c.back) {
            EXPECT_EQ(received(c.back), want);
        }
    }
}

TEST_F(LabPlugs, AFullReceiveBufferLosesTheRest) {
    // A receive buffer of 32 with 16 bytes pending: room for 15 more.
    open_lab(
        "[host]\nclock = \"virtual\"\n[driver.zent]\n[[board]]\ndriver = \"zent\"\n"
        "type = 0x0110\nnports = 4\n[[board.port]]\nnumber = 1\ntx_seg = 0x200\n"
        "rx_seg = 0x300\nrx_mask = 0x1F\nrx_pending = 16\nplug = \"loop\"\n");
    write(0x2000, Bytes(128, 'A'));
    write(lab::channel_address(1) + lab::kTxHead, {0x80, 0x00});
    sim->advance_ms(2000);
    EXPECT_EQ(field(lab::kTxTail), 0x80) << "the line sends all";
    EXPECT_EQ(field(lab::kRxHead), 0x1F) << "one short of the tail";
    EXPECT_EQ(field(lab::kRxTail), 0x1F) << "and dropped once idle";
    EXPECT_EQ(read(0x3000 + 0x1F, 1), Bytes{0}) << "nothing written past the head";
}

// ------------------------------------------------------------ terminal devices

// Two K/M boards come first: the welk board is adapter 2.
std::string lumo_lab(const std::string& ports) {
    return "[host]\nclock = \"virtual\"\n[driver.zent]\n[driver.welk]\nnodes = [0]\n"
           "[[board]]\ndriver = \"zent\"\ntype = 0x0110\n[[board]]\ndriver = \"zent\"\n"
           "type = 0x0110\n[[board]]\ndriver = \"welk\"\nnports = 12\n" +
           ports;
}

class LabTtys : public LabHostTest {
protected:
    void open_lab(const std::string& toml) {
        start(toml);
        // The welk board counts as adapter 2 while the zent node is open.
        ASSERT_GE(sim->open("/dev/zentdl", kRW), 0);
    }
    host::Termios get(int fd) {
        host::Termios t{};
        EXPECT_EQ(sim->ioctl(fd, host::kTCGETS, &t), 0);
        return t;
    }
};

bool same(const host::Termios& a, const host::Termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST_F(LabTtys, NodesAreNamedByAdapterAndChannel) {
    open_lab(
        lumo_lab("[[board.port]]\nnumber = 4\ntty = \"missing\"\n"
                 "[[board.port]]\nnumber = 5\ntty_fail = [\"open\"]\n"));
    struct Case {
        const char* path;
        int access;  // 0 or the errno of a refusal
        int open;
    };
    const Case cases[] = {
        {"/dev/wty/n21s", 0, 0},             // channel index 0
        {"/dev/wty/n212s", 0, 0},            // channel index 11, the last
        {"/dev/wty/n213s", ENOENT, ENOENT},  // past the board's ports
        {"/dev/wty/n11s", ENOENT, ENOENT},   // adapter 1 is a K/M board
        {"/dev/wty/n25s", ENOENT, ENOENT},   // channel 5: no node
        {"/dev/wty/n26s", 0, ENXIO},         // channel 6: refuses to open
        // Names no port's node is printed as: a leading zero, no channel, no
        // "s", more after it, a sign.
        {"/dev/wty/n201s", ENOENT, ENOENT},
        {"/dev/wty/n2s", ENOENT, ENOENT},
        {"/dev/wty/n21", ENOENT, ENOENT},
        {"/dev/wty/n21ss", ENOENT, ENOENT},
        {"/dev/wty/n2+1s", ENOENT, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        EXPECT_EQ(sim->access(c.path, host::kExists), c.access ? -1 : 0);
        if (c.access) {
            EXPECT_EQ(errno, c.access);
        }
        errno = 0;
        int fd = sim->open(c.path, kRW | host::kNoFollow | host::kNoCtty);
        if (c.open) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.open);
        } else {
            EXPECT_GE(fd, lab::SimHost::kFirstFd);
            EXPECT_EQ(last_line(), std::string(c.path) + " open result=" + std::to_string(fd));
            EXPECT_EQ(sim->close(fd), 0);
            EXPECT_EQ(last_line(), std::string(c.path) + " close result=0");
        }
    }
    EXPECT_EQ(last_line(), "/dev/wty/n26s open result=-1");
}

TEST_F(LabTtys, SettingsAreThePortsAndStayAcrossOpens) {
    // 38400 baud, 7 bits, receiver on (B38400 CS7 CREAD); canonical input.
    open_lab(
        lumo_lab("[[board.port]]\nnumber = 0\nin_modes = 0x0500\nout_modes = 0x0005\n"
                 "ctl_modes = 0x00AF\nlocal_modes = 0x003B\n"));
    int fd = sim->open("/dev/wty/n21s", kRW);
    host::Termios t = get(fd);
    EXPECT_EQ(t.c_iflag, 0x0500u);
    EXPECT_EQ(t.c_oflag, 0x0005u);
    EXPECT_EQ(t.c_cflag, 0x00AFu);
    EXPECT_EQ(t.c_lflag, 0x003Bu);
    EXPECT_EQ(t.c_cc[host::kVMIN], 1);
    // ^C ^\\ DEL ^U ^D, TIME 0, MIN 1, then ^Q ^S ^Z, ^R ^O ^W ^V.
    EXPECT_EQ(last_line(),
              "/dev/wty/n21s TCGETS iflag=0x500 oflag=0x5 cflag=0xaf lflag=0x3b "
              "cc=031c7f150400010011131a00120f1716000000 result=0");
    host::Termios raw = t;
    raw.c_cflag = 0x08BD;
    raw.c_lflag = 0;
    raw.c_cc[host::kVMIN] = 0;
    raw.c_cc[host::kVTIME] = 10;
    ASSERT_EQ(sim->ioctl(fd, host::kTCSETS, &raw), 0);
    EXPECT_EQ(last_line().substr(0, 64),
              "/dev/wty/n21s TCSETS iflag=0x500 oflag=0x5 cflag=0x8bd lflag=0x0");
    sim->close(fd);

    // The next open finds what the last one left; the port information
    // shows the device's modes.
    fd = sim->open("/dev/wty/n21s", kRW);
    EXPECT_TRUE(same(get(fd), raw));
    int welk = sim->open("/dev/welk_kiv_0", kRW);
    ni_info_rec ni{};
    ni.board = 2;
    ni.channel = 0;
    ASSERT_EQ(sim->ioctl(welk, VEXA_GET_NI_INFO, &ni), 0);
    EXPECT_EQ(ni.cflag, 0x08BD);
    ASSERT_EQ(sim->ioctl(fd, host::kTCSETS, &t), 0);
    ASSERT_EQ(sim->ioctl(welk, VEXA_GET_NI_INFO, &ni), 0);
    EXPECT_EQ(ni.cflag, 0x00AF);
    EXPECT_EQ(ni.iflag, 0x0500);

    // Another port keeps its own.
    int other = sim->open("/dev/wty/n22s", kRW);
    EXPECT_EQ(get(other).c_cflag, host::kB9600 | host::kCS8 | host::kCREAD);
}

TEST_F(LabTtys, WrittenBytesComeBackThroughThePlugAtTheLinesSpeed) {
    open_lab(
        lumo_lab("[[board.port]]\nnumber = 0\nctl_modes = 0x00BD\nplug = \"loop\"\n"
                 "[[board.port]]\nnumber = 1\nctl_modes = 0x00BD\n"));
    for (int chan : {0, 1}) {
        SCOPED_TRACE(chan);
        std::string path = "/dev/wty/n2" + std::to_string(chan + 1) + "s";
        int fd = sim->open(path.c_str(), kRW);
        Bytes data(128);
        for (int i = 0; i < 128; ++i) data[i] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(sim->write(fd, data.data(), data.size()), 128);
        std::string hex;
        for (std::uint8_t b : data) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(last_line(), path + " write len=128 data=" + hex + " result=128");
        // Non-blocking reads, a millisecond apart: an empty one returns at
        // once and leaves the clock where it was.
        std::int64_t t0 = sim->run_ms();
        Bytes got;
        int empty = 0;
        while (got.size() < 128 && sim->run_ms() - t0 < 5000) {
            std::uint8_t buf[128];
            std::int64_t before = sim->run_ms();
            long n = sim->read(fd, buf, 128 - got.size());
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
            } else {
                EXPECT_EQ(n, -1);
                EXPECT_EQ(errno, EAGAIN);
                EXPECT_EQ(sim->run_ms(), before);
                ++empty;
            }
            if (got.size() < 128) sim->sleep_ms(1);
        }
        if (chan == 0) {
            EXPECT_EQ(got, data);
            // 128 bytes at 960 a second: the last is back after 134 ms.
            EXPECT_EQ(sim->run_ms() - t0, 134);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(empty, 5000);
        }
        sim->close(fd);
    }
}

TEST_F(LabTtys, RefusalsOfTheDevice) {
    open_lab(
        lumo_lab("[[board.port]]\nnumber = 0\ntty_fail = [\"tcgets\", \"tcsets\", \"write\"]\n"));
    int fd = sim->open("/dev/wty/n21s", kRW);
    ASSERT_GE(fd, 0);
    host::Termios t{};
    errno = 0;
    EXPECT_EQ(sim->ioctl(fd, host::kTCGETS, &t), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(last_line(), "/dev/wty/n21s TCGETS result=-1");
    EXPECT_EQ(sim->ioctl(fd, host::kTCSETS, &t), -1);
    EXPECT_EQ(last_line(), "/dev/wty/n21s TCSETS result=-1");
    EXPECT_EQ(sim->write(fd, "AB", 2), -1);
    EXPECT_EQ(last_line(), "/dev/wty/n21s write len=2 data=4142 result=-1");
    EXPECT_EQ(sim->ioctl(fd, host::kTCGETA, &t), -1) << "a termio request";
    EXPECT_EQ(sim->close(fd), 0);
}

// A word with a count refuses the N-th such request alone, counted on the
// device over its opens.
TEST_F(LabTtys, ACountedRefusalFailsThatRequestAlone) {
    open_lab(lumo_lab("[[board.port]]\nnumber = 0\ntty_fail = [\"tcsets:2\", \"open:3\"]\n"));
    host::Termios t{};
    std::vector<int> sets, opens;
    for (int i = 0; i < 3; ++i) {
        int fd = sim->open("/dev/wty/n21s", kRW);
        opens.push_back(fd >= 0 ? 0 : -1);
        if (fd < 0) continue;
        ASSERT_EQ(sim->ioctl(fd, host::kTCGETS, &t), 0);
        sets.push_back(sim->ioctl(fd, host::kTCSETS, &t));
        EXPECT_EQ(sim->close(fd), 0);
    }
    EXPECT_EQ(opens, (std::vector<int>{0, 0, -1}));
    EXPECT_EQ(sets, (std::vector<int>{0, -1}));
    int fd = sim->open("/dev/wty/n21s", kRW);
    ASSERT_GE(fd, 0) << "the fourth open";
    EXPECT_EQ(sim->ioctl(fd, host::kTCSETS, &t), 0) << "the third TCSETS";
}

TEST_F(LabTtys, APortTakenAwayByAReloadFailsItsDescriptor) {
    open_lab(lumo_lab("[[board.port]]\nnumber = 0\nplug = \"loop\"\n"));
    int fd = sim->open("/dev/wty/n21s", kRW);
    lab::Lab next = sim->lab();
    next.boards.pop_back();
    sim->replace_lab(next);
    errno = 0;
    EXPECT_EQ(sim->write(fd, "A", 1), -1);
    std::uint8_t b;
    EXPECT_EQ(sim->read(fd, &b, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(sim->access("/dev/wty/n21s", host::kExists), -1) << "no node any more";
    EXPECT_EQ(sim->close(fd), 0);
}

// ------------------------------------------------------------ the lab file

TEST(LabPlugFile, PlugKeysAndTheirRefusals) {
    const std::string km = "[[board]]\ndriver = \"zent\"\ntype = 0x0110\nnports = 8\n";
    const std::string lumo = "[[board]]\ndriver = \"welk\"\nnports = 8\n";
    struct Case {
        std::string text;
        int line;
        const char* key;
        const char* message;
    } cases[] = {
        {km + "[[board.port]]\nnumber = 0\nplug = \"loopback\"\n", 7, "board[0].port[0].plug",
         "unknown plug \"loopback\" (known: \"none\", \"loop\", \"corrupt\", \"short\", "
         "\"long\")"},
        {km + "[[board.port]]\nnumber = 0\nplug = \"loop\"\ntraffic = \"tx\"\n", 7,
         "board[0].port[0].plug", "a port with traffic has no plug"},
        {km + "[[board.port]]\nnumber = 0\ntransmitter = \"slow\"\n", 7,
         "board[0].port[0].transmitter",
         "unknown transmitter \"slow\" (known: \"runs\", \"stuck\")"},
        {km + "[[board.port]]\nnumber = 0\nreceived = \"lost\"\n", 7, "board[0].port[0].received",
         "unknown received \"lost\" (known: \"dropped\", \"kept\")"},
        {km + "[[board.port]]\nnumber = 0\ntty = \"missing\"\n", 7, "board[0].port[0].tty",
         "not a key of a port of an intelligent board"},
        {km + "[[board.port]]\nnumber = 0\nlocal_modes = 0\n", 7, "board[0].port[0].local_modes",
         "not a key of a port of an intelligent board"},
        {lumo + "[[board.port]]\nnumber = 0\ntransmitter = \"stuck\"\n", 6,
         "board[0].port[0].transmitter", "not a key of a direct-port port"},
        {lumo + "[[board.port]]\nnumber = 0\ntty = \"gone\"\n", 6, "board[0].port[0].tty",
         "unknown tty \"gone\" (known: \"present\", \"missing\")"},
        {lumo + "[[board.port]]\nnumber = 0\ntty_fail = [\"read\"]\n", 6,
         "board[0].port[0].tty_fail[0]",
         "unknown word \"read\" (known: \"open\", \"tcgets\", \"tcsets\", \"write\", each "
         "alone, as \"WORD:N\" for the N-th request alone or as \"WORD:N+\" for every one from "
         "the N-th on)"},
        {lumo + "[[board.port]]\nnumber = 0\ntty_fail = [\"tcsets:0\"]\n", 6,
         "board[0].port[0].tty_fail[0]", "\"tcsets:0\": N is a whole number from 1 to 999999999"},
        {lumo + "[[board.port]]\nnumber = 0\ntty_fail = [\"write\", \"tcsets:2x\"]\n", 6,
         "board[0].port[0].tty_fail[1]", "\"tcsets:2x\": N is a whole number"},
        {lumo + "[[board.port]]\nnumber = 0\nlocal_modes = 0x10000\n", 6,
         "board[0].port[0].local_modes", "65536 is out of range 0..65535"},
    };
    for (const auto& c : cases) {
        lab::Lab out;
        lab::LabError err;
        EXPECT_FALSE(lab::parse_lab(c.text, "t.toml", &out, &err)) << c.text;
        EXPECT_EQ(err.line, c.line) << c.text;
        EXPECT_EQ(err.key, c.key) << c.text;
        EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    }

    // What the keys give.
    lab::Lab out;
    lab::LabError err;
    ASSERT_TRUE(
        lab::parse_lab(km +
                           "[[board.port]]\nnumber = 0\nplug = \"short\"\ntransmitter = \"stuck\"\n"
                           "received = \"kept\"\n" +
                           lumo +
                           "[[board.port]]\nnumber = 3\nplug = \"corrupt\"\ntty = \"missing\"\n"
                           "tty_fail = [\"tcsets\", \"write\", \"tcgets:7\"]\n"
                           "local_modes = 0x0002\n",
                       "t.toml", &out, &err))
        << err.text();
    const lab::Port& a = out.boards[0].ports[0];
    EXPECT_EQ(a.plug, lab::Plug::shortfall);
    EXPECT_TRUE(a.tx_stuck);
    EXPECT_TRUE(a.rx_kept);
    const lab::Port& b = out.boards[1].ports[0];
    EXPECT_EQ(b.plug, lab::Plug::corrupt);
    EXPECT_TRUE(b.tty_missing);
    EXPECT_EQ(b.tty_fail, lab::kTtyFailSet | lab::kTtyFailWrite);
    EXPECT_EQ(b.tty_fail_at[1], (lab::FailCount{7, false})) << "the seventh TCGETS";
    EXPECT_EQ(b.local_modes, 0x0002u);
    lab::Port plain;
    EXPECT_EQ(plain.plug, lab::Plug::none);
    EXPECT_EQ(plain.local_modes, lab::kDefaultLocalModes);
}

}  // namespace
