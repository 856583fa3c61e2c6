// The mode rows and the speed texts of the channel screen.
#include <gtest/gtest.h>

#include <string>

#include "channel/channel.h"

namespace {

// Checks the texts that turn 16-bit mode words into rows of the channel screen, and the bit layout
// of the signal byte. Small wrappers run a formatter into a local buffer and return a string, so a
// case is just a word and its expected row. The control row takes two steps: the speed text is
// looked up first, then handed to the formatter that adds the other fields. Cutting a row to the
// screen width is a separate call, tested on texts built by the same wrappers.
std::string in_text(uint16_t m) {
    char b[200];
    input_mode_text(m, b, sizeof b);
    return b;
}
std::string out_text(uint16_t m) {
    char b[200];
    output_mode_text(m, b, sizeof b);
    return b;
}
std::string ctl_text(int bd_type, uint16_t m) {
    char speed[32], b[200];
    table_speed_text(bd_type, m, speed, sizeof speed);
    control_mode_text(speed, m, b, sizeof b);
    return b;
}

// Bit 0x0400 yields two names, IXON and IXONA: 0x0402 gives BRKINT from 0x0002 and then both of
// them. A word with nothing to show is a lone colon, not an empty text.
TEST(ModeRows, InputModes) {
    struct {
        uint16_t m;
        const char* text;
    } cases[] = {
        {0x0402, ":BRKINT:IXON:IXONA:"},
        {0x0000, ":"},
        {0x0080 | 0x0100 | 0x0200 | 0x2000 | 0x4000, ":"},  // not shown
        {0x007F, ":IGNBRK:BRKINT:IGNPAR:PARMRK:INPCK:ISTRIP:ITOSS:"},
        {0x9C00, ":IXON:IXANY:IXOFF:IXONA:DOSMODE:"},
    };
    for (const auto& c : cases) EXPECT_EQ(in_text(c.m), c.text) << std::hex << c.m;
}

// Two fields are read as two-bit numbers, not as separate flags: 0x0200, 0x0400 and 0x0600 give
// CR1, CR2 and CR3, and 0x0800, 0x1000 and 0x1800 give TAB1, TAB2 and TAB3.
TEST(ModeRows, OutputModes) {
    struct {
        uint16_t m;
        const char* text;
    } cases[] = {
        {0x0605, ":XCASE:ONLCR:CR3:"},
        {0x1000, ":TAB2:"},
        {0x0001, ":"},
        {0x0200, ":CR1:"},
        {0x0400, ":CR2:"},
        {0x1800, ":TAB3:"},
        {0x0800, ":TAB1:"},
        {0xE1FA, ":OLCUC:OCRNL:ONOCR:ONLRET:OFILL:OFDEL:NLDLY:BS1:VT1:FF1:"},
    };
    for (const auto& c : cases) EXPECT_EQ(out_text(c.m), c.text) << std::hex << c.m;
}

// The low four bits pick the speed, and their meaning depends on bd_type: code 9 is 600 for type 7
// but 1200 for type 0. In 0x0362, code 2 is 75 Baud, 0x0020 means 7 bits, 0x0040 two stop bits,
// and 0x0100 gives Parity Enabled although 0x0200 is set too; 0x0200 without it reads Parity Odd.
TEST(ModeRows, ControlModesWithTheTableSpeed) {
    struct {
        int bd_type;
        uint16_t m;
        const char* text;
    } cases[] = {
        {2, 0x04BD, ": 9600 Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {2, 0x0432, ": 75 Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {3, 0x0432, ": 76.8 K Baud:8 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {2, 0x0400, ": 0 Baud:5 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {2, 0x0232, ": 75 Baud:8 Char Bits:1 Stop Bits:Parity Odd"},
        {2, 0x0362, ": 75 Baud:7 Char Bits:2 Stop Bits:Parity Enabled"},
        {1, 0x001F, ": 38.4 K Baud:6 Char Bits:1 Stop Bits:No Parity"},
        {1, 0x041F, ": 38.4 K Baud:6 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {1, 0x0401, ": 57.6 K Baud:5 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {8, 0x040C, ": 921.6 K Baud:5 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {7, 0x0409, ": 600 Baud:5 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {0, 0x0409, ": 1200 Baud:5 Char Bits:1 Stop Bits:No Parity:Fast Baud"},
        {6, 0x000D, ": 9600 Baud:5 Char Bits:1 Stop Bits:No Parity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ctl_text(c.bd_type, c.m), c.text) << c.bd_type << " " << std::hex << c.m;
}

TEST(ModeRows, FastBaudRowsStartAtCodeZero) {
    for (int t = 0; t < 9; ++t) EXPECT_STREQ(fastbaud[t * 16], ": 0 Baud") << t;
    EXPECT_STREQ(fastbaud[4 * 16 + 5], ": 28.8 K Baud");
    EXPECT_STREQ(fastbaud[2 * 16 + 6], ": 200 Baud");
    // The table is flat with 16 codes to a row, so 143 is 8 * 16 + 15, the last code of row 8.
    EXPECT_STREQ(fastbaud[143], ": 38.4 K Baud");
}

TEST(ModeRows, ActualSpeedStandsAsABareNumber) {
    char b[200];
    control_mode_text("9600", 0x003F, b, sizeof b);
    EXPECT_EQ(std::string(b), "9600:8 Char Bits:1 Stop Bits:No Parity");
}

// A mode row has 62 columns: a longer text is cut with ">" in the last one.
TEST(ModeRows, LongRowsShowThatTheyGoOn) {
    const std::string fast = ctl_text(1, 0x0400 | 0x0040 | 0x0100 | 0x0030 | 0x0003);
    // The cut cases below mean something only if both texts really exceed the 62 columns.
    ASSERT_GT(fast.size(), 62u) << fast;
    const std::string flags = in_text(0x9C7F);
    ASSERT_GT(flags.size(), 62u) << flags;
    struct {
        std::string text, shown;
    } cases[] = {
        {fast, fast.substr(0, 61) + ">"},
        {flags, flags.substr(0, 61) + ">"},
        {std::string(62, 'x'), std::string(62, 'x')},
        {std::string(63, 'x'), std::string(61, 'x') + ">"},
        {":BRKINT:IXON:IXONA:", ":BRKINT:IXON:IXONA:"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char b[200];
        mode_row_text(c.text.c_str(), b, sizeof b);
        EXPECT_EQ(std::string(b), c.shown) << c.text;
    }
    // Eleven bytes leave room for nine characters, the ">" and the terminating NUL.
    char small[11];
    mode_row_text(fast.c_str(), small, sizeof small);
    EXPECT_EQ(std::string(small), fast.substr(0, 9) + ">") << "a buffer shorter than the row";
}

TEST(SignalMasks, TwoLayoutsOfTheSignalByte) {
    const SignalMasks one = signal_masks(1);
    EXPECT_EQ(one.VSM_RTS, 0x02);
    EXPECT_EQ(one.VSM_DTR, 0x01);
    EXPECT_EQ(one.VSM_CTS, 0x10);
    EXPECT_EQ(one.VSM_DSR, 0x20);
    EXPECT_EQ(one.VSM_CD, 0x80);
    EXPECT_EQ(one.VSM_RI, 0x40);
    // 0x81 on such a board: DTR and CD
    EXPECT_TRUE(0x81 & one.VSM_DTR);
    EXPECT_TRUE(0x81 & one.VSM_CD);
    for (int map : {0, 2}) {
        const SignalMasks m = signal_masks(map);
        EXPECT_EQ(m.VSM_RTS, 0x02);
        EXPECT_EQ(m.VSM_DTR, 0x80);
        EXPECT_EQ(m.VSM_CTS, 0x20);
        EXPECT_EQ(m.VSM_DSR, 0x10);
        EXPECT_EQ(m.VSM_CD, 0x08);
        EXPECT_EQ(m.VSM_RI, 0x40);
    }
}

// The masks of an adapter's records follow its signal_map, but for the
// direct-port driver, whose signals come in the second layout always.
TEST(SignalMasks, OfAnAdaptersPorts) {
    struct {
        int bd_type, signal_map;
        uint16_t dtr, cd;
    } cases[] = {
        {BD_KM, 1, 0x01, 0x80},        {BD_RTKM, 1, 0x01, 0x80},   {BD_MODULE, 1, 0x01, 0x80},
        {BD_FAMILY_08, 2, 0x80, 0x08}, {BD_DIRECT, 0, 0x80, 0x08}, {BD_DIRECT, 1, 0x80, 0x08},
    };
    for (const auto& c : cases) {
        adapt_info_rec a{};
        a.bd_type = static_cast<int16_t>(c.bd_type);
        a.signal_map = static_cast<int16_t>(c.signal_map);
        const SignalMasks m = port_signal_masks(a);
        EXPECT_EQ(m.VSM_DTR, c.dtr) << c.bd_type << "/" << c.signal_map;
        EXPECT_EQ(m.VSM_CD, c.cd) << c.bd_type << "/" << c.signal_map;
        // A record's signal byte is read with them: DTR alone set.
        chan_rec r{};
        r.sig_state = static_cast<uint8_t>(c.dtr);
        bool active[PORT_SIGNALS];
        port_signals(r, a, active);
        EXPECT_TRUE(active[SIG_DTR]) << c.bd_type << "/" << c.signal_map;
        EXPECT_FALSE(active[SIG_DCD] || active[SIG_DSR] || active[SIG_RTS] || active[SIG_CTS] ||
                     active[SIG_RI])
            << c.bd_type << "/" << c.signal_map;
    }
}

// The legends of pins used as signals, made from the signal names, and the
// words over each column: the reports name the signals with the same words.
TEST(SignalLegend, PlainLegendsAreTheSignalNames) {
    const std::string plain = "TxD  RxD  RTS  CTS  DSR  DCD  DTR  RI  OFC  IFC";
    EXPECT_EQ(signal_legend(CHAN_SINGLE_LINE, 0), plain);
    EXPECT_EQ(signal_legend(CHAN_SINGLE_LINE, 0x20), plain) << "single-line pins are signals";
    EXPECT_EQ(signal_legend(CHAN_MODULE_BASED, 0), plain);
    EXPECT_EQ(signal_legend(CHAN_CONCENTRATOR, 0), plain + "      (  )");
    EXPECT_EQ(std::string(signal_legend(CHAN_CONCENTRATOR, 0x20)),
              "TxD  RxD  INP       IP1  IP2  OP   IP3 OFC  IFC      (  )");
    const char* const names[PORT_SIGNALS] = {"TxD", "RxD", "RTS", "CTS", "DSR",
                                             "DCD", "DTR", "RI",  "OFC", "IFC"};
    for (ChannelKind kind : {CHAN_SINGLE_LINE, CHAN_MODULE_BASED, CHAN_CONCENTRATOR})
        for (int i = 0; i < PORT_SIGNALS; ++i) {
            EXPECT_STREQ(signal_names[i], names[i]);
            char label[8];
            signal_label(signal_legend(kind, 0), i, label, sizeof label);
            EXPECT_STREQ(label, names[i]) << kind << " " << i;
        }
}

}  // namespace
