// The screens' waits: as long as they were asked, whatever signals cut the
// host's sleep short, with a new terminal size laid out at once and an
// ending taken as a key read takes it.
#include "platform/host.h"
#include "screen/screen.h"

namespace {

// The longest single sleep: a signal that comes just before a sleep begins
// does not cut it short, and is taken up after it.
constexpr unsigned kSliceMs = 250;

// Sleeps in a row that slept nothing, with no signal of the program's to
// account for them: the host's sleep keeps failing, and the wait gives up
// rather than spin.
constexpr int kFruitless = 3;

// A terminal dragged to a new size changes it many times a second, each
// change a signal that cuts the sleep short. The newest size is laid out
// at once when none was laid out within the last slice of the wait, and at
// the latest a slice later: a storm of any rate costs at most one layout a
// slice, and the wait is not held up by laying out sizes nobody sees.
void whole_wait(WINDOW* w, unsigned ms, bool screens) {
    host::Host& h = host::current();
    int fruitless = 0;
    bool size_due = false;
    unsigned since_layout = kSliceMs;  // slept since the last layout
    while (ms > 0) {
        unsigned slice = ms < kSliceMs ? ms : kSliceMs;
        unsigned left;
        {
            // A slice that slept nothing is slept again.
            host::Benign benign("a slice of a wait, slept again");
            left = h.sleep_ms(slice);
        }
        if (left > slice) left = slice;
        bool noted = false;
        if (screens && h.ending_signal() != 0) {
            // The key read ends the program, with the steps of the test in
            // progress; a key it finds instead stays for the screen.
            noted = true;
            int c = read_key(w);
            if (c != ERR) ungetch(c);
        }
        if (screens && h.window_size_changed()) {
            size_due = true;
            noted = true;
        }
        since_layout += slice - left;
        ms -= slice - left;
        if (size_due && (since_layout >= kSliceMs || ms == 0)) {
            screen_resized();
            size_due = false;
            since_layout = 0;
        }
        fruitless = left == slice && !noted ? fruitless + 1 : 0;
        if (fruitless == kFruitless) break;
    }
    // A size noted at the end is laid out before the screen goes on.
    if (size_due) screen_resized();
}

}  // namespace

void screen_wait(WINDOW* w, unsigned ms) {
    whole_wait(w, ms, true);
}
