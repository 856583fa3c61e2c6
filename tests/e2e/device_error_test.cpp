// Without a direct-port (welk) control node that opens, the program shows the
// download device error box (12x60 at row 7, column 10) and ends with 255 on a key.

#include "harness.h"

using namespace e2e;

namespace {

// One lab in which no direct-port node can be opened. The lab is the text handed to start(), and
// the name labels the test case.
struct NoDevice {
    const char* name;
    const char* lab;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoDevice; without it a failure would show the raw bytes of the two pointers.
void PrintTo(const NoDevice& d, std::ostream* os) {
    *os << d.name;
}

// GoogleTest appends the result to the test name, so each name must be unique in its suite and
// hold only letters, digits and underscores.
std::string no_device_name(const ::testing::TestParamInfo<NoDevice>& p) {
    return p.param.name;
}

// The box as the operator sees it.
void expect_error_box(Session& s) {
    // Offsets below count from this corner. With 12 rows and 60 columns the last row is top + 11 =
    // 18 and the last column left + 59 = 69.
    const int top = 7, left = 10;
    EXPECT_EQ(s.cell(top, left).text, "\u250c");
    EXPECT_EQ(s.cell(top, left + 59).text, "\u2510");
    EXPECT_EQ(s.cell(top + 11, left).text, "\u2514");
    EXPECT_EQ(s.cell(top + 11, left + 59).text, "\u2518");
    EXPECT_EQ(s.cell(top + 5, left).text, "\u2502");
    EXPECT_EQ(s.cell(top + 5, left + 59).text, "\u2502");
    EXPECT_EQ(s.cell(top + 11, left + 30).text, "\u2500");
    // Border and interior white on blue; the title over the top border.
    s.expect_cells(top, left, 18, kWhite, kBlue, kPlain);
    // The title is 23 cells wide and covers offsets 18 to 40, so the border resumes at offset 41
    // for the remaining 19 cells.
    s.expect_cells(top, left + 18 + 23, 60 - 18 - 23, kWhite, kBlue, kPlain);
    s.expect_area(top + 11, left, 1, 60, kWhite, kBlue, kPlain);
    s.expect_area(top + 1, left, 10, 1, kWhite, kBlue, kPlain);
    s.expect_area(top + 1, left + 59, 10, 1, kWhite, kBlue, kPlain);
    s.expect_text(top, left + 18, " Download Device Error ");
    s.expect_cells(top, left + 18, 23, kWhite, kRed, kBold);
    // The texts, from column 2 of the box.
    s.expect_text(top + 2, left + 2, "Cannot open the download device.");
    s.expect_text(top + 3, left + 2, "Possible causes:");
    s.expect_text(top + 5, left + 2, "  1) Vexa drivers are not loaded.");
    s.expect_text(top + 6, left + 2, "  2) Need to reboot after installing drivers.");
    // The rows without text must be blank over the whole interior, which is 58 cells: 60 less the
    // two borders.
    for (int r : {1, 4, 7, 8, 10}) s.expect_text(top + r, left + 1, std::string(58, ' '));
    // The interior starts with one blank and the 32 characters of the message, so 25 cells up to
    // the right border are left to be blank.
    s.expect_text(top + 2, left + 1 + 1 + 32, std::string(58 - 33, ' '));
    // Rows 9 and 10 are left out here because the prompt on row 9 is bold and would fail a plain
    // check over the whole interior.
    s.expect_area(top + 1, left + 1, 8, 58, kWhite, kBlue, kPlain);
    s.expect_area(top + 10, left + 1, 1, 58, kWhite, kBlue, kPlain);
    // The prompt, centred on row 9: bold white on blue, no standout.
    s.expect_text(top + 9, left + 17, "Press ANY key to continue");
    s.expect_text(top + 9, left + 1, std::string(16, ' '));
    // 16 cells before the prompt, 25 for it and 17 after it make up the 58 of the interior; the
    // odd cell falls on the right.
    s.expect_cells(top + 9, left + 17, 25, kWhite, kBlue, kBold);
    s.expect_cells(top + 9, left + 1, 16, kWhite, kBlue, kPlain);
    s.expect_cells(top + 9, left + 42, 17, kWhite, kBlue, kPlain);
}

class DeviceError : public Session, public ::testing::WithParamInterface<NoDevice> {};

TEST_P(DeviceError, ShowsTheBoxAndEndsWith255OnAKey) {
    ASSERT_TRUE(start({"-d"}, std::string(GetParam().lab)));
    // Column 28 is the left edge of the box, 10, plus the title's offset of 18.
    ASSERT_TRUE(wait_text(7, 28, " Download Device Error "));
    ASSERT_TRUE(wait_input());
    expect_error_box(*this);
    // The box comes before the legend and the header.
    EXPECT_EQ(output().find("Vexa Linewright"), std::string::npos);
    // The blank at the end matters: the box's own prompt has the same words, and a search without
    // it could match the box instead of the legend.
    EXPECT_EQ(output().find("ANY key to continue "), std::string::npos)
        << "the legend's prompt was drawn";
    type("x");
    EXPECT_EQ(wait_exit(), 255);
    // The trace must hold no successful open, which ties the box to the failed nodes and not to
    // some later error.
    EXPECT_EQ(read_file(sandbox_file("/tmp/kivdebug")).find("OK call open("), std::string::npos);
    expect_settings_restored();
}

// The cases fail at different points: no welk driver, a driver without nodes, nodes that are all
// unopenable, and an open call that is made to fail. The zent board in the first shows that an
// adapter alone does not avoid the box.
INSTANTIATE_TEST_SUITE_P(
    Labs, DeviceError,
    ::testing::Values(NoDevice{"NoWelkDriver",
                               "[driver.zent]\n[driver.mirk]\n[[board]]\ndriver = \"zent\"\ntype = "
                               "0x0110\nnports = 8\n"},
                      NoDevice{"WelkWithoutNodes", "[driver.welk]\n"},
                      NoDevice{"EveryNodeUnopenable",
                               "[driver.welk]\nnodes = [0, 3, 7]\nunopenable = [0, 3, 7]\n"},
                      NoDevice{
                          "WelkRefusesOpen",
                          "[driver.zent]\n[driver.welk]\nnodes = [1, 2]\nfail = [\"open\"]\n"}),
    no_device_name);

// A function or arrow key at the box is one key: nothing of it is left for the
// shell after the program.
struct BoxKey {
    const char* name;
    Key key;
};

void PrintTo(const BoxKey& k, std::ostream* os) {
    *os << k.name;
}

class DeviceErrorKey : public Session, public ::testing::WithParamInterface<BoxKey> {};

// Such a key arrives as an escape sequence of several bytes. If the box took only the first, the
// rest would stay in the terminal's input queue, so the queue is looked at after the exit.
TEST_P(DeviceErrorKey, LeavesNothingOfTheKeyForTheShell) {
    ASSERT_TRUE(start({}, std::string("[driver.welk]\n")));
    ASSERT_TRUE(wait_text(7, 28, " Download Device Error "));
    ASSERT_TRUE(wait_input());
    key(GetParam().key);
    EXPECT_EQ(wait_exit(), 255);
    EXPECT_EQ(unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, DeviceErrorKey,
                         ::testing::Values(BoxKey{"F1", Key::F1}, BoxKey{"Up", Key::Up},
                                           BoxKey{"PageDown", Key::PageDown}),
                         [](const ::testing::TestParamInfo<BoxKey>& p) {
                             return std::string(p.param.name);
                         });

using RealProgram = Session;

// Looks at nodes 0 to 7 and only for existence; a node that exists but would not open still
// counts.
bool any_welk_node() {
    for (int n = 0; n < 8; ++n)
        if (file_exists("/dev/welk_kiv_" + std::to_string(n))) return true;
    return false;
}

// The real program on this machine, where no adapter driver is installed.
TEST_F(RealProgram, AsSuperUserShowsTheDeviceErrorBox) {
    // Both skips return from the test body, so they must stand before the launch.
    if (!running_as_root()) GTEST_SKIP() << "the real program runs only for the super-user";
    if (any_welk_node()) GTEST_SKIP() << "this machine has a direct-port control node";
    Launch l;
    l.program = "kiv";
    ASSERT_TRUE(launch(l));
    ASSERT_TRUE(wait_text(7, 28, " Download Device Error "));
    ASSERT_TRUE(wait_input());
    expect_error_box(*this);
    type(" ");
    EXPECT_EQ(wait_exit(), 255);
    expect_settings_restored();
}

// The parameter is the whole argument list, so a case can pass no options or several.
class RealProgramAsUser : public Session,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RealProgramAsUser, IsRefused) {
    if (!running_as_root()) GTEST_SKIP() << "changing to another user needs the super-user";
    std::vector<std::string> wrapper = as_nobody();
    if (wrapper.empty()) GTEST_SKIP() << "setpriv is not on PATH";
    Launch l;
    l.program = public_copy("kiv");
    l.args = GetParam();
    l.wrapper = wrapper;
    l.lab.reset();
    ASSERT_TRUE(launch(l));
    EXPECT_EQ(wait_exit(), 1);
    // The usage text also ends with status 1, so the exact message is what tells a refusal from
    // the -? case. It names the program by the path it was started with, here that of the copy.
    EXPECT_EQ(stderr_text(), "You must be a super-user to execute " + l.program + "!\n");
    EXPECT_EQ(output(), "") << "nothing may be drawn or printed";
    expect_settings_restored();
}

// The refusal has to win over every list here, even -?, which otherwise prints the usage.
INSTANTIATE_TEST_SUITE_P(Options, RealProgramAsUser,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-?"},
                                           std::vector<std::string>{"-m", "-d"}));

}  // namespace
