// Ways the program ends before it draws anything: not the super-user, a bad
// command line, a lab file it cannot take, a terminal type it does not know.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "harness.h"

using namespace e2e;

namespace {

const char* const kOrdinaryUserLab = R"([host]
uid = 1000
[driver.welk]
nodes = [0]
)";

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t nl = s.find('\n', start);
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

using Refusal = Session;

// Options are not looked at for an ordinary user: whatever they are, the
// answer is the super-user message.
class OrdinaryUser : public Session,
                     public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(OrdinaryUser, IsRefusedWhateverTheOptions) {
    ASSERT_TRUE(start(GetParam(), std::string(kOrdinaryUserLab)));
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(stderr_text(), "You must be a super-user to execute " + program_path() + "!\n");
    EXPECT_EQ(output(), "") << "nothing may be drawn or printed";
    EXPECT_FALSE(file_exists(sandbox_file("/tmp/kivdebug"))) << "-d must not be looked at";
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(Options, OrdinaryUser,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-?"},
                                           std::vector<std::string>{"-m", "-d"},
                                           std::vector<std::string>{"-x"},
                                           std::vector<std::string>{"-f"}));

// The usage line goes to standard output (the terminal) before curses starts.
class Usage : public Session, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Usage, PrintsTheUsageLineAndEndsWithStatus1) {
    ASSERT_TRUE(start(GetParam()));
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_EQ(output(), "  usage: kiv -f logfile \r\n");
    expect_text(0, 0, "  usage: kiv -f logfile ");
    expect_cells(0, 0, 24, kDefault, kDefault, kPlain);
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(
    BadOptions, Usage,
    ::testing::Values(std::vector<std::string>{"-?"}, std::vector<std::string>{"-x"},
                      std::vector<std::string>{"-m", "-q"}, std::vector<std::string>{"-f"},
                      std::vector<std::string>{"-l"}, std::vector<std::string>{"-d", "-?", "-m"}));

// The log file name holds at most 255 characters: a longer one is refused
// with a message before curses starts; one of 255 is taken.
class LongLogName : public Session, public ::testing::WithParamInterface<const char*> {};

TEST_P(LongLogName, Of300CharactersIsRefused) {
    std::string name = "/tmp/" + std::string(295, 'a');
    ASSERT_TRUE(start({GetParam(), name}));
    EXPECT_EQ(wait_exit(), 1);
    std::string err = stderr_text();
    EXPECT_FALSE(err.empty()) << "the refusal needs a message on standard error";
    EXPECT_EQ(lines_of(err).size(), 1u) << err;
    EXPECT_EQ(output().find("\x1b"), std::string::npos) << "curses must not have started";
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(Options, LongLogName, ::testing::Values("-f", "-l"));

TEST_F(Refusal, LogFileNameOf255CharactersIsTaken) {
    std::string name = "/tmp/" + std::string(250, 'b');
    ASSERT_EQ(name.size(), 255u);
    ASSERT_TRUE(start({"-m", "-f", name}));
    ASSERT_TRUE(wait_text("Vexa Linewright  version 2.4.1"));
    EXPECT_EQ(stderr_text(), "");
    type("q");
    EXPECT_EQ(wait_exit(), 0);
    expect_settings_restored();
}

// A lab file the simulated host cannot take: one line on standard error with
// the file, the line and the key, status 2, nothing drawn.
struct BadLab {
    const char* name;
    const char* text;
    int line;
    const char* key;
};

void PrintTo(const BadLab& b, std::ostream* os) {
    *os << b.name;
}

std::string bad_lab_name(const ::testing::TestParamInfo<BadLab>& p) {
    return p.param.name;
}

class LabRefusal : public Session, public ::testing::WithParamInterface<BadLab> {};

TEST_P(LabRefusal, NamesFileLineAndKey) {
    const BadLab& b = GetParam();
    ASSERT_TRUE(start({"-m"}, std::string(b.text)));
    EXPECT_EQ(wait_exit(), 2);
    std::string err = stderr_text();
    auto lines = lines_of(err);
    ASSERT_EQ(lines.size(), 1u) << "one message expected, got:\n" << err;
    std::string msg = lines[0];
    size_t at = msg.find(lab_path());
    ASSERT_NE(at, std::string::npos) << "the message must name the lab file: " << msg;
    std::string rest = msg.substr(0, at) + msg.substr(at + lab_path().size());
    EXPECT_TRUE(
        std::regex_search(rest, std::regex("(^|[^0-9])" + std::to_string(b.line) + "([^0-9]|$)")))
        << "the message must name line " << b.line << ": " << msg;
    EXPECT_NE(rest.find(b.key), std::string::npos)
        << "the message must name the key " << b.key << ": " << msg;
    EXPECT_EQ(output(), "") << "nothing may be drawn";
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LabRefusal,
    ::testing::Values(
        BadLab{
            "StateOutOfRange",
            "[driver.welk]\nnodes = [0]\n[[board]]\ndriver = \"zent\"\nstate = 300\nnports = 8\n",
            5, "state"},
        BadLab{"NodesNotAList", "[driver.zent]\n[driver.welk]\nnodes = \"zero\"\n", 3, "nodes"},
        BadLab{"UnknownHostKey", "[host]\nuid = 0\ncolour = 3\n[driver.welk]\nnodes = [0]\n", 3,
               "colour"},
        BadLab{"UidNotANumber", "[driver.welk]\nnodes = [0]\n\n[host]\nuid = \"root\"\n", 5, "uid"},
        BadLab{"UnopenableNotANode", "[driver.welk]\nnodes = [0]\nunopenable = [4]\n", 3,
               "unopenable"}),
    bad_lab_name);

TEST_F(Refusal, MissingLabFileIsNamed) {
    Launch l;
    l.args = {"-m"};
    l.env["KIV_LAB"] = sandbox() + "/no-such-lab.toml";
    ASSERT_TRUE(launch(l));
    EXPECT_EQ(wait_exit(), 2);
    std::string err = stderr_text();
    EXPECT_EQ(lines_of(err).size(), 1u) << err;
    EXPECT_NE(err.find("no-such-lab.toml"), std::string::npos) << err;
    EXPECT_EQ(output(), "");
    expect_settings_restored();
}

// A speed-up kiv-sim cannot take ends it before the program starts.
TEST_F(Refusal, SpeedupThatIsNotAWholeNumberIsNamed) {
    ASSERT_TRUE(start({"-m"}, std::string(kBasicLab), 24, 80, {{"KIV_SIM_SPEEDUP", "fast"}}));
    EXPECT_EQ(wait_exit(), 2);
    std::string err = stderr_text();
    EXPECT_EQ(lines_of(err).size(), 1u) << err;
    EXPECT_NE(err.find("KIV_SIM_SPEEDUP=fast"), std::string::npos) << err;
    EXPECT_EQ(output(), "");
    expect_settings_restored();
}

// Only a regular file is a lab: a directory or a fifo at the name is refused
// before the program starts (a fifo without waiting for a writer).
class NotAFile : public Session, public ::testing::WithParamInterface<bool> {};

TEST_P(NotAFile, IsRefused) {
    const std::string path = sandbox() + "/lab.toml";
    if (GetParam())
        ASSERT_TRUE(std::filesystem::create_directory(path));
    else
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    Launch l;
    l.args = {"-m"};
    l.env["KIV_LAB"] = path;
    ASSERT_TRUE(launch(l));
    EXPECT_EQ(wait_exit(), 2);
    std::string err = stderr_text();
    EXPECT_EQ(err, "kiv-sim: " + path + ": cannot read: not a regular file\n");
    EXPECT_EQ(output(), "");
    expect_settings_restored();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFile, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Directory" : "Fifo";
                         });

// A terminal type with no description: the program says so itself and ends
// with status 255, instead of letting curses end it.
TEST_F(Refusal, UnknownTerminalTypeEndsWith255) {
    ASSERT_TRUE(start({"-m"}, std::string(kBasicLab), 24, 80, {{"TERM", "nosuchterm"}}));
    EXPECT_EQ(wait_exit(), 255);
    std::string err = stderr_text();
    EXPECT_NE(err.find("nosuchterm"), std::string::npos)
        << "the message must name the terminal type: " << err;
    EXPECT_EQ(lines_of(err).size(), 1u) << err;
    expect_settings_restored();
}

}  // namespace
