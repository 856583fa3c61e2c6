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
constexpr int kLayoutLen = 48;
// 0xE10: one state byte per concentrator, eight for line 1 then eight for
// line 2; 7 when the concentrator is active.
constexpr unsigned long kStateAddr = 0xE10;
constexpr int kStateLen = 16;
constexpr int kLine2State = 8;
constexpr uint8_t kActive = 7;
// 0x13C in a concentrator's own memory: one module code per module slot.
constexpr unsigned long kModuleAddr = 0x13C;
constexpr int kModuleLen = 4;

constexpr int kTextSize = sizeof adapt_info[0].display_config;
constexpr int kRows = sizeof config_list / sizeof config_list[0];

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

void speed_row(int r, const char* token) {
    if (r < 0 || r >= kRows) return;
    std::snprintf(config_list[r], sizeof config_list[r], "%s", link_speed_text(hex2int(token)));
}

// Module m (1 to 3) of concentrator c is a modem module.
void mark_modem(adapt_info_rec& a, int c, int m) {
    qm_modem = 1;
    a.has_qm_modem = 1;
    a.qmm_conc[c] = static_cast<uint8_t>(a.qmm_conc[c] | (0x02 << (m - 1)));
}

// 4-port modules of an active RTK/M concentrator are modems; an 8-port
// module may be one, which only the concentrator's own module codes tell.
void modem_scan(int g) {
    adapt_info_rec& a = adapt_info[g];
    const int total = a.line1conc + a.line2conc;
    for (int c = 0; c < total && c < MAX_CONCS; ++c) {
        if (std::strcmp(cons_tbl[c], "AC") != 0 || a.nports_conc[c][0] != 16) continue;
        bool eight = false;
        for (int m = 1; m < MAX_MODULES; ++m) {
            if (a.nports_conc[c][m] == 4) mark_modem(a, c, m);
            if (a.nports_conc[c][m] == 8) eight = true;
        }
        if (!eight) continue;
        std::memset(rw.data, 0, kModuleLen);
        if (board_mem(RW_READ, g, c + 1, kModuleAddr, kModuleLen) != 0) {
            trace_heading("Debug from get_config");
            trace("Board=%d, conc=%d, ioctl failed\n", g, c);
            trace_flush();
            continue;
        }
        // Slot 0 holds the concentrator's own 16-port module.
        for (int m = 1; m < MAX_MODULES; ++m) {
            const int k = rw.data[m] >> 2;
            if (k == 16 || k == 20 || k == 24 || k == 28) mark_modem(a, c, m);
        }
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

int get_config(int g, int kind) {
    if (!valid_adapter(g)) return -1;
    adapt_info_rec& a = adapt_info[g];
    std::memset(a.display_config, 0, sizeof a.display_config);
    std::memset(rw.data, 0, sizeof rw.data);
    if (board_mem(RW_READ, g, 0, kLayoutAddr, kLayoutLen) != 0) {
        for (auto& t : cons_tbl) std::strcpy(t, "**");
        return -1;
    }
    for (std::ptrdiff_t i = 0; i < kLayoutLen && rw.data[i] != 0xFF; ++i)
        std::snprintf(a.display_config + 2 * i, 3, "%02x", static_cast<unsigned>(rw.data[i]));
    char text[kTextSize];
    std::memcpy(text, a.display_config, sizeof text);
    std::strcat(a.display_config, "ff");  // 96 digits at most, so it fits

    char line1[kTextSize], line2[kTextSize];
    std::snprintf(line1, sizeof line1, "%s", line1conf(g, text));
    std::snprintf(line2, sizeof line2, "%s", line2conf(g, text));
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
        a.line1conc = parse_dod(g, tokens1, n1, 0);
        a.line2conc = parse_dod(g, tokens2, n2, a.line1conc + 1);
        get_status(g);
        modem_scan(g);
    } else {
        a.line1conc = parse_cx(g, tokens1, 0);
        a.line2conc = parse_cx(g, tokens2, a.line1conc + 1);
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

int get_status(int g) {
    if (!valid_adapter(g)) return -1;
    const adapt_info_rec& a = adapt_info[g];
    if (board_mem(RW_READ, g, 0, kStateAddr, kStateLen) != 0) {
        for (auto& t : cons_tbl) t[0] = t[1] = '*';
        return -1;
    }
    // A line-2 concentrator past the eighth has no state byte of its own.
    auto state = [](int e, int byte) {
        if (e < 0 || e >= MAX_CONCS) return;
        std::strcpy(cons_tbl[e], byte < kStateLen && rw.data[byte] == kActive ? "AC" : "DN");
    };
    for (int i = 0; i < a.line1conc && i < MAX_CONCS; ++i) state(i, i);
    for (int i = 0; i < a.line2conc && a.line1conc + i < MAX_CONCS; ++i)
        state(a.line1conc + i, kLine2State + i);
    return 0;
}

const char* line1conf(int g, const char* text) {
    static char line[kTextSize];
    line[0] = '\0';
    if (!valid_adapter(g)) return line;
    adapt_info_rec& a = adapt_info[g];
    const std::size_t len = std::strlen(text);
    std::size_t end = 2;
    while (end + 2 <= len && !is(text + end, "00")) end += 2;
    copy_tokens(line, text, 2, end);
    a.line1conc = walk_line(a, line, 0, false);
    trace_line("Debug info for line1conf", "line1config string", a, line, 0, a.line1conc);
    return line;
}

const char* line2conf(int g, const char* text) {
    static char line[kTextSize];
    line[0] = '\0';
    if (!valid_adapter(g)) return line;
    adapt_info_rec& a = adapt_info[g];
    const std::size_t len = std::strlen(text);
    std::size_t p = 2;
    while (p + 2 <= len && !is(text + p, "00")) p += 2;
    if (p + 2 <= len) copy_tokens(line, text, p + 2, len);
    a.line2conc = walk_line(a, line, a.line1conc, true);
    trace_line("Debug info for line2conf", "line2config string", a, line, a.line1conc, a.line2conc);
    return line;
}

int parse_cx(int g, const char tokens[][3], int first_row) {
    auto exists = [&](int i) { return i < MAX_LINE_TOKENS && tokens[i][0] != '\0'; };
    int r = first_row, a = 0, count = 0;
    while (exists(a) && exists(a + 1)) {
        speed_row(r, tokens[a]);
        ++r;
        a += 2;
        ++count;
    }
    speed_row(r, exists(a) ? tokens[a] : "");
    return count;
}

int parse_dod(int g, const char tokens[][3], int n, int first_row) {
    if (!valid_adapter(g)) return 0;
    adapt_info_rec& a = adapt_info[g];
    if (n > MAX_LINE_TOKENS) n = MAX_LINE_TOKENS;
    int count = 0, c = -1, k = 0, i = 0, r = first_row;
    // Slot 0 of a concentrator is line1conf's or line2conf's; codes that
    // come before the line's first concentrator (c = -1) are not kept.
    auto store = [&](int ports) {
        ++k;
        const int e = a.line1conc + c;
        if (c >= 0 && e >= 0 && e < MAX_CONCS && k < MAX_MODULES)
            a.nports_conc[e][k] = static_cast<uint8_t>(ports);
    };
    static const char* const kFollowers[] = {"10", "90", "08", "88", "84",
                                             "04", "09", "18", "1f", "89"};
    while (i < n) {
        const char* speed = tokens[i];
        ++i;
        speed_row(r, speed);
        ++r;
        bool first = true, ended = false, pending = false, counted = false;
        // A line that ends without its closing link speed does not count
        // the concentrator last described; a line that described none (its
        // codes all came before a concentrator began) stays at 0.
        auto uncount = [&] {
            if (count > 0) --count, --c;
        };
        auto count_conc = [&] {
            if (counted) return;
            ++count;
            ++c;
            k = 0;
            counted = true;
        };
        while (i < n && !ended && !is(tokens[i], speed)) {
            const char* t = tokens[i];
            if (is(t, "90")) {
                if (first) {
                    count_conc();
                    first = false;
                } else {
                    store(16);
                }
                pending = true;
                ++i;
            } else if (is(t, "84") || is(t, "88") || is(t, "89")) {
                store(t[1] == '4' ? 4 : t[1] == '8' ? 8 : 9);
                pending = true;
                ++i;
            } else if (is(t, "04") || is(t, "09")) {
                store(t[1] == '4' ? 4 : 9);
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
                    store(8);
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
                    store(16);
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
    return count;
}
