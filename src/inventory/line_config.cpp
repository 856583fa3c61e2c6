// Line configuration of concentrator adapters: how many concentrators hang
// on each of the two lines, the port counts of their modules, their states,
// which modules are modems, and the speed of every link.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "inventory/inventory.h"
#include "settings/settings.h"

namespace {

// 0xCD0: the line layout, at most 48 bytes, ended by 0xFF when shorter.
// Byte 0 belongs to neither line; a byte 0x00 ends line 1.
constexpr unsigned long kLayoutAddr = 0xCD0;
constexpr int kLayoutLen = LAYOUT_BYTES;
// 0xE10: one state byte per concentrator, eight for line 1 then eight for
// line 2; 7 when the concentrator is active.
constexpr unsigned long kStateAddr = 0xE10;
constexpr int kStateLen = STATE_BYTES;
constexpr int kLine2State = 8;
constexpr uint8_t kActive = 7;
// 0x13C in a concentrator's own memory: one module code per module slot.
constexpr unsigned long kModuleAddr = 0x13C;
constexpr int kModuleLen = 4;

constexpr int kTextSize = sizeof adapt_info_rec::display_config;
constexpr int kRows = CONFIG_ROWS;
static_assert(sizeof(LineText::text) == kTextSize && sizeof(LayoutText::text) == kTextSize,
              "a line text holds a whole layout text");

bool valid_adapter(int g) {
    return g >= 0 && g < MAX_ADAPTERS;
}

// Tokens are two characters; an empty token matches nothing.
bool is(const char* tok, const char* two) {
    return tok[0] == two[0] && tok[1] == two[1];
}

// Copies the tokens of text[from, to) into out, whole tokens only, as many
// as fit.
void copy_tokens(char* out, const char* text, std::size_t from, std::size_t to) {
    std::size_t n = to > from ? to - from : 0;
    if (n > static_cast<std::size_t>(kTextSize - 1)) n = kTextSize - 1;
    n &= ~static_cast<std::size_t>(1);
    std::memcpy(out, text + from, n);
    out[n] = '\0';
}

// Ports of a concentrator from the second character of its type token.
int ports_of(const char* t) {
    switch (t[1]) {
        case '4':
            return 4;
        case '8':
            return t[0] == '1' ? 31 : 8;
        case '9':
            return 9;
        case 'F':
        case 'f':
            return 31;
        default:
            return 16;
    }
}

// Walks a line text from its second token (the first is the first link
// speed) and stores the first module's port count of each concentrator from
// entry `base` on. A token beginning with a long-form digit starts a
// 16-port concentrator whose continuation tokens are skipped: '9' on line 1,
// '8' or '9' on line 2.
int walk_line(adapt_info_rec& a, const char* line, int base, bool eight_is_long) {
    const std::ptrdiff_t ntok = static_cast<std::ptrdiff_t>(std::strlen(line) / 2);
    int count = 0;
    for (std::ptrdiff_t i = 1; i < ntok;) {
        const char* t = line + 2 * i;
        int ports;
        if (t[0] == '9' || (eight_is_long && t[0] == '8')) {
            ports = 16;
            while (i < ntok && (line[2 * i] == '8' || line[2 * i] == '9')) ++i;
            i += 2;
        } else {
            ports = ports_of(t);
            i += 2;
        }
        const int e = base + count;
        if (e >= 0 && e < MAX_CONCS) a.nports_conc[e][0] = static_cast<uint8_t>(ports);
        ++count;
    }
    return count;
}

void trace_line(const char* title, const char* label, const adapt_info_rec& a, const char* line,
                int base, int count) {
    trace_heading(title);
    trace("%s: %s\n", label, line);
    for (int i = 0; i < count && base + i < MAX_CONCS; ++i)
        if (base + i >= 0)
            trace("nports_conc[%d] [0] = %d\n", base + i, a.nports_conc[base + i][0]);
    trace_flush();
}

// Splits a line text into at most MAX_LINE_TOKENS tokens; the rest stay empty.
int split_line(const char* line, char tokens[][3]) {
    std::memset(tokens, 0, sizeof(char[3]) * MAX_LINE_TOKENS);
    const std::size_t len = std::strlen(line);
    int n = 0;
    for (std::size_t p = 0; p + 2 <= len && n < MAX_LINE_TOKENS; p += 2, ++n) {
        tokens[n][0] = line[p];
        tokens[n][1] = line[p + 1];
    }
    return n;
}

void speed_row(adapt_info_rec& a, int r, const char* token) {
    if (r < 0 || r >= kRows) return;
    std::snprintf(a.config_list[r], sizeof a.config_list[r], "%s", link_speed_text(hex2int(token)));
}

// Module m (1 to 3) of concentrator c is a modem module.
void mark_modem(adapt_info_rec& a, int c, int m) {
    a.has_qm_modem = 1;
    a.qmm_conc[c] = static_cast<uint8_t>(a.qmm_conc[c] | (0x02 << (m - 1)));
}

// 4-port modules of an active RTK/M concentrator are modems; an 8-port
// module may be one, which only the concentrator's own module codes tell.
void modem_scan(int g, adapt_info_rec& a) {
    const int total = a.line1conc + a.line2conc;
    for (int c = 0; c < total && c < MAX_CONCS; ++c) {
        if (std::strcmp(a.cons_tbl[c], "AC") != 0 || a.nports_conc[c][0] != 16) continue;
        bool eight = false;
        for (int m = 1; m < MAX_MODULES; ++m) {
            if (a.nports_conc[c][m] == 4) mark_modem(a, c, m);
            if (a.nports_conc[c][m] == 8) eight = true;
        }
        if (!eight) continue;
        uint8_t codes[kModuleLen] = {};
        if (board_read(g, c + 1, kModuleAddr, codes, kModuleLen) != 0) {
            trace_heading("Debug from get_config");
            trace("Board=%d, conc=%d, ioctl failed\n", g, c);
            trace_flush();
            continue;
        }
        // Slot 0 holds the concentrator's own 16-port module.
        for (int m = 1; m < MAX_MODULES; ++m)
            if (modem_code(codes[m])) mark_modem(a, c, m);
        trace_heading("Debug from get_config");
        trace("Board=%d, qmm_conc[%d]=%d\n", g, c, a.qmm_conc[c]);
        trace_flush();
    }
}

// Tokens parse_dod does not know, per adapter, already written to the
// trace: a layout is decoded on every identify pass, and one line for each
// is enough. A token is two hex digits, so a byte value names it.
bool junk_seen[MAX_ADAPTERS][256];

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

void junk(int g, const char* t) {
    const int hi = hex_digit(t[0]), lo = hex_digit(t[1]);
    if (hi >= 0 && lo >= 0) {
        bool& seen = junk_seen[g][hi * 16 + lo];
        if (seen) return;
        seen = true;
    }
    trace_heading("Debug info for parse_dod");
    trace("unknown junk here: %.2s\n", t);
    trace_flush();
}

}  // namespace

void line_config_reset() {
    std::memset(junk_seen, 0, sizeof junk_seen);
}

bool modem_code(uint8_t code) {
    const int k = code >> 2;
    return k == 16 || k == 20 || k == 24 || k == 28;
}

int first_link_row(const adapt_info_rec& a, int line) {
    return line == 0 ? 0 : a.line1conc + 1;
}

LinkLabel link_label(int i) {
    LinkLabel l;
    if (i == 0)
        std::snprintf(l.text, sizeof l.text, "Adapt to Node 1");
    else
        std::snprintf(l.text, sizeof l.text, "Node %d to Node %d", i, i + 1);
    return l;
}

LayoutText layout_text(const uint8_t bytes[LAYOUT_BYTES]) {
    LayoutText t{};
    for (std::ptrdiff_t i = 0; i < kLayoutLen && bytes[i] != 0xFF; ++i)
        std::snprintf(t.text + 2 * i, 3, "%02x", static_cast<unsigned>(bytes[i]));
    std::strcat(t.text, "ff");  // 96 digits at most, so it fits
    return t;
}

int get_config(int g, adapt_info_rec& a, int kind) {
    if (!valid_adapter(g)) return -1;
    std::memset(a.display_config, 0, sizeof a.display_config);
    uint8_t bytes[kLayoutLen] = {};
    if (board_read(g, 0, kLayoutAddr, bytes, kLayoutLen) != 0) {
        for (auto& t : a.cons_tbl) std::strcpy(t, "**");
        return -1;
    }
    std::snprintf(a.display_config, sizeof a.display_config, "%s", layout_text(bytes).text);
    // The line texts are cut from the digits before the end mark.
    char text[kTextSize];
    std::memcpy(text, a.display_config, sizeof text);
    text[std::strlen(text) - 2] = '\0';

    char line1[kTextSize], line2[kTextSize];
    std::snprintf(line1, sizeof line1, "%s", line1conf(a, text).text);
    std::snprintf(line2, sizeof line2, "%s", line2conf(a, text).text);
    trace_heading("Debug info for get_config");
    trace("line1config string: %s\n", line1);
    trace("line2config string: %s\n", line2);
    trace("display_config: %s\n", a.display_config);
    trace_flush();

    char tokens1[MAX_LINE_TOKENS][3], tokens2[MAX_LINE_TOKENS][3];
    const int n1 = split_line(line1, tokens1);
    const int n2 = split_line(line2, tokens2);
    a.line1conc = 0;
    a.line2conc = 0;
    if (kind == 24) {
        a.line1conc = parse_dod(g, a, tokens1, n1, 0);
        a.line2conc = parse_dod(g, a, tokens2, n2, first_link_row(a, 1));
        get_status(g, a);
        modem_scan(g, a);
    } else {
        a.line1conc = parse_cx(a, tokens1, 0);
        a.line2conc = parse_cx(a, tokens2, first_link_row(a, 1));
    }

    const int total = a.line1conc + a.line2conc;
    for (int i = 1; i < total && i < MAX_CONCS; ++i) {
        int ports = 0;
        for (int m = 0; m < MAX_MODULES; ++m) ports += a.nports_conc[i - 1][m];
        a.conc_start[i] = static_cast<uint16_t>(a.conc_start[i - 1] + ports);
    }
    trace("Adapter slot: %d\n", g);
    trace("line1conc: %d, line2conc: %d\n", a.line1conc, a.line2conc);
    trace("board type used for config: %s\n", kind == 24 ? "RTK" : "K/M");
    for (int i = 0; i < total && i < MAX_CONCS; ++i)
        trace("Conc %d start address is %d\n", i, a.conc_start[i]);
    trace_flush();
    return 0;
}

int get_status(int g, adapt_info_rec& a) {
    if (!valid_adapter(g)) return -1;
    uint8_t bytes[kStateLen];
    if (board_read(g, 0, kStateAddr, bytes, kStateLen) != 0) {
        decode_states(a, nullptr);
        return -1;
    }
    decode_states(a, bytes);
    return 0;
}

void decode_states(adapt_info_rec& a, const uint8_t* bytes) {
    if (!bytes) {
        for (auto& t : a.cons_tbl) t[0] = t[1] = '*';
        return;
    }
    // A line-2 concentrator past the eighth has no state byte of its own.
    auto state = [&](int e, int byte) {
        if (e < 0 || e >= MAX_CONCS) return;
        std::strcpy(a.cons_tbl[e], byte < kStateLen && bytes[byte] == kActive ? "AC" : "DN");
    };
    for (int i = 0; i < a.line1conc && i < MAX_CONCS; ++i) state(i, i);
    for (int i = 0; i < a.line2conc && a.line1conc + i < MAX_CONCS; ++i)
        state(a.line1conc + i, kLine2State + i);
}

LineText line1conf(adapt_info_rec& a, const char* text) {
    LineText line{};
    const std::size_t len = std::strlen(text);
    std::size_t end = 2;
    while (end + 2 <= len && !is(text + end, "00")) end += 2;
    copy_tokens(line.text, text, 2, end);
    a.line1conc = walk_line(a, line.text, 0, false);
    trace_line("Debug info for line1conf", "line1config string", a, line.text, 0, a.line1conc);
    return line;
}

LineText line2conf(adapt_info_rec& a, const char* text) {
    LineText line{};
    const std::size_t len = std::strlen(text);
    std::size_t p = 2;
    while (p + 2 <= len && !is(text + p, "00")) p += 2;
    if (p + 2 <= len) copy_tokens(line.text, text, p + 2, len);
    a.line2conc = walk_line(a, line.text, a.line1conc, true);
    trace_line("Debug info for line2conf", "line2config string", a, line.text, a.line1conc,
               a.line2conc);
    return line;
}

int parse_cx(adapt_info_rec& a, const char tokens[][3], int first_row) {
    auto exists = [&](int i) { return i < MAX_LINE_TOKENS && tokens[i][0] != '\0'; };
    int r = first_row, t = 0, count = 0;
    while (exists(t) && exists(t + 1)) {
        speed_row(a, r, tokens[t]);
        ++r;
        t += 2;
        ++count;
    }
    speed_row(a, r, exists(t) ? tokens[t] : "");
    return count;
}

namespace {

// A walk of a layout's codes: the concentrators counted, the one described
// (c, counted on the line from 0; -1 before the first) and its slot (k).
struct DodWalk {
    adapt_info_rec& a;
    int count = 0, c = -1, k = 0;

    // Slot 0 of a concentrator is line1conf's or line2conf's; codes that
    // come before the line's first concentrator (c = -1) are not kept.
    void store(int ports) {
        ++k;
        const int e = a.line1conc + c;
        if (c >= 0 && e >= 0 && e < MAX_CONCS && k < MAX_MODULES)
            a.nports_conc[e][k] = static_cast<uint8_t>(ports);
    }
};

// The codes from token i that follow a link speed, up to the next of the
// same speed or the end of the concentrator they describe; i is left past
// them.
void walk_speed(int g, DodWalk& w, const char tokens[][3], int n, int& i, const char* speed) {
    static const char* const kFollowers[] = {"10", "90", "08", "88", "84",
                                             "04", "09", "18", "1f", "89"};
    bool first = true, ended = false, pending = false, counted = false;
    // A line that ends without its closing link speed does not count the
    // concentrator last described; a line that described none (its codes
    // all came before a concentrator began) stays at 0.
    auto uncount = [&] {
        if (w.count > 0) --w.count, --w.c;
    };
    auto count_conc = [&] {
        if (counted) return;
        ++w.count;
        ++w.c;
        w.k = 0;
        counted = true;
    };
    while (i < n && !ended && !is(tokens[i], speed)) {
        const char* t = tokens[i];
        if (is(t, "90")) {
            if (first) {
                count_conc();
                first = false;
            } else {
                w.store(16);
            }
            pending = true;
            ++i;
        } else if (is(t, "84") || is(t, "88") || is(t, "89")) {
            w.store(t[1] == '4' ? 4 : t[1] == '8' ? 8 : 9);
            pending = true;
            ++i;
        } else if (is(t, "04") || is(t, "09")) {
            w.store(t[1] == '4' ? 4 : 9);
            ++i;
            ended = true;
            pending = true;
            count_conc();
        } else if (is(t, "08")) {
            if (first) {
                count_conc();
                ++i;
                ended = true;
                if (i == n) uncount();
            } else {
                w.store(8);
                ++i;
                ended = true;
                pending = true;
                count_conc();
            }
        } else if (is(t, "10") || is(t, "18") || is(t, "1f")) {
            const char* next = i + 1 < n ? tokens[i + 1] : "";
            bool follows = false;
            for (const char* f : kFollowers) follows = follows || is(next, f);
            if (follows || !pending) {
                count_conc();
            } else {
                pending = false;
                w.store(16);
            }
            ++i;
            ended = true;
            if (i == n) uncount();
        } else {
            junk(g, t);
            ++i;
        }
    }
}

}  // namespace

int parse_dod(int g, adapt_info_rec& a, const char tokens[][3], int n, int first_row) {
    if (!valid_adapter(g)) return 0;
    if (n > MAX_LINE_TOKENS) n = MAX_LINE_TOKENS;
    DodWalk w{a};
    int i = 0, r = first_row;
    while (i < n) {
        const char* speed = tokens[i];
        ++i;
        speed_row(a, r, speed);
        ++r;
        walk_speed(g, w, tokens, n, i, speed);
    }
    return w.count;
}
