// The key-help line: short labels spread over the 80 columns of the bottom
// row, and the labels that depend on the terminal type.
#include <cstdarg>
#include <cstring>

#include "screen/screen.h"
#include "settings/settings.h"

char clbuf[81];
char helpstr[80], lrudstr[80], updnstr[80], pgdnstr[80], pgupstr[80];

// Terminals whose users expect letter keys named instead of function keys.
void TermDepSetup() {
    const char* term = host::current().getenv("TERM");
    bool letters = term && (!std::strncmp(term, "xterm", 5) || !std::strncmp(term, "vt100", 5) ||
                            !std::strncmp(term, "wy", 2));
    std::strcpy(helpstr, letters ? "?=Help" : "F1=Help");
    std::strcpy(lrudstr, letters ? "h/j/k/l=Move" : "Arrows=Move");
    std::strcpy(updnstr, letters ? "j/k=Move" : "Arrows=Move");
    std::strcpy(pgdnstr, letters ? "N=Next Page" : "<Page Down>=Next Page");
    std::strcpy(pgupstr, letters ? "P=Previous Page" : "<Page Up>=Previous Page");
    trace("\n***** TermDepSetup *****\n");
    trace("TERM = %s\n", term ? term : "(null)");
    trace("Help String = %s\n", helpstr);
    trace("L/R/U/D Arrows = %s\n", lrudstr);
    trace("U/D Arrows = %s\n", updnstr);
    trace("Page Down = %s\n", pgdnstr);
    trace("Page Up = %s\n", pgupstr);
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
char shown[sizeof clbuf];  // the key-help line on the screen
int shown_attr = -1;       // its attribute, -1 before the first line
}  // namespace

void draw_keyline() {
    if (!MainWin) return;
    int a = shown_attr < 0 ? look_keyline() : shown_attr;
    wattron(MainWin, a);
    // Cut at the terminal's last column rather than wrapped.
    mvwaddnstr(MainWin, KEY_LINE, 0, shown, getmaxx(MainWin));
    wattroff(MainWin, a);
}

void show_keyline() {
    show_keyline(look_keyline());
}

// Through the panels, so that the background never paints over a window.
void show_keyline(int attr) {
    std::memcpy(shown, clbuf, sizeof shown);
    shown_attr = attr;
    draw_keyline();
    update_panels();
    doupdate();
}
