// Screen toolkit: the terminal and the window set, attributes, drawing and
// the key-help line, dialogs, help pages, capture, header and legend.
#pragma once

#include <curses.h>
#include <panel.h>

#include <cstdio>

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

// A key from w; -1 when a timed read gave up.
int read_key(WINDOW* w);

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

// Header and legend
void ShowCopyright();
void DisplayHeader();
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
void ShowMsg(const char* text);
void info_screen(const char* file, const char* title);
void invalid_key(WINDOW* w);  // "Invalid key" at row 16, column 60 for a second

// Capture
void screen_save(WINDOW* win, const char* name);
// ^P and Print on a screen: its window saved to the log file, then shown again.
void capture_screen(WINDOW* win);
void screen_print(WINDOW* w, std::FILE* f);
