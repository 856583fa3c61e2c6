// The inventory as a value: the layout decoders on byte fixtures, the type
// and bus of the type word, the link labels, and identify passes on two labs
// in one process, each filling its own inventory.
#include "inventory/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "entry/entry.h"
#include "lab_fixture.h"

namespace {

const char* const k9600 = "Speed = 9600,  8-wire internal clock, Direct Connect";
const char* const k115 = "Speed = 115K,  8-wire internal clock, Direct Connect";
const char* const k230 = "Speed = 230K,  8-wire internal clock, Direct Connect";

// A record as the inventory starts it: nothing decoded, every state "NA".
adapt_info_rec fresh() {
    AdapterInventory inv;
    return inv.adapt_info[0];
}

// ---- The decoders, on bytes ------------------------------------------------

TEST(LayoutText, TwoDigitsAByteUpToTheEndMarkThenFf) {
    struct Case {
        std::vector<uint8_t> bytes;  // the rest of the 48 are 0xFF
        const char* text;
    } cases[] = {
        {{0x00, 0x05, 0x10, 0x05, 0xFF, 0x07}, "00051005ff"},
        {{}, "ff"},  // an end mark first: no line at all
        {{0x9F, 0x0A}, "9f0aff"},
    };
    for (const Case& c : cases) {
        uint8_t bytes[LAYOUT_BYTES];
        std::memset(bytes, 0xFF, sizeof bytes);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes);
        EXPECT_STREQ(layout_text(bytes).text, c.text);
    }
    // Without an end mark all 48 bytes are read.
    uint8_t full[LAYOUT_BYTES];
    std::memset(full, 0x0A, sizeof full);
    std::string want;
    for (int i = 0; i < LAYOUT_BYTES; ++i) want += "0a";
    EXPECT_EQ(layout_text(full).text, want + "ff");
}

TEST(DecodeStates, ByteSevenIsActiveLineTwoFromByteEight) {
    adapt_info_rec a = fresh();
    a.line1conc = 2;
    a.line2conc = 3;
    const uint8_t bytes[STATE_BYTES] = {7, 6, 0, 0, 0, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0};
    decode_states(a, bytes);
    const char* want[] = {"AC", "DN", "DN", "AC", "AC", "NA", "NA"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(a.cons_tbl[i], want[i]) << i;
    // States that could not be read are stars, the third byte kept.
    decode_states(a, nullptr);
    for (const auto& t : a.cons_tbl) EXPECT_EQ(std::string(t, 3), std::string("**\0", 3));
}

TEST(DecodeStates, LineTwoPastItsEighthHasNoStateByte) {
    adapt_info_rec a = fresh();
    a.line1conc = 1;
    a.line2conc = 9;
    uint8_t bytes[STATE_BYTES];
    std::memset(bytes, 7, sizeof bytes);
    decode_states(a, bytes);
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(a.cons_tbl[i], "AC") << i;
    EXPECT_STREQ(a.cons_tbl[9], "DN");
}

TEST(DecodeModules, CodesGiveTypesPortsStartsAndModems) {
    adapt_info_rec a = fresh();
    // 16qm, M4qm (a modem), unknown, 8qmp: codes are shifted right by two.
    const uint8_t codes[4] = {1 << 2, 16 << 2, 2 << 2, 4 << 2};
    decode_modules(a, codes);
    EXPECT_STREQ(a.modtype[0], "16qm");
    EXPECT_STREQ(a.modtype[1], "M4qm");
    EXPECT_STREQ(a.modtype[2], "????");
    EXPECT_STREQ(a.modtype[3], "8qmp");
    EXPECT_EQ(a.nmodules, 3);
    EXPECT_EQ(a.line1conc, 3);
    const int ports[] = {16, 4, 0, 9}, starts[] = {0, 16, 20, 20};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(a.nports_conc[j][0], ports[j]) << j;
        EXPECT_EQ(a.conc_start[j], starts[j]) << j;
    }
    EXPECT_EQ(a.qmm_conc[0], 0);
    EXPECT_EQ(a.qmm_conc[1], 1);
    EXPECT_EQ(a.has_qm_modem, 1);

    adapt_info_rec b = fresh();
    const uint8_t none[4] = {0xFF, 6 << 2, 0, 0};
    decode_modules(b, none);
    EXPECT_STREQ(b.modtype[0], "0xff");
    EXPECT_STREQ(b.modtype[1], "8qm ");
    EXPECT_EQ(b.nmodules, 1);
    EXPECT_EQ(b.has_qm_modem, 0);
}

TEST(ModemCode, TheFourModemCodesOnly) {
    for (int code = 0; code < 256; ++code) {
        const int k = code >> 2;
        EXPECT_EQ(modem_code(static_cast<uint8_t>(code)), k == 16 || k == 20 || k == 24 || k == 28)
            << code;
    }
}

TEST(LineConf, LineTextsFromTheLayoutTextIntoTheRecordHandedIn) {
    adapt_info_rec a = fresh();
    // Line 1: a link, a 16-port concentrator, a link; line 2 after "00".
    const char* text = "000510051005000a080a";
    EXPECT_STREQ(line1conf(a, text).text, "0510051005");
    EXPECT_EQ(a.line1conc, 2);
    EXPECT_STREQ(line2conf(a, text).text, "0a080a");
    EXPECT_EQ(a.line2conc, 1);
    EXPECT_EQ(a.nports_conc[0][0], 16);
    EXPECT_EQ(a.nports_conc[1][0], 16);
    EXPECT_EQ(a.nports_conc[2][0], 8);  // line 2's first entry follows line 1's
    EXPECT_EQ(a.nports_conc[3][0], 0);
}

TEST(ParseCx, SpeedsIntoTheRecordsOwnRows) {
    adapt_info_rec a = fresh(), other = fresh();
    char tokens[MAX_LINE_TOKENS][3] = {"05", "10", "0a", "10", "0b"};
    EXPECT_EQ(parse_cx(a, tokens, 3), 2);
    EXPECT_STREQ(a.config_list[2], "");
    EXPECT_STREQ(a.config_list[3], k9600);
    EXPECT_STREQ(a.config_list[4], k115);
    EXPECT_STREQ(a.config_list[5], k230);
    EXPECT_STREQ(a.config_list[6], "");
    for (const auto& row : other.config_list) EXPECT_STREQ(row, "");
}

TEST(LinkLabels, TheLabelsAndTheRowOfEachLinesFirstLink) {
    EXPECT_STREQ(link_label(0).text, "Adapt to Node 1");
    EXPECT_STREQ(link_label(1).text, "Node 1 to Node 2");
    EXPECT_STREQ(link_label(9).text, "Node 9 to Node 10");
    adapt_info_rec a = fresh();
    a.line1conc = 3;
    EXPECT_EQ(first_link_row(a, 0), 0);
    EXPECT_EQ(first_link_row(a, 1), 4);  // after line 1's three links and its closing speed
    a.line1conc = 0;
    EXPECT_EQ(first_link_row(a, 1), 1);
}

TEST(FormatType, TheBusInParenthesesOrNone) {
    char text[25];
    format_type("K/M ", "PCI", text, sizeof text);
    EXPECT_STREQ(text, "K/M (PCI)");
    format_type("Quenvale", "EISA", text, sizeof text);
    EXPECT_STREQ(text, "Quenvale(EISA)");
    format_type("Unknown", "", text, sizeof text);
    EXPECT_STREQ(text, "Unknown");
}

// A port's concentrator over both lines counts line 1 of the port's own
// adapter (adapter 0, with none on line 1, stands for any other).
TEST(ConcIndex, LineTwoAfterLineOneOfThePortsOwnAdapter) {
    inventory_reset();
    inventory().adapt_info[2].line1conc = 3;
    inventory().adapt_info[5].line1conc = 1;
    const struct {
        PortRef port;
        int index;
    } cases[] = {
        {{2, 1, 2, 0}, 2}, {{2, 2, 0, 0}, 3}, {{2, 2, 1, 5}, 4},   {{5, 2, 0, 3}, 1},
        {{5, 1, 0, 0}, 0}, {{0, 2, 4, 0}, 4}, {{-1, 1, 0, 0}, -1}, {{MAX_ADAPTERS, 2, 0, 0}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conc_index(c.port), c.index)
            << c.port.g << ":" << c.port.line << ":" << c.port.conc;
    inventory_reset();
}

// ---- Identify passes on labs -----------------------------------------------

class InventoryPass : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
    }
    void TearDown() override {
        close_devs();
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }
    // A fresh lab in place of the one before: the drivers opened on it.
    void lab(const std::string& toml) {
        close_devs();
        host::install(nullptr);
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(root(), ec);
        host::install(&start(toml));
        ASSERT_EQ(Open_Devs(), 0);
    }
};

// extra: tables after the layout's; fields: keys of the board itself.
std::string zent_board(int type, const std::string& layout, const std::string& extra = "",
                       const std::string& fields = "") {
    return "[[board]]\ndriver = \"zent\"\ntype = " + std::to_string(type) +
           "\nioport = 0x300\nphysaddr = 0xD0000\nphyssize = 65536\nnports = 32\n" + fields +
           "[[board.memory]]\naddress = 0xCD0\nbytes = [" + layout + "]\n" + extra;
}

const char* kDrivers = "[driver.zent]\n[driver.welk]\nnodes = [0]\n";

// Two concentrator adapters: each keeps its own link speeds and states,
// where one table for all of them held the last adapter's.
TEST_F(InventoryPass, EachAdapterKeepsItsOwnLinksAndStates) {
    lab(std::string(kDrivers) +
        zent_board(0x118, "0x00, 0x0A, 0x90, 0x10, 0x0A, 0xFF",
                   "[[board.memory]]\naddress = 0xE10\nbytes = [7]\n[[board.concentrator]]\n") +
        zent_board(0x110, "0x00, 0x05, 0x10, 0x05, 0x10, 0x05, 0xFF"));
    AdapterInventory inv;
    ASSERT_EQ(identify_pass(inv), 2);
    const adapt_info_rec& rtkm = inv.adapt_info[0];
    const adapt_info_rec& km = inv.adapt_info[1];
    EXPECT_STREQ(rtkm.config_list[0], k115);
    EXPECT_STREQ(rtkm.config_list[1], k115);
    EXPECT_STREQ(rtkm.cons_tbl[0], "AC");
    EXPECT_STREQ(km.config_list[0], k9600);
    EXPECT_STREQ(km.config_list[1], k9600);
    EXPECT_STREQ(km.config_list[2], k9600);
    EXPECT_STREQ(km.cons_tbl[0], "NA");  // the pass reads no K/M state
    // Asked to, the pass reads them as the adapter screen does.
    ASSERT_EQ(identify_pass(inv, true), 2);
    EXPECT_STREQ(km.cons_tbl[0], "DN");
    EXPECT_STREQ(km.cons_tbl[1], "DN");
    EXPECT_STREQ(km.cons_tbl[2], "NA");
    EXPECT_STREQ(rtkm.cons_tbl[0], "AC");
}

TEST_F(InventoryPass, TwoLabsTwoInventories) {
    lab(std::string(kDrivers) + zent_board(0x110, "0x00, 0x05, 0x10, 0x05, 0xFF") +
        "[[board]]\ndriver = \"welk\"\ntype = 0x0001\nioport = 0x340\nphysaddr = 0xD8000\n"
        "physsize = 8192\nnports = 8\n");
    AdapterInventory first;
    ASSERT_EQ(identify_pass(first), 2);

    lab(std::string(kDrivers) + zent_board(0x0A0, "0xFF", "", "state = 0x85\n"));
    AdapterInventory second;
    ASSERT_EQ(identify_pass(second), 1);

    EXPECT_EQ(first.counted, 2);
    EXPECT_TRUE(first.described[0] && first.described[1]);
    EXPECT_STREQ(first.adapt_info[0].print_type, "K/M (PCI)");
    EXPECT_STREQ(first.adapt_info[0].type, "K/M ");
    EXPECT_STREQ(first.adapt_info[0].bus, "PCI");
    EXPECT_STREQ(first.adapt_info[0].display_config, "00051005ff");
    EXPECT_STREQ(first.adapt_info[0].config_list[0], k9600);
    EXPECT_STREQ(first.adapt_info[1].print_type, "Vexa Lumo Brisk (ISA)");
    EXPECT_STREQ(first.adapt_info[1].type, "Vexa Lumo Brisk ");
    EXPECT_STREQ(first.adapt_info[1].bus, "ISA");
    EXPECT_EQ(first.di[1].ioport, 0x340u);
    EXPECT_EQ(first.adapt_info[1].nports, 8);

    EXPECT_EQ(second.counted, 1);
    EXPECT_TRUE(second.described[0]);
    EXPECT_FALSE(second.described[1]);
    EXPECT_STREQ(second.adapt_info[0].print_type, "Vqm (EISA)");
    EXPECT_STREQ(second.adapt_info[0].type, "Vqm ");
    EXPECT_STREQ(second.adapt_info[0].bus, "EISA");
    EXPECT_STREQ(second.adapt_info[0].bd_state, " FEP FAIL");
    EXPECT_EQ(second.di[0].state, 0x85);
    EXPECT_STREQ(second.adapt_info[1].print_type, "");
    EXPECT_STREQ(second.adapt_info[0].config_list[0], "");
    // The program's own inventory was not touched by either pass.
    EXPECT_EQ(inventory().counted, 0);
    EXPECT_STREQ(inventory().adapt_info[0].print_type, "");
}

// The type word's bus and the texts the identify row shows for it.
TEST_F(InventoryPass, TypeAndBusAreKeptApart) {
    struct Case {
        int type;
        const char* text;
        const char* type_text;
        const char* bus;
    } cases[] = {
        {0x0110, "K/M (PCI)", "K/M ", "PCI"}, {0x0058, "RTK/M (MC)", "RTK/M ", "MC"},
        {0x0123, "Vt (PCI)", "Vt ", "PCI"},   {0x00B0, "Quenvale(EISA)", "Quenvale", "EISA"},
        {0x0028, "Unknown", "Unknown", ""},  // a family this release does not know: no bus
        {0x01C0, "UNKNOWN", "UNKNOWN", ""},  // a bus code no bus has
    };
    for (const Case& c : cases) {
        lab(std::string(kDrivers) + zent_board(c.type, "0xFF"));
        AdapterInventory inv;
        ASSERT_EQ(identify_pass(inv), 1) << c.text;
        EXPECT_STREQ(inv.adapt_info[0].print_type, c.text);
        EXPECT_STREQ(inv.adapt_info[0].type, c.type_text) << c.text;
        EXPECT_STREQ(inv.adapt_info[0].bus, c.bus) << c.text;
    }
}

}  // namespace
