// The TERMOPTS parser: TERM and TERMOPTS from the input (split at the first
// newline), then the attribute words of the (attribute, fg, bg) triples that
// follow, on a colour terminal.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "screen/screen.h"

namespace {

void start_colours() {
    static bool started = false;
    if (started) return;
    started = true;
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* in = std::fopen("/dev/null", "r");
    SCREEN* s = newterm("xterm-256color", out, in);
    if (!s) s = newterm("xterm", out, in);
    if (!s) std::abort();
    set_term(s);
    start_color();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_colours();
    FuzzInput in(data, size);
    std::string term = in.until('\n');
    std::string opts = in.until('\n');
    // An environment value ends at its first NUL.
    setenv("TERM", term.c_str(), 1);
    setenv("TERMOPTS", opts.c_str(), 1);
    attribs_reset();
    static const unsigned kAttrs[] = {0, A_BOLD, A_STANDOUT, A_REVERSE, A_ALTCHARSET, A_BLINK};
    // The screens use fewer than 32 pairs; so does one input here.
    for (int i = 0; i < 24 && in.left(); ++i) {
        unsigned a = kAttrs[in.byte() % 6];
        int fg = in.byte() & 7, bg = in.byte() & 7;
        int w = make_attr(a, fg, bg);
        // Without colour the word is the attributes asked for; with colour
        // they keep all but the character set, and a pair is added.
        const unsigned got = static_cast<unsigned>(w);
        if (attribs_option("bw")) {
            if (got != a) std::abort();
        } else if ((got & A_ATTRIBUTES & ~A_COLOR) != (a & ~A_ALTCHARSET) || PAIR_NUMBER(got) < 1 ||
                   PAIR_NUMBER(got) > attribs_pair_count()) {
            std::abort();
        }
    }
    for (const char* o : {"sco_colors", "rev_colors", "bw"}) {
        int v = attribs_option(o);
        if (v != 0 && v != 1) std::abort();
    }
    if (attribs_pair_count() > 32) std::abort();
    return 0;
}
