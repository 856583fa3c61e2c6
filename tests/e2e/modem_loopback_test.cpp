// The modem loopback test end to end on the lab's modems: the choice of the
// second line, the passing tests with swapped roles, the failures and the
// restore step that puts the modems back.
#include <cstdlib>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

// An RTK/M adapter whose concentrator has a 16-port module and an M4qm:
// modems on ports 17 to 20 (board-wide 16 to 19).
std::string rtk_adapter(const std::string& modems = "") {
    return board("zent", 0x0118, "nports = 20\n") + memory(0xCD0, {0x00, 0x0A, 0x90, 0x04, 0xFF}) +
           memory(0xE10, std::vector<int>(16, 7)) +
           "[[board.concentrator]]\n[[board.concentrator.memory]]\naddress = 0x13C\n"
           "bytes = [4, 64, 255, 255]\n" +
           modems;
}

// The built-in lab on the virtual clock: its RTK/M adapter (the third) has
// an M4qm (ports 17 to 20) and an M8qm (21 to 28) on concentrator 1.
std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    std::string text = read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
    size_t at = text.find("clock = \"real\"");
    if (at != std::string::npos) text.replace(at, 14, "clock = \"virtual\"");
    return text;
}

class ModemLoop : public Session {
protected:
    // The channel screen of port 17, then T: the choice of the second line.
    // `adapter`: the keys that open the adapter from the identify screen.
    bool to_choice(const std::string& lab, Env env = {}, const std::string& adapter = "\r") {
        if (!start_identify(*this, lab, {}, env)) return false;
        type(adapter);
        if (!wait_text(srow(2), scol(3), "Adapt Line 1") || !wait_input()) return false;
        type("l\r");
        if (!wait_text("Line 1, Concentrator 1, Channel  1")) return false;
        type(std::string(16, 'l'));
        if (!wait_text("Concentrator 1, Channel 17") || !wait_input()) return false;
        type("t");
        return wait_text(srow(6), scol(2), "Please enter your choice for second line") &&
               wait_input();
    }
    std::string journal() { return read_file(sandbox_file("/lab/journal")); }
    // How often a modem received exactly this text.
    int received(const std::string& modem, const std::string& quoted) {
        std::string j = journal(), line = "modem " + modem + " received=" + quoted + "\n";
        int n = 0;
        for (size_t at = j.find(line); at != std::string::npos; at = j.find(line, at + 1)) ++n;
        return n;
    }
    bool wait_continue() {
        return wait_labels(*this, {"Press ANY key to Continue"}) && wait_input();
    }
};

TEST_F(ModemLoop, ChoiceOfTheSecondLine) {
    ASSERT_TRUE(to_choice(lab_with(rtk_adapter())));
    expect_text(srow(1), scol(27), " Modem qm Loop Back Test ");
    expect_cell(srow(1), scol(27), kWhite, kBlue, kBold);
    expect_text(srow(3), scol(2), "Two lines required for Modem qm Loop Back Test");
    expect_text(srow(4), scol(2), "First line is: KBL 1, Port 17");
    expect_text(srow(5), scol(2), "Available lines on KBL 1: Ports 18 - 20");
    EXPECT_EQ(
        labels_of(row_text(kKeyLine)),
        (std::vector<std::string>{"?=Help", "ESC=Quit", "18 - 20 = Second Channel", "^P=Print"}));
    // The first line itself, a port outside the list and a number cut short.
    for (const char* entry : {"17", "21", "1x", "5\r"}) {
        SCOPED_TRACE(entry);
        watch(srow(16), scol(55), "Invalid Port");
        type(entry);
        ASSERT_TRUE(wait_seen(srow(16), scol(55), "Invalid Port"));
        ASSERT_TRUE(wait_until(
            [&] { return screen().text_at(srow(16), scol(55), 15) == std::string(15, ' '); },
            "the message to be blanked"));
        ASSERT_TRUE(wait_input());
    }
    key(Key::Escape);
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
    EXPECT_EQ(journal().find("mknod"), std::string::npos);
}

// Two passing tests, the roles swapped after the first, then a key halts it
// and both modems go back to their stored settings.
TEST_F(ModemLoop, PassesWithSwappedRolesUntilHalted) {
    ASSERT_TRUE(to_choice(lab_with(rtk_adapter())));
    watch(srow(3), scol(2), "Test number = 1, Send Port = 17, Receive Port = 19");
    watch(srow(3), scol(2), "Test number = 2, Send Port = 19, Receive Port = 17");
    type("19");
    ASSERT_TRUE(wait_seen(srow(3), scol(2), "Test number = 2, Send Port = 19, Receive Port = 17"));
    EXPECT_TRUE(seen(srow(3), scol(2), "Test number = 1, Send Port = 17, Receive Port = 19"));
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back Test Passed."));
    type("x");
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    ASSERT_TRUE(wait_continue());
    expect_text(srow(8), scol(2), "Loop Back: Put modem on 17 in command mode");
    expect_text(srow(9), scol(2), "Loop Back: Put modem on 19 in command mode");
    expect_text(srow(10), scol(2), "Loop Back: Restore user's defaults on 17");
    expect_text(srow(11), scol(2), "Loop Back: Restore user's defaults on 19");
    for (const char* m : {"zent:0:16", "zent:0:18"}) {
        EXPECT_EQ(received(m, "\"+++\""), 1) << m;
        EXPECT_EQ(received(m, "\"\\rATZ\\r\""), 1) << m;
    }
    EXPECT_GE(received("zent:0:16", "\"" + std::string(128, 'A') + "\""), 1);
    EXPECT_GE(received("zent:0:18", "\"" + std::string(128, 'A') + "\""), 1);
    type("x");
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
    std::string j = journal();
    EXPECT_NE(j.find("/tmp/vexa_lbtmp0 remove result=0"), std::string::npos);
    EXPECT_NE(j.find("/tmp/vexa_lbtmp1 remove result=0"), std::string::npos);
}

// The dial never connects: the message on row 9, then both modems restored.
TEST_F(ModemLoop, DialWithoutConnect) {
    ASSERT_TRUE(
        to_choice(lab_with(rtk_adapter("[[board.modem]]\nport = 17\nfail = [\"no-connect\"]\n"))));
    type("18");
    ASSERT_TRUE(wait_continue());
    expect_text(srow(5), scol(2), "Loop Back: Set Modem Factory Options");
    expect_text(srow(6), scol(2), "Loop Back: Set Surpress Echo");
    expect_text(srow(7), scol(2), "Loop Back: Set Loop Back Modes");
    expect_text(srow(8), scol(2), "Loop Back: Dial on 17, Answer on 18");
    expect_text(srow(9), scol(2), "***** Dial Bad Response on Port 17");
    expect_text(srow(10), scol(2), "Loop Back: Put modem on 17 in command mode");
    expect_text(srow(13), scol(2), "Loop Back: Restore user's defaults on 18");
    for (const char* m : {"zent:0:16", "zent:0:17"}) {
        EXPECT_EQ(received(m, "\"+++\""), 1) << m;
        EXPECT_EQ(received(m, "\"\\rATZ\\r\""), 1) << m;
    }
}

// A key typed with the choice of the second line waits through the dial
// (no key is read while it runs): it answers neither the failure nor the
// prompt after the restore, which stays until a key typed after it.
TEST_F(ModemLoop, KeyTypedDuringTheDialDoesNotAnswerTheEnd) {
    ASSERT_TRUE(
        to_choice(lab_with(rtk_adapter("[[board.modem]]\nport = 17\nfail = [\"no-connect\"]\n"))));
    type("18x");
    ASSERT_TRUE(wait_continue());
    EXPECT_EQ(unread_input(), "");
    expect_text(srow(9), scol(2), "***** Dial Bad Response on Port 17");
    type(" ");
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
}

// The factory options cannot be written to the first line: only that line
// was sent a command, so only it is restored.
TEST_F(ModemLoop, FactoryOptionsWriteFailsOnTheFirstLine) {
    ASSERT_TRUE(
        to_choice(lab_with(rtk_adapter("[[board.modem]]\nport = 16\nfail = [\"short-write\"]\n"))));
    type("20");
    ASSERT_TRUE(wait_continue());
    expect_text(srow(5), scol(2), "Loop Back: Set Modem Factory Options");
    expect_text(srow(6), scol(2), "***** Set Factory Defaults Write Failed To Port 17, rtn=5");
    // Its restore writes fall short as well: shown, and the restore goes on.
    expect_text(srow(7), scol(2), "Loop Back: Put modem on 17 in command mode");
    expect_text(srow(8), scol(2), "***** Set Command Mode Write Failed To Port 17, rtn=2");
    expect_text(srow(9), scol(2), "Loop Back: Restore user's defaults on 17");
    expect_text(srow(10), scol(2), "***** Restore User Settings Write Failed To Port 17, rtn=4");
    expect_text(srow(11), scol(2), std::string(40, ' '));
    EXPECT_EQ(journal().find("modem zent:0:19 received="), std::string::npos);
    type("x");
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
}

// Any two modems of the concentrator connect, not only two of one module:
// the M4qm's port 17 calls the M8qm's port 22 of the default lab.
TEST_F(ModemLoop, ModemsOfTwoModulesOfTheConcentrator) {
    ASSERT_TRUE(to_choice(default_lab(), {}, "jj\r"));
    expect_text(srow(5), scol(2), "Available lines on KBL 1: Ports 18 - 20, 21 - 28");
    type("22");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back Test Passed."));
    expect_text(srow(3), scol(2), "Test number = 1, Send Port = 17, Receive Port = 22");
    type("x");
    ASSERT_TRUE(wait_continue());
    // The RTK/M is the third zent board: its port 16 sends, 21 hears it.
    EXPECT_EQ(received("zent:2:16", "\"" + std::string(128, 'A') + "\""), 1);
    EXPECT_NE(journal().find("modem zent:2:21 answered=\"" + std::string(128, 'A') + "\""),
              std::string::npos)
        << "the block went from 17 to 22";
}

// A new terminal size during the guard times around "+++" (two seconds of
// the real clock each) is laid out at once, with the restore's key-help line,
// while the restore goes on.
TEST_F(ModemLoop, ResizeInTheGuardTimeIsRepaintedAtOnce) {
    ASSERT_TRUE(
        to_choice(lab_with(rtk_adapter("[[board.modem]]\nport = 16\nlast = 19\nconnect_ms = 100\n"),
                           "clock = \"real\"\n"),
                  real_waits()));
    type("19");
    ASSERT_TRUE(wait_text(srow(7), scol(2), "Loop Back Test Passed."));
    type("x");
    ASSERT_TRUE(wait_labels(*this, {"Returning Loop Back Modems to Original User Settings"}));
    resize(26, 84, true);
    ASSERT_TRUE(wait_text(srow(16), scol(22), "     Test Halted by the user      "));
    // The body and the key-help line come in one paint, which the terminal
    // may be seen in the middle of.
    EXPECT_TRUE(wait_until(
        [&] {
            return labels_of(screen().text_at(25, 0, 80)) ==
                   std::vector<std::string>{"Returning Loop Back Modems to Original User Settings"};
        },
        "the restore's key-help line at the new size"));
    ASSERT_TRUE(wait_until(
        [&] {
            return labels_of(screen().text_at(25, 0, 80)) ==
                   std::vector<std::string>{"Press ANY key to Continue"};
        },
        "the restore's end"));
    expect_text(srow(11), scol(2), "Loop Back: Restore user's defaults on 19");
}

}  // namespace
