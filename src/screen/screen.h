// Screen toolkit: the terminal and the window set, attributes, drawing and
// the key-help line, dialogs, help pages, capture, header and legend.
#pragma once

#include <curses.h>
#include <panel.h>

#include <cstddef>
#include <cstdio>
#include <string>

// curses names itself CURSES; here the name is the flag of the system.
#undef CURSES

#include "platform/host.h"

// Terminal
extern int CURSES;          // 1 while curses is active
extern host::Termio tbuf;   // working copy of change_term
extern host::Termio sbuf;   // settings before the latest change_term
extern int KEY_LINE;        // row of the key-help line

// The window set, created once by CreateWins.
extern WINDOW *ChanWin, *ConfigWin, *CRWin, *ErrorWin, *HeadWin, *IdentWin, *LBWin, *FLWin,
    *MainWin, *VqmWin;
extern PANEL *ChanPanel, *ConfigPanel, *CRPanel, *ErrorPanel, *HeadPanel, *IdentPanel, *LBPanel,
    *FLPanel, *MainPanel, *VqmPanel;

void StartCurses();
void CreateWins();
void DeleteWins();
int EndCurses();
int change_term(int vmin, int vtime);
int restore_term();
void refresh_screen();
void erase_win(WINDOW* w);

// A key from w; -1 when a timed read gave up. An escape sequence the
// terminal description does not know comes as KEY_UNKNOWN_SEQUENCE.
int read_key(WINDOW* w);
constexpr int KEY_UNKNOWN_SEQUENCE = KEY_MAX + 1;

// The exit status when the terminal is gone (hung up with hangups ignored):
// the status a shell reports for a program ended by the hangup signal.
constexpr int kTerminalLost = 129;

// A step that puts right what a test or a load in progress changed (modems
// sent commands, nodes made), run when the program ends by a signal or
// because the terminal is gone: on adds it, off takes it away. A step reads
// no key.
void at_ending(void (*step)(), bool on);

// A new terminal size: the background, the header and the key-help line
// follow it, every other window keeps its size, place and text, and a kept
// window with a placement is moved where it would be made at the new size.
void screen_resized();
using Placement = void (*)(WINDOW* w, int* top, int* left);
// Windows made outside the window set (the adapter window, dialogs, help)
// are kept over a resize from keep_window until forget_window.
void keep_window(WINDOW* w, Placement place = nullptr);
void forget_window(WINDOW* w);

// Attributes
int make_attr(unsigned attrs, int fg, int bg);
void attribs_reset();

// Drawing and the key-help line
extern char clbuf[81];
extern char helpstr[80], lrudstr[80], updnstr[80], pgdnstr[80], pgupstr[80];
void TermDepSetup();
int commandline(char* dest, const char* label, ...);
int center(WINDOW* w, int len);
void fillwin(WINDOW* w, chtype ch);
void solidbox(WINDOW* w);
void boxwin(WINDOW* w);     // the border of a boxed window, cyan on black
void show_keyline();        // clbuf at row KEY_LINE of MainWin, white on blue
void show_keyline(int attr);  // the same in another attribute
void draw_keyline();        // the key-help line last shown, drawn again (not refreshed)
void draw_background();     // MainWin filled with the shade (not refreshed)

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
extern const char* const kMakerCopyright;
extern const char* const kMakerName;
extern const char* const kMakerAddress1;
extern const char* const kMakerAddress2;

void screen_reset();

// Introspection of attribs for tests: an option's value (-1 unknown name),
// and the number of colour pairs defined so far.
int attribs_option(const char* name);
int attribs_pair_count();

// Dialogs and help
extern const char* help_dir;
extern const char *info1, *info2, *info3, *info4, *info5, *info6, *info7, *info8, *info9;
int AskYN(const char* question);
// A text of format (one %s) with name in it that fits in room columns: a
// name too long for it keeps its end after "...". msg_with_name fits it to
// a message box of ShowMsg on this screen.
std::string fit_name(const char* format, const char* name, int room);
std::string msg_with_name(const char* format, const char* name);
void ShowMsg(const char* text);
void info_screen(const char* file, const char* title);
void invalid_key(WINDOW* w);  // "Invalid key" at row 16, column 60 for a second

// Capture
void screen_save(WINDOW* win, const char* name);
// ^P and Print on a screen: its window saved to the log file, then shown again.
void capture_screen(WINDOW* win);
void screen_print(WINDOW* w, std::FILE* f);
