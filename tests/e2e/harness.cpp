#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

// One board with 64 KiB of memory: from 0xD0000, 65536 bytes reach up to 0xDFFFF.
const char* const kBasicLab = R"([driver.zent]
[driver.welk]
nodes = [0]
[[board]]
driver = "zent"
type = 0x0110
state = 0
ioport = 0x300
physaddr = 0xD0000
physsize = 65536
nports = 32
)";

// ---------------------------------------------------------------- helpers

Env real_waits() {
    // An entry without a value makes launch erase the variable, so the speed-up it sets by default
    // does not reach the program.
    return {{"KIV_SIM_SPEEDUP", std::nullopt}};
}

// The variable is read again at each call. Text that is not a number gives 0, and a wait with a
// deadline of 0 still tests its condition once.
std::chrono::milliseconds default_deadline() {
    // A loaded CI machine runs many of these at once: be generous.
    if (const char* s = std::getenv("KIV_E2E_DEADLINE_MS"))
        return std::chrono::milliseconds(std::atoi(s));
    return std::chrono::milliseconds(15000);
}

// Empty when the variable is not set. launch reports that as a failure, since the path would
// otherwise start at the root directory.
std::string bin_dir() {
    const char* d = std::getenv("KIV_BIN_DIR");
    return d ? d : "";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
// wait_file_contains relies on this to poll for a file before it exists.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// stat follows links: a directory counts as existing, a link to nothing does not.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

static std::string find_on_path(const std::string& name) {
    const char* p = std::getenv("PATH");
    std::string path = p ? p : "/usr/bin:/bin";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty entry in PATH means the current directory to a shell; it is passed over here.
        if (dir.empty()) continue;
        std::string cand = dir + "/" + name;
        if (::access(cand.c_str(), X_OK) == 0) return cand;
    }
    return "";
}

// Words to put before a command as its wrapper, to run it under the ids 65534 and without
// supplementary groups. The result is empty when setpriv is not found, and launch takes an empty
// wrapper as none: a caller that needs the change of user must check for it. The full path matters
// because execve does not search PATH.
std::vector<std::string> as_nobody() {
    std::string sp = find_on_path("setpriv");
    if (sp.empty()) return {};
    return {sp, "--reuid=65534", "--regid=65534", "--clear-groups"};
}

bool running_as_root() {
    return ::getuid() == 0;
}

// The index is the ANSI colour number, so 4 gives "blue". kDefault is tested first because it
// stands for no palette entry.
std::string colour_name(int c) {
    static const char* names[] = {"black", "red",     "green", "yellow",
                                  "blue",  "magenta", "cyan",  "white"};
    if (c == kDefault) return "default";
    if (c >= 0 && c < 8) return names[c];
    return "other(" + std::to_string(c) + ")";
}

std::string attr_names(unsigned a) {
    std::string s;
    auto add = [&](unsigned bit, const char* n) {
        // The bar goes in only after a first name: kBold with kReverse gives "bold|reverse".
        if (a & bit) s += s.empty() ? n : std::string("|") + n;
    };
    add(kBold, "bold");
    add(kBlink, "blink");
    add(kReverse, "reverse");
    add(kUnderline, "underline");
    return s.empty() ? "plain" : s;
}

std::string describe(const Cell& c) {
    return "'" + c.text + "' " + colour_name(c.fg) + " on " + colour_name(c.bg) + ", " +
           attr_names(c.attrs);
}

// Appends one code point as one to four bytes. U+2500 takes the three-byte branch: 0xE0 | 2, 0x80
// | 0x14 and 0x80 | 0 make E2 94 80.
static void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// ---------------------------------------------------------------- Screen

Screen::Screen(int rows, int cols, bool utf8) : rows_(rows), cols_(cols), utf8_(utf8) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    // libvterm hands over here the bytes a real terminal would send: encoded keys and answers to
    // the program's queries.
    vterm_output_set_callback(vt_, &Screen::output_cb, this);
    VTermState* st = vterm_obtain_state(vt_);
    // With this on, bold text in colours 0 to 7 would turn into 8 to 15, and colour_of would
    // report kOther instead of the colour the program asked for.
    vterm_state_set_bold_highbright(st, 0);
    screen_ = vterm_obtain_screen(vt_);
    // A program that switches to the alternate screen then gets a buffer of its own, and the
    // normal one comes back when it leaves.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

// This frees the state and the screen layer as well; they belong to the VTerm.
Screen::~Screen() {
    vterm_free(vt_);
}

// The user pointer is the Screen itself, so the object must stay at one address for as long as vt_
// lives. Bytes that come before set_output are dropped.
void Screen::output_cb(const char* s, size_t len, void* user) {
    auto* self = static_cast<Screen*>(user);
    if (self->out_) self->out_(s, len);
}

void Screen::set_output(std::function<void(const char*, size_t)> out) {
    out_ = std::move(out);
}

// With an observer set, the bytes go in one at a time and it is called after each. It so sees a
// text that is drawn and overwritten within a single read; without one, the whole block goes in at
// once.
void Screen::feed(const char* bytes, size_t n) {
    if (!observer_) {
        feed_some(bytes, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        feed_some(bytes + i, 1);
        observer_();
    }
}

// A sequence may be split between two calls. Its first bytes wait in seq_, so out can be empty
// here, and the terminal gets the sequence whole once its last byte has come.
void Screen::feed_some(const char* bytes, size_t n) {
    std::string out;
    expand_repeats(bytes, n, out);
    if (!out.empty()) vterm_input_write(vt_, out.data(), out.size());
    vterm_screen_flush_damage(screen_);
}

// rows_ and cols_ must follow libvterm's size, because cell() checks positions against them.
void Screen::resize(int rows, int cols) {
    vterm_set_size(vt_, rows, cols);
    vterm_screen_flush_damage(screen_);
    rows_ = rows;
    cols_ = cols;
}

// ESC 7 and ESC 8 save and restore the cursor and the pen around the erase, and the reset of the
// pen between them makes the cleared cells default-coloured. The literal is cut after \x1b because
// a hex escape would swallow the digit 7 that follows.
void Screen::wipe() {
    // Erase the whole display (ED 2) as if the terminal had sent it to itself;
    // the cursor and the modes stay.
    static const char ed[] =
        "\x1b"
        "7"
        "\x1b[m\x1b[2J\x1b"
        "8";
    // Written straight to libvterm, past expand_repeats: a sequence of the program's that is half
    // read, and the last character to repeat, are left as they were. The 1 taken off is the
    // closing NUL.
    vterm_input_write(vt_, ed, sizeof ed - 1);
    vterm_screen_flush_damage(screen_);
}

// Replaces the repeat sequence, ESC [ n b, by n more copies of the last printed character and
// passes the rest on unchanged: "x" and then ESC [ 5 b comes out as six x. state_, seq_ and last_
// live on between calls, so the input may be cut at any byte.
void Screen::expand_repeats(const char* bytes, size_t n, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        switch (state_) {
            case Parse::Ground:
                if (b == 0x1B) {
                    state_ = Parse::Escape;
                    seq_.assign(1, char(b));
                    continue;
                }
                // Control characters and DEL go out but leave last_ alone: a repeat refers to the
                // last character printed.
                if (b >= 0x20 && b < 0x7F) {
                    last_.assign(1, char(b));
                } else if (b >= 0x80) {
                    // Without UTF-8 a byte from 0x80 up is a character by itself. With it, a byte
                    // from 0xC0 up starts a new one: for E2 94 80 the first byte replaces last_
                    // and the other two are added, so a repeat copies the whole glyph.
                    if (!utf8_ || b >= 0xC0)
                        last_.assign(1, char(b));
                    else
                        last_ += char(b);  // a continuation byte
                }
                out += char(b);
                continue;
            case Parse::Escape:
                seq_ += char(b);
                if (b == '[') {
                    state_ = Parse::Csi;
                } else if (b == ']' || b == 'P' || b == '_' || b == '^') {
                    // These open the strings of OSC, DCS, APC and PM. They need a state of their
                    // own, or a letter inside the string would be taken for the end of a sequence.
                    state_ = Parse::String;
                } else if (b >= 0x20 && b <= 0x2F) {
                    // Sequences such as ESC ( 0, which picks a character set, have at least one
                    // more byte to come.
                    state_ = Parse::EscapeIntermediate;
                } else {
                    // Two bytes were the whole sequence, as in ESC 7.
                    out += seq_;
                    state_ = Parse::Ground;
                }
                continue;
            case Parse::EscapeIntermediate:
                seq_ += char(b);
                // A byte outside 0x20 to 0x2F is the last: in ESC ( 0 the bracket is 0x28 and
                // waits, the 0 is 0x30 and ends it.
                if (b < 0x20 || b > 0x2F) {
                    out += seq_;
                    state_ = Parse::Ground;
                }
                continue;
            case Parse::Csi:
                seq_ += char(b);
                // Parameters and intermediate bytes lie below 0x40, so the first byte from 0x40 to
                // 0x7E ends the sequence and names its function.
                if (b >= 0x40 && b <= 0x7E) {
                    bool plain = b == 'b';
                    // Looks at what stands between ESC [ and the final b. Anything but digits,
                    // such as ? or a semicolon, means another sequence, which goes out as it came.
                    for (size_t k = 2; plain && k + 1 < seq_.size(); ++k)
                        plain = std::isdigit(static_cast<unsigned char>(seq_[k])) != 0;
                    if (plain) {
                        // A length of 3 is ESC [ b without a number, which means once. A written 0
                        // is raised to 1 on the next line.
                        int count = seq_.size() > 3 ? std::atoi(seq_.c_str() + 2) : 1;
                        if (count < 1) count = 1;
                        // last_ stays as it is, so a second repeat copies the same character.
                        // While nothing has been printed yet it is empty, and the repeat adds
                        // nothing.
                        for (int k = 0; k < count; ++k) out += last_;
                    } else {
                        out += seq_;
                    }
                    state_ = Parse::Ground;
                }
                continue;
            case Parse::String:
                seq_ += char(b);
                // BEL is one of the two ends of a string; the other is ESC followed by a
                // backslash, which takes one more state.
                if (b == 0x07) {
                    out += seq_;
                    state_ = Parse::Ground;
                } else if (b == 0x1B) {
                    state_ = Parse::StringEscape;
                }
                continue;
            case Parse::StringEscape:
                seq_ += char(b);
                out += seq_;
                state_ = Parse::Ground;
                continue;
        }
    }
}

// The default is a flag beside the kind of colour, so it is asked for first; fg picks which of the
// two flags counts. Palette entries 0 to 7 keep their number; bright ones, from 8 up, and RGB
// colours become kOther.
static int colour_of(const VTermColor& c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return kDefault;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx < 8 ? int(c.indexed.idx) : kOther;
    return kOther;
}

Cell Screen::cell(int row, int col) const {
    Cell out;
    VTermScreenCell c;
    std::memset(&c, 0, sizeof c);
    // The bounds are tested first, so libvterm is not asked for a cell off the screen. The empty
    // text tells such a cell from a blank one, which gives a space.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_ ||
        !vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) {
        out.text = "";
        return out;
    }
    // A cell nothing was written to reads as a space, so that the columns of row_text stay in
    // line.
    if (c.chars[0] == 0) {
        out.text = " ";
    } else if (c.chars[0] == uint32_t(-1)) {
        out.text = "";  // right half of a wide glyph
    } else {
        // A cell holds a base character and any combining marks after it; a zero ends them unless
        // the cell is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            put_utf8(out.text, c.chars[i]);
    }
    out.fg = colour_of(c.fg, true);
    out.bg = colour_of(c.bg, false);
    if (c.attrs.bold) out.attrs |= kBold;
    if (c.attrs.blink) out.attrs |= kBlink;
    if (c.attrs.reverse) out.attrs |= kReverse;
    if (c.attrs.underline) out.attrs |= kUnderline;
    return out;
}

// The length is in bytes, not columns: a line-drawing glyph adds three, the right half of a wide
// glyph none.
std::string Screen::row_text(int row) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) s += cell(row, c).text;
    return s;
}

// Adds whole cells until the asked number of bytes is reached. Three bytes cover one cell with a
// line glyph but three cells with ASCII. The result is shorter at the end of the row, and longer
// when the last cell overshoots; either way it differs from a text of the asked size.
std::string Screen::text_at(int row, int col, size_t bytes) const {
    std::string s;
    for (int c = col; c < cols_ && s.size() < bytes; ++c) s += cell(row, c).text;
    return s;
}

// Gives the first match, row by row and from the left, as a cell position and not a byte offset.
// Text that runs on into the next row is not found, and an empty text matches at the top left
// corner.
std::optional<std::pair<int, int>> Screen::find(std::string_view text) const {
    for (int r = 0; r < rows_; ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < cols_; ++c) cells.push_back(cell(r, c).text);
        for (int c = 0; c < cols_; ++c) {
            std::string s;
            // Whole cells are joined until there are enough bytes, so s may be longer than text;
            // the comparison looks at its start alone.
            for (int k = c; k < cols_ && s.size() < text.size(); ++k) s += cells[k];
            if (s.compare(0, text.size(), text) == 0 && s.size() >= text.size())
                return std::make_pair(r, c);
        }
    }
    return std::nullopt;
}

// The bar at the end of a row makes trailing spaces visible.
std::string Screen::dump() const {
    std::ostringstream o;
    o << "screen " << rows_ << "x" << cols_ << ":\n";
    for (int r = 0; r < rows_; ++r) {
        char num[16];
        std::snprintf(num, sizeof num, "%2d|", r);
        o << num << row_text(r) << "|\n";
    }
    return o.str();
}

// libvterm picks the bytes by the modes the program has set, as for arrows in application mode,
// and sends them through output_cb. Output that changes those modes must therefore be fed first.
void Screen::key(int k) {
    vterm_keyboard_key(vt_, VTermKey(k), VTERM_MOD_NONE);
}

void Screen::unichar(uint32_t c) {
    vterm_keyboard_unichar(vt_, c, VTERM_MOD_NONE);
}

// ---------------------------------------------------------------- Session

void Session::SetUp() {
    // mkdtemp writes the final name over the X characters, so it needs a writable copy with a NUL
    // at its end.
    std::string tmpl = (fs::temp_directory_path() / "kiv-e2e-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        FAIL() << "cannot make a temporary directory: " << std::strerror(errno);
    work_ = buf.data();
    // This directory plays the root of the file system: launch passes it on as KIV_SIM_ROOT and
    // HOME, and sandbox_file maps absolute paths into it.
    root_ = work_ + "/root";
    fs::create_directories(root_ + "/tmp");
}

// The program is stopped first: reap reads the terminal settings through slave_, which must still
// be open, and the program must not write into the directory while it is being removed.
void Session::TearDown() {
    stop_child();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (err_ >= 0) ::close(err_);
    master_ = slave_ = err_ = -1;
    // Empty when SetUp could not make the directory; there is nothing to remove then.
    if (work_.empty()) return;
    if (HasFailure()) {
        std::fprintf(stderr, "kept the test's files in %s\n", work_.c_str());
    } else {
        // With an error code, a file that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(work_, ec);
    }
}

// Both "/etc/x" and "etc/x" give root_ followed by "/etc/x".
std::string Session::sandbox_file(const std::string& abs_path) const {
    return abs_path.empty() || abs_path[0] != '/' ? root_ + "/" + abs_path : root_ + abs_path;
}

// mkdtemp makes a directory that its owner alone can enter, so a program run as another user could
// not reach a file there. The copy, its directory and work_ are therefore opened to others for
// reading and running.
std::string Session::public_copy(const std::string& name) {
    std::string dir = work_ + "/pub";
    fs::create_directories(dir);
    std::string dst = dir + "/" + name;
    fs::copy_file(bin_dir() + "/" + name, dst, fs::copy_options::overwrite_existing);
    ::chmod(work_.c_str(), 0755);
    ::chmod(dir.c_str(), 0755);
    ::chmod(dst.c_str(), 0755);
    return dst;
}

// The short form of launch; the fields of Launch not set here keep their defaults. file and line
// are the caller's place in the test, handed down so that a failure is reported there.
bool Session::start(std::vector<std::string> args, std::optional<std::string> lab, int rows,
                    int cols, Env env, const char* file, int line) {
    Launch l;
    l.args = std::move(args);
    l.lab = std::move(lab);
    l.rows = rows;
    l.cols = cols;
    l.env = std::move(env);
    return launch(l, file, line);
}

// Turns each glyph from the table into one ASCII character, so that a frame can be compared with
// plain text. Other text passes unchanged, and columns beyond the screen add nothing.
std::string ascii_text(const Screen& s, int row, int col, int width) {
    // Corners become +, the lines and the side tees - and |; the other tees and
    // the cross keep the letter of their line-drawing code.
    static const std::pair<const char*, char> kDrawing[] = {
        {"\u250c", '+'}, {"\u2510", '+'}, {"\u2514", '+'}, {"\u2518", '+'},
        {"\u2500", '-'}, {"\u2502", '|'}, {"\u251c", '|'}, {"\u2524", '|'},
        {"\u252c", 'w'}, {"\u2534", 'v'}, {"\u253c", 'n'}};
    std::string out;
    for (int c = col; c < col + width; ++c) {
        std::string t = s.cell(row, c).text;
        for (const auto& [glyph, ascii] : kDrawing)
            if (t == glyph) t.assign(1, ascii);
        out += t;
    }
    return out;
}

// Lower case makes "C.UTF-8" and "en_US.utf8" both match. The cast matters: tolower is undefined
// for a negative char.
static bool is_utf8_locale(const std::string& v) {
    std::string s;
    for (char c : v) s += char(std::tolower(static_cast<unsigned char>(c)));
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

bool Session::launch(const Launch& l, const char* file, int line) {
    if (pid_ > 0) {
        ADD_FAILURE_AT(file, line) << "a program is already running in this session";
        return false;
    }
    if (l.program.find('/') != std::string::npos) {
        program_ = l.program;
    } else {
        if (bin_dir().empty()) {
            ADD_FAILURE_AT(file, line)
                << "KIV_BIN_DIR is not set: it names the directory of kiv and kiv-sim";
            return false;
        }
        program_ = bin_dir() + "/" + l.program;
    }
    // KIV_E2E_LAB_RUN names kiv-lab-run: a case that starts kiv-sim runs the
    // real kiv under it instead, on the same lab (the tests labelled real).
    std::vector<std::string> wrapper = l.wrapper;
    const char* lab_run = std::getenv("KIV_E2E_LAB_RUN");
    through_runner_ = lab_run && *lab_run && l.program == "kiv-sim" && wrapper.empty();
    if (through_runner_) {
        wrapper = {lab_run, "--"};
        program_ = bin_dir() + "/kiv";
    }
    if (::access(program_.c_str(), X_OK) != 0) {
        ADD_FAILURE_AT(file, line) << "cannot run " << program_ << ": " << std::strerror(errno);
        return false;
    }

    // The environment.
    std::map<std::string, std::string> env;
    const char* path = std::getenv("PATH");
    env["PATH"] = path ? path : "/usr/bin:/bin";
    env["HOME"] = root_;
    env["TERM"] = "xterm";
    env["LANG"] = "C.UTF-8";
    env["LC_ALL"] = "C.UTF-8";
    env["KIV_SIM_ROOT"] = root_;
    env["KIV_SIM_SPEEDUP"] = std::to_string(kSpeedup);
    // A sanitized build halts and suppresses as its test preset says.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) env[name] = v;
    if (l.lab) {
        lab_path_ = work_ + "/lab.toml";
        std::ofstream(lab_path_, std::ios::binary) << *l.lab;
        env["KIV_LAB"] = lab_path_;
    }
    for (const auto& [k, v] : l.env) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    // curses' wait for the rest of a key after ESC; the program's own default.
    escape_ms_ = env.count("ESCDELAY") ? std::atoi(env["ESCDELAY"].c_str()) : 25;
    std::string locale = env.count("LC_ALL") ? env["LC_ALL"]
                         : env.count("LANG") ? env["LANG"]
                                             : "C";
    bool utf8 = is_utf8_locale(locale);

    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<std::string> argv = wrapper;
    argv.push_back(program_);
    for (const auto& a : l.args) argv.push_back(a);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // The terminal and the pipe for standard error.
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(l.rows);
    ws.ws_col = static_cast<unsigned short>(l.cols);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE_AT(file, line) << "openpty: " << std::strerror(errno);
        return false;
    }
    if (l.tty_setup) {
        termios t;
        ::tcgetattr(slave_, &t);
        l.tty_setup(t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::tcgetattr(slave_, &before_);
    int errpipe[2];
    if (::pipe(errpipe) != 0) {
        ADD_FAILURE_AT(file, line) << "pipe: " << std::strerror(errno);
        return false;
    }
    screen_ = std::make_unique<Screen>(l.rows, l.cols, utf8);
    int m = master_;
    screen_->set_output([m](const char* s, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(m, s, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            s += w;
            n -= size_t(w);
        }
    });

    const char* exe = wrapper.empty() ? program_.c_str() : wrapper[0].c_str();
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE_AT(file, line) << "fork: " << std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, 0);
        ::dup2(slave_, 1);
        ::dup2(errpipe[1], 2);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGHUP, l.ignore_hangup ? SIG_IGN : SIG_DFL);
        ::execve(exe, cargv.data(), cenv.data());
        const char msg[] = "e2e: exec failed\n";
        ssize_t ignored = ::write(2, msg, sizeof msg - 1);
        (void)ignored;
        ::_exit(127);
    }
    pid_ = pid;
    ::close(errpipe[1]);
    err_ = errpipe[0];
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
    return true;
}

void Session::pump(int timeout_ms) {
    // After hang_up only standard error and the end of the program are left to see.
    if (master_ < 0 && err_ < 0) {
        // poll without descriptors is a plain sleep, so that waiting loops do not spin.
        if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
        reap(false);
        return;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {err_, POLLIN, 0}};
    // With the master closed, the error pipe moves to the first slot, as a single entry is polled
    // then.
    if (master_ < 0) fds[0] = fds[1];
    int nfds = master_ >= 0 && err_ >= 0 ? 2 : 1;
    int r = ::poll(fds, nfds, timeout_ms);
    // Most likely a signal broke off the wait; the loops that call pump simply come round again.
    if (r < 0) return;
    char buf[8192];
    // Reads until the terminal is empty. output_ keeps the raw bytes, the Screen the picture they
    // make.
    for (;;) {
        if (master_ < 0) break;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, size_t(n));
        screen_->feed(buf, size_t(n));
    }
    if (err_ >= 0) {
        for (;;) {
            ssize_t n = ::read(err_, buf, sizeof buf);
            if (n > 0) {
                stderr_.append(buf, size_t(n));
                continue;
            }
            // Zero means that the last writer has closed the pipe. The waits take err_ < 0 as the
            // sign that standard error is complete; a read that merely finds nothing leaves it
            // open.
            if (n == 0) {
                ::close(err_);
                err_ = -1;
            }
            break;
        }
    }
    reap(false);
}

// Once status_ is set the process is gone and its number may be given to another, so it is not
// waited for again. The status is kept as waitpid gives it.
void Session::reap(bool block) {
    if (pid_ <= 0 || status_) return;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    if (r == pid_) {
        status_ = st;
        termios t;
        // Read as soon as the end is noticed, for expect_settings_restored to compare with
        // before_.
        if (::tcgetattr(slave_, &t) == 0) after_ = t;
    }
}

// The settings belong to the terminal, not to a descriptor, so the slave end kept here shows what
// the program has set. Without a terminal the result is all zero.
termios Session::settings_now() const {
    termios t{};
    if (slave_ >= 0) ::tcgetattr(slave_, &t);
    return t;
}

// SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end.
void Session::stop_child() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// Output for the old size is taken in first. The Screen changes before TIOCSWINSZ, which sends
// SIGWINCH: the program may redraw at once, and its bytes must meet the new size. With wipe, what
// shows afterwards was drawn after the call.
void Session::resize(int rows, int cols, bool wipe) {
    pump(0);
    if (wipe) screen_->wipe();
    screen_->resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

// Takes in the last output, then closes the master end, at which the kernel hangs up the terminal
// and sends SIGHUP. The slave end stays open here for the settings, and the last picture can still
// be read.
void Session::hang_up() {
    pump(0);
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// After the end has been noticed the number may belong to another process, so nothing is sent
// then.
void Session::send_signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

termios Session::terminal_settings() const {
    termios t{};
    if (slave_ >= 0) ::tcgetattr(slave_, &t);
    return t;
}

// Shows what was typed and not taken by the program, and removes it from the queue. The count is
// asked for first because a read of an empty terminal would block.
std::string Session::unread_input() {
    pump(0);
    std::string out;
    int pending = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &pending) != 0 || pending <= 0) return out;
    out.resize(size_t(pending));
    ssize_t n = ::read(slave_, out.data(), out.size());
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// Makes the session ready for another launch. The sandbox stays with its files, so the next
// program finds what this one wrote, and the last picture stays until launch replaces it.
void Session::stop() {
    stop_child();
    for (int* fd : {&master_, &slave_, &err_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    pid_ = -1;
    status_.reset();
    after_.reset();
    watches_.clear();
    if (screen_) screen_->set_observer(nullptr);
    output_.clear();
    stderr_.clear();
}

// Clears the harness's picture alone; the program is not told. Text found later was thus drawn
// after this call.
void Session::wipe() {
    pump(0);
    screen_->wipe();
}

// Serves as the key of a watch and as the words of a failure message, so watch, seen and wait_seen
// must all form it here.
static std::string watch_name(int row, int col, std::string_view text) {
    return "\"" + std::string(text) + "\" at row " + std::to_string(row) + ", column " +
           std::to_string(col);
}

// Records whether a condition held at any moment from now on, even if the text is gone when the
// test looks. Output already waiting is taken in first, so what it drew and erased again does not
// count.
void Session::watch(const std::string& name, std::function<bool(const Screen&)> pred) {
    pump(0);
    // Watching under the same name again starts afresh.
    for (auto it = watches_.begin(); it != watches_.end();)
        it = it->name == name ? watches_.erase(it) : it + 1;
    watches_.push_back(Watch{name, std::move(pred)});
    // The picture as it stands counts as well, since the observer runs when new bytes come.
    watches_.back().seen = watches_.back().pred(*screen_);
    // Called after each byte fed to the Screen. A watch that has been seen stays so, and its
    // condition is not tested again.
    screen_->set_observer([this] {
        for (Watch& w : watches_)
            if (!w.seen && w.pred(*screen_)) w.seen = true;
    });
}

void Session::watch(int row, int col, std::string_view text) {
    // The condition outlives this call, so it needs its own copy of the text.
    std::string t(text);
    watch(watch_name(row, col, text),
          [row, col, t](const Screen& s) { return s.text_at(row, col, t.size()) == t; });
}

// A name that is not watched gives false, the same as a watch not yet seen; wait_seen tells the
// two apart.
bool Session::seen(const std::string& name) {
    pump(0);
    for (const Watch& w : watches_)
        if (w.name == name) return w.seen;
    return false;
}

bool Session::seen(int row, int col, std::string_view text) {
    return seen(watch_name(row, col, text));
}

bool Session::wait_seen(int row, int col, std::string_view text, const char* file, int line) {
    std::string name = watch_name(row, col, text);
    bool watched = false;
    for (const Watch& w : watches_) watched = watched || w.name == name;
    // Without a watch the wait could not succeed, so it fails at once instead of at the deadline.
    if (!watched) {
        ADD_FAILURE_AT(file, line) << name << " is not watched";
        return false;
    }
    return wait_until([&] { return seen(name); }, name + " to show", default_deadline(), file,
                      line);
}

bool Session::running() {
    pump(0);
    return pid_ > 0 && !status_;
}

std::string Session::stderr_text() {
    pump(0);
    return stderr_;
}

// Gives the live Screen, not a copy: the next call that pumps may change it. launch must have made
// one before.
const Screen& Session::screen() {
    pump(0);
    return *screen_;
}

Cell Session::cell(int row, int col) {
    return screen().cell(row, col);
}
std::string Session::row_text(int row) {
    return screen().row_text(row);
}
std::string Session::dump() {
    return screen_ ? screen().dump() : std::string("(no screen)\n");
}

void Session::type(std::string_view text) {
    const char* s = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::write(master_, s, n);
        // The master does not block, so EAGAIN means the terminal takes no more at present. pump
        // gives the program time to read, and takes in its output, so that the two do not wait for
        // each other.
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
            pump(10);
            continue;
        }
        if (w <= 0) return;
        s += w;
        n -= size_t(w);
    }
}

// Keeps the low five bits: 'c' becomes 'C', 0x43, and then 0x03.
void Session::ctrl(char letter) {
    char c = char(std::toupper(static_cast<unsigned char>(letter)) & 0x1F);
    type(std::string_view(&c, 1));
}

void Session::key(Key k) {
    pump(0);  // the keypad mode the program set must be known before the key is sent
    switch (k) {
        case Key::Return:
            type("\r");
            return;
        case Key::Escape:
            type("\x1b");
            return;
        case Key::Tab:
            type("\t");
            return;
        case Key::Backspace:
            screen_->key(VTERM_KEY_BACKSPACE);
            return;
        case Key::Up:
            screen_->key(VTERM_KEY_UP);
            return;
        case Key::Down:
            screen_->key(VTERM_KEY_DOWN);
            return;
        case Key::Left:
            screen_->key(VTERM_KEY_LEFT);
            return;
        case Key::Right:
            screen_->key(VTERM_KEY_RIGHT);
            return;
        case Key::Home:
            screen_->key(VTERM_KEY_HOME);
            return;
        case Key::End:
            screen_->key(VTERM_KEY_END);
            return;
        case Key::PageUp:
            screen_->key(VTERM_KEY_PAGEUP);
            return;
        case Key::PageDown:
            screen_->key(VTERM_KEY_PAGEDOWN);
            return;
        case Key::KeypadEnter:
            screen_->key(VTERM_KEY_KP_ENTER);
            return;
        default:
            break;
    }
    // The keys not named above are taken as function keys, so F1 and those after it must follow
    // each other in Key: F1 gives 1, F10 gives 10.
    int n = int(k) - int(Key::F1) + 1;
    screen_->key(VTERM_KEY_FUNCTION(n));
}

// ---------------------------------------------------------------- checks

// A glyph that stays where it was and changes colour is a change of colour
// alone, which curses may send after the rest: colours are read once the
// program has finished drawing and waits for a key.
void Session::settle(const char* file, int line) {
    // A program that has ended draws no more, so there is nothing to wait for.
    if (running()) (void)wait_input(file, line);
}

// Compares at once, without settling: the caller must already have waited for the text. Columns
// are cells, but the length is that of the text in bytes.
void Session::expect_text(int row, int col, std::string_view text, const char* file, int line) {
    std::string seen = screen().text_at(row, col, text.size());
    if (seen != text)
        ADD_FAILURE_AT(file, line) << "at row " << row << ", column " << col << ": expected \""
                                   << text << "\", seen \"" << seen << "\"\n"
                                   << dump();
}

void Session::expect_cell(int row, int col, int fg, int bg, unsigned attrs, const char* file,
                          int line) {
    settle(file, line);
    Cell c = cell(row, col);
    if (c.fg != fg || c.bg != bg || c.attrs != attrs)
        ADD_FAILURE_AT(file, line)
            << "cell (" << row << ", " << col << "): expected " << colour_name(fg) << " on "
            << colour_name(bg) << ", " << attr_names(attrs) << "; seen " << describe(c) << "\n"
            << dump();
}

void Session::expect_cells(int row, int col, int count, int fg, int bg, unsigned attrs,
                           const char* file, int line) {
    settle(file, line);
    // Stops at the first cell that differs, so one wrong stretch gives one failure and one dump.
    for (int i = 0; i < count; ++i) {
        Cell c = cell(row, col + i);
        if (c.fg != fg || c.bg != bg || c.attrs != attrs) {
            ADD_FAILURE_AT(file, line)
                << "cells (" << row << ", " << col << ".." << col + count - 1 << "): expected "
                << colour_name(fg) << " on " << colour_name(bg) << ", " << attr_names(attrs)
                << "; column " << col + i << " is " << describe(c) << "\n"
                << dump();
            return;
        }
    }
}

void Session::expect_area(int row, int col, int rows, int cols, int fg, int bg, unsigned attrs,
                          const char* file, int line) {
    settle(file, line);
    for (int r = row; r < row + rows; ++r)
        for (int c = col; c < col + cols; ++c) {
            Cell x = cell(r, c);
            if (x.fg != fg || x.bg != bg || x.attrs != attrs) {
                ADD_FAILURE_AT(file, line)
                    << "area from (" << row << ", " << col << "), " << rows << "x" << cols
                    << ": expected " << colour_name(fg) << " on " << colour_name(bg) << ", "
                    << attr_names(attrs) << "; cell (" << r << ", " << c << ") is " << describe(x)
                    << "\n"
                    << dump();
                return;
            }
        }
}

// Compares the settings from before the fork with those read when the end was noticed, so the test
// has to wait for the exit first. The flags are shown in octal, as the constants in termios are
// usually written.
void Session::expect_settings_restored(const char* file, int line) {
    if (!after_) {
        ADD_FAILURE_AT(file, line) << "no terminal settings after the end (has the program ended?)";
        return;
    }
    const termios& a = before_;
    const termios& b = *after_;
    std::ostringstream diff;
    auto flag = [&](const char* name, tcflag_t x, tcflag_t y) {
        if (x != y)
            diff << name << ": before 0" << std::oct << x << ", after 0" << y << std::dec << "\n";
    };
    flag("c_iflag", a.c_iflag, b.c_iflag);
    flag("c_oflag", a.c_oflag, b.c_oflag);
    flag("c_cflag", a.c_cflag, b.c_cflag);
    flag("c_lflag", a.c_lflag, b.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            diff << "c_cc[" << i << "]: before " << int(a.c_cc[i]) << ", after " << int(b.c_cc[i])
                 << "\n";
    if (!diff.str().empty())
        ADD_FAILURE_AT(file, line) << "terminal settings not restored:\n" << diff.str();
}

// ---------------------------------------------------------------- waits

bool Session::wait_until(const std::function<bool()>& pred, const std::string& what,
                         std::chrono::milliseconds deadline, const char* file, int line) {
    // The steady clock does not jump when the time of day is set.
    auto end = std::chrono::steady_clock::now() + deadline;
    bool ended_first = false;
    for (;;) {
        pump(0);
        if (pred()) return true;
        // Comes after the test of pred, so a condition that holds is accepted even at or past the
        // deadline.
        if (std::chrono::steady_clock::now() >= end) break;
        if (status_) {
            // The program has ended: once its last output is in, nothing more will change.
            int pending = 0;
            // Both ways must be drained: no bytes left at the terminal, and standard error closed.
            // One more pump and test follow, for output that came in between.
            if (::ioctl(master_, FIONREAD, &pending) == 0 && pending == 0 && err_ < 0) {
                pump(0);
                if (pred()) return true;
                ended_first = true;
                break;
            }
        }
        // Output wakes this early. The 20 ms limit is for conditions no descriptor announces, such
        // as a file that appears or a program that falls asleep.
        pump(20);
    }
    std::ostringstream msg;
    if (ended_first)
        msg << "the program ended before showing " << what << "\n";
    else
        msg << "timed out after " << deadline.count() << " ms waiting for " << what << "\n";
    // Dumps the Screen directly, without pumping, so the report shows the picture on which the
    // condition failed.
    if (screen_) msg << screen_->dump();
    if (status_) {
        if (WIFEXITED(*status_))
            msg << "the program has ended with exit status " << WEXITSTATUS(*status_) << "\n";
        else if (WIFSIGNALED(*status_))
            msg << "the program was killed by signal " << WTERMSIG(*status_) << "\n";
    }
    if (!stderr_.empty()) msg << "standard error:\n" << stderr_ << "\n";
    ADD_FAILURE_AT(file, line) << msg.str();
    return false;
}

bool Session::wait_text(int row, int col, std::string_view text, const char* file, int line) {
    std::string t(text);
    return wait_until(
        [&] { return screen_->text_at(row, col, t.size()) == t; },
        "\"" + t + "\" at row " + std::to_string(row) + ", column " + std::to_string(col),
        default_deadline(), file, line);
}

// Looks anywhere on the screen, but within one row.
bool Session::wait_text(std::string_view text, const char* file, int line) {
    std::string t(text);
    return wait_until([&] { return screen_->find(t).has_value(); }, "\"" + t + "\" on the screen",
                      default_deadline(), file, line);
}

bool Session::wait_screen(const std::function<bool(const Screen&)>& pred, const std::string& what,
                          const char* file, int line) {
    return wait_until([&] { return pred(*screen_); }, what, default_deadline(), file, line);
}

// ---------------------------------------------------------------- the program's state in /proc

std::optional<std::string> read_whole(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, size_t(n));
        } else if (n == 0) {
            return out;
        } else if (errno != EINTR) {
            return std::nullopt;  // ESRCH from /proc: the process ended after the open
        }
    }
}

std::optional<std::string> read_proc(pid_t pid, const char* name) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out = read_whole(fd);
    int e = errno;
    ::close(fd);
    errno = e;
    return out;
}

// The state letter of /proc/<pid>/stat (R, S, D, Z, ...), or nullopt once the
// process is gone.
static std::optional<char> state_of(pid_t pid) {
    std::optional<std::string> s = read_proc(pid, "stat");
    if (!s) return std::nullopt;
    auto rp = s->rfind(')');  // the name in parentheses may hold anything, ')' too
    if (rp == std::string::npos || rp + 2 >= s->size()) return std::nullopt;
    return (*s)[rp + 2];
}

// The numbers of the system calls a program waits for a key in, as
// /proc/<pid>/syscall shows them: the numbering of the program's own
// instruction set. -1 where the set has no such call.
struct WaitCalls {
    long read, poll;
    long selects[4];  // select, pselect6 and its 64-bit time form
    long ppolls[2];   // ppoll and its 64-bit time form
};
constexpr WaitCalls kX86_64Calls{0, 7, {23, 270, -1, -1}, {271, -1}};
constexpr WaitCalls kI386Calls{3, 168, {142, 308, 413, -1}, {309, 414}};

// The numbering of the process's calls, from its program's ELF header. A
// 64-bit x86 kernel shows a 32-bit program's calls in i386 numbers; on any
// other machine the numbers are not known here, and the harness says so
// rather than guess.
static const WaitCalls* calls_of(pid_t pid) {
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    int fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;  // gone
    unsigned char h[20] = {};
    ssize_t n = ::pread(fd, h, sizeof h, 0);
    ::close(fd);
    if (n != ssize_t(sizeof h) || std::memcmp(h,
                                              "\x7f"
                                              "ELF",
                                              4) != 0)
        throw std::runtime_error("the harness cannot tell how " + exe +
                                 " numbers its system calls: no ELF header");
    unsigned elf_class = h[4];
    unsigned machine = unsigned(h[18]) | unsigned(h[19]) << 8;  // little-endian on x86
#if defined(__x86_64__)
    if (elf_class == 2 && machine == 62) return &kX86_64Calls;  // ELFCLASS64, EM_X86_64
    if (elf_class == 1 && machine == 3) return &kI386Calls;     // ELFCLASS32, EM_386
#endif
    throw std::runtime_error(
        "the harness knows the system call numbers of x86-64 and i386 programs on an x86-64 "
        "system only, and cannot tell whether " +
        exe + " (ELF class " + std::to_string(elf_class) + ", machine " + std::to_string(machine) +
        ") waits for a key");
}

// Whether the process sleeps waiting for a key: in read(0, ...), or in poll or
// select. A poll with a limit no longer than the escape delay is curses waiting
// for the rest of a key after ESC: that key is not taken yet. False once the
// process is gone; an exception where the kernel will not say what it waits in.
static bool blocked_on_input(pid_t pid, int escape_ms) {
    if (state_of(pid) != 'S') return false;
    const WaitCalls* calls = calls_of(pid);
    if (!calls) return false;
    std::optional<std::string> sc = read_proc(pid, "syscall");
    if (!sc) {
        int e = errno;
        if (!state_of(pid) || state_of(pid) == 'Z') return false;  // ended meanwhile
        // A sleeping program may wait for anything: a pause, a child, a lock.
        throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/syscall (" +
                                 std::strerror(e) +
                                 "): the harness cannot tell whether the program waits for a key");
    }
    std::istringstream in(*sc);
    std::string nr, a0, a1, a2;
    if (!(in >> nr)) return false;
    if (nr == "running" || nr == "-1") return false;
    in >> a0 >> a1 >> a2;
    long n = std::strtol(nr.c_str(), nullptr, 10);
    auto arg = [](const std::string& a) { return std::strtoull(a.c_str(), nullptr, 16); };
    if (n == calls->read) return arg(a0) == 0;
    if (n == calls->poll) {
        // The time-out, an int in ms (-1 for none): the register's low 32 bits.
        int ms = static_cast<int>(static_cast<uint32_t>(arg(a2)));
        return ms < 0 || ms > escape_ms;
    }
    for (long s : calls->selects)
        if (s >= 0 && n == s) return true;
    for (long p : calls->ppolls)
        if (p >= 0 && n == p) return true;
    return false;
}

// How many times the process has gone off the processor: a process seen
// asleep twice with the same count has not run in between.
static long switches_of(pid_t pid) {
    std::optional<std::string> st = read_proc(pid, "status");
    if (!st) return -1;
    std::istringstream in(*st);
    std::string line;
    long total = 0;
    bool any = false;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            any = true;
        }
    }
    return any ? total : -1;
}

// Bytes wait to be read at the descriptor. A pseudo-terminal hands what is
// written at one end to the other in a kernel worker, later: FIONREAD does not
// count bytes still on their way, poll finishes their passage first.
static bool readable(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // poll also reports a hang-up or an error, so POLLIN is tested by itself.
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Waits like wait_until but records no failure: a false result is an answer the test may expect.
bool Session::poll_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pump(0);
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        if (status_) {
            int pending = 0;
            // With the program ended and its output drained nothing more is to come, so the last
            // test decides before the deadline.
            if (::ioctl(master_, FIONREAD, &pending) == 0 && pending == 0 && err_ < 0) {
                pump(0);
                return pred();
            }
        }
        pump(20);
    }
}

// The status as waitpid gives it, not the exit code: exit(3) shows as 768 on Linux, and
// WEXITSTATUS gives back the 3. Empty while the program runs.
std::optional<int> Session::exit_status() {
    pump(0);
    return status_;
}

// The process that reads the keys: the program, or under kiv-lab-run its child.
pid_t Session::reader_pid() const {
    if (!through_runner_) return pid_;
    std::string p = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    std::ifstream in(p);
    long child = -1;
    return in >> child ? static_cast<pid_t>(child) : -1;
}

bool Session::idle_now() {
    if (pid_ <= 0 || status_) return false;
    pid_t reader = reader_pid();
    if (reader <= 0) return false;
    long before = switches_of(reader);
    if (before < 0 || !blocked_on_input(reader, escape_ms_)) return false;
    // A key typed and not yet taken: the program is about to wake.
    if (readable(slave_)) return false;
    // What the program wrote before it went to sleep, not yet taken in here.
    if (readable(master_)) return false;
    // Still asleep in the same wait: it took no key between the looks above.
    return blocked_on_input(reader, escape_ms_) && switches_of(reader) == before;
}

// May follow type directly: a key still in the queue keeps idle_now false, so the wait does not
// end before the key is taken.
bool Session::wait_input(const char* file, int line) {
    return wait_until([&] { return idle_now(); }, "the program to wait for a key",
                      default_deadline(), file, line);
}

// Waits for the name alone; the program may still be writing. wait_file_contains waits for the
// contents.
bool Session::wait_file(const std::string& abs_path, const char* file, int line) {
    std::string p = sandbox_file(abs_path);
    return wait_until([&] { return file_exists(p); }, "the file " + abs_path + " in the sandbox",
                      default_deadline(), file, line);
}

bool Session::wait_file_contains(const std::string& abs_path, std::string_view text,
                                 const char* file, int line) {
    std::string p = sandbox_file(abs_path);
    std::string t(text);
    bool ok = wait_until([&] { return read_file(p).find(t) != std::string::npos; },
                         "the file " + abs_path + " to hold \"" + t + "\"", default_deadline(),
                         file, line);
    // Adds a second failure with the contents, which the report of the wait does not show.
    if (!ok) ADD_FAILURE_AT(file, line) << "the file holds:\n" << read_file(p);
    return ok;
}

// Gives the exit code, 0 to 255, or -1 together with a recorded failure when no program was
// started, the wait timed out or a signal ended it.
int Session::wait_exit(const char* file, int line) {
    if (pid_ <= 0) {
        ADD_FAILURE_AT(file, line) << "no program was started";
        return -1;
    }
    if (!wait_until([&] { return status_.has_value(); }, "the program to end", default_deadline(),
                    file, line))
        return -1;
    // Take in what is left of its output.
    pump(0);
    // A process the program left behind can hold standard error open after the exit, so its end is
    // waited for separately; stderr_ is then complete.
    if (err_ >= 0)
        (void)wait_until([&] { return err_ < 0; }, "standard error to close", default_deadline(),
                         file, line);
    int st = *status_;
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    ADD_FAILURE_AT(file, line) << "the program was killed by signal " << WTERMSIG(st) << "\n"
                               << dump();
    return -1;
}

}  // namespace e2e
