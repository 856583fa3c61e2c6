// kiv-paint-bound: the fewest bytes that could draw a screen, counted from the
// terminal description's own capabilities.
//
//     kiv-paint-bound TERM ROWS COLS FILE [--rows | --cells | --no-rep]
//
// FILE holds everything a program wrote to a terminal of ROWS x COLS from its
// start. The bytes go through the terminal emulator of the end-to-end harness
// (libvterm), and the screen it holds at the end is counted as a paint from a
// cleared screen on TERM would draw it, under a UTF-8 locale:
//
//   - the description's clear, and its enacs where line drawing is used;
//   - one cursor move (cup) to the first cell drawn on each row but the
//     first; a gap of blanks in the terminal's own colours inside a row is
//     either skipped with the shortest of cuf, hpa and cup or written;
//   - each cell's character: 1 byte for ASCII, 1 for a line-drawing character
//     the description's acsc maps to a 7-bit one (in the alternate set),
//     otherwise its bytes in UTF-8; a description with U8#1 draws line drawing
//     in UTF-8 only;
//   - a run of one character in one look: the character once and rep, where
//     the description has rep and that is shorter; a run of blanks: ech and a
//     move past it, or el at the end of a row, where the description has bce;
//   - between two looks the shortest change the description offers: the
//     attributes added with their own capabilities (bold, blink, rev, smul)
//     and the colours that differ (setaf, setab; op where a colour goes back
//     to the terminal's own), or sgr0 or sgr and then every colour; a switch
//     of the alternate set (smacs, rmacs, or sgr's ninth parameter) where
//     line drawing starts or stops.
//
// The cheapest way through each screen is found by a search over every look
// and the two character sets, cell by cell. Padding ($<n>) is not counted.
// Prints the bound in bytes; --rows prints each row's share too, --cells the
// screen cell by cell instead, and --no-rep counts without rep (curses sends
// no rep under a UTF-8 locale).
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"

namespace {

// ------------------------------------------------------------ the description

std::string strip_padding(const char* s) {
    std::string out;
    if (!s || s == reinterpret_cast<const char*>(-1)) return out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string cap(const char* name) {
    return strip_padding(tigetstr(const_cast<char*>(name)));
}

bool has(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    return s && s != reinterpret_cast<const char*>(-1);
}

std::string param(const char* name, long p1 = 0, long p2 = 0) {
    if (!has(name)) return "";
    const char* s = tigetstr(const_cast<char*>(name));
    return strip_padding(tiparm(s, p1, p2));
}

// The same for sgr's nine parameters.
std::string sgr_text(bool standout, bool underline, bool reverse, bool blink, bool bold, bool acs) {
    if (!has("sgr")) return "";
    const char* s = tigetstr(const_cast<char*>("sgr"));
    return strip_padding(tiparm(s, long(standout), long(underline), long(reverse), long(blink), 0L,
                                long(bold), 0L, 0L, long(acs)));
}

constexpr int kInf = INT_MAX / 4;

// The DEC line-drawing letters and the characters a terminal shows for them.
const std::pair<char, const char*> kDrawing[] = {
    {'`', "\u25c6"}, {'a', "\u2592"}, {'f', "\u00b0"}, {'g', "\u00b1"}, {'h', "\u2424"},
    {'i', "\u240b"}, {'j', "\u2518"}, {'k', "\u2510"}, {'l', "\u250c"}, {'m', "\u2514"},
    {'n', "\u253c"}, {'o', "\u23ba"}, {'p', "\u23bb"}, {'q', "\u2500"}, {'r', "\u23bc"},
    {'s', "\u23bd"}, {'t', "\u251c"}, {'u', "\u2524"}, {'v', "\u2534"}, {'w', "\u252c"},
    {'x', "\u2502"}, {'y', "\u2264"}, {'z', "\u2265"}, {'{', "\u03c0"}, {'|', "\u2260"},
    {'}', "\u00a3"}, {'~', "\u00b7"}};

struct Description {
    std::string clear, enacs, smacs, rmacs, sgr0, op, rep_probe, ech_probe;
    std::string on[4];  // bold, blink, reverse, underline
    bool colour = false, bce = false, sgr = false, sgr_acs = false, sgr0_exits_acs = false;
    bool no_rep = false;
    std::map<std::string, bool> acs;  // a character the alternate set draws in one byte
    std::string setaf[8], setab[8];

    void read() {
        clear = cap("clear");
        enacs = cap("enacs");
        smacs = cap("smacs");
        rmacs = cap("rmacs");
        sgr0 = cap("sgr0");
        op = cap("op");
        on[0] = cap("bold");
        on[1] = cap("blink");
        on[2] = has("rev") ? cap("rev") : cap("smso");
        on[3] = cap("smul");
        colour = tigetnum(const_cast<char*>("colors")) >= 8 && has("setaf") && has("setab");
        for (int c = 0; c < 8 && colour; ++c) {
            setaf[c] = param("setaf", c);
            setab[c] = param("setab", c);
        }
        bce = tigetflag(const_cast<char*>("bce")) > 0;
        sgr = has("sgr");
        sgr_acs = sgr && sgr_text(0, 0, 0, 0, 0, 1) != sgr_text(0, 0, 0, 0, 0, 0);
        sgr0_exits_acs = !rmacs.empty() && sgr0.find(rmacs) != std::string::npos;
        const bool unicode_only = tigetnum(const_cast<char*>("U8")) == 1;
        const std::string acsc = cap("acsc");
        if (!unicode_only && !smacs.empty())
            for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
                for (const auto& [letter, glyph] : kDrawing)
                    if (acsc[i] == letter && static_cast<unsigned char>(acsc[i + 1]) < 0x80)
                        acs[glyph] = true;
    }

    int cup(int row, int col) const { return int(param("cup", row, col).size()); }
    // The shortest way along a row from col to col + n.
    int forward(int row, int col, int n) const {
        int best = cup(row, col + n);
        if (has("cuf")) best = std::min(best, int(param("cuf", n).size()));
        if (has("hpa")) best = std::min(best, int(param("hpa", col + n).size()));
        if (n == 1 && has("cuf1")) best = std::min(best, int(cap("cuf1").size()));
        return best;
    }
    // The character once and the rest of the run with rep; kInf without rep.
    int rep(int n) const {
        if (no_rep || !has("rep")) return kInf;
        return int(param("rep", 'x', n).size()) - 1;
    }
    int ech(int n) const { return bce && has("ech") ? int(param("ech", n).size()) : kInf; }
    int el() const { return bce && has("el") ? int(cap("el").size()) : kInf; }
};

// ------------------------------------------------------------ looks

struct Look {
    int fg = e2e::kDefault, bg = e2e::kDefault;
    unsigned attrs = 0;  // e2e::Attr bits
    bool operator<(const Look& o) const {
        return std::tie(fg, bg, attrs) < std::tie(o.fg, o.bg, o.attrs);
    }
    bool operator==(const Look& o) const { return fg == o.fg && bg == o.bg && attrs == o.attrs; }
};

const unsigned kAttrBits[4] = {e2e::kBold, e2e::kBlink, e2e::kReverse, e2e::kUnderline};

struct State {
    Look look;
    bool acs = false;
};

int colours(const Description& d, const Look& from, const Look& to) {
    if (!d.colour) return 0;
    int n = 0;
    bool fg = from.fg != to.fg, bg = from.bg != to.bg;
    if ((fg && to.fg == e2e::kDefault) || (bg && to.bg == e2e::kDefault)) {
        n += int(d.op.size());
        fg = to.fg != e2e::kDefault;
        bg = to.bg != e2e::kDefault;
    }
    if (fg && to.fg >= 0 && to.fg < 8) n += int(d.setaf[to.fg].size());
    if (bg && to.bg >= 0 && to.bg < 8) n += int(d.setab[to.bg].size());
    return n;
}

int change(const Description& d, const State& a, const State& b) {
    const Look plain;
    int best = kInf;
    auto charset = [&d](bool from, bool to) -> int {
        if (from == to) return 0;
        return int((to ? d.smacs : d.rmacs).size());
    };
    // Attributes added only.
    if ((a.look.attrs & ~b.look.attrs) == 0) {
        int n = colours(d, a.look, b.look) + charset(a.acs, b.acs);
        for (int i = 0; i < 4; ++i)
            if ((b.look.attrs & kAttrBits[i]) && !(a.look.attrs & kAttrBits[i]))
                n += d.on[i].empty() ? kInf / 8 : int(d.on[i].size());
        best = std::min(best, n);
    }
    // Everything off, then on again.
    if (!d.sgr0.empty()) {
        int n = int(d.sgr0.size()) + colours(d, plain, b.look);
        for (int i = 0; i < 4; ++i)
            if (b.look.attrs & kAttrBits[i]) n += d.on[i].empty() ? kInf / 8 : int(d.on[i].size());
        n += charset(a.acs && !d.sgr0_exits_acs, b.acs);
        best = std::min(best, n);
    }
    // sgr with the attributes wanted.
    if (d.sgr) {
        unsigned t = b.look.attrs;
        const bool acs = b.acs && d.sgr_acs;
        int n = int(sgr_text(0, t & e2e::kUnderline, t & e2e::kReverse, t & e2e::kBlink,
                             t & e2e::kBold, acs)
                        .size()) +
                colours(d, plain, b.look);
        if (!d.sgr_acs) n += charset(a.acs && !d.sgr0_exits_acs, b.acs);
        best = std::min(best, n);
    }
    return best;
}

// ------------------------------------------------------------ the count

struct Cell {
    std::string text;
    Look look;
    bool drawing = false;  // in the alternate set, one byte
    int bytes = 1;         // outside it
    bool skip = false;     // a blank in the terminal's own look: the clear leaves it
};

std::vector<Cell> row_cells(const e2e::Screen& s, const Description& d, int row) {
    std::vector<Cell> out;
    for (int c = 0; c < s.cols(); ++c) {
        e2e::Cell v = s.cell(row, c);
        Cell k;
        k.text = v.text.empty() ? " " : v.text;
        k.look.fg = d.colour ? v.fg : e2e::kDefault;
        k.look.bg = d.colour ? v.bg : e2e::kDefault;
        k.look.attrs = v.attrs;
        k.drawing = d.acs.count(k.text) > 0;
        k.bytes = int(k.text.size());
        k.skip = k.text == " " && k.look == Look{};
        out.push_back(k);
    }
    return out;
}

struct Count {
    int total = 0;
    std::vector<int> rows;
};

Count bound(const e2e::Screen& s, const Description& d) {
    // The looks on the screen, and each with the alternate set on and off.
    std::map<Look, int> index;
    std::vector<State> states;
    auto add = [&](const Look& l) {
        if (index.count(l)) return;
        index[l] = int(states.size()) / 2;
        states.push_back({l, false});
        states.push_back({l, true});
    };
    add(Look{});
    std::vector<std::vector<Cell>> rows;
    bool drawing = false;
    for (int r = 0; r < s.rows(); ++r) {
        rows.push_back(row_cells(s, d, r));
        for (const Cell& c : rows.back()) {
            add(c.look);
            drawing = drawing || c.drawing;
        }
    }
    const int n = int(states.size());
    std::vector<std::vector<int>> step(n, std::vector<int>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) step[i][j] = i == j ? 0 : change(d, states[i], states[j]);
    auto id = [&](const Look& l, bool acs) { return index[l] * 2 + (acs ? 1 : 0); };

    Count count;
    count.total = int(d.clear.size()) + (drawing ? int(d.enacs.size()) : 0);
    std::vector<int> cost(n, kInf);
    cost[id(Look{}, false)] = 0;
    for (int r = 0; r < s.rows(); ++r) {
        const std::vector<Cell>& cells = rows[r];
        int first = 0;
        while (first < s.cols() && cells[first].skip) ++first;
        if (first == s.cols()) {
            count.rows.push_back(0);
            continue;
        }
        int before = *std::min_element(cost.begin(), cost.end());
        // The move to the row (after the clear the cursor is at the top left).
        const int move = r == 0 && first == 0 ? 0 : d.cup(r, first);
        for (int& c : cost)
            if (c < kInf) c += move;
        int col = first;
        while (col < s.cols()) {
            // A run: one character in one look.
            int end = col + 1;
            while (end < s.cols() && cells[end].text == cells[col].text &&
                   cells[end].look == cells[col].look)
                ++end;
            const Cell& c = cells[col];
            const int len = end - col;
            std::vector<int> next(n, kInf);
            if (c.skip) {
                // Left as the clear left it: a move over it, or blanks written.
                const int over = end == s.cols() ? 0 : d.forward(r, col, len);
                for (int i = 0; i < n; ++i)
                    if (cost[i] < kInf) next[i] = std::min(next[i], cost[i] + over);
            }
            for (int acs = 0; acs < 2; ++acs) {
                if (acs && !c.drawing) continue;
                const int one = acs ? 1 : c.bytes;
                int run = std::min(len * one, one + d.rep(len));
                if (c.text == " ") {
                    run =
                        std::min(run, d.ech(len) + (end == s.cols() ? 0 : d.forward(r, col, len)));
                    if (end == s.cols()) run = std::min(run, d.el());
                }
                const int to = id(c.look, acs);
                for (int i = 0; i < n; ++i)
                    if (cost[i] < kInf && step[i][to] < kInf)
                        next[to] = std::min(next[to], cost[i] + step[i][to] + run);
            }
            cost = next;
            col = end;
        }
        int after = *std::min_element(cost.begin(), cost.end());
        count.rows.push_back(after - before);
    }
    count.total += *std::min_element(cost.begin(), cost.end());
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s TERM ROWS COLS FILE [--rows | --cells | --no-rep]\n",
                     argv[0]);
        return 2;
    }
    const char* term = argv[1];
    const int rows = std::atoi(argv[2]), cols = std::atoi(argv[3]);
    const bool per_row = argc > 5 && !std::strcmp(argv[5], "--rows");
    const bool cells = argc > 5 && !std::strcmp(argv[5], "--cells");
    const bool no_rep = argc > 5 && !std::strcmp(argv[5], "--no-rep");
    int err = 0;
    if (setupterm(const_cast<char*>(term), 2, &err) != OK) {
        std::fprintf(stderr, "%s: no description of %s\n", argv[0], term);
        return 2;
    }
    Description d;
    d.read();
    d.no_rep = no_rep;
    std::string bytes = e2e::read_file(argv[4]);
    e2e::Screen screen(rows, cols, true);
    screen.feed(bytes.data(), bytes.size());
    if (cells) {
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col)
                std::printf("%d %d %s\n", r, col, e2e::describe(screen.cell(r, col)).c_str());
        return 0;
    }
    Count c = bound(screen, d);
    std::printf("%d\n", c.total);
    if (per_row)
        for (std::size_t r = 0; r < c.rows.size(); ++r) std::printf("row %2zu: %d\n", r, c.rows[r]);
    return 0;
}
