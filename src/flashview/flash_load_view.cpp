// One modem's flash load as FLWin shows it: a countdown the operator can cut
// short or cancel, one progress line per step of the load, the notice of an
// image that is not newer, and the outcome line.
#include <cstring>
#include <string>

#include "flashview/flashview.h"
#include "modem/modem.h"
#include "screen/screen.h"

namespace {

constexpr int kCountdown = 10;
constexpr int kNoticeWidth = 59;

void load_keyline() {
    commandline(clbuf(), "qm/Modem Load in Progress, DO NOT INTERRUPT",
                static_cast<char*>(nullptr));
    show_keyline();
}

// The countdown: true to load, false when the operator cancelled.
bool countdown(const FlashLoad& flash, int adpt, int cnc, int port) {
    int count = kCountdown;
    std::string dots = ".";
    char heading[80];
    std::snprintf(heading, sizeof heading, " Ready To Load Adapter %d, Conc %d, Port %d ", adpt,
                  cnc, port);
    bool load = false;  // ESC, q and Q cancel
    const ScreenKey keys[] = {
        {{kReturn},
         [&] {
             load = true;
             return Step::Leave;
         }},
    };
    Screen screen = make_screen(FLWin(), info9, keys);
    screen.mode = timed(10);
    // A second without a key counts down; any key but the repaint starts
    // the countdown again.
    screen.idle = [&] {
        if (--count == 0) {
            load = true;
            return Step::Leave;
        }
        dots += '.';
        return Step::Redraw;
    };
    screen.after_key = [&](int c) {
        if (c == kCtrlL) return;
        count = kCountdown;
        dots = ".";
    };
    screen.draw = [&] {
        flash_frame(flash.scrn2_msg, heading, 21);
        mvwprintw(FLWin(), 4, 2, "Load will begin in %d seconds", count);
        mvwaddstr(FLWin(), 5, 2, dots.c_str());
        commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Load Now", "^P=Print",
                    static_cast<char*>(nullptr));
        show_keyline();
        wrefresh(FLWin());
    };
    // Only a key pressed once the countdown shows answers it: keys typed
    // during the modem before (RETURN pressed more than once, say) would
    // start or cancel this one unseen.
    flushinp();
    run_screen(screen);
    return load;
}

// The notice when the image is not newer, on row: load anyway or leave this
// modem.
bool revision_notice(int row, int cmp) {
    int keyattr = look_keyline(), text = look_text();
    // Nothing typed before the notice shows answers it: the modem is loaded
    // anyway only by a key pressed after the operator could read it.
    flushinp();
    wattrset(FLWin(), keyattr);
    mvwaddstr(FLWin(), row, 2,
              cmp == 0 ? "File version of Flash ROM is the same as Modem version"
                       : "File version of Flash ROM is less recent than Modem version");
    wattrset(FLWin(), text);
    wrefresh(FLWin());
    bool load = false;  // ESC, q and Q leave this modem
    const ScreenKey keys[] = {
        {{kReturn},
         [&] {
             load = true;
             return Step::Leave;
         }},
    };
    Screen screen = make_screen(FLWin(), info9, keys);
    screen.draw = [] {
        commandline(clbuf(), helpstr(), "ESC=Don't Load This Modem", "RETURN=Load Anyway",
                    "^P=Print", static_cast<char*>(nullptr));
        show_keyline();
    };
    run_screen(screen);
    wattrset(FLWin(), text);
    mvwprintw(FLWin(), row, 2, "%*s", kNoticeWidth, "");
    wrefresh(FLWin());
    if (!load) return false;
    load_keyline();
    return true;
}

// FLWin as one modem's load shows on it: its rows from 4 down, one a step.
class WindowView : public FlashView {
public:
    explicit WindowView(const FlashLoad& of) : flash(of) {}

    bool ready(int adpt, int cnc, int port) override { return countdown(flash, adpt, cnc, port); }
    void loading(int adpt, int cnc, int port) override {
        char heading[80];
        std::snprintf(heading, sizeof heading, " Loading Adapter %d, Conc %d, Port %d ", adpt, cnc,
                      port);
        flash_frame(flash.scrn2_msg, heading, 23);
        load_keyline();
    }
    void progress(const char* text) override {
        flash_follow_terminal();
        mvwaddstr(FLWin(), row, 2, text);
        ++row;
        wrefresh(FLWin());
    }
    void remaining(long bytes) override {
        flash_follow_terminal();
        mvwprintw(FLWin(), row, 2, "Flash ROM: %d bytes remain       ", static_cast<int>(bytes));
        wrefresh(FLWin());
    }
    bool load_anyway(int cmp) override { return revision_notice(row, cmp); }
    // A name too long for the row keeps its start (the chipset it is for)
    // and its end.
    void outcome(const char* text, const char* name_format, const char* name) override {
        std::string shown = name_format ? fit_name(name_format, name, kFlashTextWidth, true) : "";
        flash_follow_terminal();
        wattrset(FLWin(), look_text());
        put_clipped(FLWin(), row, 2, kFlashTextWidth, shown.empty() ? text : shown.c_str());
        wrefresh(FLWin());
    }
    void pause(unsigned ms) override { screen_wait(FLWin(), ms); }

private:
    const FlashLoad& flash;
    int row = 4;
};

}  // namespace

int show_modem_load(FlashLoad& load, int g, int cnc, int port) {
    WindowView view(load);
    return load_modem_flash(load, view, g, cnc, port);
}
