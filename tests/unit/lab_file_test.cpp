// Reading lab files: every key into the model, and every kind of bad file
// refused with the file, the line and the key.
#include "lab_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "default_lab.h"
#include "driver/records.h"
#include "lab_fixture.h"

namespace {

// Feeds TOML text and files to the lab reader and compares the model, or the LabError, that comes
// out. Text that must be accepted goes through parse_ok, which reports a failure but still returns
// the model, so the checks after it run on. Refused text is listed in a table with the line, key
// and part of the message expected. The files on disk are compared with the built-in default lab,
// which relies on the model's equality, itself tested by changing one part at a time. The last
// tests hand load_lab_file paths that hold no lab.
lab::Lab parse_ok(const std::string& text) {
    lab::Lab model;
    lab::LabError err;
    EXPECT_TRUE(lab::parse_lab(text, "lab.toml", &model, &err)) << err.text();
    return model;
}

TEST(LabFile, EveryKeyReachesTheModel) {
    lab::Lab m = parse_ok(R"(
[host]
uid = 100
sysname = "unix"
nodename = "bench"
release = "3.2"
version = "2"
machine = "i386"
clock = "virtual"

[driver.zent]
fail = ["count"]
[driver.mirk]
fail = ["open", "count"]
[driver.welk]
nodes = [0, 3, 5]
unopenable = [3]

[[board]]
driver = "mirk"
type = 0x01A3
state = 0x81
ioport = 0x300
physaddr = 0xFE800000
physsize = 0x20000
nports = 65535
fail = ["describe", "write"]

[[board.memory]]
address = 0xCD0
bytes = [0x00, 0x05, 0xFF]

[[board.memory]]
address = 0x1FFFF
bytes = [0xAB]

[[board.concentrator]]
[[board.concentrator]]
[[board.concentrator.memory]]
address = 0xFFFC
bytes = [1, 2, 3, 4]

[[board]]
driver = "welk"
fail = ["read", "port-info"]
)");
    EXPECT_EQ(m.host.uid, 100);
    EXPECT_EQ(m.host.sysname, "unix");
    EXPECT_EQ(m.host.nodename, "bench");
    EXPECT_EQ(m.host.release, "3.2");
    EXPECT_EQ(m.host.version, "2");
    EXPECT_EQ(m.host.machine, "i386");
    // The file's word for this clock is "virtual"; the enumerator is called simulated.
    EXPECT_EQ(m.host.clock, lab::Clock::simulated);

    // A driver is present because its table appears, whatever the table holds. vorl has no table
    // above and so is absent.
    EXPECT_TRUE(m.zent.present);
    EXPECT_EQ(m.zent.fail, lab::kFailCount);
    EXPECT_TRUE(m.mirk.present);
    // Each word in a fail list sets one bit, and the bits are combined, so the order of the words
    // does not matter.
    EXPECT_EQ(m.mirk.fail, lab::kFailOpen | lab::kFailCount);
    EXPECT_FALSE(m.vorl.present);
    EXPECT_TRUE(m.welk.present);
    EXPECT_EQ(m.welk.nodes, (std::vector<int>{0, 3, 5}));
    EXPECT_TRUE(m.welk.opens(0));
    EXPECT_TRUE(m.welk.exists(3));
    // Node 3 is listed in both arrays: it exists but cannot be opened. Node 1 is in neither, so it
    // does not even exist.
    EXPECT_FALSE(m.welk.opens(3));
    EXPECT_FALSE(m.welk.exists(1));

    ASSERT_EQ(m.boards.size(), 2u);
    const lab::Board& b = m.boards[0];
    EXPECT_EQ(b.driver, lab::Driver::mirk);
    EXPECT_EQ(b.type, 0x01A3);
    EXPECT_EQ(b.state, 0x81);
    EXPECT_EQ(b.ioport, 0x300u);
    EXPECT_EQ(b.physaddr, 0xFE800000u);
    EXPECT_EQ(b.physsize, 0x20000u);
    // 65535 is the top of the accepted range; 70000 is refused further down.
    EXPECT_EQ(b.nports, 65535);
    EXPECT_EQ(b.fail, lab::kFailDescribe | lab::kFailWrite);
    EXPECT_EQ(b.memory.get(0xCD0), 0x00);
    EXPECT_EQ(b.memory.get(0xCD1), 0x05);
    EXPECT_EQ(b.memory.get(0xCD2), 0xFF);
    EXPECT_EQ(b.memory.get(0xCD3), 0x00);    // never placed
    EXPECT_EQ(b.memory.get(0x1FFFF), 0xAB);  // the window's last byte
    ASSERT_EQ(b.concentrators.size(), 2u);
    // A memory table belongs to the concentrator opened last before it, so the first one stays
    // empty and the second gets the bytes.
    EXPECT_EQ(b.concentrators[0].memory, lab::Memory());
    EXPECT_EQ(b.concentrators[1].memory.get(0xFFFC), 1);
    // Four bytes from 0xFFFC end at 0xFFFF, the last address of a concentrator's 65536-byte
    // window.
    EXPECT_EQ(b.concentrators[1].memory.get(0xFFFF), 4);
    EXPECT_EQ(b.memory.get(0xFFFC), 0);  // the board's memory is its own

    EXPECT_EQ(m.boards[1].driver, lab::Driver::welk);
    EXPECT_EQ(m.boards[1].fail, lab::kFailRead | lab::kFailPortInfo);
}

TEST(LabFile, AbsentKeysTakeTheirDefaults) {
    // The driver is the one key a board must have; everything else here is left to defaults.
    lab::Lab m = parse_ok("[[board]]\ndriver = \"zent\"\n");
    EXPECT_EQ(m.host, lab::HostSettings());
    // Comparing with HostSettings() alone would still pass if a default changed there, so the
    // values are also spelled out.
    EXPECT_EQ(m.host.uid, 0);
    EXPECT_EQ(m.host.sysname, "SunOS");
    EXPECT_EQ(m.host.release, "5.10");
    EXPECT_EQ(m.host.version, "Generic");
    EXPECT_EQ(m.host.clock, lab::Clock::real);
    // No driver table: no node.
    EXPECT_FALSE(m.zent.present);
    EXPECT_FALSE(m.mirk.present);
    EXPECT_FALSE(m.vorl.present);
    EXPECT_FALSE(m.welk.present);
    EXPECT_FALSE(m.welk.exists(0));
    ASSERT_EQ(m.boards.size(), 1u);
    EXPECT_EQ(m.boards[0].physsize, lab::kDefaultWindow);
    EXPECT_EQ(m.boards[0].nports, 0);
    EXPECT_EQ(m.boards[0].fail, 0u);
    EXPECT_TRUE(m.boards[0].concentrators.empty());

    // An empty driver table is a node with nothing refused.
    lab::Lab n = parse_ok("[driver.vorl]\n[driver.welk]\n");
    EXPECT_TRUE(n.vorl.present);
    EXPECT_EQ(n.vorl.fail, 0u);
    EXPECT_TRUE(n.welk.present);
    // Present with no nodes is a state of its own: the table was given, but no node was listed.
    EXPECT_TRUE(n.welk.nodes.empty());
}

TEST(LabFile, BadFilesAreRefusedWithLineAndKey) {
    struct Case {
        const char* text;
        int line;
        const char* key;
        const char* message;  // a part of the message
    } cases[] = {
        {"[host\nuid = 0\n", 1, "", ""},  // syntax
        {"uid = 0\n[host]\nuid = 1\n", 1, "uid", "unknown key"},
        {"[host]\nuid = 0\ncolour = \"red\"\n", 3, "host.colour", "unknown key"},
        {"[host]\nuid = \"root\"\n", 2, "host.uid", "expected an integer, found a string"},
        {"[host]\nuid = -1\n", 2, "host.uid", "-1 is out of range 0..2147483647"},
        {"[host]\nsysname = 5\n", 2, "host.sysname", "expected a string, found an integer"},
        {"[host]\nclock = \"fast\"\n", 2, "host.clock", "unknown clock \"fast\""},
        {"host = 1\n", 1, "host", "expected a table, found an integer"},
        {"[driver.quib]\n", 1, "driver.quib", "unknown key"},
        {"[driver.zent]\nmode = 1\n", 2, "driver.zent.mode", "unknown key"},
        {"[driver.zent]\nfail = \"open\"\n", 2, "driver.zent.fail", "expected an array"},
        {"[driver.mirk]\nfail = [\"open\",\n  \"nope\"]\n", 3, "driver.mirk.fail[1]",
         "unknown word \"nope\""},
        {"[driver.vorl]\nfail = [\"describe\"]\n", 2, "driver.vorl.fail[0]", "unknown word"},
        {"[driver.welk]\nnodes = [0, 8]\n", 2, "driver.welk.nodes[1]", "8 is out of range 0..7"},
        {"[driver.welk]\nnodes = [1, 1]\n", 2, "driver.welk.nodes[1]", "given twice"},
        {"[driver.welk]\nnodes = [0]\nunopenable = [2]\n", 3, "driver.welk.unopenable[0]",
         "not among the nodes"},
        {"[driver.zent]\ncount = 1025\n", 2, "driver.zent.count", "out of range 0..1024"},
        {"[driver.welk]\ncount = \"18\"\n", 2, "driver.welk.count", "expected an integer"},
        {"[driver.zent]\ncount = 1\n[[board]]\ndriver = \"zent\"\n[[board]]\ndriver = "
         "\"zent\"\n",
         2, "driver.zent.count", "1 is fewer than the driver's 2 boards in the file"},
        {"[[board]]\ndriver = \"zent\"\n\n[[board]]\ndriver = \"zent\"\nstate = 300\n", 6,
         "board[1].state", "300 is out of range 0..255"},
        {"[[board]]\ndriver = \"zent\"\ntype = 0x10000\n", 3, "board[0].type",
         "65536 is out of range 0..65535"},
        {"[[board]]\ndriver = \"zent\"\nnports = 70000\n", 3, "board[0].nports",
         "out of range 0..65535"},
        {"[[board]]\ndriver = \"zent\"\nphyssize = 0x100000000\n", 3, "board[0].physsize",
         "out of range"},
        {"[[board]]\ndriver = \"zent\"\nioport = 1.5\n", 3, "board[0].ioport",
         "expected an integer, found a float"},
        {"[[board]]\ndriver = \"quib\"\n", 2, "board[0].driver", "unknown driver \"quib\""},
        {"[[board]]\ndriver = \"vorl\"\n", 2, "board[0].driver", "unknown driver"},
        {"\n[[board]]\ntype = 0x10\n", 2, "board[0].driver", "missing"},
        {"[[board]]\ndriver = \"zent\"\nfail = [\"reed\"]\n", 3, "board[0].fail[0]",
         "unknown word \"reed\""},
        {"[[board]]\ndriver = \"zent\"\nslot = 3\n", 3, "board[0].slot", "unknown key"},
        {"board = 1\n", 1, "board", "expected an array of tables"},
        {"[board]\ndriver = \"zent\"\n", 1, "board", "expected an array of tables"},
        {"[[board]]\ndriver = \"zent\"\n[[board.memory]]\naddress = 0xCD0\nbytes = [0x00, 0x100]\n",
         5, "board[0].memory[0].bytes[1]", "256 is out of range 0..255"},
        {"[[board]]\ndriver = \"zent\"\n[[board.memory]]\nbytes = [1]\n", 3,
         "board[0].memory[0].address", "missing"},
        {"[[board]]\ndriver = \"zent\"\n[[board.memory]]\naddress = 0\n", 3,
         "board[0].memory[0].bytes", "missing"},
        {"[[board]]\ndriver = \"zent\"\n[[board.memory]]\naddress = 0\nbytes = [1]\nfill = 0\n", 6,
         "board[0].memory[0].fill", "unknown key"},
        {"[[board]]\ndriver = \"zent\"\nphyssize = 0x1000\n[[board.memory]]\naddress = 0xFFE\n"
         "bytes = [1, 2, 3]\n",
         5, "board[0].memory[0]", "3 bytes at 0xffe go beyond the memory window of 4096 bytes"},
        {"[[board]]\ndriver = \"zent\"\n[[board.concentrator]]\n[[board.concentrator]]\n"
         "[[board.concentrator.memory]]\naddress = 0xFFFF\nbytes = [1, 2]\n",
         6, "board[0].concentrator[1].memory[0]", "beyond the memory window of 65536 bytes"},
        {"[[board]]\ndriver = \"zent\"\n[[board.concentrator]]\nstate = 7\n", 4,
         "board[0].concentrator[0].state", "unknown key"},
        // A letter past ASCII where the TOML reader looks for blanks is
        // undefined behaviour in that reader: refused before it reads.
        {"[[board]]\ndriver = \"zent\"\nbytes = [\xd0\xac]\n", 3, "", "byte 0xd0 is not ASCII"},
        {"# comment \xc2\xa0\n", 1, "", "byte 0xc2 is not ASCII"},
    };
    for (const Case& c : cases) {
        lab::Lab m;
        lab::LabError err;
        EXPECT_FALSE(lab::parse_lab(c.text, "lab.toml", &m, &err)) << c.text;
        EXPECT_EQ(err.file, "lab.toml") << c.text;
        EXPECT_EQ(err.line, c.line) << c.text << err.text();
        EXPECT_EQ(err.key, c.key) << c.text << err.text();
        EXPECT_NE(err.message.find(c.message), std::string::npos) << c.text << err.text();
        EXPECT_FALSE(err.message.empty()) << c.text;
    }
}

TEST(LabFile, MessageNamesFileLineAndKey) {
    lab::Lab m;
    lab::LabError err;
    ASSERT_FALSE(
        lab::parse_lab("[[board]]\ndriver = \"zent\"\nstate = 300\n", "lab.toml", &m, &err));
    EXPECT_EQ(err.text(), "lab.toml:3: board[0].state: 300 is out of range 0..255");

    ASSERT_FALSE(lab::parse_lab("[host\n", "other.toml", &m, &err));
    // rfind with position 0 can match only at the start, so this tests the beginning of the text.
    // The rest is the TOML reader's own wording and is left open.
    EXPECT_EQ(err.text().rfind("other.toml:1: ", 0), 0u) << err.text();

    // A refused file leaves the lab it was to fill alone.
    lab::Lab before = parse_ok("[driver.zent]\n");
    lab::Lab target = before;
    // The refused text opens a board, which before does not have, so a reader filling target as it
    // goes could leave a difference behind.
    EXPECT_FALSE(lab::parse_lab("[driver.zent]\n[[board]]\ndriver = 1\n", "x", &target, &err));
    EXPECT_EQ(target, before);
}

TEST(LabFile, UnreadableFileIsNamed) {
    lab::Lab m;
    lab::LabError err;
    EXPECT_FALSE(lab::load_lab_file("/nonexistent/dir/lab.toml", &m, &err));
    EXPECT_EQ(err.line, 0);
    EXPECT_EQ(err.text().rfind("/nonexistent/dir/lab.toml: cannot read", 0), 0u) << err.text();
}

TEST(LabFile, DefaultLabIsTheShippedFile) {
    lab::Lab shipped;
    lab::LabError err;
    ASSERT_TRUE(lab::load_lab_file((lab_data_dir() / "default.toml").string(), &shipped, &err))
        << err.text();
    lab::Lab built_in = lab::default_lab();
    EXPECT_TRUE(shipped == built_in);

    // Equal models can still differ in comments and spacing, so the bytes are compared too. Binary
    // mode keeps line ends as they are. The file and the built-in text must change together.
    std::ifstream in(lab_data_dir() / "default.toml", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), lab::default_lab_text());
}

TEST(LabFile, ModelEqualityNoticesEveryPart) {
    // The default-lab comparison is only as good as the equality it uses.
    const lab::Lab base = lab::default_lab();
    // Each copy gets one change. A new part of the model needs a larger count and its own line; a
    // copy left unchanged equals base and fails the loop below.
    std::vector<lab::Lab> changed(15, base);
    changed[0].host.clock = lab::Clock::simulated;
    changed[1].mirk.fail = lab::kFailCount;
    changed[2].welk.unopenable = {0};
    // The indexes lean on the shape of the default lab: at least five boards, a concentrator and a
    // counter on board 1, and four ports on boards 1 and 4.
    changed[3].boards[1].state = 1;
    std::uint8_t b = 0x11;
    // A plain assignment tests something only if the default lab holds another value there, so
    // this byte must not already be 0x11.
    changed[4].boards[1].memory.write(0xCD3, &b, 1);
    changed[5].boards[1].concentrators[0].memory.write(0x13D, &b, 1);
    changed[6].boards.pop_back();
    changed[7].boards[0].concentrators.emplace_back();
    changed[8].boards[1].ports[0].tx.pending += 1;
    // Flipping the bit makes a difference whatever its present value, as adding 1 does for the
    // counts above.
    changed[9].boards[4].ports[0].modem ^= NI_TIOCM_RNG;
    changed[10].boards[1].counters[0].per_second += 1;
    changed[11].boards[4].ports.pop_back();
    changed[12].boards[1].ports[3].plug = lab::Plug::corrupt;  // the K/M port with a plug
    changed[13].boards[1].ports[3].rx_kept = true;
    changed[14].boards[4].ports[3].tty_fail = lab::kTtyFailWrite;
    for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_FALSE(changed[i] == base) << i;

    // Writing zeros where nothing was placed changes nothing anyone can read.
    lab::Lab zeros = base;
    std::uint8_t z[4] = {0, 0, 0, 0};
    // A byte never placed reads as 0, so equality has to go by what can be read and not by which
    // addresses were written. The default lab must hold nothing but zeros at 0x8000 to 0x8003 of
    // board 0.
    zeros.boards[0].memory.write(0x8000, z, 4);
    EXPECT_TRUE(zeros == base);
}

TEST(LabFile, EveryExampleLabIsAccepted) {
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(lab_data_dir())) {
        if (e.path().extension() != ".toml") continue;
        ++seen;
        lab::Lab m;
        lab::LabError err;
        EXPECT_TRUE(lab::load_lab_file(e.path().string(), &m, &err)) << err.text();
    }
    // An empty directory would pass the loop without a check, so more than the default lab must
    // have been seen.
    EXPECT_GT(seen, 1);
}

}  // namespace

// What KIV_LAB may name that is no lab: each is refused with its reason,
// at once (a fifo is not waited on, /dev/zero not read without end).
namespace {

// The name does three jobs: it picks the branch that makes the file, it is part of the directory
// name, and it becomes the test's name.
struct NotALab {
    const char* name;
    const char* reason;  // the start of the message after "<path>: "
};

// Carries the parameter alone; each test makes and removes its own directory.
class NotALabFile : public ::testing::TestWithParam<NotALab> {};

TEST_P(NotALabFile, IsRefusedAtOnce) {
    const NotALab& c = GetParam();
    // Another run of the tests (the other word size, another build) may use
    // the same temporary directory at the same time.
    std::string dir =
        ::testing::TempDir() + "/kiv-not-a-lab-" + std::to_string(::getpid()) + "-" + c.name;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string path = dir + "/lab.toml";
    const std::string kind = c.name;
    if (kind == "Directory") {
        ASSERT_EQ(std::system(("mkdir '" + path + "'").c_str()), 0);
    } else if (kind == "Fifo") {
        ASSERT_EQ(std::system(("mkfifo '" + path + "'").c_str()), 0);
    } else if (kind == "EndlessDevice") {
        path = "/dev/zero";
    } else if (kind == "Huge") {
        std::ofstream out(path, std::ios::binary);
        std::string line = "# " + std::string(1022, 'x') + "\n";
        for (long n = 0; n <= lab::kMaxLabFileBytes / 1024; ++n) out << line;
    } else if (kind == "Binary") {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 37) & 0xFF));
    }
    lab::Lab m;
    lab::LabError err;
    EXPECT_FALSE(lab::load_lab_file(path, &m, &err));
    EXPECT_EQ(err.text().rfind(path + ":", 0), 0u) << err.text();
    EXPECT_NE(err.text().find(c.reason), std::string::npos) << err.text();
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The names become part of the test names, so they must be unique and made of letters and digits.
// A new kind also needs a branch in the test body, or no file is made for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotALabFile,
    ::testing::Values(NotALab{"Directory", "cannot read: not a regular file"},
                      NotALab{"Fifo", "cannot read: not a regular file"},
                      NotALab{"EndlessDevice", "cannot read: not a regular file"},
                      NotALab{"Huge", "cannot read: larger than 4194304 bytes"},
                      NotALab{"Binary", ""}),
    [](const ::testing::TestParamInfo<NotALab>& p) { return std::string(p.param.name); });

}  // namespace
