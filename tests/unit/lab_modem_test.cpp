// The lab's embedded modems: which ports have one, what each answers on its
// node, on the lab's clock, and what the journal records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "default_lab.h"
#include "lab_fixture.h"
#include "modems.h"
#include "shell.h"

namespace {

// An RTK/M board (zent board 0) whose concentrator has a 16-port module, an
// M4qm (ports 16-19) and an M8qm (ports 20-27); more lab text after it.
std::string lab_text(const std::string& modems = "") {
    return R"(
[host]
clock = "virtual"
[driver.zent]
[[board]]
driver = "zent"
type = 0x0118
nports = 44
[[board.concentrator]]
[[board.concentrator.memory]]
address = 0x13C
bytes = [0x04, 0x40, 0x50, 0xFF]
)" + modems;
}

class LabModem : public LabHostTest {
protected:
    // Opens the node of board 0's port as the program does: 38400, raw, a
    // one-second read time-out.
    int open_port(int port, const char* path = "/tmp/vexa_fltmp") {
        unsigned minor = (static_cast<unsigned>(port) << 2) | 1u;
        sim->remove(path);
        EXPECT_EQ(sim->mknod(path, host::kCharSpecial | 0600, sim->makedev(182, minor)), 0);
        int fd = sim->open(path, host::kReadWrite);
        if (fd < 0) return fd;
        host::Termio t{};
        sim->ioctl(fd, host::kTCGETA, &t);
        t.c_iflag = 0x1406;
        t.c_oflag = 0;
        t.c_cflag = 0x08BF;
        t.c_lflag = 0;
        t.c_cc[host::kVMIN] = 0;
        t.c_cc[host::kVTIME] = 10;
        sim->ioctl(fd, host::kTCSETA, &t);
        return fd;
    }
    void send(int fd, const std::string& s) {
        EXPECT_EQ(sim->write(fd, s.data(), s.size()), static_cast<long>(s.size())) << s;
    }
    // Everything the modem answers until `quiet` reads in a row wait their
    // whole second in vain.
    std::string answer(int fd, int quiet = 1) {
        std::string got;
        char c;
        for (int empty = 0; empty < quiet;) {
            if (sim->read(fd, &c, 1) == 1) {
                got += c;
                empty = 0;
            } else {
                ++empty;
            }
        }
        return got;
    }
    std::string journal_text() const {
        std::ifstream in(root() + "/lab/journal");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(LabModem, PortsOfModemModulesHaveModems) {
    lab::Lab lab = lab::default_lab();
    struct Case {
        int board;  // in file order
        std::vector<int> ports;
        std::vector<std::string> chipsets;
    } cases[] = {
        {0, {16, 17, 18, 19}, {"1633", "1633", "1634ae", "1634ae"}},
        {1, {}, {}},
        {2,
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27},
         {"1634ae", "1634ae", "1634ae", "1634ae", "1634ac", "1634ac", "1634ac", "1634ac", "1634ac",
          "1634ac", "1634ac", "1634ac"}},
        {3, {}, {}},
        {4, {}, {}},
    };
    for (const Case& c : cases) {
        const lab::Board& b = lab.boards[c.board];
        ASSERT_EQ(b.modems.size(), c.ports.size()) << c.board;
        for (std::size_t i = 0; i < c.ports.size(); ++i) {
            EXPECT_EQ(b.modems[i].port, c.ports[i]);
            EXPECT_EQ(b.modems[i].chipset, c.chipsets[i]);
        }
    }
    // The M4qm and the M8qm of the RTK/M board's concentrator: one concentrator.
    EXPECT_EQ(lab.boards[2].modems[0].conc, 0);
    EXPECT_EQ(lab.boards[2].modems[11].conc, 0);
}

TEST_F(LabModem, FileErrorsNameTheModemTable) {
    struct Case {
        const char* table;
        const char* error;
    } cases[] = {
        {"port = 5",
         "board[0].modem[0].port: port 5 is not a port of a modem module of this board"},
        {"port = 16\nchipset = \"1635\"", "board[0].modem[0].chipset: unknown chipset \"1635\""},
        {"port = 16\nfail = [\"silent:ATX\"]",
         "board[0].modem[0].fail[0]: unknown modem command \"ATX\""},
        {"port = 16\nlast = 30", "port 28 is not a port of a modem module"},
        {"port = 16\nrevision = \"01.05.003\"", "a revision has at most 7 characters"},
    };
    for (const Case& c : cases) {
        lab::Lab model;
        lab::LabError err;
        EXPECT_FALSE(lab::parse_lab(lab_text(std::string("[[board.modem]]\n") + c.table + "\n"),
                                    "t.toml", &model, &err))
            << c.table;
        EXPECT_NE(err.text().find(c.error), std::string::npos) << err.text();
    }
}

// The whole flash dialogue of a 1634AE modem, as the load sends it.
TEST_F(LabModem, FlashLoadDialogue) {
    start(lab_text("[[board.modem]]\nport = 17\nerase_ms = 8000\n"));
    int fd = open_port(17);
    ASSERT_GE(fd, 0);
    send(fd, "\rAT&F\r");
    EXPECT_EQ(answer(fd), "\rAT&F\r\r\nOK\r\n");  // echo first
    send(fd, "\rATE0\r");
    EXPECT_EQ(answer(fd), "\rATE0\r\r\nOK\r\n");
    send(fd, "\rAT-V-N\r");
    EXPECT_EQ(answer(fd), "\r\nIE02069-V92\r\n01.05\r\n\r\nOK\r\n");
    send(fd, ":10800000AA\r\n");
    EXPECT_EQ(answer(fd), "\r\nOK\r\n");
    send(fd, "AT#C#C0000#\r\n");
    EXPECT_EQ(answer(fd), "\r\nREADY\r\n");

    // The erase answers its echo at once and "0" once the erase is done.
    std::int64_t t0 = sim->now_ms();
    send(fd, "REPROGRAM\r");
    EXPECT_EQ(answer(fd, 10), "REPROGRAM\r0\r\n");
    std::int64_t erase = sim->now_ms() - t0 - 10000;  // the ten reads that ended the answer
    EXPECT_GE(erase, 8000);
    EXPECT_LT(erase, 8100);

    const char* image[] = {":020000040000FA\r", ":10000000C0DE\r", ":10001000BEEF\r",
                           ":100020000D0A30312E30360D0A00000000000001AC\r", ":00000001FF\r"};
    for (const char* line : image) {
        send(fd, std::string(line) + "\n");
        EXPECT_EQ(answer(fd), ".");
    }
    send(fd, "X");
    EXPECT_EQ(answer(fd), "\r\nREADY\r\n");
    send(fd, "STARTUP\r");
    EXPECT_EQ(answer(fd), "");
    EXPECT_EQ(sim->modems().revision(0), "01.06");
    sim->close(fd);

    std::string j = journal_text();
    EXPECT_NE(j.find("/tmp/vexa_fltmp open modem=zent:0:17 result=1000"), std::string::npos);
    EXPECT_NE(j.find("modem zent:0:17 received=\"\\rAT&F\\r\""), std::string::npos);
    EXPECT_NE(
        j.find("modem zent:0:17 answered=\"\\r\\nIE02069-V92\\r\\n01.05\\r\\n\\r\\nOK\\r\\n\""),
        std::string::npos);
    EXPECT_NE(j.find("modem zent:0:17 restarted revision=01.06"), std::string::npos);
}

TEST_F(LabModem, IdentityByChipset) {
    start(
        lab_text("[[board.modem]]\nport = 16\nchipset = \"1633\"\n"
                 "[[board.modem]]\nport = 20\nchipset = \"1634ac\"\n"
                 "[[board.modem]]\nport = 21\nchipset = \"none\"\n"));
    struct Case {
        int port;
        const char* answer;
    } cases[] = {
        {16, "\r\nI34A2038-V34\r\n\r\nOK\r\n"},
        {20, "\r\nIC02069-V90\r\n\r\nOK\r\n"},
        {21, "\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        int fd = open_port(c.port);
        send(fd, "\rATE0\r");
        answer(fd);
        send(fd, "\rAT-V-N\r");
        EXPECT_EQ(answer(fd), c.answer) << c.port;
        sim->close(fd);
    }
}

// Characters take their time on the line: a 128-byte answer at 38400 is
// ready about 33 ms after the command.
TEST_F(LabModem, LinesMoveAtThePortsSpeed) {
    start(lab_text());
    int fd = open_port(18);
    std::int64_t t0 = sim->now_ms();
    send(fd, "\rATE0\r");
    answer(fd);
    std::int64_t echo_and_ok = sim->now_ms() - t0 - 1000;  // the last read waited a second
    EXPECT_GE(echo_and_ok, 3);  // 6 + 6 + 6 characters of 260 us each: about 5 ms
    EXPECT_LE(echo_and_ok, 7);
}

// On the real clock a speed-up shortens the waits and changes no answer:
// every read of an answer byte that is due within the read's second gets
// it, and the erase, due seconds later, comes after as many empty reads
// as without a speed-up.
TEST_F(LabModem, SpeedupOnTheRealClockKeepsEveryAnswer) {
    for (int n : {10, 100}) {
        SCOPED_TRACE("speed-up " + std::to_string(n));
        std::string text = lab_text("[[board.modem]]\nport = 17\nerase_ms = 2500\n");
        text.replace(text.find("\"virtual\""), 9, "\"real\"");
        start(text);
        sim->set_speedup(n);
        int fd = open_port(17);
        send(fd, "\rAT&F\r");
        EXPECT_EQ(answer(fd), "\rAT&F\r\r\nOK\r\n");
        send(fd, "\rAT#C#C0000#\r");
        EXPECT_EQ(answer(fd), "\rAT#C#C0000#\r\r\nREADY\r\n");
        send(fd, "REPROGRAM\r");
        char c;
        std::string got;
        int empty = 0;
        while (got.find("0\r\n") == std::string::npos && empty < 10) {
            if (sim->read(fd, &c, 1) == 1)
                got += c;
            else
                ++empty;
        }
        EXPECT_EQ(got, "REPROGRAM\r0\r\n");
        // The time the test takes between its reads counts once: only a
        // stall of half a second would move the answer.
        EXPECT_EQ(empty, 2) << "two whole seconds of the lab's clock, then the answer";
        sim->close(fd);
        sim.reset();
    }
}

TEST_F(LabModem, Misbehaviours) {
    start(lab_text(R"(
[[board.modem]]
port = 16
fail = ["silent:ATE0", "wrong:AT-V-N"]
[[board.modem]]
port = 17
fail = ["loader-silent-once", "image-silent"]
[[board.modem]]
port = 18
fail = ["short-write", "read"]
[[board.modem]]
port = 19
fail = ["silent:REPROGRAM"]
)"));
    int fd = open_port(16);
    send(fd, "\rATE0\r");
    EXPECT_EQ(answer(fd), "\rATE0\r");  // echoed, never answered
    send(fd, "\rAT-V-N\r");
    EXPECT_EQ(answer(fd), "\rAT-V-N\r\r\nERROR\r\n");
    sim->close(fd);

    fd = open_port(17);
    send(fd, "\rATE0\r");
    answer(fd);
    send(fd, ":01\r\n");
    EXPECT_EQ(answer(fd), "");
    send(fd, ":01\r\n");
    EXPECT_EQ(answer(fd), "\r\nOK\r\n");
    send(fd, "AT#C#C0000#\r\n");
    answer(fd);
    send(fd, "REPROGRAM\r");
    EXPECT_EQ(answer(fd, 10), "REPROGRAM\r0\r\n");
    send(fd, ":02\r\n");
    EXPECT_EQ(answer(fd), "");
    sim->close(fd);

    fd = open_port(18);
    EXPECT_EQ(sim->write(fd, "\rAT&F\r", 6), 5);
    char c;
    EXPECT_EQ(sim->read(fd, &c, 1), -1);
    sim->close(fd);

    fd = open_port(19);
    send(fd, "AT#C#C0000#\r\n");
    answer(fd);
    std::int64_t t0 = sim->now_ms();
    send(fd, "REPROGRAM\r");
    EXPECT_EQ(answer(fd), "");
    EXPECT_LT(sim->now_ms() - t0, 1100);
}

// Two modems of one module call each other; data written to one is read
// from the other; "+++" and "ATZ" end it.
TEST_F(LabModem, DialAnswerAndData) {
    start(
        lab_text("[[board.modem]]\nport = 20\nlast = 21\nconnect_ms = 4000\n"
                 "[[board.modem]]\nport = 22\nfail = [\"no-connect\"]\n"));
    int a = open_port(20, "/tmp/vexa_lbtmp0");
    int b = open_port(21, "/tmp/vexa_lbtmp1");
    for (int fd : {a, b}) {
        send(fd, "\rATE0\r");
        answer(fd);
    }
    std::int64_t t0 = sim->now_ms();
    send(a, "\rATD\r");
    send(b, "\rATA\r");
    EXPECT_EQ(answer(a, 5), "\r\nCONNECT 38400\r\n");
    EXPECT_GE(sim->now_ms() - t0, 4000 + 5000);
    EXPECT_EQ(answer(b), "\r\nCONNECT 38400\r\n");
    std::string block(128, 'A');
    send(a, block);
    EXPECT_EQ(answer(b), block);
    send(b, "a+b");
    EXPECT_EQ(answer(a), "a+b");
    send(a, "+++");
    EXPECT_EQ(answer(a), "\r\nOK\r\n");
    send(a, "\rATZ\r");
    EXPECT_EQ(answer(a), "\r\nOK\r\n");
    EXPECT_EQ(answer(b), "\r\nNO CARRIER\r\n");
    send(a, "\rATE0\r");
    EXPECT_EQ(answer(a), "\rATE0\r\r\nOK\r\n");  // the stored settings echo
    sim->close(a);
    sim->close(b);

    // A modem that never connects: both get NO CARRIER.
    a = open_port(22, "/tmp/vexa_lbtmp0");
    b = open_port(23, "/tmp/vexa_lbtmp1");
    for (int fd : {a, b}) {
        send(fd, "\rATE0\r");
        answer(fd);
    }
    send(a, "\rATD\r");
    send(b, "\rATA\r");
    EXPECT_EQ(answer(a, 3), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(answer(b), "\r\nNO CARRIER\r\n");
}

// Any two modems of one concentrator call each other, whichever module each
// sits on; a modem of another concentrator hears no call.
TEST_F(LabModem, CallsStayWithinTheConcentrator) {
    start(
        lab_text("[[board.concentrator]]\n[[board.concentrator.memory]]\naddress = 0x13C\n"
                 "bytes = [0x40, 0xFF, 0xFF, 0xFF]\n"));
    struct Case {
        int dials, answers;  // board-wide ports
        const char* heard;   // by the dialling modem within ten seconds
    } cases[] = {
        {16, 21, "\r\nCONNECT 38400\r\n"},  // the M4qm calls the M8qm
        {27, 19, "\r\nCONNECT 38400\r\n"},
        {17, 28, ""},  // concentrator 1 calls concentrator 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dials) + " calls " + std::to_string(c.answers));
        int a = open_port(c.dials, "/tmp/vexa_lbtmp0");
        int b = open_port(c.answers, "/tmp/vexa_lbtmp1");
        for (int fd : {a, b}) {
            send(fd, "\rATE0\r");
            answer(fd);
        }
        send(a, "\rATD\r");
        send(b, "\rATA\r");
        EXPECT_EQ(answer(a, 10), c.heard);
        EXPECT_EQ(answer(b), c.heard);
        for (int fd : {a, b}) {
            send(fd, "+++\rATZ\r");
            answer(fd);
            sim->close(fd);
        }
    }
}

TEST_F(LabModem, NodeOfNoModemIsASilentLine) {
    start(lab_text());
    int fd = open_port(3);  // a port of the 16-port module
    ASSERT_GE(fd, 0);
    send(fd, "\rAT&F\r");
    EXPECT_EQ(answer(fd), "");
    EXPECT_NE(journal_text().find("/tmp/vexa_fltmp open result=1000"), std::string::npos);
}

TEST_F(LabModem, ShellCommandsAnsweredFromTheSandbox) {
    start(lab_text());
    lab::Sandbox sb(root());
    std::string out;
    ASSERT_TRUE(lab::shell_output(sb, "awk '/quib / { print $NF }' /etc/name_to_major", &out));
    EXPECT_EQ(out, "182\n");
    EXPECT_EQ(lab::quib_major(sb), 182);
    ASSERT_TRUE(
        lab::shell_output(sb, "cd /etc/vexa/qm_modem/ 2>/dev/null;ls *.flrom 2>/dev/null", &out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(lab::place_modem_files(sb), 4);
    EXPECT_EQ(lab::place_modem_files(sb), 0);  // the directory is there: nothing is added
    ASSERT_TRUE(
        lab::shell_output(sb, "cd /etc/vexa/qm_modem/ 2>/dev/null;ls *.flrom 2>/dev/null", &out));
    EXPECT_EQ(out, "1633_0201.flrom\n1634ac_0110.flrom\n1634ae_0106.flrom\n");
    for (const char* refused : {"ls /", "cd /tmp;rm -rf x 2>/dev/null;ls *.flrom 2>/dev/null",
                                "awk '/quib / { print $NF }' /etc/x; rm y"})
        EXPECT_FALSE(lab::shell_output(sb, refused, &out)) << refused;
    EXPECT_EQ(sim->popen("ls /", "r"), nullptr);
}

}  // namespace
