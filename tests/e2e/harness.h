// The terminal harness: runs a program in a pseudo-terminal of a given size,
// keeps what it draws in a terminal emulator (libvterm), types keys as the
// terminal would send them, and waits, with a deadline, for what the screen,
// a file or the process shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// Colour numbers as curses gives them; kDefault is the terminal's own colour
// (no colour set), kOther a colour outside the eight (256-colour or RGB).
enum Colour : int {
    kDefault = -1,
    kOther = -2,
    kBlack = 0,
    kRed = 1,
    kGreen = 2,
    kYellow = 3,
    kBlue = 4,
    kMagenta = 5,
    kCyan = 6,
    kWhite = 7,
};

// Video attributes of a cell, as a bit set.
enum Attr : unsigned {
    kPlain = 0,
    kBold = 1u << 0,
    kBlink = 1u << 1,
    kReverse = 1u << 2,
    kUnderline = 1u << 3,
};

struct Cell {
    std::string text;  // UTF-8; a blank for an empty cell, "" for the right half of a wide glyph
    int fg = kDefault;
    int bg = kDefault;
    unsigned attrs = kPlain;
};

std::string colour_name(int c);
std::string attr_names(unsigned a);
std::string describe(const Cell& c);

// The screen as a terminal emulator keeps it.
class Screen {
public:
    Screen(int rows, int cols, bool utf8);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void feed(const char* bytes, size_t n);
    // Bytes the terminal sends back (answers to queries, typed keys).
    void set_output(std::function<void(const char*, size_t)> out);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Cell cell(int row, int col) const;
    std::string row_text(int row) const;  // the whole row, one cell's text after another
    // The text that starts at (row, col), cell by cell, as long as `text` (in bytes) or to the end
    // of the row.
    std::string text_at(int row, int col, size_t bytes) const;
    std::optional<std::pair<int, int>> find(std::string_view text) const;
    std::string dump() const;  // the rows, numbered, for failure messages

    void key(int vterm_key);   // a VTermKey, sent as the terminal sends it in its current modes
    void unichar(uint32_t c);  // a character key

    void resize(int rows, int cols);
    void wipe();  // every cell blank, as a terminal that lost what it showed

    // Called after each byte fed while set: a way to see texts that are drawn and
    // taken away again within one read of the program's output.
    void set_observer(std::function<void()> obs) { observer_ = std::move(obs); }

private:
    // The repeat request (CSI n b) is expanded here into the repeated character:
    // the emulator's own handling of it loses a column after line-drawing characters.
    void expand_repeats(const char* bytes, size_t n, std::string& out);
    enum class Parse { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };

    VTerm* vt_;
    VTermScreen* screen_;
    int rows_, cols_;
    bool utf8_;
    Parse state_ = Parse::Ground;
    std::string seq_;   // the escape sequence being read
    std::string last_;  // the last graphic character, as bytes
    std::function<void(const char*, size_t)> out_;
    std::function<void()> observer_;
    void feed_some(const char* bytes, size_t n);
    static void output_cb(const char* s, size_t len, void* user);
};

// Keys, sent as the emulated terminal sends them.
enum class Key {
    Return,
    Escape,
    Tab,
    Backspace,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    KeypadEnter
};  // the keypad's Enter: ESC O M in application keypad mode, else CR

// An environment change: a value sets the variable, nullopt removes it.
using Env = std::map<std::string, std::optional<std::string>>;

struct Launch {
    // A name in KIV_BIN_DIR ("kiv-sim", "kiv") or a path with a slash.
    std::string program = "kiv-sim";
    std::vector<std::string> args;
    // Lab text written to a file named by KIV_LAB; nullopt: KIV_LAB is not set.
    std::optional<std::string> lab;
    int rows = 24;
    int cols = 80;
    // Applied over the defaults: TERM=xterm, LANG=LC_ALL=C.UTF-8, KIV_SIM_ROOT=<sandbox>,
    // KIV_LAB=<lab file>, KIV_SIM_SPEEDUP (kSpeedup), PATH and HOME; TERMOPTS,
    // ESCDELAY, LINES, COLUMNS unset.
    Env env;
    // Run through this command (e.g. to change user); argv[0] of the program stays its path.
    std::vector<std::string> wrapper;
    // Changes to the terminal's settings before the program starts (the default: a fresh
    // pseudo-terminal's).
    std::function<void(termios&)> tty_setup;
    // The program starts with the hangup signal ignored, as under nohup.
    bool ignore_hangup = false;
};

// The lab's timed key reads run this many times as fast as the program sets
// them (KIV_SIM_SPEEDUP), so that a screen's one-second refresh costs a
// tenth of a second; the program and the lab's clock still count whole
// seconds. A test of the wait itself starts with real_waits().
constexpr int kSpeedup = 10;
Env real_waits();

// The lab used when a test does not care: the welk driver with one node, and one board.
extern const char* const kBasicLab;

std::chrono::milliseconds default_deadline();
std::string bin_dir();
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// What is left to read at the descriptor, or nullopt with errno set when a read fails.
std::optional<std::string> read_whole(int fd);
// A file of /proc/<pid>/ ("stat", "status", ...) read whole, or nullopt with errno set when it
// cannot be read: the process has ended, perhaps between the open and the read.
std::optional<std::string> read_proc(pid_t pid, const char* name);

// The test fixture: one program per test in a fresh sandbox.
class Session : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Start the program; false (with a failure recorded) if it could not be started.
    [[nodiscard]] bool launch(const Launch& l, const char* file = __builtin_FILE(),
                              int line = __builtin_LINE());
    [[nodiscard]] bool start(std::vector<std::string> args,
                             std::optional<std::string> lab = std::string(kBasicLab), int rows = 24,
                             int cols = 80, Env env = {}, const char* file = __builtin_FILE(),
                             int line = __builtin_LINE());

    // Paths.
    const std::string& sandbox() const { return root_; }
    std::string sandbox_file(
        const std::string& abs_path) const;  // "/tmp/kivdebug" -> <sandbox>/tmp/kivdebug
    const std::string& lab_path() const { return lab_path_; }
    std::string program_path() const { return program_; }  // argv[0] as the program got it
    // Copy a program of KIV_BIN_DIR to a directory any user may enter; returns the copy's path.
    std::string public_copy(const std::string& name);

    // Keys.
    void type(std::string_view text);  // the bytes as they are
    void key(Key k);
    void ctrl(char letter);  // ^letter

    // The screen now (after taking in whatever output is waiting).
    const Screen& screen();
    Cell cell(int row, int col);
    std::string row_text(int row);
    std::string dump();

    // Checks on the screen now; failures are reported at the caller's line. The
    // colour checks first wait for a running program to finish drawing (to wait for a key).
    void expect_text(int row, int col, std::string_view text, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE());
    void expect_cell(int row, int col, int fg, int bg, unsigned attrs,
                     const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // `count` cells from (row, col) all with these colours and attributes.
    void expect_cells(int row, int col, int count, int fg, int bg, unsigned attrs,
                      const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // A rectangle of cells all with these colours and attributes.
    void expect_area(int row, int col, int rows, int cols, int fg, int bg, unsigned attrs,
                     const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // Waits with a deadline; on time-out a failure with the screen is recorded and false returned.
    [[nodiscard]] bool wait_until(const std::function<bool()>& pred, const std::string& what,
                                  std::chrono::milliseconds deadline = default_deadline(),
                                  const char* file = __builtin_FILE(), int line = __builtin_LINE());
    [[nodiscard]] bool wait_text(int row, int col, std::string_view text,
                                 const char* file = __builtin_FILE(), int line = __builtin_LINE());
    [[nodiscard]] bool wait_text(std::string_view text, const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE());
    [[nodiscard]] bool wait_screen(const std::function<bool(const Screen&)>& pred,
                                   const std::string& what, const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());
    // The program is blocked reading its standard input with every key typed taken,
    // and all it wrote before is on the screen.
    [[nodiscard]] bool wait_input(const char* file = __builtin_FILE(), int line = __builtin_LINE());
    [[nodiscard]] bool wait_file(const std::string& abs_path, const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE());
    [[nodiscard]] bool wait_file_contains(const std::string& abs_path, std::string_view text,
                                          const char* file = __builtin_FILE(),
                                          int line = __builtin_LINE());
    // Waits for the program to end; its exit status, or -1 (failure recorded) on time-out or a
    // signal.
    int wait_exit(const char* file = __builtin_FILE(), int line = __builtin_LINE());

    // The terminal changes size: the pseudo-terminal (the kernel signals the
    // program) and the emulator; with `wipe` the emulator forgets what it showed,
    // so that only a repaint brings the screen back.
    void resize(int rows, int cols, bool wipe = false);
    // The emulator forgets what it showed (the program is not told).
    void wipe();
    // The terminal goes away: its other side is closed, the program's side hung up.
    void hang_up();
    // A signal to the program.
    void send_signal(int sig);
    // Ends the program (killed if it still runs), so that another can be launched in the same test.
    void stop();
    // Bytes typed that nobody read: what the shell would get after the program.
    std::string unread_input();
    // The pseudo-terminal's settings now.
    termios terminal_settings() const;

    // A text to look out for from now on, at a place, even if it shows only between
    // two reads of the screen; `seen` tells whether it has shown since `watch`,
    // the screen at that moment included (watching the same text at the same
    // place again starts afresh).
    void watch(int row, int col, std::string_view text);
    bool seen(int row, int col, std::string_view text);
    // The same for any state of the screen, under a name of the test's choosing.
    void watch(const std::string& name, std::function<bool(const Screen&)> pred);
    bool seen(const std::string& name);
    [[nodiscard]] bool wait_seen(int row, int col, std::string_view text,
                                 const char* file = __builtin_FILE(), int line = __builtin_LINE());

    bool running();
    // The program's process id (it leads a session of its own), or -1.
    pid_t pid() const { return pid_; }
    // As wait_until, recording no failure: for runs whose course a fault may change.
    bool poll_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline);
    // The program's wait status once it has ended.
    std::optional<int> exit_status();
    // The program waits for a key, with nothing more in the pipe to the screen.
    bool idle() { return idle_now(); }
    std::string stderr_text();  // all the program wrote to standard error so far
    // Terminal settings of the pseudo-terminal before the start and after the end.
    const termios& settings_before() const { return before_; }
    std::optional<termios> settings_after() const { return after_; }
    // The pseudo-terminal's settings now, as the running program has set them.
    termios settings_now() const;
    void expect_settings_restored(const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // Everything the program wrote to the terminal, as bytes.
    const std::string& output() const { return output_; }

private:
    void pump(int timeout_ms);
    void reap(bool block);
    void stop_child();
    bool idle_now();
    void settle(const char* file, int line);

    std::string work_;  // per-test directory: lab file, sandbox, copies
    std::string root_;  // the sandbox (KIV_SIM_ROOT)
    std::string lab_path_;
    std::string program_;
    bool through_runner_ = false;  // kiv under kiv-lab-run (KIV_E2E_LAB_RUN)
    pid_t reader_pid() const;
    std::unique_ptr<Screen> screen_;
    int master_ = -1;
    int slave_ = -1;
    int err_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    int escape_ms_ = 25;  // the program's escape delay (ESCDELAY)
    termios before_{};
    std::optional<termios> after_;
    std::string stderr_;
    std::string output_;
    struct Watch {
        std::string name;
        std::function<bool(const Screen&)> pred;
        bool seen = false;
    };
    std::vector<Watch> watches_;
};

// The screen's text from (row, col), `width` cells, with line drawing in ASCII as
// a screen capture writes it: corners +, lines - and |, the left and right tees |.
std::string ascii_text(const Screen& s, int row, int col, int width);

// The wrapper that runs a program as the ordinary user nobody (65534) with no groups;
// empty when the tool for it is not on PATH.
std::vector<std::string> as_nobody();
bool running_as_root();

}  // namespace e2e
