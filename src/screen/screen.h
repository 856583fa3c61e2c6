// Screen toolkit: the terminal and the window set, attributes, drawing and
// the key-help line, dialogs, help pages, capture, header and legend.
#pragma once

#include <curses.h>
#include <panel.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// curses names itself CURSES; here the name is the flag of the system.
#undef CURSES

#include "ending/ending.h"  // the steps an ending of the screens runs
#include "platform/host.h"

// Terminal
int CURSES();    // 1 while curses is active
int KEY_LINE();  // row of the key-help line
// curses started by the caller itself (a fuzz stage's own newterm): CURSES
// set and KEY_LINE laid out for the terminal, as StartCurses leaves them.
void curses_started();

// The screens' windows: 18 rows of 78 columns from row 5, column 1, between
// the header and the key-help line.
constexpr int kScreenRows = 18;
constexpr int kScreenCols = 78;
constexpr int kScreenTop = 5;
constexpr int kScreenLeft = 1;

// The window set, created once by CreateWins and deleted by DeleteWins.
// The toolkit's own: the background, the terminal's size, with the key-help
// line on its row KEY_LINE, and the header band over it; null outside the
// two.
WINDOW* MainWin();
PANEL* MainPanel();
WINDOW* HeadWin();
PANEL* HeadPanel();
// A screen's own window of the set, with its panel: the file of the screen
// that draws it defines both and a SetWindow of them, with internal linkage
// (a window several files of a layer draw on is handed to them by that
// file), and the SetWindow puts them in the set:
//
//     namespace {
//     WINDOW* ChanWin = nullptr;
//     PANEL* ChanPanel = nullptr;
//     SetWindow chan_window("ChanWin", ChanWin, ChanPanel);
//     }  // namespace
//
// CreateWins makes each, framed, at its place, keypad and leave-cursor on,
// its panel hidden; a new terminal size leaves it its size, place and text;
// DeleteWins deletes it and nulls both.
enum class SetLook {
    Framed,  // boxed in the frame's look
    Legend,  // blanks in green on black inside a solid frame
};
enum class SetRole {
    Screen,
    // The window of the screen under every other (the identify screen's):
    // hidden with the background and the header when the set is deleted.
    Base,
};
class SetWindow {
public:
    // A screen's window: 18 x 78 from row 5, column 1, framed.
    SetWindow(const char* name, WINDOW*& win, PANEL*& panel,
              SetRole role = SetRole::Screen) noexcept;
    SetWindow(const char* name, WINDOW*& win, PANEL*& panel, int rows, int cols, int top, int left,
              SetLook look) noexcept;
    SetWindow(const SetWindow&) = delete;
    SetWindow& operator=(const SetWindow&) = delete;

    const char* const name;
    WINDOW*& win;
    PANEL*& panel;
    const int rows, cols, top, left;
    const SetLook look;
    const SetRole role;
    SetWindow* next() const { return next_; }

private:
    SetWindow* next_ = nullptr;
};
// A window of the set by its name ("IdentWin", "MainWin"), for tests: null
// when the set has none of that name or is not made.
WINDOW* set_window(const char* name);

void StartCurses();
// Before curses starts: under a UTF-8 locale, line drawing in Unicode where
// the description's alternate character set is 8-bit.
void choose_line_drawing(const char* term);
// A stroke of line drawing standing alone, at (row, col) of w in its
// attribute: the alternate set's character, or where taking that set up and
// leaving it costs more than the character in UTF-8 (a terminal in colour),
// the Unicode one. The terminal shows the same character.
bool unicode_strokes();
void stroke(WINDOW* w, int row, int col, chtype acs, const cchar_t* wide);
void CreateWins();
// The window set deleted, the terminal given back and curses ended; then
// the screens' teardown (the entry sets it: the control devices closed),
// and the trace closed.
void DeleteWins();
void set_screens_teardown(void (*teardown)());
int EndCurses();
int change_term(int vmin, int vtime);
int restore_term();
void refresh_screen();
void erase_win(WINDOW* w);

// A key from w; -1 when a timed read gave up. An escape sequence the
// terminal description does not know comes as KEY_UNKNOWN_SEQUENCE.
int read_key(WINDOW* w);
constexpr int KEY_UNKNOWN_SEQUENCE = KEY_MAX + 1;

// Keys that arrive as control bytes.
constexpr int kCtrlJ = 0x0A;   // line feed: down on the channel screen
constexpr int kCtrlK = 0x0B;   // up on the channel screen
constexpr int kCtrlL = 0x0C;   // repaint
constexpr int kReturn = 0x0D;  // carriage return (nonl: RETURN is not turned into a line feed)
constexpr int kCtrlP = 0x10;   // print: the screen saved to the log file
constexpr int kEsc = 0x1B;

// The exit status when the terminal is gone (hung up with hangups ignored):
// the status a shell reports for a program ended by the hangup signal.
constexpr int kTerminalLost = 129;

// A wait of ms milliseconds that lasts its whole time whatever signals cut
// the host's sleep short: a new terminal size is laid out at once (within
// a quarter of a second) and an ending signal ends the program, as in a key
// read of w; keys typed
// meanwhile stay for the next read. A step of an ending (at_ending) waits
// with ending_wait (ending/ending.h), which takes up neither.
void screen_wait(WINDOW* w, unsigned ms);

// A new terminal size: the background, the header and the key-help line
// follow it, every other window keeps its size, place and text, and a kept
// window with a placement is moved where it would be made at the new size.
void screen_resized();
using Placement = void (*)(WINDOW* w, int* top, int* left);
// Windows made outside the window set (the adapter window, dialogs, help)
// are kept over a resize from keep_window until forget_window.
void keep_window(WINDOW* w, Placement place = nullptr);
// w refreshed where it may reach past the terminal's right edge (a window
// keeps its size when the terminal shrinks): a row whose changes all lie
// right of the edge is refreshed whole, for curses reads and writes the
// terminal's row at the first changed column, past its end.
void refresh_within(WINDOW* w);
void forget_window(WINDOW* w);

// Attributes: curses attributes and a foreground and background colour
// (COLOR_BLACK ... COLOR_WHITE), as a word for wattrset.
int make_attr(unsigned attrs, int fg, int bg);
// The looks every screen shares.
inline int look_text() {
    return make_attr(0, COLOR_WHITE, COLOR_BLACK);
}
inline int look_heading() {
    return make_attr(A_BOLD, COLOR_WHITE, COLOR_BLACK);
}
// The title band of a screen (and its column headings), bold white on blue.
inline int look_title() {
    return make_attr(A_BOLD, COLOR_WHITE, COLOR_BLUE);
}
// The rule under a title, drawn with the line characters in cyan.
inline int look_rule() {
    return make_attr(A_ALTCHARSET, COLOR_CYAN, COLOR_BLACK);
}
// Line drawing of the diagrams (chains, boxes), white.
inline int look_line() {
    return make_attr(A_ALTCHARSET, COLOR_WHITE, COLOR_BLACK);
}
// An adapter or concentrator that is up, an item not selected.
inline int look_good() {
    return make_attr(0, COLOR_GREEN, COLOR_BLACK);
}
// The selected item of a diagram.
inline int look_selected() {
    return make_attr(A_BLINK | A_STANDOUT, COLOR_WHITE, COLOR_BLUE);
}
// The highlighted row of a list.
inline int look_highlight() {
    return make_attr(A_STANDOUT, COLOR_WHITE, COLOR_BLUE);
}
// A fault: black on red.
inline int look_alarm() {
    return make_attr(A_STANDOUT, COLOR_BLACK, COLOR_RED);
}
// The key-help line and the header band, white on blue.
inline int look_keyline() {
    return make_attr(0, COLOR_WHITE, COLOR_BLUE);
}
// The frame of a boxed window, cyan.
inline int look_frame() {
    return make_attr(0, COLOR_CYAN, COLOR_BLACK);
}
// The title of a dialog on its top border, bold white on red.
inline int look_dialog_title() {
    return make_attr(A_BOLD, COLOR_WHITE, COLOR_RED);
}
// "Press ANY key to continue" and the like.
inline int look_prompt() {
    return make_attr(A_BOLD | A_STANDOUT, COLOR_WHITE, COLOR_BLUE);
}
void attribs_reset();

// Drawing and the key-help line
// The key-help line a screen builds with commandline for show_keyline:
// 80 columns and a terminator.
constexpr std::size_t kKeyLineBytes = 81;
char* clbuf();
// The labels TermDepSetup chose for the terminal type (empty before it).
const char* helpstr();  // the help key
const char* lrudstr();  // the keys that move left, right, up and down
const char* updnstr();  // the keys that move up and down
const char* pgdnstr();  // the next page
const char* pgupstr();  // the previous page
void TermDepSetup();
int commandline(char* dest, const char* label, ...);
int center(WINDOW* w, int len);
void fillwin(WINDOW* w, chtype ch);
void solidbox(WINDOW* w);
void boxwin(WINDOW* w);  // the border of a boxed window, cyan on black
// The border of default characters along the edge of w in its attribute, as
// curses' box draws it: the sides and corners as strokes, the top and bottom
// lines in the alternate set.
void draw_frame(WINDOW* w);
void show_keyline();          // clbuf at row KEY_LINE of MainWin, white on blue
void show_keyline(int attr);  // the same in another attribute
void draw_keyline();          // the key-help line last shown, drawn again (not refreshed)
void draw_background();       // MainWin filled with the shade (not refreshed)

// Text by screen columns, the one way a screen clips what it did not write
// itself (help pages, file names): tabs go to the next multiple of 8 from the
// text's start, control bytes show as ^X, bytes that are no printable
// character of the locale as <XX>; a character is shown whole or not at all.
// What comes out only moves the cursor on, never back or down.
//
// The bytes of the character at the start of text: 1 for ASCII and for a
// byte that starts no character of the locale.
std::size_t char_length(const char* text, std::size_t len);
// How text shows in at most width columns, from its start; *columns (if
// given) gets the columns it takes.
std::string shown_text(const char* text, std::size_t len, int width, int* columns = nullptr);
// The same, keeping the end of the text instead of its start.
std::string shown_tail(const char* text, std::size_t len, int width, int* columns = nullptr);
// The columns the whole text takes on the screen.
int text_columns(const char* text);
// Writes text at (row, col) of w in at most width columns, and never past
// the window's right edge; returns the columns written.
int put_clipped(WINDOW* w, int row, int col, int width, const char* text, std::size_t len);
int put_clipped(WINDOW* w, int row, int col, int width, const char* text);

// Header and legend
void ShowCopyright();
void DisplayHeader();
void draw_header();  // HeadWin's band, frame and two lines (not refreshed)

void screen_reset();

// Introspection of attribs for tests: an option's value (-1 unknown name),
// and the number of colour pairs defined so far.
int attribs_option(const char* name);
int attribs_pair_count();

// Dialogs and help: the help files, in help_dir, of the screens.
constexpr const char* help_dir = "/etc/vexa/text/info/";
constexpr const char* info1 = "kiv_info1";  // identify
constexpr const char* info2 = "kiv_info2";  // adapter configuration, concentrators
constexpr const char* info3 = "kiv_info3";  // line configuration
constexpr const char* info4 = "kiv_info4";  // channel
constexpr const char* info5 = "kiv_info5";  // channel, of the boards it names
constexpr const char* info6 = "kiv_info6";  // modules
constexpr const char* info7 = "kiv_info7";  // host status counters
constexpr const char* info8 = "kiv_info8";  // modem loopback
constexpr const char* info9 = "kiv_info9";  // flash-load screens
// The ports overview's page.
constexpr const char* info10 = "kiv_info10";
int AskYN(const char* question);
// A text of format (one %s) with name in it that fits in room columns: a
// name too long for it keeps its end after "..." (with keep_start, its start
// and its end around "..."). msg_with_name fits it to a message box of
// ShowMsg on this screen.
std::string fit_name(const char* format, const char* name, int room, bool keep_start = false);
std::string msg_with_name(const char* format, const char* name);
void ShowMsg(const char* text);
void info_screen(const char* file, const char* title);
// "Download Device Error": no download device opened. A key ends the program.
[[noreturn]] void download_device_error();
void invalid_key(WINDOW* w);  // "Invalid key" at row 16, column 60 for a second
// text at (row, col) of w for a second, then blanked; ring: a beep first.
void notice(WINDOW* w, int row, int col, const char* text, bool ring = false);
// The rule under a screen's title: a line across row `row` of a boxed window,
// joined to its frame with tees; w is left in the rule's look.
void draw_rule(WINDOW* w, int row);

// ---- The screen runner
// Every screen and every prompt is a Screen that run_screen runs: it reads a
// key in the screen's read mode and hands it to screen_key. A key of the
// screen's table runs its action; the keys every screen shares come after the
// table: ? and F1 the help page, ^P and Print the capture of the screen's
// window, ^L the repaint, ESC, q and Q leave; any other key is "Invalid key"
// for a second, nothing, or the answer of a prompt, as the screen says.
//
// What follows a key: Stay reads the next key, the screen as it is drawn;
// Redraw runs the screen's pass before the next read; Leave ends the screen
// (its tidy runs, and run_screen returns). Every shared key but the leave
// keys is followed by a Redraw: a help page, a capture, a dialog or a
// repaint came between, and a live screen shows its figures of now.
enum class Step { Stay, Redraw, Leave };
struct ScreenKey {
    int keys[6];  // up to six keys for the same action; the list ends at a 0
    // nullptr: the keys are taken and nothing is done; the pass follows, as
    // after any key (Redraw).
    std::function<Step()> act;
};
// The shared keys a screen takes: a prompt takes the repaint alone, the help
// viewer no help of its own.
enum SharedKeys : unsigned {
    kHelpKeys = 1u << 0,    // ? and F1
    kPrintKeys = 1u << 1,   // ^P and Print
    kRepaintKey = 1u << 2,  // ^L
    kLeaveKeys = 1u << 3,   // ESC, q and Q
    kAllShared = kHelpKeys | kPrintKeys | kRepaintKey | kLeaveKeys,
};
// A key that is neither the screen's own nor a shared one.
enum class Others {
    Refuse,  // "Invalid key" for a second, and Redraw
    Ignore,  // Redraw, as after any key
    Answer,  // Leave: the key answers a prompt
};
// How a screen reads its keys: waiting for one, or timed, when a read gives
// up after `tenths` tenths of a second without a key and the screen's pass
// runs again (a live screen's refresh). Set before every read, so that a help
// page, a capture or a dialog in between leaves no other mode behind.
struct ReadMode {
    int tenths = 0;  // 0: waiting
};
constexpr ReadMode kWaiting{};
constexpr ReadMode timed(int tenths) {
    return ReadMode{tenths};
}
struct Screen {
    WINDOW* win;            // where keys are read, "Invalid key" shown, ^P captures
    const char* help;       // the help page of ? and F1
    const ScreenKey* keys;  // the screen's own keys
    std::size_t nkeys;
    int invalid_look = 0;  // the look of "Invalid key"; 0 keeps the window's
    Others others = Others::Refuse;
    unsigned shared = kAllShared;
    bool any_case = false;  // letters act alike in either case
    ReadMode mode = kWaiting;
    // The pass: what the screen reads and draws before its first read and
    // after every Redraw.
    std::function<void()> draw = nullptr;
    // After every key the screen stays on, before the pass: the key-help
    // line shown again (a help page, a capture or a dialog may have shown
    // their own), then what else the screen does after a key of any kind.
    std::function<void()> key_line = nullptr;
    std::function<void(int key)> after_key = nullptr;
    // A timed read that gave up; none: Redraw.
    std::function<Step()> idle = nullptr;
    // The tidy on leaving; none: the panel hidden (the panels updated, the
    // terminal not: the screen below shows itself over this one in its own
    // update) and the window erased in the normal look.
    std::function<void()> leave = nullptr;
    PANEL* panel = nullptr;
};
template <std::size_t N>
Screen make_screen(WINDOW* win, const char* help, const ScreenKey (&keys)[N]) {
    return Screen{win, help, keys, N};
}
// A screen without keys of its own: a prompt, or a screen of the shared keys alone.
Screen make_screen(WINDOW* win, const char* help);
// Runs the screen until a step says Leave; the key that led there (ERR when
// a timed read did).
int run_screen(const Screen& s);
// One key: the screen's own action, or the shared key's, or what the screen
// does with others.
Step screen_key(const Screen& s, int c);
// c is one of the screen's own keys.
bool screen_owns(const Screen& s, int c);
// The key that answers a prompt of any key, read from w while waiting: ^L on
// the way repaints the terminal and answers nothing.
int prompt_key(WINDOW* w);
// The visit to a deeper screen: this screen's panel hidden, the deeper screen
// run (it paints over this one in its own update: showing the background in
// between would cost a serial console some 2 KB more), then the panel shown
// again on top and the terminal updated.
void visit(PANEL* p, const std::function<void()>& deeper);
// A screen reached through visit is left: its panel hidden, and the terminal
// not updated, for the screen below shows itself over this one in its own
// update (updated here, the background would be painted between the two).
void leave_panel(PANEL* p);

// A window over the screens for one question or page (the message box, the
// yes/no question, a help page, the capture's question, the device box): made
// with its panel on top and keypad on, kept over a resize (moved by `place`,
// when given, to where it would be made at the new size), and on going
// forgotten and deleted. It does not update the terminal as it goes: close()
// hides it and does, where the screen below must show at once; hide() leaves
// the update to what comes next (a key-help line, another box).
class Transient {
public:
    Transient(int rows, int cols, int top, int left, Placement place = nullptr);
    ~Transient();
    Transient(const Transient&) = delete;
    Transient& operator=(const Transient&) = delete;
    // Both the window and its panel were made.
    explicit operator bool() const { return panel_ != nullptr; }
    WINDOW* win() const { return win_; }
    PANEL* panel() const { return panel_; }
    void hide();
    // Hidden, and the terminal updated from the panels.
    void close();

private:
    WINDOW* win_ = nullptr;
    PANEL* panel_ = nullptr;
};

// Capture
void screen_save(WINDOW* win, const char* name);
// ^P and Print on a screen: its window saved to the log file, then shown again.
void capture_screen(WINDOW* win);
void screen_print(WINDOW* w, std::FILE* f);
