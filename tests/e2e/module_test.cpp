// The module screen, opened by kiv-module-entry on a module-based adapter
// whose module slots the command line gives: the chain of boxes in VqmWin
// (18 x 78 at screen row 5, column 1), the selection, the keys, the channel
// screen of a module, the trace and the capture.
#include "screens.h"

using namespace e2e;

namespace {

// open() sets this in place of the program a Launch starts by default, and passes it -m, then the
// options, then one argument for each module slot.
const char* const kEntry = "kiv-module-entry";

// The module slots of the three-module adapter: a 16-port module, a 4-port
// modem module and an 8-port module.
const std::vector<std::string> kThree = {"16qm,16", "M4qm,4,modem", "8qm ,8"};

// Shared by the fixtures below. Their expected columns follow one layout: the adapter label starts
// at window column 4, and module i, counted from 0, has its frame at 22 + 8i to 27 + 8i with its
// four-character label from 23 + 8i. The third module thus stands at 38 to 43 with its label at
// 39.
class ModuleScreen : public Session {
public:
    // Starts the entry on these module slots and waits for the chain.
    [[nodiscard]] bool open(const std::vector<std::string>& slots,
                            std::vector<std::string> options = {}) {
        Launch l;
        l.program = kEntry;
        l.args = {"-m"};
        l.args.insert(l.args.end(), options.begin(), options.end());
        // The slots go in last and in order, so the position in the list decides the place in the
        // chain. An empty list leaves an adapter without modules.
        l.args.insert(l.args.end(), slots.begin(), slots.end());
        l.lab = lab_with("");
        if (!launch(l)) return false;
        // The adapter label is drawn with or without modules, so it is the one text that can be
        // waited for whatever the slots are. Waiting for input as well lets a test type straight
        // after open().
        if (!wait_text(srow(4), scol(4), "Adapt KBL Line")) return false;
        return wait_input();
    }
    // The chain's three rows, window columns 3 to 50, as a capture writes them
    // (tees as vertical bars).
    std::vector<std::string> chain() {
        // The 48 columns hold three modules: the third frame ends at column 43, which leaves the
        // seven blanks at the end of the expected rows. A fourth frame would run from 46 to 51 and
        // lose its right side, so a longer chain needs a wider read.
        std::vector<std::string> rows;
        for (int r = 3; r <= 5; ++r) rows.push_back(ascii_text(screen(), srow(r), scol(3), 48));
        return rows;
    }
    // The window column of the item that blinks in white on blue: 4 the
    // label, 23 + 8i module i; -1 none, -2 more than one.
    int selected() {
        int found = -1;
        // The label column and seven module columns, 23 + 8 * 0 to 23 + 8 * 6. Only the first cell
        // of each label is looked at, and its attributes must be exactly blink and reverse; one
        // more attribute and the item does not count as selected.
        for (int col : {4, 23, 31, 39, 47, 55, 63, 71}) {
            Cell c = cell(srow(4), scol(col));
            if (c.attrs == (kBlink | kReverse) && c.fg == kWhite && c.bg == kBlue)
                found = found < 0 ? col : -2;
        }
        return found;
    }
    // The file and line defaults are evaluated where the method is called, so a failed wait is
    // reported at the test's own line and not in this helper.
    [[nodiscard]] bool wait_selected(int col, const char* file = __builtin_FILE(),
                                     int line = __builtin_LINE()) {
        return wait_until([&] { return selected() == col; },
                          "the item at window column " + std::to_string(col) + " to be selected",
                          default_deadline(), file, line);
    }
    // Call it with the program back on the module screen and waiting for a key. The exit status is
    // part of the check: a test that ends here also fails when the program ends with anything but
    // 0.
    void quit() {
        type("q");
        EXPECT_EQ(wait_exit(), 0);
    }
};

// No RETURN=Accept here: RETURN is refused while the adapter label is selected, and the key-help
// line offers it only on a module.
const std::vector<std::string> kLabelLabels = {"?=Help", "ESC=Quit", "h/j/k/l=Move", "^P=Print"};
const std::vector<std::string> kModuleLabels = {"?=Help", "ESC=Quit", "RETURN=Accept",
                                                "h/j/k/l=Move", "^P=Print"};

// ------------------------------------------------------------ drawing

TEST_F(ModuleScreen, WithoutModulesTheAdapterBoxEndsInATeeWithNothingAttached) {
    ASSERT_TRUE(open({}));
    EXPECT_EQ(chain(), (std::vector<std::string>{
                           "+---------------+                               ",
                           "|Adapt KBL Line |                               ",
                           "+---------------+                               ",
                       }));
    // chain() turns tees and vertical bars into the same character, so the kind of line on a side
    // can only be checked on the cell itself.
    EXPECT_EQ(cell(srow(4), scol(19)).text, "\u251c") << "the right side is a left tee";
    EXPECT_EQ(cell(srow(3), scol(3)).text, "\u250c");
    EXPECT_EQ(cell(srow(5), scol(19)).text, "\u2518");
    expect_cells(srow(3), scol(3), 17, kWhite, kBlack, kPlain);
    EXPECT_EQ(selected(), 4);
    // The highlight covers the 14 characters of the text, columns 4 to 17. Column 18, the blank
    // before the right side, is not part of it.
    expect_cells(srow(4), scol(4), 14, kWhite, kBlue, kBlink | kReverse);
    EXPECT_TRUE(wait_labels(*this, kLabelLabels));
    quit();
}

TEST_F(ModuleScreen, ThreeModulesStandInFramesAtColumns22To43) {
    ASSERT_TRUE(open(kThree));
    EXPECT_EQ(chain(), (std::vector<std::string>{
                           "+---------------+  +    +  +    +  +    +       ",
                           "|Adapt KBL Line |--|16qm|--|M4qm|--|8qm |       ",
                           "+---------------+  +    +  +    +  +    +       ",
                       }));
    // The right side tells whether a link follows: a tee towards the next module, a plain vertical
    // bar on the last one. Left sides have a tee in each frame, since a link always arrives there.
    struct Frame {
        int left, right;
        const char* end;  // the right side on the link row
    };
    for (Frame f : {Frame{22, 27, "\u251c"}, Frame{30, 35, "\u251c"}, Frame{38, 43, "\u2502"}}) {
        SCOPED_TRACE(f.left);
        EXPECT_EQ(cell(srow(3), scol(f.left)).text, "\u250c");
        EXPECT_EQ(cell(srow(4), scol(f.left)).text, "\u2524");
        EXPECT_EQ(cell(srow(5), scol(f.left)).text, "\u2514");
        EXPECT_EQ(cell(srow(3), scol(f.right)).text, "\u2510");
        EXPECT_EQ(cell(srow(4), scol(f.right)).text, f.end);
        EXPECT_EQ(cell(srow(5), scol(f.right)).text, "\u2518");
        expect_cells(srow(4), scol(f.left + 1), 4, kGreen, kBlack, kPlain);
    }
    // Nothing after the third module, up to the frame.
    EXPECT_EQ(screen().text_at(srow(4), scol(44), 33), std::string(33, ' '));
    EXPECT_EQ(selected(), 4);
    quit();
}

// ------------------------------------------------------------ selection

struct Moves {
    // Becomes the last part of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores only.
    const char* name;
    std::vector<std::string> slots;
    std::vector<Key> keys;
    int col;  // window column of the selected item afterwards
    // The whole key-help line expected after the last key; it depends on the selected item and on
    // whether there are modems to load.
    std::vector<std::string> labels;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Moves.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Moves& m, std::ostream* os) {
    *os << m.name;
}
std::string moves_name(const ::testing::TestParamInfo<Moves>& p) {
    return p.param.name;
}

class ModuleSelection : public ModuleScreen, public ::testing::WithParamInterface<Moves> {};

TEST_P(ModuleSelection, MovesAndWraps) {
    const Moves& m = GetParam();
    ASSERT_TRUE(open(m.slots));
    // Each key is answered before the next is sent, so a wrong result comes from the moves
    // themselves and not from keys that piled up.
    for (Key k : m.keys) {
        key(k);
        ASSERT_TRUE(wait_input());
    }
    ASSERT_TRUE(wait_selected(m.col));
    EXPECT_TRUE(wait_labels(*this, m.labels));
    // The items not selected are green on black.
    for (int col : {4, 23, 31, 39})
        if (col != m.col && col < 23 + 8 * static_cast<int>(m.slots.size()))
            expect_cells(srow(4), scol(col), 4, kGreen, kBlack, kPlain);
    quit();
}

const std::vector<std::string> kModemModuleLabels = {"?=Help",      "ESC=Quit",     "RETURN=Accept",
                                                     "M=LoadModem", "h/j/k/l=Move", "^P=Print"};
const std::vector<std::string> kModemLabelLabels = {"?=Help", "ESC=Quit", "M=LoadModem",
                                                    "h/j/k/l=Move", "^P=Print"};

// The label and the modules form a ring. With three modules, four times Right goes 4, 23, 31, 39
// and back to 4; without modules the ring is the label alone, and both arrows end where they
// began. M=LoadModem appears on the modem module and on the label of an adapter that has one, but
// not on the 16-port module beside it.
INSTANTIATE_TEST_SUITE_P(
    Keys, ModuleSelection,
    ::testing::Values(
        Moves{"NoModulesRightKeepsTheLabel", {}, {Key::Right}, 4, kLabelLabels},
        Moves{"NoModulesLeftKeepsTheLabel", {}, {Key::Left}, 4, kLabelLabels},
        Moves{"RightSelectsTheFirstModule", kThree, {Key::Right}, 23, kModuleLabels},
        Moves{"ModemModuleOffersTheLoad", kThree, {Key::Right, Key::Right}, 31, kModemModuleLabels},
        Moves{"RightFromTheLastModuleSelectsTheLabel",
              kThree,
              {Key::Right, Key::Right, Key::Right, Key::Right},
              4,
              kModemLabelLabels},
        Moves{"LeftFromTheLabelSelectsTheLastModule", kThree, {Key::Left}, 39, kModuleLabels},
        Moves{"LeftBackToTheLabel", {"16qm,16"}, {Key::Right, Key::Left}, 4, kLabelLabels}),
    moves_name);

// h and l move as Left and Right do.
TEST_F(ModuleScreen, LettersMoveAsTheArrowsDo) {
    // Starting on the label makes both letters cross the end of the ring: h wraps to the third
    // module at 39, l wraps back to 4, and the second l is a plain step to 23.
    ASSERT_TRUE(open(kThree));
    type("h");
    ASSERT_TRUE(wait_selected(39));
    type("l");
    ASSERT_TRUE(wait_selected(4));
    type("l");
    ASSERT_TRUE(wait_selected(23));
    quit();
}

// ------------------------------------------------------------ refused keys

struct Refused {
    const char* name;
    std::vector<std::string> slots;
    std::vector<Key> moves;
    int col;  // window column of the item the moves select
    // Typed once the moves have settled; the program must refuse it and leave the selection at
    // col.
    std::string keys;
};

void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.name;
}
std::string refused_name(const ::testing::TestParamInfo<Refused>& p) {
    return p.param.name;
}

class ModuleRefusedKey : public ModuleScreen, public ::testing::WithParamInterface<Refused> {};

TEST_P(ModuleRefusedKey, ShowsInvalidKeyAndKeepsTheSelection) {
    const Refused& r = GetParam();
    ASSERT_TRUE(open(r.slots));
    for (Key k : r.moves) key(k);
    ASSERT_TRUE(wait_selected(r.col));
    ASSERT_TRUE(wait_input());
    // The message is blanked again soon after it appears, so the watch is set before the key is
    // typed. A look at the screen afterwards could come too late.
    watch(srow(16), scol(60), "Invalid key");
    type(r.keys);
    ASSERT_TRUE(wait_seen(srow(16), scol(60), "Invalid key"));
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(16), scol(60), 11) == std::string(11, ' '); },
                   "\"Invalid key\" to be blanked"));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(selected(), r.col);
    // This searches the output and not the screen, so a channel screen that was drawn and then
    // painted over is still noticed.
    EXPECT_EQ(output().find("Channel"), std::string::npos) << "a channel screen was drawn";
    quit();
}

// Whether a key is refused depends on the item and the slots: RETURN needs a module, M in either
// case needs a modem module. The key-help line names k, yet it selects nothing here, and a line
// feed does not stand in for RETURN.
INSTANTIATE_TEST_SUITE_P(
    Keys, ModuleRefusedKey,
    ::testing::Values(Refused{"ReturnWithoutModules", {}, {}, 4, "\r"},
                      Refused{"ReturnOnTheLabel", kThree, {}, 4, "\r"},
                      Refused{"LoadModemWithoutModems", {"16qm,16"}, {}, 4, "M"},
                      Refused{"LoadModemLowerCaseOnAModule", {"16qm,16"}, {Key::Right}, 23, "m"},
                      Refused{"UpIsNoMove", kThree, {Key::Right}, 23, "k"},
                      Refused{"LineFeed", kThree, {Key::Right}, 23, "\n"}),
    refused_name);

// M on the modem module loads its modems, from its first port; on the
// label, the adapter's.
TEST_F(ModuleScreen, LoadModemOnTheModemModuleAndTheLabel) {
    ASSERT_TRUE(open(kThree));
    type("M");
    ASSERT_TRUE(wait_text(" Adapter 1 qm/Modem Flash ROM Load "));
    ASSERT_TRUE(wait_input());
    // Escape on this first screen leads on to the choice of the file, not back to the chain. It
    // takes the second Escape, on the file choice, to return.
    key(Key::Escape);
    ASSERT_TRUE(wait_text(" Select Flash ROM File for Load "));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(4), scol(4), "Adapt KBL Line"));
    key(Key::Right);
    key(Key::Right);
    ASSERT_TRUE(wait_selected(31));
    type("m");
    // The title now names concentrator 2, the place of M4qm in the chain. From the label it named
    // the adapter alone.
    ASSERT_TRUE(wait_text(" Adapter 1, Conc 2 qm/Modem Flash ROM Load "));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(" Select Flash ROM File for Load "));
    type("\r");
    ASSERT_TRUE(wait_text(" Ready To Load Adapter 1, Conc 2, Port 1 "));
    // Escape at the ready prompt cancels before the load begins, and the report records the place
    // reached. Port 1 is counted within the module: the 16 ports of the module before it are not
    // added.
    key(Key::Escape);
    ASSERT_TRUE(wait_text(" qm/Modem Load Report "));
    EXPECT_EQ(read_file(sandbox_file("/etc/vexa/text/info/qm_result")),
              "Flash ROM Load Canceled Prior to doing Adpt=1, Conc=2, Port=1\n");
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_selected(31));
    quit();
}

// ------------------------------------------------------------ the channel screen

class ModuleChannel : public ModuleScreen, public ::testing::WithParamInterface<int> {};

// RETURN on module n opens the channel screen of that module; ESC comes back
// to the chain with module n still selected.
TEST_P(ModuleChannel, ReturnOpensTheModulesChannelScreen) {
    // Counted from 1, as the channel screen numbers the modules, while the columns count from 0:
    // module 2 takes two steps to the right and stands at 23 + 8 * 1 = 31.
    const int n = GetParam();
    ASSERT_TRUE(open(kThree));
    for (int i = 0; i < n; ++i) key(Key::Right);
    ASSERT_TRUE(wait_selected(23 + 8 * (n - 1)));
    type("\r");
    ASSERT_TRUE(wait_text(srow(5), scol(26), "KBL - " + std::to_string(n) + ", Channel  1"));
    ASSERT_TRUE(wait_text(srow(2), scol(8), "Number of KBL Modules = 3"));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(4), scol(4), "Adapt KBL Line"));
    ASSERT_TRUE(wait_selected(23 + 8 * (n - 1)));
    // "Number of KBL Modules = 3" is 25 characters long. The chain takes up rows 3 to 5 only, so
    // row 2 must be blank again; text left there would mean the channel screen was not fully
    // erased.
    ASSERT_TRUE(
        wait_until([&] { return screen().text_at(srow(2), scol(8), 25) == std::string(25, ' '); },
                   "the channel screen to be gone"));
    EXPECT_TRUE(wait_labels(*this, n == 2 ? kModemModuleLabels : kModuleLabels));
    quit();
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleChannel, ::testing::Values(1, 2, 3));

// ------------------------------------------------------------ help

class ModuleHelp : public ModuleScreen, public ::testing::WithParamInterface<bool> {};

// ? and F1 show the module screen's help page; leaving it brings back the
// chain with the selection and its key-help line.
TEST_P(ModuleHelp, ShowsItsPageAndComesBack) {
    ASSERT_TRUE(open(kThree));
    // The selection is moved off the label first. A program that started the screen afresh after
    // the help page would select the label again, and the wait for column 23 would catch it.
    key(Key::Right);
    ASSERT_TRUE(wait_selected(23));
    if (GetParam())
        key(Key::F1);
    else
        type("?");
    ASSERT_TRUE(wait_text("[/etc/vexa/text/info/kiv_info6]"));
    ASSERT_TRUE(wait_input());
    key(Key::Escape);
    ASSERT_TRUE(wait_text(srow(4), scol(4), "Adapt KBL Line"));
    ASSERT_TRUE(wait_selected(23));
    EXPECT_TRUE(wait_labels(*this, kModuleLabels));
    EXPECT_EQ(screen().find("kiv_info6"), std::nullopt);
    quit();
}

INSTANTIATE_TEST_SUITE_P(Keys, ModuleHelp, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "F1" : "QuestionMark";
                         });

// ------------------------------------------------------------ trace, capture, resize

TEST_F(ModuleScreen, TraceNamesTheSlotAndEveryModuleOnce) {
    ASSERT_TRUE(open(kThree, {"-d"}));
    // The key makes the program go round its loop again, which gives a second trace block the
    // chance to appear if it were written on each pass.
    type("l");
    ASSERT_TRUE(wait_selected(23));
    quit();
    std::string trace = read_file(sandbox_file("/tmp/kivdebug"));
    // The blank after 8qm belongs to the name as given in the slot and has to stay in the expected
    // text.
    const std::string want =
        "***** Debug info from print_Vqmconf *****\nslot: 0\n"
        "Module type[0]: 16qm\nModule type[1]: M4qm\nModule type[2]: 8qm \n";
    size_t at = trace.find(want);
    ASSERT_NE(at, std::string::npos) << trace;
    // The name starts 22 characters into the block, so a search from 30 skips this one and finds
    // only a later one.
    EXPECT_EQ(trace.find("print_Vqmconf", at + 30), std::string::npos)
        << "written on the first pass only";
}

// The capture writes tees as vertical bars, corners as plus signs.
TEST_F(ModuleScreen, CaptureWritesTheChain) {
    ASSERT_TRUE(open(kThree));
    ctrl('p');
    ASSERT_TRUE(wait_text("Screen saved to /tmp/kivlog"));
    type(" ");
    ASSERT_TRUE(wait_input());
    std::string log = read_file(sandbox_file("/tmp/kivlog"));
    const std::string blank = " |" + std::string(76, ' ') + "|\n";
    // Between the frame's bars each row has 76 columns: 2 blanks, the 17 of the adapter box, three
    // times 2 for the link and 6 for the module, which makes 43, then 33 blanks. Another module
    // would take 8 of those.
    const std::string corners =
        " |  +---------------+  +    +  +    +  +    +" + std::string(33, ' ') + "|\n";
    // Window rows 0 to 6 in one string, so the rows must follow each other without a gap. The
    // blank before each bar is screen column 0, to the left of the window.
    const std::string want = " +" + std::string(76, '-') + "+\n" + blank + blank + corners +
                             " |  |Adapt KBL Line |--|16qm|--|M4qm|--|8qm |" +
                             std::string(33, ' ') + "|\n" + corners + blank;
    EXPECT_NE(log.find(want), std::string::npos) << log;
    quit();
}

TEST_F(ModuleScreen, RepaintsOnResize) {
    ASSERT_TRUE(open(kThree));
    key(Key::Right);
    ASSERT_TRUE(wait_selected(23));
    // Set before the resize, so that a message shown only briefly during the repaint is still
    // recorded for the check at the end.
    watch(srow(16), scol(60), "Invalid key");
    resize(24, 100, true);
    // The heading is 30 characters long and centred in the new width: (100 - 30) / 2 = 35. At 80
    // columns it would start at 25, so this wait cannot be met by the old picture.
    ASSERT_TRUE(wait_text(1, 35, "Vexa Linewright  version 2.4.1"));
    ASSERT_TRUE(wait_text(srow(4), scol(4), "Adapt KBL Line"));
    ASSERT_TRUE(wait_text(srow(4), scol(39), "8qm "));
    ASSERT_TRUE(wait_input());
    EXPECT_EQ(selected(), 23);
    EXPECT_FALSE(seen(srow(16), scol(60), "Invalid key")) << "the resize was taken for a key";
    quit();
}

}  // namespace
