// Modem port access and the firmware catalogue: the device node of a modem
// port, the line settings, collecting answers, the image revisions, revision
// comparison and the whole-file reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "entry/entry.h"
#include "fake_host.h"
#include "inventory/inventory.h"
#include "lab_fixture.h"
#include "modem/modem.h"

namespace {

// Two zent boards: a K/M board, then an RTK/M board whose concentrator has a
// 16-port module, an M4qm (ports 16-19) and an M8qm (ports 20-27).
std::string rtkm_lab(const std::string& modems = "") {
    return R"(
[host]
clock = "virtual"
[driver.zent]
[driver.welk]
nodes = [0]
[[board]]
driver = "zent"
type = 0x0110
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

class ModemPort : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        if (dfp) std::fclose(dfp);
        dfp = nullptr;
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }
    // The lab, with adapter 1 the RTK/M board on the zent driver.
    lab::SimHost& run(const std::string& toml) {
        lab::SimHost& h = start(toml);
        host::install(&h);
        drivers().num_boards3 = 2;
        drivers().total_boards = 2;
        drivers().zentfd = 5;  // every adapter is the zent driver's
        return h;
    }
    void trace_on() {
        trace_path = dir + "/trace";
        dfp = std::fopen(trace_path.c_str(), "w");
        debug = 1;
    }
    std::string trace_text() {
        std::fflush(dfp);
        std::ifstream in(trace_path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void write(const std::string& abs, const std::string& text) {
        std::string p = root() + abs;
        std::string d = p.substr(0, p.rfind('/'));
        ASSERT_TRUE(lab::make_dirs(d));
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    std::string journal_text() const {
        std::ifstream in(root() + "/lab/journal");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string trace_path;
};

TEST_F(ModemPort, MinorNumberKeepsBoardPortAndLowBits) {
    struct Case {
        int board;       // the adapter, which is the zent board of that number
        int conc_start;  // of concentrator 2
        int port;
        unsigned minor;
    } cases[] = {
        {1, 16, 3, 1101},                          // (1 << 10) | (19 << 2) | 1
        {1, 250, 10, (1u << 10) | (4u << 2) | 1},  // port 260 keeps its low 8 bits
        {9, 0, 5, (1u << 10) | (5u << 2) | 1},     // board index 9 keeps its low 3 bits
        {0, 0, 0, 1},
    };
    lab::SimHost& h = run(rtkm_lab());
    drivers().num_boards3 = 16;
    for (const Case& c : cases) {
        inventory().adapt_info[c.board].conc_start[2] = static_cast<uint16_t>(c.conc_start);
        ASSERT_EQ(qm_get_device(c.board, 2, c.port, qm_flash_node), 0) << c.minor;
        ASSERT_EQ(h.device_nodes().size(), 1u);
        EXPECT_EQ(h.device_nodes()[0].major, 182u);  // quib in the sandbox's name_to_major
        EXPECT_EQ(h.device_nodes()[0].minor, c.minor);
        EXPECT_EQ(h.device_nodes()[0].mode, host::kCharSpecial | 0600);
    }
}

TEST_F(ModemPort, MajorNumberFromEitherTable) {
    run(rtkm_lab());
    inventory().adapt_info[1].conc_start[2] = 16;
    trace_on();

    // The driver-name table, read by the awk program: "quib " with its blank.
    write("/etc/name_to_major", "quibble 9\nzent 180\nquib 77\n");
    ASSERT_EQ(qm_get_device(1, 2, 3, qm_lb_node0), 0);
    EXPECT_EQ(sim->device_nodes().back().major, 77u);
    EXPECT_EQ(trace_text(),
              "***** get_qm_device *****\n"
              "slot=1, calc_slot=1, conc=2, port=3, calc port=19\n"
              "***** get_qm_device *****\n"
              "mknod() done\n"
              "Calculated major=77 & minor=1101\n"
              "Device name='/tmp/vexa_lbtmp0'\n");
    EXPECT_NE(journal_text().find("popen \"awk '/quib / { print $NF }' /etc/name_to_major\" "
                                  "result=0"),
              std::string::npos);

    // No table: the character devices of /proc/devices.
    ASSERT_EQ(::unlink((root() + "/etc/name_to_major").c_str()), 0);
    write("/proc/devices",
          "Character devices:\n  1 mem\n 99 quibx\n201 quib\n\nBlock devices:\n"
          "  8 quib\n");
    ASSERT_EQ(qm_get_device(1, 2, 3, qm_lb_node1), 0);
    EXPECT_EQ(sim->device_nodes().back().major, 201u);

    // A table without "quib ": no major, no node.
    write("/etc/name_to_major", "zent 180\nquibble 9\n");
    std::size_t nodes = sim->device_nodes().size();
    EXPECT_EQ(qm_get_device(1, 2, 3, qm_flash_node), -1);
    EXPECT_EQ(sim->device_nodes().size(), nodes);
    EXPECT_NE(trace_text().find("***** get_qm_device *****\nCouldn't do fscanf()\n"),
              std::string::npos);
}

TEST_F(ModemPort, StaleFileAtTheNameIsRemovedFirst) {
    run(rtkm_lab());
    write("/tmp/vexa_fltmp", "left over");
    ASSERT_EQ(qm_get_device(1, 0, 16, qm_flash_node), 0);
    struct stat st;
    EXPECT_NE(::lstat((root() + "/tmp/vexa_fltmp").c_str(), &st), 0);
    EXPECT_EQ(sim->device_nodes().size(), 1u);
}

TEST_F(ModemPort, OpenSetsTheLineFieldByField) {
    lab::SimHost& h = run(rtkm_lab());
    ASSERT_EQ(qm_get_device(1, 0, 16, qm_flash_node), 0);
    int fd = -1;
    ASSERT_EQ(qm_open_port(qm_flash_node, &fd), QM_OPENED);
    host::Termio t{};
    ASSERT_EQ(h.ioctl(fd, host::kTCGETA, &t), 0);
    EXPECT_EQ(t.c_iflag, 0x1406);
    EXPECT_EQ(t.c_oflag, 0);
    EXPECT_EQ(t.c_cflag, 0x08BF);
    EXPECT_EQ(t.c_cc[host::kVMIN], 0);
    EXPECT_EQ(t.c_cc[host::kVTIME], 10);
    // Local modes: the lab's line starts with ISIG ICANON ECHO ECHOE ECHOK
    // ECHOCTL ECHOKE IEXTEN; the last three stay.
    EXPECT_EQ(t.c_lflag, 0x8A00);
    h.close(fd);
}

TEST_F(ModemPort, OpenTellsWhichStepFailed) {
    struct Case {
        const char* fail;
        int result;
    } cases[] = {
        {"open", QM_OPEN_FAILED},
        {"not-tty", QM_NOT_TTY},
        {"termio", QM_IOCTL_FAILED},
    };
    std::string tables;
    for (int i = 0; i < 3; ++i)
        tables += "[[board.modem]]\nport = " + std::to_string(16 + i) + "\nfail = [\"" +
                  cases[i].fail + "\"]\n";
    lab::SimHost& h = run(rtkm_lab(tables));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(qm_get_device(1, 0, 16 + i, qm_flash_node), 0);
        int fd = 7;
        EXPECT_EQ(qm_open_port(qm_flash_node, &fd), cases[i].result) << cases[i].fail;
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(h.device_nodes().size(), 1u);
}

// Root's node in /tmp is used only when what opens at the name is the very
// device made there.
TEST_F(ModemPort, OpenRefusesWhatWasPutInPlaceOfTheNode) {
    lab::SimHost& h = run(rtkm_lab());
    int fd = 0;

    // A plain file in place of the node.
    ASSERT_EQ(qm_get_device(1, 0, 16, qm_flash_node), 0);
    ASSERT_EQ(h.remove(qm_flash_node), 0);
    write("/tmp/vexa_fltmp", "");
    EXPECT_EQ(qm_open_port(qm_flash_node, &fd), QM_OPEN_FAILED);

    // A symbolic link to another file.
    ASSERT_EQ(qm_get_device(1, 0, 16, qm_flash_node), 0);
    ASSERT_EQ(h.remove(qm_flash_node), 0);
    write("/tmp/target", "");
    ASSERT_EQ(::symlink((root() + "/tmp/target").c_str(), (root() + "/tmp/vexa_fltmp").c_str()), 0);
    EXPECT_EQ(qm_open_port(qm_flash_node, &fd), QM_OPEN_FAILED);
    ASSERT_EQ(::unlink((root() + "/tmp/vexa_fltmp").c_str()), 0);

    // Another device made at the name since.
    ASSERT_EQ(qm_get_device(1, 0, 16, qm_flash_node), 0);
    ASSERT_EQ(h.remove(qm_flash_node), 0);
    ASSERT_EQ(h.mknod(qm_flash_node, host::kCharSpecial | 0666, h.makedev(182, 1)), 0);
    EXPECT_EQ(qm_open_port(qm_flash_node, &fd), QM_OPEN_FAILED);
    EXPECT_EQ(qm_reopen_port(qm_flash_node), -1);
}

// A port whose reads follow a script: a byte, an empty read (one second
// passed), a failed read or one a signal cut short.
class ScriptHost : public FakeHost {
public:
    static constexpr int kEmpty = -1, kError = -2, kInterrupted = -3;
    std::vector<int> script;
    std::size_t at = 0;
    long read(int, void* buf, std::size_t) override {
        int v = at < script.size() ? script[at] : kEmpty;
        ++at;
        if (v == kError || v == kInterrupted) {
            errno = v == kError ? EIO : EINTR;
            return -1;
        }
        if (v == kEmpty) return 0;
        *static_cast<char*>(buf) = static_cast<char>(v);
        return 1;
    }
};

std::vector<int> bytes(const std::string& s) {
    return std::vector<int>(s.begin(), s.end());
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GetQmResp, CollectsAndMatches) {
    const std::vector<int> E = {ScriptHost::kEmpty}, I = {ScriptHost::kInterrupted};
    struct Case {
        const char* what;
        std::vector<int> script;
        int first, later;
        const char* pattern;
        int result;
        std::string buf;
        std::size_t reads;
    } cases[] = {
        {"leading CR LF dropped", bytes("\r\nOK\r\n"), 10, 1, "OK\r\n", 0, "OK\r\n", 6},
        {"echo before the answer", bytes("\rAT&F\r\r\nOK\r\n"), 10, 1, "OK\r\n", 0,
         "AT&F\r\r\nOK\r\n", 12},
        {"silence", {}, 10, 1, "OK\r\n", 1, "", 10},
        {"a stray byte, then silence", bytes("x") + E + E, 10, 1, "OK\r\n", 2, "x", 2},
        {"the later wait runs from the first byte", E + E + bytes("ab") + E + E + E, 10, 3,
         "OK\r\n", 2, "ab", 7},
        {"only line ends", bytes("\r\n\r\n"), 2, 1, "OK", 1, "", 6},
        {"read error", bytes("O") + std::vector<int>{ScriptHost::kError}, 10, 1, "OK", -1, "O", 2},
        // A read a signal cut short (a resize during a load) is no failure
        // and no second of the wait: the answer is still collected.
        {"reads cut short by a signal", I + bytes("O") + I + I + bytes("K"), 10, 1, "OK", 0, "OK",
         5},
        {"silence cut short by signals", I + E + I + E, 2, 1, "OK", 1, "", 4},
        // The bytes kept are searched, not the text up to the NUL: the
        // answer is seen, and nothing after it is read.
        {"a NUL before the answer", bytes(std::string("AT\0OK\r\nATZ", 10)), 10, 1, "OK\r\n", 0,
         "AT", 7},
    };
    for (const Case& c : cases) {
        ScriptHost h;
        h.script = c.script;
        host::install(&h);
        char buf[QM_RESP_LEN + 1];
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(get_qm_resp(c.first, c.later, QM_RESP_LEN, c.pattern, buf, 3), c.result)
            << c.what;
        if (c.result != -1) {
            EXPECT_EQ(std::string(buf), c.buf) << c.what;
        }
        EXPECT_EQ(h.at, c.reads) << c.what;
        host::install(nullptr);
    }
}

TEST(GetQmResp, FullBufferWithoutThePatternEndsAtOnce) {
    ScriptHost h;
    std::string block(QM_RESP_LEN, 'A');
    h.script = bytes(block + "OK\r\n");
    host::install(&h);
    char buf[QM_RESP_LEN + 1];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(get_qm_resp(10, 1, QM_RESP_LEN, "OK\r\n", buf, 3), 2);
    EXPECT_EQ(h.at, static_cast<std::size_t>(QM_RESP_LEN));
    EXPECT_EQ(std::string(buf), block);
    EXPECT_EQ(get_qm_resp(10, 1, 0, "OK", buf, 3), -1);
    host::install(nullptr);
}

class Catalogue : public ModemPort {
protected:
    // An image whose fourth line is given; the first three are records.
    void image(const std::string& name, const std::string& fourth, int lines = 4) {
        std::string text;
        const char* records[] = {":10000000C0DEC0DEC0DEC0DEC0DEC0DEC0DEC0DE40\r\n",
                                 ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n",
                                 ":020000040000FA\r\n"};
        for (int i = 0; i < lines && i < 3; ++i) text += records[i];
        if (lines >= 4) text += fourth + "\r\n:00000001FF\r\n";
        write(std::string("/etc/vexa/qm_modem/") + name, text);
    }
};

TEST_F(Catalogue, RevisionsFromTheFourthLine) {
    run(rtkm_lab());
    struct Case {
        const char* name;
        const char* fourth;
        const char* rev;
    } cases[] = {
        {"a1.flrom", ":100020000D0A30312E32330D0A00000000000001C4", "01.23"},
        {"a2.flrom", ":100020000D0A30312E3233340D0A000000000001C4", "01.234"},
        {"a3.flrom", ":100020000D0A30312E32330D0A00000000000002C4", "Invalid"},
        {"a4.flrom", ":1000200030312E323300000000000001C4", "00.00"},
        {"a5.flrom", " 100020000D0A30312E32330D0A00000000000001C4", "Invalid"},
        {"a6.flrom", ":100020000D0A30312E3233343536370D0A00000001", "00.00"},  // 16 digits
        {"a7.flrom", ":10000D0A30312E323334350D0A0000000001", "01.2345"},
        {"a8.flrom", ":100020000D0A30312E32330D0A0000000000", "Invalid"},  // marker cut short
    };
    for (const Case& c : cases) image(c.name, c.fourth);
    const FlashCatalogue cat = get_flr_name();
    ASSERT_EQ(cat.flashrom_c, 8);
    for (int j = 0; j < 8; ++j) {
        EXPECT_STREQ(cat.flashrom_n[j], cases[j].name);
        EXPECT_STREQ(cat.flashrom_r[j], cases[j].rev) << cases[j].name;
        EXPECT_STREQ(cat.loader_n[j], "flashrom.loader");
    }
}

// Two hex digits per character of a printable revision; anything else in the
// revision text is no revision, as when the conversions fail.
TEST_F(Catalogue, RevisionTextIsHexDigitsOfPrintableCharacters) {
    run(rtkm_lab());
    struct Case {
        const char* text;  // between the two "0D0A", the marker where it belongs
        const char* rev;
    } cases[] = {
        {"30312E3Z33", "00.00"},  // a conversion stopping at the 'Z' left "01." and a NUL
        {"30312E-033", "00.00"},  // a sign: "01." and two bytes 0xFF 0xCD
        {"00002E3233", "00.00"},  // NULs: an empty revision
        {"1B5B2E3233", "00.00"},  // an escape sequence on the screen and in the report
        {"41422E4344", "AB.CD"},  // printable, if no number
        {"30392E3939", "09.99"},
    };
    const int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i < n; ++i)
        image(std::string(1, static_cast<char>('a' + i)) + ".flrom",
              std::string(":100020000D0A") + cases[i].text + "0D0A00000000000001C4");
    const FlashCatalogue cat = get_flr_name();
    ASSERT_EQ(cat.flashrom_c, n);
    for (int j = 0; j < n; ++j) EXPECT_STREQ(cat.flashrom_r[j], cases[j].rev) << cases[j].text;
}

TEST_F(Catalogue, ListingOrderLimitAndUnreadableFiles) {
    run(rtkm_lab());
    EXPECT_EQ(get_flr_name().flashrom_c, 0);  // no directory
    write("/etc/vexa/qm_modem/flashrom.loader", ":00\n");
    EXPECT_EQ(get_flr_name().flashrom_c, 0);  // no image in it
    const char* good = ":100020000D0A30312E32330D0A00000000000001C4";
    for (char c = 'j'; c >= 'a'; --c) image(std::string(1, c) + ".flrom", good);
    image("c.flrom", good, 3);
    image(".hidden.flrom", good);
    const FlashCatalogue cat = get_flr_name();
    ASSERT_EQ(cat.flashrom_c, 8);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(std::string(cat.flashrom_n[j]),
                  std::string(1, static_cast<char>('a' + j)) + ".flrom");
    EXPECT_STREQ(cat.flashrom_r[2], "Invalid");  // three lines
    EXPECT_STREQ(cat.flashrom_r[0], "01.23");

    // A name that does not fit its slot is listed cut and cannot be chosen.
    std::string images = root() + "/etc/vexa/qm_modem";
    ASSERT_EQ(std::system(("rm -f '" + images + "'/*.flrom").c_str()), 0);
    std::string long_name = std::string(90, 'x') + ".flrom";
    image(long_name, good);
    const FlashCatalogue cut = get_flr_name();
    ASSERT_EQ(cut.flashrom_c, 1);
    EXPECT_EQ(std::string(cut.flashrom_n[0]), long_name.substr(0, 79));
    EXPECT_STREQ(cut.flashrom_r[0], "Invalid");
}

// The catalogue is what the directory holds, whole: every slot of the value,
// the entries that can be chosen and the trace of the reading.
TEST_F(Catalogue, ValueOfTheDirectory) {
    run(rtkm_lab());
    const char* good = ":100020000D0A30312E32330D0A00000000000001C4";   // 01.23
    const char* other = ":100020000D0A30322E3530300D0A000000000001C4";  // 02.500
    const char* bare = ":1000200030312E323300000000000001C4";           // 00.00
    struct Image {
        std::string name;
        const char* fourth;
        int lines;
    };
    struct Entry {
        std::string name;
        const char* rev;
        bool usable;
    };
    struct Case {
        const char* what;
        bool directory;
        std::vector<Image> images;
        std::vector<Entry> entries;
    } cases[] = {
        {"no directory", false, {}, {}},
        {"the loader alone", true, {}, {}},
        {"named in listing order",
         true,
         {{"b.flrom", other, 4}, {"a.flrom", good, 4}, {"c.flrom", bare, 4}},
         {{"a.flrom", "01.23", true}, {"b.flrom", "02.500", true}, {"c.flrom", "00.00", true}}},
        {"unreadable and cut entries listed, not usable",
         true,
         {{"a.flrom", good, 3}, {std::string(85, 'z') + ".flrom", good, 4}},
         {{"a.flrom", "Invalid", false}, {std::string(79, 'z'), "Invalid", false}}},
        {"eight of nine",
         true,
         {{"1.flrom", good, 4},
          {"2.flrom", good, 4},
          {"3.flrom", good, 4},
          {"4.flrom", good, 4},
          {"5.flrom", good, 4},
          {"6.flrom", good, 4},
          {"7.flrom", good, 4},
          {"8.flrom", other, 4},
          {"9.flrom", other, 4}},
         {{"1.flrom", "01.23", true},
          {"2.flrom", "01.23", true},
          {"3.flrom", "01.23", true},
          {"4.flrom", "01.23", true},
          {"5.flrom", "01.23", true},
          {"6.flrom", "01.23", true},
          {"7.flrom", "01.23", true},
          {"8.flrom", "02.500", true}}},
    };
    trace_on();
    const std::string images = root() + "/etc/vexa/qm_modem";
    for (const Case& c : cases) {
        ASSERT_EQ(std::system(("rm -rf '" + images + "'").c_str()), 0);
        if (c.directory) write("/etc/vexa/qm_modem/flashrom.loader", ":00\n");
        for (const Image& i : c.images) image(i.name, i.fourth, i.lines);
        const std::size_t traced = trace_text().size();

        FlashCatalogue want;
        want.flashrom_c = static_cast<int>(c.entries.size());
        std::string trace =
            "***** get_flr *****\nflashrom_c=" + std::to_string(want.flashrom_c) + "\n";
        for (int j = 0; j < want.flashrom_c; ++j) {
            const Entry& e = c.entries[j];
            std::snprintf(want.flashrom_n[j], FLR_NAME, "%s", e.name.c_str());
            std::snprintf(want.flashrom_r[j], FLR_NAME, "%s", e.rev);
            std::snprintf(want.loader_n[j], FLR_NAME, "%s", "flashrom.loader");
            trace += "file " + std::to_string(j) + " =" + e.name + ", Rev=" + e.rev + "\n";
        }
        const FlashCatalogue got = get_flr_name();
        ASSERT_EQ(got.flashrom_c, want.flashrom_c) << c.what;
        const FlashCatalogue empty;
        for (int j = 0; j < MAX_FLASHROMS; ++j) {
            EXPECT_STREQ(got.flashrom_n[j], want.flashrom_n[j]) << c.what << " " << j;
            EXPECT_STREQ(got.flashrom_r[j], want.flashrom_r[j]) << c.what << " " << j;
            EXPECT_STREQ(got.loader_n[j], want.loader_n[j]) << c.what << " " << j;
            EXPECT_EQ(got.usable(j), j < want.flashrom_c && c.entries[j].usable) << c.what << j;
            // Past the entries the slots hold nothing at all.
            if (j >= want.flashrom_c) {
                EXPECT_TRUE(std::memcmp(got.flashrom_n[j], empty.flashrom_n[j], FLR_NAME) == 0 &&
                            std::memcmp(got.flashrom_r[j], empty.flashrom_r[j], FLR_NAME) == 0 &&
                            std::memcmp(got.loader_n[j], empty.loader_n[j], FLR_NAME) == 0)
                    << c.what << " " << j;
            }
        }
        EXPECT_FALSE(got.usable(-1));
        EXPECT_EQ(trace_text().substr(traced), trace) << c.what;
    }
}

// A catalogue read before the directory changed keeps what it was read as:
// the load uses the entry the operator chose from it.
TEST_F(Catalogue, EarlierReadKeepsItsEntries) {
    run(rtkm_lab());
    image("a.flrom", ":100020000D0A30312E32330D0A00000000000001C4");
    image("b.flrom", ":100020000D0A30322E35300D0A00000000000001C4");
    const FlashCatalogue first = get_flr_name();
    const std::string images = root() + "/etc/vexa/qm_modem";
    ASSERT_EQ(std::system(("rm -f '" + images + "'/*.flrom").c_str()), 0);
    image("c.flrom", ":100020000D0A30332E30300D0A00000000000001C4");
    const FlashCatalogue second = get_flr_name();
    ASSERT_EQ(first.flashrom_c, 2);
    EXPECT_STREQ(first.flashrom_n[1], "b.flrom");
    EXPECT_STREQ(first.flashrom_r[1], "02.50");
    ASSERT_EQ(second.flashrom_c, 1);
    EXPECT_STREQ(second.flashrom_n[0], "c.flrom");
    EXPECT_STREQ(second.flashrom_r[0], "03.00");
    EXPECT_STREQ(second.flashrom_n[1], "");
}

TEST(CompareRevs, ExtendsThenComparesMajorAndMinor) {
    struct Case {
        const char* modem;
        const char* file;
        int result;
    } cases[] = {
        {"00.00", "01.23", 1}, {"01.23", "01.2", -1},  {"01.23", "01.23", 0},   {"1.2", "1.200", 0},
        {"01.05", "01.06", 1}, {"02.00", "01.99", -1}, {"01.05", "01.0500", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_revs(c.modem, c.file), c.result) << c.modem << " " << c.file;
}

TEST_F(ModemPort, WholeFileWithNewlinesAsNuls) {
    run(rtkm_lab());
    write("/etc/vexa/qm_modem/x", "ab\r\n\ncd");
    long size = -1;
    char* data = copylist("/etc/vexa/qm_modem/x", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(std::string(data, 8), std::string("ab\r\0\0cd\0", 8));
    delete[] data;

    EXPECT_EQ(copylist("/etc/vexa/qm_modem/none", &size), nullptr);
    // Too large to be a loader or an image: refused without reading it.
    std::string big = root() + "/etc/vexa/qm_modem/big";
    { std::ofstream make(big); }
    ASSERT_EQ(::truncate(big.c_str(), QM_MAX_FILE + 1), 0);
    EXPECT_EQ(copylist("/etc/vexa/qm_modem/big", &size), nullptr);
    ASSERT_EQ(::truncate(big.c_str(), QM_MAX_FILE), 0);
    data = copylist("/etc/vexa/qm_modem/big", &size);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, QM_MAX_FILE);
    delete[] data;

    // An empty file is read as empty; what is no file is not read at all:
    // a fifo would hold the load, /dev/zero never end.
    write("/etc/vexa/qm_modem/empty", "");
    data = copylist("/etc/vexa/qm_modem/empty", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0);
    delete[] data;
    const std::string at = root() + "/etc/vexa/qm_modem/";
    ASSERT_EQ(::mkfifo((at + "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (at + "zero").c_str()), 0);
    ASSERT_EQ(::mkdir((at + "directory").c_str(), 0755), 0);
    for (const char* name : {"fifo", "zero", "directory"}) {
        size = -1;
        EXPECT_EQ(copylist(("/etc/vexa/qm_modem/" + std::string(name)).c_str(), &size), nullptr)
            << name;
        EXPECT_EQ(size, 0) << name;
    }
}

TEST(FlashLineEnd, ChosenByTheFirstLine) {
    struct Case {
        std::string file;
        const char* end;
    } cases[] = {
        {std::string(":01\r\0:02\0", 9), "\n"},
        {std::string(":01\0:02\r\0", 9), "\r\n"},
        {std::string("\0:02\r\0", 6), "\r\n"},
        {"", "\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(flash_line_end(c.file.c_str(), static_cast<long>(c.file.size())), c.end);
}

// A view that draws nothing: the calls of one modem's load, in their order,
// and the operator's answers to the countdown and the revision notice.
class RecordingView : public FlashView {
public:
    bool start = true, anyway = false;
    std::vector<std::string> calls;

    bool ready(int adpt, int cnc, int port) override {
        calls.push_back("ready " + where(adpt, cnc, port));
        return start;
    }
    void loading(int adpt, int cnc, int port) override {
        calls.push_back("loading " + where(adpt, cnc, port));
    }
    void progress(const char* text) override { calls.push_back(std::string("| ") + text); }
    void remaining(long bytes) override { calls.push_back("remain " + std::to_string(bytes)); }
    bool load_anyway(int cmp) override {
        calls.push_back("notice " + std::to_string(cmp));
        return anyway;
    }
    void outcome(const char* text, const char* name_format, const char* name) override {
        calls.push_back(std::string("= ") + text);
        if (name_format) calls.push_back(std::string("fit ") + name_format + " / " + name);
    }
    void pause(unsigned ms) override { calls.push_back("pause " + std::to_string(ms)); }

private:
    static std::string where(int adpt, int cnc, int port) {
        return std::to_string(adpt) + ":" + std::to_string(cnc) + ":" + std::to_string(port);
    }
};

// One modem's load as the modem layer runs it, without a screen: every step
// told to the view in order, the modem on the lab's port loaded, and the
// operator's answers taken where they stop it.
TEST_F(ModemPort, FlashLoadTellsTheViewEachStep) {
    // The loader's two lines and the image, in copylist's form; the image's
    // fourth line carries the revision the lab's modem restarts with.
    const std::string loader(":L1\0:L2\0", 8);
    const char kImage[] =
        ":020000040000FA\r\0:10000000C0DE\r\0:10001000BEEF\r\0"
        ":100020000D0A30312E30360D0A00000000000001AC\r\0"
        ":00000001FF\r";
    const std::string image(kImage, sizeof kImage);
    const std::vector<std::string> opening = {
        "loading 2:1:17",
        "| Flash ROM: Opening Port",
        "| Flash ROM: Set Modem Factory Options",
        "| Flash ROM: Set Surpress Echo",
        "| Flash ROM: Get Modem Version",
    };
    std::vector<std::string> loaded = opening;
    for (const char* line :
         {"| Flash ROM: Send Loader to Modem", "remain 8", "remain 4",
          "| Flash ROM: Send Start Loader Command to the Modem", "| Flash ROM: Erase Old Flash ROM",
          "| Flash ROM: Send New Flash ROM to Modem", "remain 105", "remain 88", "remain 73",
          "remain 58", "remain 13", "| Flash ROM: Send Reset Loader Command to the Modem",
          "| Flash ROM: Send Restart Command to the Modem", "pause 1000",
          "| Flash ROM: Send 'Set New Factory Defaults' Command to the Modem",
          "= Flash ROM Load Successful on Adpt=2, Conc=1, Port 17", "pause 4000"})
        loaded.push_back(line);
    std::vector<std::string> refused = opening;
    refused.insert(
        refused.end(),
        {"notice 0", "= Flash ROM Load for Adpt=2, Conc=1, Port=17, cancelled", "pause 4000"});
    std::vector<std::string> other_chipset = opening;
    other_chipset.insert(
        other_chipset.end(),
        {"= 1633_v2.flrom invalid for 1634AE Modem on Adpt=2, Conc=1, Port 17",
         "fit %s invalid for 1634AE Modem on Adpt=2, Conc=1, Port 17 / 1633_v2.flrom",
         "pause 4000"});
    struct Case {
        const char* name;
        const char* file_rev;
        bool start;
        int result;
        std::vector<std::string> calls;  // after the countdown's
        const char* revision;            // the modem's after the load (none: never reached)
    } cases[] = {
        {"1634ae_v2.flrom", "01.06", true, 0, loaded, "01.06"},
        {"1634ae_v2.flrom",
         "01.06",
         false,
         1,
         {"= Flash ROM Load Canceled Prior to doing Adpt=2, Conc=1, Port=17", "pause 4000"},
         nullptr},
        {"1634ae_v1.flrom", "01.05", true, 0, refused, "01.05"},
        {"1633_v2.flrom", "01.06", true, 0, other_chipset, "01.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.start ? "" : ", cancelled"));
        lab::SimHost& h = run(rtkm_lab("[[board.modem]]\nport = 16\n"));
        FlashLoad load;
        std::snprintf(load.catalogue.flashrom_n[0], FLR_NAME, "%s", c.name);
        std::snprintf(load.catalogue.flashrom_r[0], FLR_NAME, "%s", c.file_rev);
        load.catalogue.flashrom_c = 1;
        load.qmm_loader = new char[loader.size()];
        std::memcpy(load.qmm_loader, loader.data(), loader.size());
        load.qmm_loadersz = static_cast<long>(loader.size());
        load.qmm_binary = new char[image.size()];
        std::memcpy(load.qmm_binary, image.data(), image.size());
        load.qmm_binarysz = static_cast<long>(image.size());
        RecordingView view;
        view.start = c.start;
        EXPECT_EQ(load_modem_flash(load, view, 1, 0, 16), c.result);
        std::vector<std::string> want = {"ready 2:1:17"};
        want.insert(want.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(view.calls, want);
        EXPECT_EQ(load.qmm_rptcnt, 1);  // the outcome, counted without a report file
        if (c.revision) {
            EXPECT_EQ(h.modems().revision(0), c.revision);
        }
        // The node is gone whatever the end; a cancelled countdown opens none.
        EXPECT_TRUE(h.device_nodes().empty());
        EXPECT_EQ(journal_text().find("/tmp/vexa_fltmp open") != std::string::npos, c.start);
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// The ports a concentrator's load walks: its modem groups in order, each
// group's ports in ascending order.
TEST(ModemPorts, GroupsInOrder) {
    struct Case {
        uint8_t counts[4];
        uint8_t mask;
        std::vector<int> ports;
    } cases[] = {
        {{16, 4, 4, 4}, 0x0A, {16, 17, 18, 19, 24, 25, 26, 27}},
        {{16, 4, 8, 16}, 0x06, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
        {{4, 0, 0, 0}, 0x01, {0, 1, 2, 3}},
        {{16, 16, 0, 0}, 0x00, {}},
    };
    kiv_reset_all();
    for (const Case& c : cases) {
        std::memcpy(inventory().adapt_info[3].nports_conc[5], c.counts, 4);
        inventory().adapt_info[3].qmm_conc[5] = c.mask;
        int ports[64];
        int n = modem_ports(3, 5, ports, 64);
        EXPECT_EQ(std::vector<int>(ports, ports + n), c.ports);
    }
    EXPECT_EQ(modem_ports(3, MAX_CONCS, nullptr, 64), 0);
    kiv_reset_all();
}

}  // namespace

#include "loopback/modem_loopback.h"

namespace {

TEST(ModemLoopback, CandidatesAndTheirText) {
    struct Case {
        uint8_t counts[4];
        uint8_t mask;
        int first;
        const char* text;
        std::vector<int> ports;
    } cases[] = {
        {{8, 0, 0, 0}, 0x01, 3, "1 - 3, 5 - 8", {0, 1, 2, 4, 5, 6, 7}},
        {{16, 4, 4, 4}, 0x06, 17, "17, 19 - 20, 21 - 24", {16, 18, 19, 20, 21, 22, 23}},
        {{16, 4, 0, 0}, 0x02, 16, "18 - 20", {17, 18, 19}},
        {{4, 0, 0, 0}, 0x01, 0, "2 - 4", {1, 2, 3}},
        {{16, 1, 0, 0}, 0x02, 16, "", {}},  // the first line is the only modem
        // Group 0 alone when its bit is set, whatever the other bits say.
        {{4, 4, 0, 0}, 0x03, 6, "1 - 4", {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        int ports[48];
        char text[80];
        int n = lb_modem_candidates(c.counts, c.mask, c.first, ports, 48, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(std::vector<int>(ports, ports + n), c.ports) << c.text;
    }
}

}  // namespace
