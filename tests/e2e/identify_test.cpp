// The identify screen: one row per adapter in IdentWin (window row 3 for the
// first), the highlight, the keys, the live inventory, the program's end when
// no board is served, the inventory trace and a terminal resize.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "screens.h"

using namespace e2e;

namespace {

using Identify = Session;

const std::vector<std::string> kIdentLabels = {"?=Help",  "ESC=Quit", "RETURN=Accept",
                                               "P=Ports", "j/k=Move", "^P=Print"};
const std::vector<std::string> kIdentModemLabels = {
    "?=Help", "ESC=Quit", "RETURN=Accept", "P=Ports", "M=LoadModem", "j/k=Move", "^P=Print"};

// A row as the screen shows it, window columns 1 to 76: blanks with the fields
// at their columns.
std::string row_of(const std::vector<std::pair<int, std::string>>& fields) {
    // String index 0 is window column 1, hence col - 1: a field at column 5 starts at index 4.
    // Each replace swaps as many blanks as the text is long, so the row stays 76 wide as long as
    // no field runs past column 76.
    std::string row(76, ' ');
    for (const auto& [col, text] : fields) row.replace(col - 1, text.size(), text);
    return row;
}

// ------------------------------------------------------------ rows

struct RowCase {
    // The name also becomes the last part of the test's name, so within a suite it must be unique
    // and made of letters, digits and underscores.
    const char* name;
    std::string board;  // one [[board]]
    std::string type;   // the type text at column 5
    std::string state;  // the state text
    bool up;            // "OK" in green at 33; otherwise black on red at 30
    // These are the texts as shown, leading blanks included: port 0x300 is "  300" and 32 ports
    // are " 32". A blank too many or too few shifts the field in the expected row.
    std::string io, mem, size, ports;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}
std::string row_name(const ::testing::TestParamInfo<RowCase>& p) {
    return p.param.name;
}

// The stream writes plain decimal, so 0xEC00 goes into the lab as 60416. kKm gives the same keys
// in hexadecimal; the lab is expected to take both forms.
std::string addresses(unsigned io, unsigned mem, unsigned size, int ports) {
    std::ostringstream o;
    o << "ioport = " << io << "\nphysaddr = " << mem << "\nphyssize = " << size
      << "\nnports = " << ports << "\n";
    return o.str();
}

class IdentifyRow : public Session, public ::testing::WithParamInterface<RowCase> {};

TEST_P(IdentifyRow, ShowsTheAdapterAtItsColumnsAndInItsColours) {
    const RowCase& c = GetParam();
    ASSERT_TRUE(start_identify(*this, lab_with(c.board)));
    ASSERT_TRUE(wait_text(srow(3), scol(5), c.type));
    // "OK" takes two columns from 33; a fault text is padded to nine columns and starts at 30, so
    // the two forms need different start columns both here and in the colour checks below.
    const int state_col = c.up ? 33 : 30;
    std::string want = row_of({{3, "1"},
                               {5, c.type},
                               {state_col, c.state},
                               {41, c.io},
                               {51, c.mem},
                               {63, c.size},
                               {71, c.ports}});
    // The whole width is compared in one go, so a stray character in the gaps between the fields
    // fails as well as a wrong field.
    EXPECT_EQ(screen().text_at(srow(3), scol(1), 76), want) << dump();
    // The window's frame stays on both sides of the row.
    EXPECT_EQ(cell(srow(3), scol(0)).text, "\u2502");
    // The frame stands at columns 0 and 77, which leaves columns 1 to 76 for the row. A row
    // written one column too wide would overwrite this cell.
    EXPECT_EQ(cell(srow(3), scol(77)).text, "\u2502");

    // The only row, so the selected one: standout white on blue, the addresses
    // white on blue, the state in its own colours.
    expect_cells(srow(3), scol(1), state_col - 1, kWhite, kBlue, kReverse);
    // The stretch before the state was checked up to state_col - 1: columns 1 to 32 for "OK", 1 to
    // 29 for a fault. The state follows directly, two cells or nine.
    if (c.up)
        expect_cells(srow(3), scol(33), 2, kGreen, kBlack, kPlain);
    else
        expect_cells(srow(3), scol(30), 9, kBlack, kRed, kReverse);
    // The address fields are plain while the rest of the selected row is in reverse, so the
    // attribute differs although the colours are the same. Five cells are checked at each of the
    // two addresses, also when the memory address is eight digits long.
    expect_cells(srow(3), scol(41), 5, kWhite, kBlue, kPlain);
    expect_cells(srow(3), scol(51), 5, kWhite, kBlue, kPlain);
    // The width comes from the expected text because it varies: " 64K" takes four cells, "2048K"
    // takes five.
    expect_cells(srow(3), scol(63), int(c.size.size()), kWhite, kBlue, kPlain);
    expect_cells(srow(3), scol(71), 3, kWhite, kBlue, kPlain);
    // No second row.
    EXPECT_EQ(screen().text_at(srow(4), scol(1), 76), std::string(76, ' ')) << dump();
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Body of a [[board]] table. The closing newline is needed: cases add further keys by appending
// text such as "state = 2\n". It shows as "  300", "D0000", " 64K" (65536 / 1024) and " 32".
const std::string kKm = "ioport = 0x300\nphysaddr = 0xD0000\nphyssize = 65536\nnports = 32\n";

// In these cases the bus in the type text goes with bits 6 to 8 of the type number: 0x0038 has
// none of them set and is ISA, 0x0063 has 0x40 and is MC, 0x0098 has 0x80 and is EISA, 0x0110 has
// 0x100 and is PCI. With 0x80 and 0x40 together, as in 0x00D0, the whole text is "UNKNOWN". The
// driver matters too, since welk's numbers give other names.
INSTANTIATE_TEST_SUITE_P(
    Boards, IdentifyRow,
    ::testing::Values(RowCase{"KmOnPciUp", board("zent", 0x0110, kKm), "K/M (PCI)", "OK", true,
                              "  300", "D0000", " 64K", " 32"},
                      RowCase{"FourMegabyteWindow",
                              board("zent", 0x0110, addresses(0xEC00, 0xFE800000, 0x400000, 8)),
                              "K/M (PCI)", "OK", true, " EC00", "FE800000", "  0K", "  8"},
                      RowCase{"TwoMegabyteWindow",
                              board("zent", 0x0110, addresses(0x2A0, 0xC0000, 0x200000, 128)),
                              "K/M (PCI)", "OK", true, "  2A0", "C0000", "2048K", "128"},
                      RowCase{"BusCode0C0", board("zent", 0x00D0, kKm), "UNKNOWN", "OK", true,
                              "  300", "D0000", " 64K", " 32"},
                      RowCase{"RtkmOnEisa", board("zent", 0x0098, kKm), "RTK/M (EISA)", "OK", true,
                              "  300", "D0000", " 64K", " 32"},
                      RowCase{"VtOnMicroChannel", board("zent", 0x0063, kKm), "Vt (MC)", "OK", true,
                              "  300", "D0000", " 64K", " 32"},
                      RowCase{"QuenvaleOnPci", board("zent", 0x0130, kKm), "Quenvale(PCI)", "OK",
                              true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"RapidlineOnIsa", board("zent", 0x0038, kKm), "Rapidline 7000 (ISA)",
                              "OK", true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"VdOnPci", board("zent", 0x010A, kKm), "Vd(PCI)", "OK", true, "  300",
                              "D0000", " 64K", " 32"},
                      RowCase{"FamilyEightOtherSubtype", board("zent", 0x0009, kKm), "V?(ISA)",
                              "OK", true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"UnknownFamilyNoBus", board("zent", 0x0028, kKm), "Unknown", "OK",
                              true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"UnknownFamilyOnEisa", board("zent", 0x00A8, kKm), "Unknown(EISA)",
                              "OK", true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"LumoOnIsa", board("welk", 0x0000, kKm), "Vexa Lumo (ISA)", "OK",
                              true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"LumoBriskOnPci", board("welk", 0x0101, kKm), "Vexa Lumo Brisk (PCI)",
                              "OK", true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"TrellcardOnEisa", board("welk", 0x0082, kKm),
                              "Vexa Trellcard (EISA)", "OK", true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"DirectPortSubtype5", board("welk", 0x0005, kKm), "Vexa Lumo/5 (ISA)",
                              "OK", true, "  300", "D0000", " 64K", " 32"},
                      RowCase{"NotFound", board("zent", 0x0110, kKm + "state = 0x81\n"),
                              "K/M (PCI)", "NOT FOUND", false, "  300", "D0000", " 64K", " 32"},
                      RowCase{"FaultWithoutAName", board("zent", 0x0110, kKm + "state = 0x80\n"),
                              "K/M (PCI)", " UNKNOWN ", false, "  300", "D0000", " 64K", " 32"},
                      RowCase{"NoIo", board("zent", 0x0110, kKm + "state = 2\n"), "K/M (PCI)",
                              "  NO IO  ", false, "  300", "D0000", " 64K", " 32"},
                      RowCase{"NoFep", board("zent", 0x0110, kKm + "state = 5\n"), "K/M (PCI)",
                              "NO FEP/RT", false, "  300", "D0000", " 64K", " 32"},
                      RowCase{"HardwareFailure", board("zent", 0x0110, kKm + "state = 0x86\n"),
                              "K/M (PCI)", "HD/W FAIL", false, "  300", "D0000", " 64K", " 32"},
                      // The module probe's first read goes to a control device that is never open.
                      RowCase{"VqmProbeFails",
                              board("zent", 0x0120, kKm) + memory(0x1AC, {0x04, 0xFF, 0x50, 0x18}) +
                                  memory(0xC02, {1}),
                              "Vqm (PCI)", " FEP FAIL", false, "  300", "D0000", " 64K", " 32"}),
    row_name);

// Rows other than the selected one are green on black throughout; the highlight moves with j.
TEST_F(Identify, OtherRowsAreGreenOnBlack) {
    // The second board gets state = 1 so that the row without the highlight shows a fault, whose
    // colours must not depend on the selection.
    ASSERT_TRUE(start_identify(
        *this, lab_with(board("zent", 0x0110, kKm) + board("zent", 0x0118, kKm + "state = 1\n"))));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    // The three checks join up to cover the row: 29 cells from column 1, 9 from column 30 and 38
    // from column 39, 76 in all.
    expect_cells(srow(4), scol(1), 29, kGreen, kBlack, kPlain);
    expect_cells(srow(4), scol(30), 9, kBlack, kRed, kReverse);
    expect_cells(srow(4), scol(39), 38, kGreen, kBlack, kPlain);
    type("j");
    // Column 3 holds the adapter's number, which is in reverse only on the selected row. The
    // repaint follows the key with a delay, so it is waited for before the cells are read.
    ASSERT_TRUE(wait_until([&] { return cell(srow(4), scol(3)).attrs == kReverse; },
                           "the highlight on row 4"));
    // The row the highlight left must be green again over its full width, 32 + 2 + 42 cells. Its
    // address fields were white on blue, so a repaint that skipped them would show here.
    expect_cells(srow(3), scol(1), 32, kGreen, kBlack, kPlain);
    expect_cells(srow(3), scol(33), 2, kGreen, kBlack, kPlain);
    expect_cells(srow(3), scol(35), 42, kGreen, kBlack, kPlain);
    expect_cells(srow(4), scol(1), 29, kWhite, kBlue, kReverse);
    // Black on red as before the move: the highlight changes the cells around the fault text but
    // not the text itself.
    expect_cells(srow(4), scol(30), 9, kBlack, kRed, kReverse);
    expect_cells(srow(4), scol(41), 5, kWhite, kBlue, kPlain);
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ the modem label

struct ModemCase {
    const char* name;
    std::string boards;
    // Whether the key-help line should carry M=LoadModem for these boards.
    bool offered;
};

void PrintTo(const ModemCase& c, std::ostream* os) {
    *os << c.name;
}
std::string modem_name(const ::testing::TestParamInfo<ModemCase>& p) {
    return p.param.name;
}

class ModemLabel : public Session, public ::testing::WithParamInterface<ModemCase> {};

TEST_P(ModemLabel, IsOfferedOnlyForModemModules) {
    ASSERT_TRUE(start_identify(*this, lab_with(GetParam().boards)));
    const auto& want = GetParam().offered ? kIdentModemLabels : kIdentLabels;
    ASSERT_TRUE(wait_labels(*this, want));
    // The bar is checked over 80 columns, so the blanks between and after the labels must be
    // coloured too.
    expect_cells(kKeyLine, 0, 80, kWhite, kBlue, kPlain);
    // The line is built again after a key, with the same labels.
    type("\x0c");
    // The labels from before the key already match, so checking straight after it could pass on
    // the old line. The program has to be back at its input first.
    ASSERT_TRUE(wait_input());
    EXPECT_TRUE(wait_labels(*this, want));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The first and third cases differ in one module byte, 0x50 against 0x10, and only the former
// brings the label. One modem module on any adapter is enough, as the second case shows with it on
// adapter 2. The Vt case holds 0x50 in four places and still gets no label, so the bytes count
// only on a fitting board type.
INSTANTIATE_TEST_SUITE_P(
    Modules, ModemLabel,
    ::testing::Values(
        ModemCase{"EightPortModemModule",
                  board("zent", 0x0120, kKm) + memory(0x1AC, {0x04, 0xFF, 0x50, 0x18}), true},
        ModemCase{"FourPortModemModuleOnTheSecondAdapter",
                  board("zent", 0x0110, kKm) + board("zent", 0x00A0, kKm) +
                      memory(0x1AC, {0xFF, 0xFF, 0xFF, 0x60}),
                  true},
        ModemCase{"NoModemModule",
                  board("zent", 0x0120, kKm) + memory(0x1AC, {0x04, 0xFF, 0x10, 0x18}), false},
        ModemCase{"ModuleBytesOnAVtBoard",
                  board("zent", 0x0123, kKm) + memory(0x1AC, {0x50, 0x50, 0x50, 0x50}), false},
        ModemCase{"KmBoard", board("zent", 0x0110, kKm), false}),
    modem_name);

// ------------------------------------------------------------ moving the highlight

struct Step {
    std::string keys;  // bytes typed, or "" for `k`
    // Read only when keys is empty. In steps that type a letter, the Key::Up is a filler for the
    // initialiser.
    Key k;
    int selected;  // the row index (0-based adapter) highlighted after it
};

// Three different types, so that each row can be told by its text. "Quenvale(PCI)" on row 5 is the
// last, and tests wait for it before they press keys.
std::string three_boards() {
    return lab_with(board("zent", 0x0110, kKm) + board("zent", 0x0118, kKm) +
                    board("zent", 0x0130, kKm));
}

// Gives the 0-based index of the highlighted row, or -1 when none is. Two highlighted rows give
// -2, so a moment when the new row is already marked and the old one not yet cleared matches no
// expected index and the callers go on waiting.
int highlighted(Session& s) {
    int found = -1;
    for (int g = 0; g < 3; ++g)
        if (s.cell(srow(3 + g), scol(3)).attrs == kReverse) found = found < 0 ? g : -2;
    return found;
}

struct MoveCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}
std::string move_name(const ::testing::TestParamInfo<MoveCase>& p) {
    return p.param.name;
}

class Highlight : public Session, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Highlight, MovesAndWraps) {
    ASSERT_TRUE(start_identify(*this, three_boards()));
    ASSERT_TRUE(wait_text(srow(5), scol(5), "Quenvale(PCI)"));
    ASSERT_EQ(highlighted(*this), 0) << dump();
    for (const Step& s : GetParam().steps) {
        // An empty string means a special key, which is sent through key() because it is not a
        // single typed byte.
        if (s.keys.empty())
            key(s.k);
        else
            type(s.keys);
        // Each step is settled before the next key goes out. Sending the keys in one go would
        // check only the final row and miss a wrong wrap on the way.
        ASSERT_TRUE(wait_until([&] { return highlighted(*this) == s.selected; },
                               "the highlight on adapter " + std::to_string(s.selected + 1)));
        // The key-help line is the identify screen's after every key.
        ASSERT_TRUE(wait_labels(*this, kIdentLabels));
    }
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// Each case starts at index 0 of three. Up from 0 wraps to 2 and down from 2 wraps to 0; "Arrows"
// goes 0, 2, 1, 2, 0, so it crosses the wrap in both directions.
INSTANTIATE_TEST_SUITE_P(
    Keys, Highlight,
    ::testing::Values(
        MoveCase{"UpFromTheFirstWrapsToTheLast", {{"k", Key::Up, 2}, {"j", Key::Up, 0}}},
        MoveCase{"DownFromTheLastWrapsToTheFirst",
                 {{"j", Key::Up, 1}, {"j", Key::Up, 2}, {"j", Key::Up, 0}}},
        MoveCase{"Arrows",
                 {{"", Key::Up, 2}, {"", Key::Up, 1}, {"", Key::Down, 2}, {"", Key::Down, 0}}},
        MoveCase{"MixedKeys", {{"", Key::Down, 1}, {"k", Key::Up, 0}, {"k", Key::Up, 2}}}),
    move_name);

// ------------------------------------------------------------ refused keys

struct Refusal {
    const char* name;
    std::string boards;
    std::string keys;  // bytes, or "" for the keypad's Enter
    int col;           // window column of the text, on window row 16
    // The text also sets how many columns must be blank afterwards: "Invalid key" covers 60 to 70,
    // "Adapter Failure." 55 to 70.
    const char* text;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}
std::string refusal_name(const ::testing::TestParamInfo<Refusal>& p) {
    return p.param.name;
}

class RefusedKey : public Session, public ::testing::WithParamInterface<Refusal> {};

// A Vt board: RETURN would open its channel screen, so a key taken for RETURN shows.
const std::string kVt = board("zent", 0x0123, kKm);

TEST_P(RefusedKey, ShowsItsTextAndLeavesTheScreen) {
    const Refusal& c = GetParam();
    ASSERT_TRUE(start_identify(*this, lab_with(c.boards)));
    // The watch is set before the key is sent because the text is taken away again. Looking at the
    // screen after the key could come too late and miss it.
    watch(srow(16), scol(c.col), c.text);
    if (c.keys.empty())
        key(Key::KeypadEnter);
    else
        type(c.keys);
    ASSERT_TRUE(wait_seen(srow(16), scol(c.col), c.text));
    // Taken away again, and nothing else happened: the list and its key-help line are still there.
    const size_t n = std::strlen(c.text);
    // Blanks of the text's own length at its own place: a shorter blanking that left the last
    // letters standing would fail.
    ASSERT_TRUE(wait_until(
        [&] { return screen().text_at(srow(16), scol(c.col), n) == std::string(n, ' '); },
        "the text to be blanked"));
    ASSERT_TRUE(wait_input());
    expect_text(srow(1), scol(1), kIdentHeading);
    expect_text(srow(3), scol(3), "1");
    EXPECT_TRUE(wait_labels(*this, kIdentLabels));
    // The search goes through the output so far and not just the present screen, so a channel
    // screen that was drawn and then replaced is caught too.
    EXPECT_EQ(output().find("Channel"), std::string::npos) << "a channel screen was drawn";
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The line feed and the keypad's Enter are refused while "\r" is the real RETURN, hence the Vt
// board that would open. The Vqm case uses module byte 0x10, not 0x50: a modem module would put
// M=LoadModem on the key-help line and break the label check above.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedKey,
    ::testing::Values(Refusal{"LineFeed", kVt, "\n", 60, "Invalid key"},
                      Refusal{"KeypadEnter", kVt, "", 60, "Invalid key"},
                      Refusal{"LoadModemWithoutModemModules", kVt, "M", 60, "Invalid key"},
                      Refusal{"LoadModemLowerCase", kVt, "m", 60, "Invalid key"},
                      Refusal{"Letter", kVt, "x", 60, "Invalid key"},
                      Refusal{"ReturnOnAFailedAdapter", board("zent", 0x0123, kKm + "state = 6\n"),
                              "\r", 55, "Adapter Failure."},
                      Refusal{"ReturnOnAVqmWhoseProbeFailed",
                              board("zent", 0x0120, kKm) + memory(0x1AC, {0x04, 0xFF, 0x10, 0x18}),
                              "\r", 55, "Adapter Failure."}),
    refusal_name);

// ------------------------------------------------------------ the live inventory

// kiv-sim reads the lab file again while the program runs: boards taken out of
// it disappear from the list, boards added appear, within a pass.
TEST_F(Identify, FollowsTheLab) {
    const std::string two = board("zent", 0x0110, kKm) + board("zent", 0x0118, kKm);
    ASSERT_TRUE(start_identify(*this, lab_with(two)));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));

    // Taking out the second board must blank its row, not just stop updating it; the full 76
    // columns are compared.
    replace_lab(*this, lab_with(board("zent", 0x0110, kKm)));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(4), scol(1), 76) == std::string(76, ' '); },
                   "the second row to be blanked"));
    expect_text(srow(3), scol(5), "K/M (PCI)");

    // The new second board differs from the one removed before, so row 4 has to show
    // "Quenvale(PCI)" and not the earlier "RTK/M (PCI)". The third row is waited for first.
    replace_lab(*this, lab_with(board("zent", 0x0110, kKm) + board("zent", 0x0130, kKm) +
                                board("zent", 0x0038, kKm)));
    ASSERT_TRUE(wait_text(srow(5), scol(5), "Rapidline 7000 (ISA)"));
    expect_text(srow(4), scol(5), "Quenvale(PCI)");
    expect_cells(srow(5), scol(1), 32, kGreen, kBlack, kPlain);
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// An editor that writes the file in place empties it first; a directory may
// take its name for a while. Neither is a lab: the program goes on with the
// boards it had, and takes the next good file.
class LabNotThere : public Session, public ::testing::WithParamInterface<bool> {};

TEST_P(LabNotThere, KeepsTheBoards) {
    const bool directory = GetParam();
    const std::string two = board("zent", 0x0110, kKm) + board("zent", 0x0118, kKm);
    ASSERT_TRUE(start_identify(*this, lab_with(two)));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    if (directory) {
        // The file has to go first, since a directory cannot be created at a name a file holds.
        std::filesystem::remove(lab_path());
        std::filesystem::create_directory(lab_path());
    } else {
        // Opening with trunc empties the file and the temporary stream closes it at the end of the
        // statement. The file keeps its name and has no content.
        std::ofstream(lab_path(), std::ios::trunc);
    }
    // A whole pass after the file was looked at.
    const std::string journal = sandbox_file("/lab/journal");
    ASSERT_TRUE(wait_until(
        [&] {
            // The order in the journal is what counts: a successful VEXA_GETBD for board 1, the
            // second of the two, must stand after the refused reload. The search starts at the
            // error's position because the same line from an earlier pass would prove nothing.
            // With no error yet, the first test stops the search.
            std::string j = read_file(journal);
            size_t at = j.find(" reload error=");
            return at != std::string::npos &&
                   j.find("VEXA_GETBD board=1 result=0", at) != std::string::npos;
        },
        "a pass after the reload was refused"));
    ASSERT_TRUE(wait_input());
    EXPECT_TRUE(running());
    // Still two rows after the refusal, though the lab's name now holds nothing usable: the boards
    // come from the last good file.
    expect_text(srow(3), scol(5), "K/M (PCI)");
    expect_text(srow(4), scol(5), "RTK/M (PCI)");

    // The directory must be gone before a file can take the name again. The emptied file can stay,
    // as it is simply replaced.
    if (directory) std::filesystem::remove(lab_path());
    replace_lab(*this, lab_with(board("zent", 0x0110, kKm)));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(4), scol(1), 76) == std::string(76, ' '); },
                   "the second row to be blanked"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, LabNotThere, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "DirectoryAtItsName" : "EmptiedInPlace";
                         });

// Boards taken out under the highlight: it moves onto the last adapter left,
// and RETURN opens that one, not the record of one that is gone.
struct Shrink {
    const char* name;
    std::string after;  // the boards left
    // The highlight starts on index 2. With two boards left it must land on 1, with one left on 0.
    int selected;       // the adapter highlighted then
    const char* type;   // its type text, in its channel screen's title
};

void PrintTo(const Shrink& c, std::ostream* os) {
    *os << c.name;
}

class ListShrinks : public Session, public ::testing::WithParamInterface<Shrink> {};

TEST_P(ListShrinks, MovesTheHighlightIntoIt) {
    const Shrink& c = GetParam();
    ASSERT_TRUE(start_identify(*this, three_boards()));
    ASSERT_TRUE(wait_text(srow(5), scol(5), "Quenvale(PCI)"));
    // Two moves down from the first row reach the third adapter, the one that both cases take
    // away.
    type("jj");
    ASSERT_TRUE(wait_until([&] { return highlighted(*this) == 2; }, "the highlight on adapter 3"));
    replace_lab(*this, lab_with(c.after));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(5), scol(1), 76) == std::string(76, ' '); },
                   "the third row to be blanked"));
    // The row goes blank and the highlight moves in separate steps on the screen, so each has its
    // own wait before RETURN is sent.
    ASSERT_TRUE(wait_until([&] { return highlighted(*this) == c.selected; },
                           "the highlight on adapter " + std::to_string(c.selected + 1)));
    ASSERT_TRUE(wait_input());
    type("\r");
    char title[64];
    // There are two blanks before the 1, as the screen has them: "Vt (PCI) Channel  1". The title
    // names the adapter's type and so tells which record RETURN opened.
    std::snprintf(title, sizeof title, "%s Channel  1", c.type);
    ASSERT_TRUE(wait_text(title));
    type("\x1b");
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    // Coming back from the channel screen must not reset the highlight; in the "ToTwo" case that
    // means index 1 and not the first row.
    ASSERT_TRUE(
        wait_until([&] { return highlighted(*this) == c.selected; }, "the highlight where it was"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// The last board left is a Vt in both cases, a type that was not in the starting list. A title
// with "Quenvale(PCI)" would mean the removed record was opened, and "K/M (PCI)" the wrong row.
INSTANTIATE_TEST_SUITE_P(
    Boards, ListShrinks,
    ::testing::Values(Shrink{"ToTwo", board("zent", 0x0110, kKm) + board("zent", 0x0123, kKm), 1,
                             "Vt (PCI)"},
                      Shrink{"ToOne", board("zent", 0x0123, kKm), 0, "Vt (PCI)"}),
    [](const ::testing::TestParamInfo<Shrink>& p) { return p.param.name; });

// "M=LoadModem" goes with the last modem adapter, but only once a key is pressed.
TEST_F(Identify, ModemLabelStaysUntilAKey) {
    // The modem board is the second adapter, so its row 4 goes blank when it is taken out, while
    // the first adapter keeps the list from being empty.
    const std::string modem = board("zent", 0x0120, kKm) + memory(0x1AC, {0x04, 0xFF, 0x50, 0x18});
    ASSERT_TRUE(start_identify(*this, lab_with(board("zent", 0x0110, kKm) + modem)));
    ASSERT_TRUE(wait_labels(*this, kIdentModemLabels));
    replace_lab(*this, lab_with(board("zent", 0x0110, kKm)));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(4), scol(1), 76) == std::string(76, ' '); },
                   "the modem adapter's row to be blanked"));
    ASSERT_TRUE(wait_input());
    // Read once and not waited for: the modem label must still be there after the row has gone.
    // The next key is what has the line built again without it.
    EXPECT_EQ(labels_of(row_text(kKeyLine)), kIdentModemLabels) << dump();
    type("\x0c");
    EXPECT_TRUE(wait_labels(*this, kIdentLabels));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

// ------------------------------------------------------------ no board

struct NoBoard {
    const char* name;
    std::string lab;
};

void PrintTo(const NoBoard& c, std::ostream* os) {
    *os << c.name;
}
std::string no_board_name(const ::testing::TestParamInfo<NoBoard>& p) {
    return p.param.name;
}

class NoBoardServed : public Session, public ::testing::WithParamInterface<NoBoard> {};

TEST_P(NoBoardServed, EndsWith255AndTheMessageAfterCurses) {
    // Started with start and not start_identify, since the program is expected to end by itself
    // and not to stay on the identify screen.
    ASSERT_TRUE(start({"-m"}, GetParam().lab));
    EXPECT_EQ(wait_exit(), 255);
    // The whole of stderr is compared, so any further line, before or after the message, fails the
    // test.
    EXPECT_EQ(stderr_text(), "The drivers installed DO NOT support KIV.\n");
    expect_settings_restored();
}

// Each lab gives welk node 0 but no welk board. The other cases add a board that must not count:
// under a driver with no table of its own, under one whose count call fails, and under zent on a
// host of release 3.2.
INSTANTIATE_TEST_SUITE_P(
    Labs, NoBoardServed,
    ::testing::Values(
        NoBoard{"OnlyTheWelkNode", "[driver.welk]\nnodes = [0]\n"},
        NoBoard{"BoardOfADriverWithoutNode",
                "[driver.welk]\nnodes = [0]\n" + board("mirk", 0x0110)},
        NoBoard{"CountRefused", "[driver.zent]\nfail = [\"count\"]\n[driver.welk]\nnodes = [0]\n" +
                                    board("zent", 0x0110)},
        NoBoard{"ZentLeftAloneOnRelease32",
                "[host]\nsysname = \"unix\"\nrelease = \"3.2\"\nversion = \"2\"\n[driver.zent]\n"
                "[driver.welk]\nnodes = [0]\n" +
                    board("zent", 0x0110)}),
    no_board_name);

// ------------------------------------------------------------ the inventory trace

struct TraceCase {
    const char* name;
    std::string lab;
    // Compared as one block, so the order of the lines counts and nothing may be written between
    // them.
    std::string group;  // the whole group, as written once
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}
std::string trace_name(const ::testing::TestParamInfo<TraceCase>& p) {
    return p.param.name;
}

// Builds one adapter's part of the group. The nmodules line is repeated after each of the four
// modtype lines, so it appears four times. mods must hold at least four entries, as they are read
// without a check; a board without modules passes four empty strings.
std::string adapter_lines(int g, const std::vector<std::string>& mods, int nmodules,
                          const std::string& type, const std::string& state, const std::string& io,
                          const std::string& mem, int kb, int ports) {
    std::ostringstream o;
    for (int j = 0; j < 4; ++j)
        o << "adapt_info[" << g << "].modtype[" << j << "]: " << mods[j] << "\nadapt_info[" << g
          << "].nmodules: " << nmodules << "\n";
    o << "adapt_info[" << g << "].print_type: " << type << "\nadapt_info[" << g
      << "].bd_state: " << state << "\nadapt_info[" << g << "].ioport: " << io << "\nadapt_info["
      << g << "].physaddr: " << mem << "\nadapt_info[" << g << "].physsize: " << kb
      << "K\nadapt_info[" << g << "].nports: " << ports << "\n";
    return o.str();
}

// The four bytes at 0x1AC are traced as one name each: 0x04 as "16qm", 0xFF as "0xff", 0x50 as
// "M8qm" and 0x18 as "8qm ". nmodules is 3, so the 0xFF place is not counted. No physsize is given
// here, and the trace is expected to say 64K.
const std::string kVqmTraced =
    board("zent", 0x00A0, "ioport = 0x6C00\nphysaddr = 0xD0000\nnports = 28\n") +
    memory(0x1AC, {0x04, 0xFF, 0x50, 0x18});
// 0x40000 bytes are 262144, traced as 256K. The port and the address are traced in hexadecimal
// without a prefix.
const std::string kKmTraced = board(
    "mirk", 0x0110, "ioport = 0xEC00\nphysaddr = 0xFE800000\nphyssize = 0x40000\nnports = 40\n");
// The same board under mirk, for the release 3.2 case: zent's boards are left alone there, so
// under zent it would not be listed.
const std::string kVqmTracedOnMirk =
    board("mirk", 0x00A0, "ioport = 0x6C00\nphysaddr = 0xD0000\nnports = 28\n") +
    memory(0x1AC, {0x04, 0xFF, 0x50, 0x18});

class InventoryTrace : public Session, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(InventoryTrace, IsWrittenOnceOnTheFirstPass) {
    ASSERT_TRUE(start_identify(*this, GetParam().lab, {"-d"}));
    // Let a few passes go by (each asks the mirk driver for its count), and a key or two.
    ASSERT_TRUE(wait_until(
        [&] {
            // One count call stands for one pass. The search goes on one character after each hit,
            // and three hits mean that at least two passes followed the first, time enough for a
            // second group to be written if there were one.
            std::string t = read_file(sandbox_file("/lab/journal"));
            const std::string count = "/dev/mirkdl VEXA_GET_BOARD_COUNT";
            size_t n = 0;
            for (size_t p = t.find(count); p != std::string::npos; p = t.find(count, p + 1)) ++n;
            return n >= 3;
        },
        "three passes in the journal"));
    type("j");
    type("\x0c");
    ASSERT_TRUE(wait_input());
    type("q");
    // The trace is read only after the program has ended, so nothing is still to be written to it.
    ASSERT_EQ(wait_exit(), 0);
    std::string trace = read_file(sandbox_file("/tmp/kivdebug"));
    const std::string& group = GetParam().group;
    size_t at = trace.find(group);
    EXPECT_NE(at, std::string::npos) << "expected:\n" << group << "\ntrace:\n" << trace;
    // The first and the last place of the heading are the same only if it occurs once. They would
    // also agree if it were missing, but then the check above has already failed, as the group
    // starts with that heading.
    EXPECT_EQ(trace.find("***** Debug info from print_identify *****"),
              trace.rfind("***** Debug info from print_identify *****"))
        << "written more than once:\n"
        << trace;
}

// Adapters are numbered across the drivers: with one board each, zent's is 0 and mirk's is 1. With
// zent left alone on release 3.2, mirk's board becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Hosts, InventoryTrace,
    ::testing::Values(
        TraceCase{
            "TwoDrivers",
            "[driver.zent]\n[driver.mirk]\n[driver.welk]\nnodes = [0]\n" + kVqmTraced + kKmTraced,
            "***** Debug info from print_identify *****\n"
            "num_boards1 (/dev/vorldl): 0\nnum_boards2 (/dev/quibdl): 0\n"
            "num_boards3 (/dev/zentdl): 1\nnum_boards4 (/dev/mirkdl): 1\n" +
                adapter_lines(0, {"16qm", "0xff", "M8qm", "8qm "}, 3, "Vqm (EISA)", " FEP FAIL",
                              "6C00", "D0000", 64, 28) +
                adapter_lines(1, {"", "", "", ""}, 0, "K/M (PCI)", "OK", "EC00", "FE800000", 256,
                              40)},
        // On release 3.2 the zent count is not written.
        TraceCase{"Release32",
                  "[host]\nsysname = \"unix\"\nrelease = \"3.2\"\nversion = "
                  "\"2\"\n[driver.zent]\n[driver.mirk]\n"
                  "[driver.welk]\nnodes = [0]\n" +
                      kVqmTracedOnMirk,
                  "***** Debug info from print_identify *****\n"
                  "num_boards1 (/dev/vorldl): 0\nnum_boards2 (/dev/quibdl): 0\nnum_boards4 "
                  "(/dev/mirkdl): 1\n" +
                      adapter_lines(0, {"16qm", "0xff", "M8qm", "8qm "}, 3, "Vqm (EISA)",
                                    " FEP FAIL", "6C00", "D0000", 64, 28)}),
    trace_name);

// ------------------------------------------------------------ resize

// A new terminal size is no key: the screen is painted again, with no "Invalid key".
TEST_F(Identify, RepaintsOnResize) {
    ASSERT_TRUE(
        start_identify(*this, lab_with(board("zent", 0x0110, kKm) + board("zent", 0x0118, kKm))));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    // Set before the resize, so that a message shown for a moment during the repaint is recorded
    // too.
    watch(srow(16), scol(60), "Invalid key");
    resize(24, 100, true);
    ASSERT_TRUE(wait_text(1, 35, "Vexa Linewright  version 2.4.1"));
    ASSERT_TRUE(wait_text(srow(1), scol(1), kIdentHeading));
    ASSERT_TRUE(wait_text(srow(3), scol(5), "K/M (PCI)"));
    ASSERT_TRUE(wait_text(srow(4), scol(5), "RTK/M (PCI)"));
    ASSERT_TRUE(wait_labels(*this, kIdentLabels));
    ASSERT_TRUE(wait_input());
    // Two opposite corners of the window's frame, row 0 column 0 and row 17 column 77, show that
    // the box was drawn again at its full size.
    EXPECT_EQ(cell(srow(0), scol(0)).text, "\u250c");
    EXPECT_EQ(cell(srow(17), scol(77)).text, "\u2518");
    EXPECT_EQ(cell(srow(3), scol(3)).attrs, unsigned(kReverse))
        << "the highlight stays on the first row";
    // Asked only after the repaint is complete and the program is back at its input; asked
    // earlier, the absence of the message would prove little.
    EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key")) << "the resize was taken for a key";
    // And the screen still answers.
    type("j");
    // The highlight goes from row 3 to row 4 with one key, so the resize neither swallowed the
    // next key nor moved the selection.
    ASSERT_TRUE(wait_until([&] { return cell(srow(4), scol(3)).attrs == kReverse; },
                           "the highlight on row 4"));
    type("q");
    EXPECT_EQ(wait_exit(), 0);
}

}  // namespace
