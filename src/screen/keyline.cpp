// The key-help line: short labels spread over the 80 columns of the bottom
// row, and the labels that depend on the terminal type.
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "screen/screen.h"
#include "screen/toolkit.h"
#include "settings/settings.h"

namespace {
char line_built[kKeyLineBytes];  // clbuf
// The labels of the terminal type.
char help_label[80], lrud_label[80], updn_label[80], pgdn_label[80], pgup_label[80];
}  // namespace

char* clbuf() {
    return line_built;
}
const char* helpstr() {
    return help_label;
}
const char* lrudstr() {
    return lrud_label;
}
const char* updnstr() {
    return updn_label;
}
const char* pgdnstr() {
    return pgdn_label;
}
const char* pgupstr() {
    return pgup_label;
}

// Terminals whose users expect letter keys named instead of function keys.
void TermDepSetup() {
    const char* term = host::current().getenv("TERM");
    bool letters = term && (!std::strncmp(term, "xterm", 5) || !std::strncmp(term, "vt100", 5) ||
                            !std::strncmp(term, "wy", 2));
    std::strcpy(help_label, letters ? "?=Help" : "F1=Help");
    std::strcpy(lrud_label, letters ? "h/j/k/l=Move" : "Arrows=Move");
    std::strcpy(updn_label, letters ? "j/k=Move" : "Arrows=Move");
    std::strcpy(pgdn_label, letters ? "N=Next Page" : "<Page Down>=Next Page");
    std::strcpy(pgup_label, letters ? "P=Previous Page" : "<Page Up>=Previous Page");
    trace("\n***** TermDepSetup *****\n");
    trace("TERM = %s\n", term ? term : "(null)");
    trace("Help String = %s\n", help_label);
    trace("L/R/U/D Arrows = %s\n", lrud_label);
    trace("U/D Arrows = %s\n", updn_label);
    trace("Page Down = %s\n", pgdn_label);
    trace("Page Up = %s\n", pgup_label);
    trace_flush();
}

int commandline(char* dest, const char* label, ...) {
    std::memset(dest, 0, std::strlen(dest));
    if (!label) return -1;
    const char* labels[80];
    int n = 0, total = 0;
    va_list ap;
    va_start(ap, label);
    for (const char* l = label; l && n < 80; l = va_arg(ap, const char*)) {
        labels[n++] = l;
        total += static_cast<int>(std::strlen(l));
    }
    va_end(ap);
    if (total > 80) return -1;
    int rest = 80 - total;
    int lead, gap = 0, trail;
    if (n == 1) {
        lead = (rest + 1) / 2;
        trail = rest / 2;
    } else {
        if (rest / (n - 1) < 2) {
            std::snprintf(dest, 81, "Option list is too long, need %d fewer characters",
                          total + 2 * n - 82);
            return 0;
        }
        int q = rest / (n + 1), r = rest % (n + 1);
        if (r == n) {
            lead = q + 1, gap = q + 1, trail = q;
        } else if (r == n - 1) {
            lead = q, gap = q + 1, trail = q;
        } else {
            int d = n - 1 - r;
            gap = q + 1;
            lead = q - d / 2;
            trail = q - (d + 1) / 2;
            if (lead < 0) {
                gap = lead = q;
                if (trail < 0) gap = trail = q - 1;
            } else if (trail < 0) {
                gap = trail = q;
            }
        }
    }
    char* p = dest;
    auto blanks = [&p](int k) {
        for (int i = 0; i < k; ++i) *p++ = ' ';
    };
    blanks(lead);
    for (int i = 0; i < n; ++i) {
        if (i) blanks(gap);
        std::size_t len = std::strlen(labels[i]);
        std::memcpy(p, labels[i], len);
        p += len;
    }
    blanks(trail);
    *p = '\0';
    return 0;
}

namespace {
char shown[kKeyLineBytes];  // the key-help line on the screen
int shown_attr = -1;        // its attribute, -1 before the first line
}  // namespace

void draw_keyline() {
    WINDOW* const MainWin = ::MainWin();
    if (!MainWin) return;
    int a = shown_attr < 0 ? look_keyline() : shown_attr;
    wattron(MainWin, a);
    // Cut at the terminal's last column rather than wrapped.
    mvwaddnstr(MainWin, KEY_LINE(), 0, shown, getmaxx(MainWin));
    wattroff(MainWin, a);
}

void show_keyline() {
    show_keyline(look_keyline());
}

// Through the panels, so that the background never paints over a window.
void show_keyline(int attr) {
    std::memcpy(shown, line_built, sizeof shown);
    shown_attr = attr;
    draw_keyline();
    update_panels();
    doupdate();
}

void keyline_reset() {
    std::memset(line_built, 0, sizeof line_built);
    for (char* s : {help_label, lrud_label, updn_label, pgdn_label, pgup_label})
        std::memset(s, 0, 80);
}
