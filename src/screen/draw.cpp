// Small drawing operations shared by the screens.
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "screen/screen.h"

int center(WINDOW* w, int len) {
    int col = getmaxx(w) / 2 - (len + 1) / 2;
    return col < 0 ? 0 : col;
}

void fillwin(WINDOW* w, chtype ch) {
    int rows = getmaxy(w), cols = getmaxx(w);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) mvwaddch(w, r, c, ch);
}

void solidbox(WINDOW* w) {
    int a = make_attr(A_STANDOUT, COLOR_BLACK, COLOR_BLUE);
    wattron(w, a);
    int rows = getmaxy(w), cols = getmaxx(w);
    for (int c = 0; c < cols; ++c) {
        mvwaddch(w, 0, c, ' ');
        mvwaddch(w, rows - 1, c, ' ');
    }
    for (int r = 0; r < rows; ++r) {
        mvwaddch(w, r, 0, ' ');
        mvwaddch(w, r, cols - 1, ' ');
    }
    wattroff(w, a);
}

void draw_frame(WINDOW* w) {
    const int rows = getmaxy(w), cols = getmaxx(w);
    if (rows < 2 || cols < 2) {
        // curses' border reads past a line of one column
        if (cols > 1) box(w, 0, 0);
        return;
    }
    // The cursor stays where it was, as box leaves it: on a window without
    // leave-cursor it is where the terminal's cursor goes.
    int y = 0, x = 0;
    getyx(w, y, x);
    mvwhline(w, 0, 1, ACS_HLINE, cols - 2);
    mvwhline(w, rows - 1, 1, ACS_HLINE, cols - 2);
    for (int r = 1; r < rows - 1; ++r) {
        stroke(w, r, 0, ACS_VLINE, WACS_VLINE);
        stroke(w, r, cols - 1, ACS_VLINE, WACS_VLINE);
    }
    stroke(w, 0, 0, ACS_ULCORNER, WACS_ULCORNER);
    stroke(w, 0, cols - 1, ACS_URCORNER, WACS_URCORNER);
    stroke(w, rows - 1, 0, ACS_LLCORNER, WACS_LLCORNER);
    stroke(w, rows - 1, cols - 1, ACS_LRCORNER, WACS_LRCORNER);
    wmove(w, y, x);
}

void boxwin(WINDOW* w) {
    int a = look_frame();
    wattron(w, a);
    draw_frame(w);
    wattroff(w, a);
}

// ---- text by screen columns

namespace {

constexpr int kTabStop = 8;

// One character of a text as the screen shows it: the bytes to write (only
// printable characters and blanks, so that writing them never moves the
// cursor anywhere but on) and the columns they take.
struct Shown {
    std::string bytes;
    int cols = 0;
    bool tab = false;  // blanks up to a tab stop: may be cut at the clip
};

// Calls put(shown) for each character of text in turn until put returns false.
// A tab reaches the next multiple of 8 columns from the text's start; a
// control byte shows as ^ and a letter (^M for CR, ^H for BS, ^? for DEL); a
// byte that is not part of a printable character of the locale (8-bit bytes
// on a 7-bit terminal, a broken UTF-8 sequence) as <XX> in hexadecimal.
template <class Put>
void walk(const char* text, std::size_t len, Put put) {
    static const char kHex[] = "0123456789ABCDEF";
    int col = 0;
    for (std::size_t i = 0; i < len;) {
        auto c = static_cast<unsigned char>(text[i]);
        Shown s;
        std::size_t n = 1;
        if (c == '\t') {
            s.cols = kTabStop - col % kTabStop;
            s.bytes.assign(static_cast<std::size_t>(s.cols), ' ');
            s.tab = true;
        } else if (c < 0x20 || c == 0x7F) {
            s.bytes = {'^', static_cast<char>(c ^ 0x40)};
            s.cols = 2;
        } else if (c < 0x80) {
            s.bytes.assign(1, static_cast<char>(c));
            s.cols = 1;
        } else {
            std::mbstate_t st{};
            wchar_t wc = 0;
            std::size_t r = std::mbrtowc(&wc, text + i, len - i, &st);
            int w = r >= 1 && r <= len - i && std::iswprint(static_cast<wint_t>(wc)) ? ::wcwidth(wc)
                                                                                     : -1;
            if (w > 0) {
                n = r;
                s.bytes.assign(text + i, n);
                s.cols = w;
            } else {
                s.bytes = {'<', kHex[c >> 4], kHex[c & 15], '>'};
                s.cols = 4;
            }
        }
        col += s.cols;
        i += n;
        if (!put(s)) return;
    }
}

}  // namespace

std::size_t char_length(const char* text, std::size_t len) {
    if (len == 0) return 0;
    if (static_cast<unsigned char>(text[0]) < 0x80) return 1;
    std::mbstate_t st{};
    wchar_t wc;
    std::size_t r = std::mbrtowc(&wc, text, len, &st);
    return r >= 1 && r <= len ? r : 1;
}

std::string shown_text(const char* text, std::size_t len, int width, int* columns) {
    std::string out;
    int used = 0;
    walk(text, len, [&](const Shown& s) {
        if (used + s.cols > width) {
            // Tab blanks stop at the clip; any other character is whole or not there.
            if (s.tab && width > used) {
                out.append(static_cast<std::size_t>(width - used), ' ');
                used = width;
            }
            return false;
        }
        out += s.bytes;
        used += s.cols;
        return true;
    });
    if (columns) *columns = used;
    return out;
}

std::string shown_tail(const char* text, std::size_t len, int width, int* columns) {
    std::vector<Shown> all;
    walk(text, len, [&](const Shown& s) {
        all.push_back(s);
        return true;
    });
    std::size_t first = all.size();
    int used = 0;
    std::string lead;
    while (first > 0 && used + all[first - 1].cols <= width) used += all[--first].cols;
    if (first > 0 && all[first - 1].tab && width > used) {
        lead.assign(static_cast<std::size_t>(width - used), ' ');
        used = width;
    }
    std::string out = lead;
    for (std::size_t k = first; k < all.size(); ++k) out += all[k].bytes;
    if (columns) *columns = used;
    return out;
}

int text_columns(const char* text) {
    int cols = 0;
    shown_text(text, std::strlen(text), INT_MAX, &cols);
    return cols;
}

int put_clipped(WINDOW* w, int row, int col, int width, const char* text, std::size_t len) {
    int room = getmaxx(w) - col;
    if (width > room) width = room;
    if (width <= 0 || row < 0 || row >= getmaxy(w) || col < 0) return 0;
    int cols = 0;
    std::string shown = shown_text(text, len, width, &cols);
    wmove(w, row, col);
    waddnstr(w, shown.data(), static_cast<int>(shown.size()));
    return cols;
}

int put_clipped(WINDOW* w, int row, int col, int width, const char* text) {
    return put_clipped(w, row, col, width, text, std::strlen(text));
}
