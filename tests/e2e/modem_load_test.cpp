// The flash load of embedded modems, end to end on the lab's modems: the
// catalogue, the countdown, the load screen's progress rows, the checks of
// chipset and revision, the failures, the scopes and the load report.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

using ModemLoad = Session;

// An RTK/M adapter (zent) whose line 1 has one concentrator: a 16-port
// module and an M4qm, whose four modems are ports 17 to 20 on the screens
// (board-wide 16 to 19). `modems` are [[board.modem]] tables.
std::string rtk_adapter(const std::string& modems = "") {
    // The order of the pieces matters, for in TOML a [[board.concentrator]] or [[board.modem]]
    // table belongs to the last board opened before it. That is why `modems` comes last and why
    // several adapters can be joined with + in one lab, as SystemWide does.
    return board("zent", 0x0118, "nports = 20\n") + memory(0xCD0, {0x00, 0x0A, 0x90, 0x04, 0xFF}) +
           memory(0xE10, std::vector<int>(16, 7)) +
           "[[board.concentrator]]\n[[board.concentrator.memory]]\naddress = 0x13C\n"
           "bytes = [4, 64, 255, 255]\n" +
           modems;
}

// Two lines with CR LF ends, 45 and 13 bytes, 58 together. OneModemFromTheChannelScreen derives
// its expected byte counts from these lengths, and SilentLoaderLineIsSentTwice looks for the first
// line in the journal, so a change here must be carried to that test's literal.
const char* const kLoader = ":108000000102030405060708090A0B0C0D0E0F1068\r\n:00000001FF\r\n";

// An image whose fourth line carries the revision (10 hex digits).
std::string image(const std::string& rev_hex) {
    // The revision sits between two 0D0A pairs in a record whose length field says 16 data bytes:
    // 2 + 5 + 2 + 7. So `rev_hex` must be exactly ten digits, or the record no longer has the
    // length it declares. The rest of the line, its closing AC included, stays the same for every
    // revision.
    return ":020000040000FA\r\n:10000000C0DEC0DEC0DEC0DEC0DEC0DEC0DEC0DE40\r\n"
           ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n:100020000D0A" +
           rev_hex + "0D0A00000000000001AC\r\n:00000001FF\r\n";
}
const char* const k0106 = "30312E3036";  // 01.06
// The lab modem's own revision: an image with it brings the "same as Modem version" notice. The
// digits are ASCII codes, 30 31 2E 30 35 for "01.05".
const char* const k0105 = "30312E3035";
// One step below the modem's revision, for the "less recent" notice.
const char* const k0104 = "30312E3034";

class Load : public Session {
protected:
    void put(const std::string& abs, const std::string& text) {
        std::string p = sandbox() + abs;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // The firmware directory with the loader and these images.
    void firmware(const std::vector<std::pair<std::string, std::string>>& images,
                  bool loader = true) {
        std::filesystem::create_directories(sandbox() + "/etc/vexa/qm_modem");
        if (loader) put("/etc/vexa/qm_modem/flashrom.loader", kLoader);
        for (const auto& [name, text] : images) put("/etc/vexa/qm_modem/" + name, text);
    }
    // From the identify screen to the channel screen of port `port` (from 1)
    // of the RTK/M adapter's concentrator 1.
    bool to_channel(int port) {
        type("\r");
        if (!wait_text(srow(2), scol(3), "Adapt Line 1")) return false;
        if (!wait_input()) return false;
        type("l\r");
        if (!wait_text("Line 1, Concentrator 1, Channel  1")) return false;
        for (int i = 1; i < port; ++i) type("l");
        char title[48];
        std::snprintf(title, sizeof title, "Concentrator 1, Channel %2d", port);
        return wait_text(title) && wait_input();
    }
    // "M", then the help page with the scope's title, left with ESC.
    bool to_catalogue(const std::string& title) {
        type("m");
        if (!wait_text(title)) return false;
        if (!wait_input()) return false;
        key(Key::Escape);
        return wait_text(srow(2), scol(25), " Select Flash ROM File for Load ") && wait_input();
    }
    // From the identify screen to the catalogue of a load of the RTK/M
    // adapter's concentrator 1.
    bool to_concentrator_catalogue() {
        type("\r");
        if (!wait_text(srow(2), scol(3), "Adapt Line 1") || !wait_input()) return false;
        type("l");
        return wait_input() && to_catalogue(" Adapter 1, Conc 1 qm/Modem Flash ROM Load ");
    }
    std::string report() { return read_file(sandbox_file("/etc/vexa/text/info/qm_result")); }
    std::string journal() { return read_file(sandbox_file("/lab/journal")); }
    bool wait_report_screen() { return wait_text(" qm/Modem Load Report ") && wait_input(); }
};

const char* const kPortTitle = " Adapter 1, Conc 1, Port 17 qm/Modem Flash ROM Load ";

// Where a title centred in the 78 columns of the window starts.
int center_col(const std::string& text) {
    // Half of 78 is 39, less half the text rounded up. kPortTitle has 52 characters: (52 + 1) / 2
    // = 26, so it starts at column 13 and leaves 13 free on either side. An odd length of 51 also
    // gives 13.
    return 39 - (static_cast<int>(text.size()) + 1) / 2;
}

TEST_F(Load, OneModemFromTheChannelScreen) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(wait_labels(*this, {"?=Help", "ESC=Quit", "h/j/k/l=Move", "N=Change Line",
                                    "M=LoadModem", "T=LoopBack", "^P=Print"}));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    expect_text(srow(1), scol(center_col(kPortTitle)), kPortTitle);
    expect_text(srow(4), scol(2), "1634ae_0106.flrom, Rev. 01.06");
    expect_cell(srow(4), scol(2), kWhite, kBlue, kReverse);
    EXPECT_EQ(
        labels_of(row_text(kKeyLine)),
        (std::vector<std::string>{"?=Help", "ESC=Quit", "RETURN=Accept", "j/k=Move", "^P=Print"}));
    // The countdown's first line comes in an update after the title's, and
    // goes within its second: looked out for from the key on.
    watch(srow(4), scol(2), "Load will begin in 10 seconds");
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(21), " Ready To Load Adapter 1, Conc 1, Port 17 "));
    EXPECT_TRUE(wait_seen(srow(4), scol(2), "Load will begin in 10 seconds"));
    const char* rows[] = {"Flash ROM: Opening Port",
                          "Flash ROM: Set Modem Factory Options",
                          "Flash ROM: Set Surpress Echo",
                          "Flash ROM: Get Modem Version",
                          "Flash ROM: Send Loader to Modem",
                          "Flash ROM: Send Start Loader Command to the Modem",
                          "Flash ROM: Erase Old Flash ROM",
                          "Flash ROM: Send New Flash ROM to Modem",
                          "Flash ROM: Send Reset Loader Command to the Modem",
                          "Flash ROM: Send Restart Command to the Modem",
                          "Flash ROM: Send 'Set New Factory Defaults' Command to the Modem",
                          "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17"};
    watch("the load screen", [&](const Screen& sc) {
        for (int i = 0; i < 12; ++i)
            if (sc.text_at(srow(4 + i), scol(2), std::string(rows[i]).size()) != rows[i])
                return false;
        const std::string heading = " Loading Adapter 1, Conc 1, Port 17 ";
        return sc.text_at(srow(2), scol(23), heading.size()) == heading;
    });
    // The bytes still to go, before each line: the whole file, then less the
    // first line and its newline.
    const std::string img = image(k0106);
    auto remain = [](long n) { return "Flash ROM: " + std::to_string(n) + " bytes remain       "; };
    const long first_loader = long(std::string(kLoader).find('\n')) + 1;
    const long first_image = long(img.find('\n')) + 1;
    for (const auto& [row, text] : std::vector<std::pair<int, std::string>>{
             {9, remain(long(std::strlen(kLoader)))},
             {9, remain(long(std::strlen(kLoader)) - first_loader)},
             {12, remain(long(img.size()))},
             {12, remain(long(img.size()) - first_image)}})
        watch(srow(row), scol(2), text);
    type("\r");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_TRUE(seen("the load screen"));
    EXPECT_TRUE(seen(srow(9), scol(2), remain(long(std::strlen(kLoader)))));
    EXPECT_TRUE(seen(srow(9), scol(2), remain(long(std::strlen(kLoader)) - first_loader)));
    EXPECT_TRUE(seen(srow(12), scol(2), remain(long(img.size()))));
    EXPECT_TRUE(seen(srow(12), scol(2), remain(long(img.size()) - first_image)));
    expect_text(srow(1), scol(2), "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17");
    EXPECT_EQ(report(), "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17\n");
    std::string j = journal();
    EXPECT_NE(j.find("syslog user.notice kiv: action=firmware-load modem=1:1:1:17 uid=0 "
                     "outcome=done message=\"Flash ROM Load Successful on Adpt=1, Conc=1, "
                     "Port 17\"\n"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("/tmp/vexa_fltmp mknod major=182 minor=65 result=0"), std::string::npos);
    EXPECT_NE(j.find("modem zent:0:16 restarted revision=01.06"), std::string::npos);
    // The image went out line by line with LF alone: its lines end in CR.
    EXPECT_NE(j.find("received=\":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\\r\\n\""),
              std::string::npos);
    EXPECT_NE(j.find("/tmp/vexa_fltmp remove result=0"), std::string::npos);
    key(Key::Escape);
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
}

TEST_F(Load, CountdownCountsAndRestartsOnAnInvalidKey) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_text(srow(4), scol(2), "Load will begin in 10 seconds"));
    // The dots and the key-help line are drawn after the count.
    ASSERT_TRUE(wait_input());
    expect_text(srow(5), scol(2), ". ");
    EXPECT_EQ(labels_of(row_text(kKeyLine)),
              (std::vector<std::string>{"?=Help", "ESC=Quit", "RETURN=Load Now", "^P=Print"}));
    ASSERT_TRUE(wait_text(srow(4), scol(2), "Load will begin in 9 seconds"));
    ASSERT_TRUE(wait_input());
    expect_text(srow(5), scol(2), ".. ");
    ASSERT_TRUE(wait_text(srow(4), scol(2), "Load will begin in 8 seconds"));
    watch(srow(16), scol(60), "Invalid key");
    type("x");
    ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
    ASSERT_TRUE(wait_text(srow(4), scol(2), "Load will begin in 10 seconds"));
    ASSERT_TRUE(wait_input());
    expect_text(srow(5), scol(2), ". ");
    key(Key::Escape);
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), "Flash ROM Load Canceled Prior to doing Adpt=1, Conc=1, Port=17\n");
    EXPECT_EQ(journal().find("mknod"), std::string::npos);  // no modem was touched
    EXPECT_NE(journal().find("syslog user.notice kiv: action=firmware-load modem=1:1:1:17 uid=0 "
                             "outcome=cancelled"),
              std::string::npos)
        << journal();
}

// ESC at the first countdown of a concentrator's load ends the whole walk.
TEST_F(Load, CancelledCountdownEndsTheWalk) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    // No RETURN follows this move: the load is asked for with the concentrator selected rather
    // than a channel, which gives the title without a port.
    type("l");
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(to_catalogue(" Adapter 1, Conc 1 qm/Modem Flash ROM Load "));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load Adapter 1, Conc 1, Port 17 "));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load Adapter 1, Conc 1, Port 18 "));
    // Port 17 is loaded by now and port 18 is waiting. Ports 19 and 20 would come next; the exact
    // report below shows that they get no countdown result, not even a cancelled one.
    key(Key::Escape);
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(),
              "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17\n"
              "Flash ROM Load Canceled Prior to doing Adpt=1, Conc=1, Port=18\n");
}

// One case of the Refused suite. `name` becomes the end of the test's name, so it must be unique
// and made of letters and digits. `modem` is appended after "port = 16" and so holds just the
// remaining keys of that table. `outcome` has no newline; the test adds it.
struct Refusal {
    const char* name;
    std::string modem;  // the [[board.modem]] table of port 16
    std::string image_name, image;
    std::string outcome;
};
// GoogleTest finds this overload by argument lookup and prints the case's name in messages in
// place of the struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class Refused : public Load, public ::testing::WithParamInterface<Refusal> {};

// A modem that cannot take the image, or that answers wrongly: the one
// outcome line, on the screen and in the report.
TEST_P(Refused, OutcomeOnScreenAndInTheReport) {
    const Refusal& r = GetParam();
    firmware({{r.image_name, r.image}});
    ASSERT_TRUE(
        start_identify(*this, lab_with(rtk_adapter("[[board.modem]]\nport = 16\n" + r.modem))));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    // The load window must appear even when the modem is refused, as these failures are met after
    // the load has begun.
    watch(srow(2), scol(23), " Loading Adapter 1, Conc 1, Port 17 ");
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load "));
    type("\r");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), r.outcome + "\n");
    EXPECT_TRUE(seen(srow(2), scol(23), " Loading Adapter 1, Conc 1, Port 17 "));
}

// Each case breaks a different step, so the outcome names the step that noticed it: silence on
// ATE0 shows at the echo step, silence on REPROGRAM at the erase. The last case differs: image
// lines left unanswered do not stop the load, and success is expected. The lambda names each test
// after its case, as in Modems/Refused.OutcomeOnScreenAndInTheReport/Chipset.
INSTANTIATE_TEST_SUITE_P(
    Modems, Refused,
    ::testing::Values(
        Refusal{"Chipset", "chipset = \"1634ac\"\n", "1634ae_0106.flrom", image(k0106),
                "1634ae_0106.flrom invalid for 1634AC Modem on Adpt=1, Conc=1, Port 17"},
        Refusal{"Unidentified", "chipset = \"none\"\n", "1634ae_0106.flrom", image(k0106),
                "Unidentifiable modem on Adpt=1, Conc=1, Port 17"},
        Refusal{"EraseTimeout", "fail = [\"silent:REPROGRAM\"]\n", "1634ae_0106.flrom",
                image(k0106), "Erase Flash ROM Timeout on Adpt=1, Conc=1, Port 17"},
        Refusal{"EchoNotSuppressed", "fail = [\"silent:ATE0\"]\n", "1634ae_0106.flrom",
                image(k0106), "Set Surpress Echo Bad Response on Adpt=1, Conc=1, Port 17"},
        Refusal{"NodeDoesNotOpen", "fail = [\"open\"]\n", "1634ae_0106.flrom", image(k0106),
                "Open failed for Adpt=1, Conc=1, Port=17"},
        Refusal{"NotATerminal", "fail = [\"not-tty\"]\n", "1634ae_0106.flrom", image(k0106),
                "Can't find device name for Adpt=1, Conc=1, Port=17"},
        Refusal{"ShortWrite", "fail = [\"short-write\"]\n", "1634ae_0106.flrom", image(k0106),
                "Set Factory Defaults Write Failed To Adpt=1, Conc=1, Port 17, rtn=5"},
        Refusal{"ImageNeverAcknowledged", "fail = [\"image-silent\"]\n", "1634ae_0106.flrom",
                image(k0106), "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17"}),
    [](const auto& p) { return std::string(p.param.name); });

// A loader line the modem does not answer goes out once more, and the load goes on.
TEST_F(Load, SilentLoaderLineIsSentTwice) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(
        *this,
        lab_with(rtk_adapter("[[board.modem]]\nport = 16\nfail = [\"loader-silent-once\"]\n"))));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load "));
    type("\r");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17\n");
    // The journal writes received bytes as quoted text with escapes, so the literal needs a
    // backslash and a letter for CR and for LF, not the control characters themselves.
    std::string j = journal(),
                first = "received=\":108000000102030405060708090A0B0C0D0E0F1068\\r\\n\"";
    size_t at = j.find(first);
    ASSERT_NE(at, std::string::npos);
    // Searching from one past the first hit keeps that same entry from being counted as the
    // repeat.
    EXPECT_NE(j.find(first, at + 1), std::string::npos);
}

// An image not newer than the modem: the notice, then RETURN loads anyway and
// ESC leaves this modem.
class Notices : public Load {
protected:
    // Runs one load up to the notice and answers it with RETURN when `load` is true, else with
    // ESC. The file name carries no revision, so the comparison must rest on the image's contents.
    // An ASSERT failing here leaves just this function, so callers should have nothing after the
    // call.
    void run(const char* rev_hex, const char* notice, bool load, const char* outcome) {
        firmware({{"1634ae_x.flrom", image(rev_hex)}});
        ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
        ASSERT_TRUE(to_channel(17));
        ASSERT_TRUE(to_catalogue(kPortTitle));
        type("\r");
        ASSERT_TRUE(wait_text(" Ready To Load "));
        type("\r");
        ASSERT_TRUE(wait_text(srow(8), scol(2), notice));
        expect_cell(srow(8), scol(2), kWhite, kBlue, kPlain);
        ASSERT_TRUE(wait_labels(
            *this, {"?=Help", "ESC=Don't Load This Modem", "RETURN=Load Anyway", "^P=Print"}));
        // The loader's line takes the notice's row, whose rest is blanked.
        watch(srow(8), scol(2), "Flash ROM: Send Loader to Modem                            ");
        if (load) {
            type("\r");
        } else {
            key(Key::Escape);
        }
        ASSERT_TRUE(wait_report_screen());
        // Checks both ways: the loader's line must have appeared after RETURN and must not have
        // appeared after ESC.
        EXPECT_EQ(
            seen(srow(8), scol(2), "Flash ROM: Send Loader to Modem                            "),
            load);
        EXPECT_EQ(report(), std::string(outcome) + "\n");
        key(Key::Escape);
        ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
    }
};

TEST_F(Notices, SameRevisionLoadedAnyway) {
    run(k0105, "File version of Flash ROM is the same as Modem version", true,
        "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17");
}

// Leaving out a modem at the notice is reported as "cancelled", a different line from the one for
// ESC during the countdown.
TEST_F(Notices, OlderImageLeftOut) {
    run(k0104, "File version of Flash ROM is less recent than Modem version", false,
        "Flash ROM Load for Adpt=1, Conc=1, Port=17, cancelled");
}

// Keys typed ahead answer nothing that shows after them: what was typed before
// a countdown or a revision notice appears is dropped, so that no modem is
// started, loaded anyway or downgraded by a key pressed before its screen was
// seen.
class TypedAhead : public Load {
protected:
    const std::string older_ = "File version of Flash ROM is less recent than Modem version";
    // The revision notice of the modem at `port` (from 1), waiting for a key.
    bool notice_waits(int port) {
        char heading[48];
        std::snprintf(heading, sizeof heading, " Loading Adapter 1, Conc 1, Port %d ", port);
        return wait_text(srow(2), scol(23), heading) && wait_text(srow(8), scol(2), older_) &&
               wait_input() &&
               wait_labels(*this, {"?=Help", "ESC=Don't Load This Modem", "RETURN=Load Anyway",
                                   "^P=Print"});
    }
};

// RETURN five times at the first countdown of a concentrator's load: the
// first starts that modem; the second modem's countdown runs out by itself
// and its notice waits, and the modem keeps its newer revision.
TEST_F(TypedAhead, KeysAtTheFirstCountdownAnswerNoLaterOne) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(
        *this, lab_with(rtk_adapter("[[board.modem]]\nport = 17\nrevision = \"01.07\"\n"))));
    ASSERT_TRUE(to_concentrator_catalogue());
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(21), " Ready To Load Adapter 1, Conc 1, Port 17 "));
    watch("the second countdown at 1", [](const Screen& sc) {
        const std::string ready = " Ready To Load Adapter 1, Conc 1, Port 18 ",
                          one = "Load will begin in 1 seconds";
        return sc.text_at(srow(2), scol(21), ready.size()) == ready &&
               sc.text_at(srow(4), scol(2), one.size()) == one;
    });
    type("\r\r\r\r\r");
    ASSERT_TRUE(notice_waits(18));
    EXPECT_TRUE(seen("the second countdown at 1"));
    EXPECT_EQ(journal().find("modem zent:0:17 restarted"), std::string::npos);
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(2), scol(21), " Ready To Load Adapter 1, Conc 1, Port 19 "));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(),
              "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17\n"
              "Flash ROM Load for Adpt=1, Conc=1, Port=18, cancelled\n"
              "Flash ROM Load Canceled Prior to doing Adpt=1, Conc=1, Port=19\n");
    EXPECT_EQ(journal().find("modem zent:0:17 restarted"), std::string::npos);
}

// RETURN twice at the countdown of a modem newer than the image: the second
// does not load it anyway.
TEST_F(TypedAhead, KeyAtTheCountdownDoesNotAnswerTheNotice) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(
        *this, lab_with(rtk_adapter("[[board.modem]]\nport = 16\nrevision = \"01.07\"\n"))));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(21), " Ready To Load Adapter 1, Conc 1, Port 17 "));
    type("\r\r");
    ASSERT_TRUE(notice_waits(17));
    EXPECT_EQ(journal().find("restarted"), std::string::npos);
    key(Key::Escape);
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), "Flash ROM Load for Adpt=1, Conc=1, Port=17, cancelled\n");
    EXPECT_EQ(journal().find("restarted"), std::string::npos);
}

// A key typed with the RETURN that starts the load waits through the load
// (no key is read while it runs) and does not close the report: the
// outcomes are seen again there before a key takes the report away.
TEST_F(TypedAhead, KeyDuringTheLoadDoesNotCloseTheReport) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_text(srow(2), scol(21), " Ready To Load Adapter 1, Conc 1, Port 17 "));
    ASSERT_TRUE(wait_input());
    type("\rx");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(unread_input(), "");
    expect_text(srow(1), scol(2), "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17");
    key(Key::Escape);
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
}

// Names as long as the catalogue keeps them (79 characters): every row that
// shows one stays inside the frame, the name shortened in its middle so that
// its chipset, its end and the revision or the rest of the outcome stay in
// sight. The report keeps
// the outcome whole, and its viewer shows all of it.
const std::string kLongA =
    "1634ae_vexa_m4qm_modem_flash_image_for_the_field_release_with_fixes_v0106.flrom";
const std::string kLongB = "1634ae_vexa_m4qm_flash_image_for_the_lab_test_build_beta_0105.flrom";

// The window's frame whole on rows 1 to 16 (the rule's tees on row 3), and
// the background beside it.
bool frame_whole(const Screen& sc) {
    for (int r = 1; r <= 16; ++r) {
        const char* left = r == 3 ? "\u251c" : "\u2502";
        const char* right = r == 3 ? "\u2524" : "\u2502";
        if (sc.cell(srow(r), scol(0)).text != left || sc.cell(srow(r), scol(77)).text != right ||
            sc.cell(srow(r), scol(78)).text != "\u2592")
            return false;
    }
    return true;
}

TEST_F(Load, LongImageNamesStayInsideTheFrame) {
    firmware({{kLongA, image(k0106)}, {kLongB, image(k0105)}});
    ASSERT_TRUE(start_identify(
        *this, lab_with(rtk_adapter("[[board.modem]]\nport = 16\nchipset = \"1634ac\"\n"))));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    // Listed by name: B first, and selected.
    expect_text(srow(4), scol(2),
                "1634ae_vexa_m4qm_flash_image_f...lab_test_build_beta_0105.flrom, Rev. 01.05");
    expect_text(srow(5), scol(2),
                "1634ae_vexa_m4qm_modem_flash_i...release_with_fixes_v0106.flrom, Rev. 01.06");
    expect_text(srow(6), scol(1), std::string(76, ' '));
    expect_cells(srow(4), scol(2), 75, kWhite, kBlue, kReverse);
    expect_cells(srow(5), scol(2), 75, kGreen, kBlack, kPlain);
    EXPECT_TRUE(frame_whole(screen())) << dump();

    const std::string outcome = kLongB + " invalid for 1634AC Modem on Adpt=1, Conc=1, Port 17";
    watch("the refusal on its row", [](const Screen& sc) {
        const std::string row =
            "1634ae_vex...0105.flrom invalid for 1634AC Modem on Adpt=1, Conc=1, Port 17";
        return sc.text_at(srow(8), scol(2), row.size()) == row && frame_whole(sc);
    });
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load "));
    EXPECT_TRUE(frame_whole(screen())) << dump();
    type("\r");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_TRUE(seen("the refusal on its row")) << dump();
    EXPECT_EQ(report(), outcome + "\n");
    // The viewer's rows: the first 75 characters, then the rest.
    expect_text(srow(1), scol(2), outcome.substr(0, 75));
    expect_text(srow(2), scol(2), outcome.substr(75) + " ");
    key(Key::Escape);
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
}

// A new terminal size during a load, which reads no key until its end: the
// load screen and its key line come back at the new size at the next progress
// line, while the load goes on. The erase takes three seconds of real time.
TEST_F(Load, ResizeIsTakenUpAtTheNextProgressLine) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    ASSERT_TRUE(
        start_identify(*this,
                       lab_with(rtk_adapter("[[board.modem]]\nport = 16\nerase_ms = 3000\n"),
                                "clock = \"real\"\n"),
                       {}, real_waits()));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load "));
    type("\r");
    ASSERT_TRUE(wait_text(srow(10), scol(2), "Flash ROM: Erase Old Flash ROM"));
    resize(30, 100, true);
    ASSERT_TRUE(wait_screen(
        [](const Screen& sc) {
            const std::string heading = " Loading Adapter 1, Conc 1, Port 17 ",
                              first = "Flash ROM: Opening Port",
                              next = "Flash ROM: Send New Flash ROM to Modem";
            return labels_of(keyline_text(sc, 29)) ==
                       std::vector<std::string>{"qm/Modem Load in Progress, DO NOT INTERRUPT"} &&
                   sc.text_at(srow(2), scol(23), heading.size()) == heading &&
                   sc.text_at(srow(4), scol(2), first.size()) == first &&
                   sc.text_at(srow(11), scol(2), next.size()) == next;
        },
        "the load screen and its key line at 30 x 100"));
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), "Flash ROM Load Successful on Adpt=1, Conc=1, Port 17\n");
}

// A report that cannot be written: its box, with its own key line rather than
// the load's, and the channel screen's back when it goes.
TEST_F(Load, NoLoadReportBoxShowsItsOwnKeyLine) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    std::filesystem::create_directories(sandbox_file("/etc/vexa/text/info/qm_result"));
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load "));
    type("\r");
    ASSERT_TRUE(wait_text("No load report: /etc/vexa/text/info/qm_result could not be written"));
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(wait_labels(*this, {"Press ANY key to continue."}));
    type("x");
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
    ASSERT_TRUE(wait_labels(*this, {"?=Help", "ESC=Quit", "h/j/k/l=Move", "N=Change Line",
                                    "M=LoadModem", "T=LoopBack", "^P=Print"}));
    EXPECT_NE(journal().find("modem zent:0:16 restarted revision=01.06"), std::string::npos);
}

TEST_F(Load, CatalogueSkipsInvalidEntriesAndWraps) {
    std::string bad = image(k0106);
    // Changes the last data byte of the revision line from 01 to 02 and leaves the rest alone,
    // with the same ten characters, so the file keeps its length. That is enough for the catalogue
    // to call the entry invalid.
    bad.replace(bad.find("00000001AC"), 10, "00000002AC");
    firmware({{"1634ae_a.flrom", image(k0106)},
              {"1634ae_b.flrom", bad},
              {"1634ae_c.flrom", image(k0105)}});
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    expect_text(srow(5), scol(2), "1634ae_b.flrom, Rev. Invalid");
    expect_cell(srow(5), scol(2), kGreen, kBlack, kPlain);
    // Polls for the blue background, as the screen is redrawn some time after the key. The entries
    // are on rows 4 to 6 with the invalid one on 5, so the moves go 4, j to 6, j round to 4, k
    // back round to 6.
    auto selected = [&](int row) {
        return wait_until([&] { return cell(srow(row), scol(2)).bg == kBlue; },
                          "entry on row " + std::to_string(row) + " selected");
    };
    ASSERT_TRUE(selected(4));
    type("j");
    ASSERT_TRUE(selected(6));
    type("j");
    ASSERT_TRUE(selected(4));
    type("k");
    ASSERT_TRUE(selected(6));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load "));
    type("\r");
    // The third image is the modem's own revision: the notice comes.
    ASSERT_TRUE(wait_text(srow(8), scol(2), "File version of Flash ROM is the same"));
}

class NoImage : public Load {
protected:
    void run(const std::vector<std::string>& rows) {
        ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
        ASSERT_TRUE(to_channel(17));
        type("m");
        ASSERT_TRUE(wait_text(kPortTitle));
        key(Key::Escape);
        // The rows come in more than one write: each is waited for, and the
        // key-help line, the last thing drawn, before the look of the whole.
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_TRUE(wait_text(srow(4 + int(i)), scol(2), rows[i]));
        ASSERT_TRUE(wait_labels(*this, {"?=Help", "Hit Any Key To Continue", "^P=Print"}));
        expect_cell(srow(4), scol(2), kWhite, kBlue, kReverse);
        EXPECT_TRUE(frame_whole(screen())) << dump();
        type("x");
        ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
        ASSERT_TRUE(wait_input());
        EXPECT_EQ(report(), "");  // made, but nothing written nor shown
    }
};

TEST_F(NoImage, NoFile) {
    // The loader is still written, so the message also shows that flashrom.loader does not count
    // as an image.
    firmware({});
    run({"No Flash ROM files in /etc/vexa/qm_modem/"});
}

TEST_F(NoImage, AllInvalid) {
    firmware({{"1634ae_a.flrom", ":0\n"}, {"1634ae_b.flrom", ""}, {kLongA, ":0\n"}});
    run({"All Flash ROM files in /etc/vexa/qm_modem/ are invalid", "", "  1634ae_a.flrom, Invalid",
         "  1634ae_b.flrom, Invalid",
         "  1634ae_vexa_m4qm_modem_flash_i..._release_with_fixes_v0106.flrom, Invalid"});
}

TEST_F(Load, MissingLoaderFile) {
    // With `false` the image is there but the loader is not. The catalogue still opens; the
    // failure comes after an image is accepted, before a device node is made.
    firmware({{"1634ae_0106.flrom", image(k0106)}}, false);
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter())));
    ASSERT_TRUE(to_channel(17));
    ASSERT_TRUE(to_catalogue(kPortTitle));
    type("\r");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), "Unable to copy loader file '/etc/vexa/qm_modem/flashrom.loader'\n");
    EXPECT_EQ(journal().find("mknod"), std::string::npos);
}

// The whole system from the identify screen: every modem of each adapter in
// turn; an adapter without modems adds nothing, and "No Modems Loaded"
// stands for a walk that tried none.
TEST_F(Load, SystemWide) {
    firmware({{"1634ae_0106.flrom", image(k0106)}});
    std::string plain =
        board("zent", 0x0110, "nports = 16\n") + memory(0xCD0, {0x00, 0x05, 0x10, 0x05, 0xFF});
    ASSERT_TRUE(start_identify(*this, lab_with(rtk_adapter() + plain + rtk_adapter())));
    ASSERT_TRUE(wait_labels(*this, {"?=Help", "ESC=Quit", "RETURN=Accept", "P=Ports", "M=LoadModem",
                                    "j/k=Move", "^P=Print"}));
    ASSERT_TRUE(to_catalogue(" System Wide qm/Modem Flash ROM Load "));
    type("\r");
    std::string want;
    for (int adpt : {1, 3}) {
        for (int port = 17; port <= 20; ++port) {
            char ready[64], line[80];
            std::snprintf(ready, sizeof ready, " Ready To Load Adapter %d, Conc 1, Port %d ", adpt,
                          port);
            ASSERT_TRUE(wait_text(ready));
            type("\r");
            std::snprintf(line, sizeof line,
                          "Flash ROM Load Successful on Adpt=%d, Conc=1, Port %d\n", adpt, port);
            want += line;
        }
    }
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), want);
    std::string j = journal();
    EXPECT_NE(j.find("modem zent:0:19 restarted revision=01.06"), std::string::npos);
    EXPECT_NE(j.find("modem zent:2:16 restarted revision=01.06"), std::string::npos);
    EXPECT_NE(j.find("minor=2113 result=0"), std::string::npos);  // board 2, port 16
}

// A new user's first load: the demonstration image into a modem of the default lab.
TEST_F(Load, DemonstrationImageIntoTheDefaultLab) {
    // KIV_SOURCE_DIR must be set for the test run, since a std::string cannot be built from the
    // null that getenv returns otherwise.
    std::string lab =
        read_file(std::string(std::getenv("KIV_SOURCE_DIR")) + "/data/labs/default.toml");
    // 14 is the length of the text searched for, quotes included. Should the default lab no longer
    // contain it, replace() throws std::out_of_range and the test fails here rather than running
    // on the real clock.
    lab.replace(lab.find("clock = \"real\""), 14, "clock = \"virtual\"");
    ASSERT_TRUE(start_identify(*this, lab));
    // The modem is on the third adapter, hence two moves first. to_channel() cannot be used, as it
    // opens whichever adapter is selected and expects to start from the identify screen.
    type("jj\r");
    ASSERT_TRUE(wait_text(srow(2), scol(3), "Adapt Line 1"));
    ASSERT_TRUE(wait_input());
    type("l\r");
    ASSERT_TRUE(wait_text("Line 1, Concentrator 1, Channel  1"));
    for (int i = 1; i < 17; ++i) type("l");
    ASSERT_TRUE(wait_text("Concentrator 1, Channel 17"));
    ASSERT_TRUE(wait_input());
    ASSERT_TRUE(to_catalogue(" Adapter 3, Conc 1, Port 17 qm/Modem Flash ROM Load "));
    expect_text(srow(4), scol(2), "1633_0201.flrom, Rev. 02.01");
    expect_text(srow(5), scol(2), "1634ac_0110.flrom, Rev. 01.10");
    expect_text(srow(6), scol(2), "1634ae_0106.flrom, Rev. 01.06");
    // Two moves down to the third entry, the 1634ae image. The test does not call firmware(), so
    // the three entries are not files of its own making.
    type("jj\r");
    ASSERT_TRUE(wait_text(" Ready To Load Adapter 3, Conc 1, Port 17 "));
    type("\r");
    ASSERT_TRUE(wait_report_screen());
    EXPECT_EQ(report(), "Flash ROM Load Successful on Adpt=3, Conc=1, Port 17\n");
    EXPECT_NE(journal().find("modem zent:2:16 restarted revision=01.06"), std::string::npos);
}

}  // namespace
