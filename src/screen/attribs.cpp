// Attribute words and colour pairs: the one place that knows whether the
// terminal shows colour and how it numbers colours (TERMOPTS).
#include <cstring>
#include <string>
#include <utility>

#include "screen/screen.h"

namespace {

int first_call = 1;
int sco_colors = 0;
int rev_colors = 0;
int bw = 0;
const int color_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
struct PairInfo {
    int fg, bg;
};
PairInfo pairinfo[32];
int npairinfo = 0;

// TERMOPTS is a list of entries "term:opt,opt" joined by semicolons; a text
// without a colon applies to every terminal.
std::string pick_options(const std::string& all, const std::string& term) {
    std::string rest = all;
    for (;;) {
        std::size_t colon = rest.find(':');
        if (colon == std::string::npos) return rest;
        std::string name = rest.substr(0, colon);
        std::string after = rest.substr(colon + 1);
        if (name == term) return after.substr(0, after.find(';'));
        std::size_t semi = after.find(';');
        rest = semi == std::string::npos ? after : after.substr(semi + 1);
    }
}

void read_options() {
    host::Host& h = host::current();
    const char* t = h.getenv("TERM");
    std::string term = t ? t : "unknown";
    const char* o = h.getenv("TERMOPTS");
    std::string opts = o ? o : (term == "ansi" ? "sco_colors,rev_colors" : "");
    std::string list = pick_options(opts, term);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(",:;", start);
        if (end == std::string::npos) end = list.size();
        std::string tok = list.substr(start, end - start);
        if (tok == "sco_colors" || tok == "!att_colors")
            sco_colors = 1;
        else if (tok == "!sco_colors" || tok == "att_colors")
            sco_colors = 0;
        else if (tok == "rev_colors")
            rev_colors = 1;
        else if (tok == "!rev_colors")
            rev_colors = 0;
        else if (tok == "bw")
            bw = 1;
        else if (tok == "!bw")
            bw = 0;
        // "ul" and "!ul" (underlining allowed) are words of the list too, and
        // change nothing: no attribute word depends on underlining.
        start = end + 1;
    }
}

}  // namespace

int make_attr(unsigned attrs, int fg, int bg) {
    if (first_call) {
        first_call = 0;
        read_options();
    }
    if (bw || !has_colors()) return static_cast<int>(attrs);
    if (sco_colors) {
        fg = color_map[fg & 7];
        bg = color_map[bg & 7];
    }
    if ((attrs & (A_STANDOUT | A_REVERSE)) && rev_colors) std::swap(fg, bg);
    int pair = 0;
    for (int i = 0; i < npairinfo; ++i) {
        if (pairinfo[i].fg == fg && pairinfo[i].bg == bg) {
            pair = i + 1;
            break;
        }
    }
    if (!pair) {
        if (npairinfo >= 32) {
            // The table is full: say so and fall back to the attributes alone.
            std::fputs("Couldn't allocate color pair\n", stderr);
            return static_cast<int>(attrs & ~A_ALTCHARSET);
        }
        pairinfo[npairinfo] = {fg, bg};
        pair = ++npairinfo;
        init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
    }
    return static_cast<int>((attrs & ~A_ALTCHARSET) | COLOR_PAIR(pair));
}

void attribs_reset() {
    first_call = 1;
    sco_colors = rev_colors = bw = 0;
    npairinfo = 0;
    std::memset(pairinfo, 0, sizeof pairinfo);
}

// For tests: the options in force and the pairs defined.
int attribs_option(const char* name) {
    if (!std::strcmp(name, "sco_colors")) return sco_colors;
    if (!std::strcmp(name, "rev_colors")) return rev_colors;
    if (!std::strcmp(name, "bw")) return bw;
    return -1;
}
int attribs_pair_count() {
    return npairinfo;
}
