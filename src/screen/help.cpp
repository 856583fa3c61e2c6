// The help viewer: a text file in pages of 16 lines.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "screen/screen.h"

namespace {

// A line is shown in pieces as wide as the viewer's text: each piece is the
// most of the line that fits in the 75 columns as put_clipped shows it (tabs
// to the next stop from the piece's start, ^X, <XX>), so a long line goes on
// on the next row and no character of it is lost. A character is one of the
// locale (a UTF-8 sequence on a UTF-8 terminal) or a byte that starts none,
// so a piece never ends in the middle of one.
constexpr int kPageLines = 16;
constexpr int kTextWidth = 75;  // columns 2 to 76, inside the frame
constexpr int kTabStop = 8;
// A help page is a few kilobytes; of a file larger than this only the first
// bytes are shown, so that memory and the page count stay bounded whatever
// was put at the name.
constexpr long kMaxHelpBytes = 4L * 1024 * 1024;

class Pieces {
public:
    explicit Pieces(std::FILE* f) : f_(f) {}

    // The next piece (a line's newline is in none); false at the end of the
    // file. An empty line is one empty piece.
    bool next(std::string* shown) {
        if (!fresh_ && at_ >= line_.size() && !read_line()) return false;
        fresh_ = false;
        const std::size_t start = at_;
        int cols = 0;
        while (at_ < line_.size() && cols < kTextWidth) {
            const char* p = line_.data() + at_;
            const auto c = static_cast<unsigned char>(*p);
            std::size_t n = 1;
            int w;
            if (c == '\t') {
                // Its blanks stop at the frame: a tab ends the piece it fills.
                w = std::min(kTabStop - cols % kTabStop, kTextWidth - cols);
            } else if (c >= 0x20 && c < 0x7F) {
                w = 1;
            } else {
                n = char_length(p, line_.size() - at_);
                shown_text(p, n, INT_MAX, &w);
            }
            if (cols + w > kTextWidth && at_ > start) break;
            cols += w;
            at_ += n;
        }
        shown->assign(line_, start, at_ - start);
        return true;
    }

    void rewind() {
        std::rewind(f_);
        line_.clear();
        at_ = 0;
        fresh_ = false;
        read_ = 0;
    }

private:
    // A whole line without its newline; bytes of any value, NUL too.
    bool read_line() {
        line_.clear();
        at_ = 0;
        bool any = false;
        for (int c; read_ < kMaxHelpBytes && (c = std::getc(f_)) != EOF;) {
            ++read_;
            any = true;
            if (c == '\n') break;
            line_ += static_cast<char>(c);
        }
        fresh_ = any;
        return any;
    }

    std::FILE* f_;
    std::string line_;
    std::size_t at_ = 0;
    bool fresh_ = false;  // a line read and no piece of it taken yet
    long read_ = 0;       // bytes of the file read since the start
};

// The viewer's frame, in the text's look: the file's path at the foot, the
// title (or the viewer's own) at the head.
void draw_viewer_frame(WINDOW* w, int text, const char* path, const char* title) {
    wattron(w, text);
    draw_frame(w);
    mvwprintw(w, 17, 73 - static_cast<int>(std::strlen(path)), "[%s]", path);
    if (title)
        mvwaddstr(w, 0, center(w, static_cast<int>(std::strlen(title))), title);
    else
        mvwaddstr(w, 0, center(w, 10), " KIV HELP ");
}

// The key-help line of the page that begins at piece first of total: a
// file of one page ends on any key; the others page forward, back, or both.
void viewer_keyline(int first, int total, bool any_key) {
    if (first == 1) {
        if (!any_key)
            commandline(clbuf(), "ESC=Continue", pgdnstr(), static_cast<char*>(nullptr));
        else
            commandline(clbuf(), "Press ANY key to continue.", static_cast<char*>(nullptr));
    } else if (total - first < kPageLines) {
        commandline(clbuf(), "ESC=Continue", pgupstr(), static_cast<char*>(nullptr));
    } else {
        commandline(clbuf(), "ESC=Continue", pgdnstr(), pgupstr(), static_cast<char*>(nullptr));
    }
}

}  // namespace

void info_screen(const char* file, const char* title) {
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", help_dir, file);
    host::Host& h = host::current();
    std::FILE* f = h.fopen(path, "r");
    if (!f) {
        ShowMsg(msg_with_name("Error: File: %s does not exist", path).c_str());
        return;
    }
    Pieces pieces(f);
    std::string piece;
    int total = 0;
    while (pieces.next(&piece)) ++total;
    pieces.rewind();

    Transient page(kScreenRows, kScreenCols, kScreenTop, kScreenLeft);
    if (!page) {
        ShowMsg("Error creating a new window/panel");
        EndCurses();
    }
    WINDOW* w = page.win();
    int text = look_text();
    draw_viewer_frame(w, text, path, title);

    int first = 1;
    bool page_drawn = false;
    // A file of one page takes any key as its end; the paging keys do nothing there.
    const bool any_key = total <= kPageLines;
    const ScreenKey keys[] = {
        {{'N', 'n', KEY_NPAGE},
         [&] {
             if (first + kPageLines > total) return Step::Stay;
             first += kPageLines;
             page_drawn = false;
             return Step::Redraw;
         }},
        {{'P', 'p', KEY_PPAGE},
         [&] {
             if (first <= 1) return Step::Stay;
             first -= kPageLines;
             pieces.rewind();
             for (int i = 1; i < first && pieces.next(&piece); ++i) {
             }
             page_drawn = false;
             return Step::Redraw;
         }},
    };
    Screen viewer = make_screen(w, nullptr, keys);
    viewer.shared = kRepaintKey | kLeaveKeys;
    viewer.others = any_key ? Others::Answer : Others::Ignore;
    viewer.draw = [&] {
        if (!page_drawn) {
            wattron(w, text);
            erase_win(w);
            // Each piece fits the text's columns, and put_clipped shows its
            // bytes as they were measured: whatever a page holds, its text
            // neither runs into the border nor wraps or moves onto another row.
            for (int i = 0; i < kPageLines && pieces.next(&piece); ++i)
                put_clipped(w, 1 + i, 2, kTextWidth, piece.data(), piece.size());
            wmove(MainWin(), KEY_LINE(), 0);
            wrefresh(MainWin());
            page_drawn = true;
        }
        viewer_keyline(first, total, any_key);
        show_keyline();
        update_panels();
        doupdate();
    };
    run_screen(viewer);
    wattroff(w, text);
    h.fclose(f);
    page.close();
}
