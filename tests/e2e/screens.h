// What the tests of the identify screen, the dialogs, the help viewer, the
// capture and the channel screen share: where the screens' windows sit, the
// key-help line as a list of labels, and small lab builders.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

// IdentWin and ChanWin: 18 x 78 at screen row 5, column 1.
constexpr int kWinTop = 5;
constexpr int kWinLeft = 1;
constexpr int kWinRows = 18;
constexpr int kWinCols = 78;
constexpr int kKeyLine = 23;  // on 24 rows

inline int srow(int window_row) {
    return window_row + kWinTop;
}
inline int scol(int window_col) {
    return window_col + kWinLeft;
}

inline const char* const kIdentHeading =
    "         Type                  State   I/O Addr   Mem Addr  Mem Size  #Ports";

// The labels of a key-help line: the texts between runs of two or more blanks.
inline std::vector<std::string> labels_of(const std::string& row) {
    std::vector<std::string> out;
    std::string cur;
    size_t blanks = 0;
    for (char ch : row) {
        if (ch == ' ') {
            ++blanks;
            continue;
        }
        if (!cur.empty() && blanks >= 2) {
            out.push_back(cur);
            cur.clear();
        } else if (!cur.empty() && blanks == 1) {
            cur += ' ';
        }
        blanks = 0;
        cur += ch;
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

inline std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "[" : ", [") + x + "]";
    return s;
}

// The key-help line's 80 columns of a row (on a wider terminal the background follows).
inline std::string keyline_text(const Screen& sc, int row) {
    std::string t;
    for (int c = 0; c < 80 && c < sc.cols(); ++c) t += sc.cell(row, c).text;
    return t;
}

// Waits until the key-help line holds exactly these labels, in this order.
inline bool wait_labels(Session& s, const std::vector<std::string>& want,
                        const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return s.wait_until([&] { return labels_of(keyline_text(s.screen(), kKeyLine)) == want; },
                        "the key-help line " + join(want), default_deadline(), file, line);
}

// Lab text: the zent and welk drivers (welk with node 0, which the program needs),
// a virtual clock, then the boards given.
inline std::string lab_with(const std::string& boards,
                            const std::string& host = "clock = \"virtual\"\n") {
    return "[host]\n" + host + "[driver.zent]\n[driver.welk]\nnodes = [0]\n" + boards;
}

inline std::string board(const std::string& driver, unsigned type, const std::string& more = "") {
    std::ostringstream o;
    o << "[[board]]\ndriver = \"" << driver << "\"\ntype = 0x" << std::hex << type << "\n" << more;
    return o.str();
}

// A [[board.memory]] stretch.
inline std::string memory(unsigned address, const std::vector<int>& bytes) {
    std::ostringstream o;
    o << "[[board.memory]]\naddress = 0x" << std::hex << address << "\nbytes = [";
    for (size_t i = 0; i < bytes.size(); ++i) o << (i ? ", " : "") << std::dec << bytes[i];
    o << "]\n";
    return o.str();
}

// Puts a new lab in the place of the running one's file, whole at once (written
// beside it, then renamed), as an editor saves it.
inline void replace_lab(Session& s, const std::string& text) {
    std::string tmp = s.lab_path() + ".new";
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text;
    std::rename(tmp.c_str(), s.lab_path().c_str());
}

// Starts the program without the legend and waits for the identify screen and its first row.
inline bool start_identify(Session& s, const std::string& lab, std::vector<std::string> args = {},
                           Env env = {}, int rows = 24, int cols = 80,
                           const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    args.insert(args.begin(), "-m");
    if (!s.start(args, lab, rows, cols, env, file, line)) return false;
    if (!s.wait_text(srow(1), scol(1), kIdentHeading, file, line)) return false;
    if (!s.wait_text(srow(3), scol(3), "1", file, line)) return false;
    return s.wait_input(file, line);
}

// Back to the identify screen from wherever the program is, then q: ESC on
// every screen and box, "n" for a yes-or-no question (which takes no ESC).
// Each key waits only until the program has taken it. A q within the escape
// delay of an ESC is read as part of an escape sequence: a second q is read
// alone. Failures name `what`; `identify` false for an entry that has no
// identify screen (it leaves its screen with ESC or q).
inline void leave_program(Session& s, const std::string& what, bool identify = true) {
    for (int i = 0; i < 12 && !s.exit_status(); ++i) {
        if (s.screen().find(kIdentHeading) && s.idle()) break;
        if (s.screen().find(" User Input ") && s.screen().find("[Y/N]"))
            s.type("n");
        else
            s.key(Key::Escape);
        s.poll_until([&] { return s.idle() || s.exit_status().has_value(); },
                     std::chrono::milliseconds(800));
    }
    if (!s.exit_status()) {
        EXPECT_TRUE(s.screen().find(kIdentHeading) || !identify)
            << what << ": ESC does not lead back to the identify screen\n"
            << s.dump();
        s.type("q");
        if (!s.poll_until([&] { return s.exit_status().has_value(); }, std::chrono::seconds(2)))
            s.type("q");
        if (!s.poll_until([&] { return s.exit_status().has_value(); }, default_deadline())) {
            ADD_FAILURE() << what << ": q does not end the program\n" << s.dump();
            return;
        }
    }
    s.expect_settings_restored();
}

// The window's rows as a capture writes them: one blank, then the 78 cells in ASCII.
inline std::vector<std::string> window_as_text(const Screen& sc) {
    std::vector<std::string> rows;
    for (int r = 0; r < kWinRows; ++r)
        rows.push_back(" " + ascii_text(sc, srow(r), kWinLeft, kWinCols));
    return rows;
}

}  // namespace e2e
