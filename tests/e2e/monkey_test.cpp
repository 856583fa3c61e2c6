// The key monkey: random keys over every screen, drawn from a seed, with a
// share of the host calls failing at random (KIV_SIM_FAIL_RATE), the
// terminal changing size and the lab file changing under the program. The
// program never crashes, never stops answering, and at the end goes back to
// the identify screen on ESC and ends on q with the terminal as it was. A
// program that ends on a key of its own (q on the identify screen) is
// started again, and the keys go on.
//
// KIV_MONKEY_SEED=<n> runs that seed alone, KIV_MONKEY_KEYS=<n> types that
// many keys for each seed; a failure names its seed.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

constexpr long kKeysPerSeed = 2500;
constexpr const char* kFailRate = "0.05";
// The screens behind the identify screen that every seed reaches: the
// identify, adapter, channel and help screens.
constexpr const char* kDeepScreens[] = {"#Ports", "Adapt Line 1", "TxD  RxD", " KIV HELP "};

std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    std::string text = read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
    size_t at = text.find("clock = \"real\"");
    if (at != std::string::npos) text.replace(at, 14, "clock = \"virtual\"");
    return text;
}

// What the lab file becomes now and then: the default lab, a smaller one,
// text that is no lab, an empty file.
std::vector<std::string> lab_versions() {
    std::string small = lab_with(
        board("zent", 0x0110, "nports = 16\n") + memory(0xCD0, {0x00, 0x05, 0x10, 0x05, 0xFF}) +
        memory(0xE10, std::vector<int>(16, 7)) + board("welk", 0x0000, "nports = 8\n"));
    return {default_lab(), small, "[[board]\ndriver = zent\n\x01\x02\xff", ""};
}

long env_number(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

class Monkey : public Session, public ::testing::WithParamInterface<int> {
protected:
    std::mt19937 rng;
    unsigned seed = 0;
    int starts = 0;
    long faults = 0;                // calls failed, from the journals
    long calls = 0;                 // calls made
    std::set<std::string> screens;  // the screens the keys reached

    void note_screen() {
        static const char* const titles[] = {
            "#Ports",         "Adapt Line 1",          "Adapt KBL Line",  "TxD  RxD",
            " HOST STATUS ",  "Adapter Configuration", " KIV HELP ",      "Loop Back Test",
            "Flash ROM Load", "Choose Option:",        "condensed mode?", "Download Device Error"};
        for (const char* t : titles)
            if (screen().find(t)) screens.insert(t);
    }

    bool reached_the_deep_screens() const {
        for (const char* t : kDeepScreens)
            if (!screens.count(t)) return false;
        return true;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    bool begin() {
        Launch l;
        l.args = {"-m"};
        l.lab = default_lab();
        l.env["KIV_SIM_FAIL_RATE"] = kFailRate;
        l.env["KIV_SIM_FAIL_SEED"] = std::to_string(seed * 100 + static_cast<unsigned>(starts));
        ++starts;
        std::remove(sandbox_file("/lab/journal").c_str());
        if (!launch(l)) return false;
        // Keys typed before the program has the terminal would be echoed
        // and read by the shell's line discipline, not by the program.
        return poll_until([&] { return idle() || exit_status().has_value(); }, default_deadline());
    }

    // The figures of the run that ended, from its journal.
    void take_figures() {
        std::string j = read_file(sandbox_file("/lab/journal"));
        for (size_t p = j.find("fault "); p != std::string::npos; p = j.find("\nfault ", p + 1))
            ++faults;
        size_t c = j.rfind("\ncalls all=");
        if (c != std::string::npos) calls += std::strtol(j.c_str() + c + 11, nullptr, 10);
    }

    // One key, a burst of bytes, a resize or a new lab file.
    std::string one_key() {
        static const Key named[] = {Key::Return, Key::Escape, Key::Tab,        Key::Backspace,
                                    Key::Up,     Key::Down,   Key::Left,       Key::Right,
                                    Key::Home,   Key::End,    Key::PageUp,     Key::PageDown,
                                    Key::F1,     Key::F2,     Key::F3,         Key::F5,
                                    Key::F10,    Key::F12,    Key::KeypadEnter};
        static const char* const sequences[] = {"\x1b[",  "\x1bO",    "\x1b[99~",  "\x1b[1;5A",
                                                "\x1b[M", "\x1b\x1b", "\x1b[200~", "\x1bOZ"};
        static const char* const letters =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -+?";
        int r = pick(100);
        // On the identify screen q and ESC end the program: mostly RETURN
        // instead, so that the keys reach the screens behind it.
        bool on_identify = screen().find(kIdentHeading).has_value();
        if (on_identify && pick(10) != 0 && (r < 55 || (r >= 65 && r < 88))) {
            type("\r");
            return "RETURN";
        }
        if (r < 55) {
            char c = letters[pick(66)];
            type(std::string(1, c));
            return std::string(1, c);
        }
        if (r < 65) {
            // ^S and ^Q are the terminal's flow control, never the program's keys.
            static const char* const controls = "abcdefghijklmnoprtuvwxyz";
            char c = controls[pick(24)];
            ctrl(c);
            return std::string("^") + c;
        }
        if (r < 88) {
            Key k = named[pick(sizeof named / sizeof named[0])];
            key(k);
            return "key " + std::to_string(static_cast<int>(k));
        }
        if (r < 96) {
            const char* s = sequences[pick(sizeof sequences / sizeof sequences[0])];
            type(s);
            return "sequence";
        }
        if (r < 99) {
            static const int sizes[][2] = {{24, 80}, {30, 100}, {20, 70}, {25, 81}, {15, 60}};
            const int* sz = sizes[pick(5)];
            resize(sz[0], sz[1]);
            return "resize " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
        }
        static const std::vector<std::string> labs = lab_versions();
        int v = pick(static_cast<int>(labs.size()));
        replace_lab(*this, labs[static_cast<size_t>(v)]);
        return "lab " + std::to_string(v);
    }

    // The program waits for a key or ended; false (with a failure) when it does neither.
    bool answers(long typed, const std::string& last) {
        if (poll_until([&] { return idle() || exit_status().has_value(); }, default_deadline()))
            return true;
        ADD_FAILURE() << "seed " << seed << ": after " << typed << " keys (the last: " << last
                      << ") the program neither waits for a key nor ends\n"
                      << dump();
        return false;
    }

    // An ended program ended on its own, with a status.
    bool ended_well(long typed) {
        std::optional<int> st = exit_status();
        EXPECT_TRUE(st && WIFEXITED(*st))
            << "seed " << seed << ": after " << typed << " keys killed by signal "
            << (st ? WTERMSIG(*st) : 0) << "\n"
            << dump() << stderr_text();
        EXPECT_EQ(stderr_text().find("Sanitizer"), std::string::npos) << stderr_text();
        EXPECT_EQ(stderr_text().find("runtime error"), std::string::npos) << stderr_text();
        expect_settings_restored();
        take_figures();
        return st && WIFEXITED(*st);
    }
};

TEST_P(Monkey, RandomKeysFailedCallsResizesAndLabChanges) {
    seed = static_cast<unsigned>(env_number("KIV_MONKEY_SEED", GetParam()));
    if (std::getenv("KIV_MONKEY_SEED") && GetParam() != 1) GTEST_SKIP() << "one seed asked for";
    long keys = env_number("KIV_MONKEY_KEYS", kKeysPerSeed);
    rng.seed(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KIV_MONKEY_SEED=" + std::to_string(seed) +
                 " reproduces it)");
    ASSERT_TRUE(begin());
    std::string last;
    // The walk goes on past its keys, up to three times as many, until it has
    // been behind the identify screen to each of the screens every seed must
    // reach: where a key lands depends on how quickly the program answered
    // the one before, so the same seed takes another way on a busier machine.
    const long most = 3 * keys;
    long typed = 0;
    while (typed < keys || (typed < most && !reached_the_deep_screens())) {
        // A few keys at a time, then the program has to answer.
        int burst = 1 + pick(6);
        for (int i = 0; i < burst && typed < most && !exit_status(); ++i, ++typed) last = one_key();
        ASSERT_TRUE(answers(typed, last));
        note_screen();
        if (exit_status()) {
            ASSERT_TRUE(ended_well(typed));
            stop();
            resize(24, 80);
            ASSERT_TRUE(begin());
        }
    }
    // Back to the identify screen, then q. Two dialogs take only their own
    // letters and ignore ESC: a yes-or-no question goes back on n (it keeps
    // its answer on the screen for a second, and drops what is typed
    // meanwhile), the question on an existing capture file on q. Every other
    // screen and dialog goes back on ESC.
    resize(24, 80);
    for (int i = 0; i < 16 && !exit_status(); ++i) {
        if (poll_until([&] { return idle() && screen().find(kIdentHeading).has_value(); },
                       std::chrono::milliseconds(500)))
            break;
        const char* own = screen().find("[Y/N]")        ? "n"
                          : screen().find("'Q' = Quit") ? "q"
                                                        : nullptr;
        if (!own) {
            key(Key::Escape);
            continue;
        }
        const std::string shown = own[0] == 'n' ? "[Y/N]" : "'Q' = Quit";
        type(own);
        poll_until([&] { return !screen().find(shown).has_value() || exit_status(); },
                   default_deadline());
    }
    if (!exit_status()) {
        ASSERT_TRUE(screen().find(kIdentHeading))
            << "seed " << seed << ": ESC does not lead back to the identify screen\n"
            << dump();
        // A q within the escape delay of the last ESC is read as part of an
        // escape sequence: a second q is read alone.
        type("q");
        if (!poll_until([&] { return exit_status().has_value(); }, std::chrono::seconds(2)))
            type("q");
        ASSERT_TRUE(poll_until([&] { return exit_status().has_value(); }, default_deadline()))
            << "seed " << seed << ": q does not end the program\n"
            << dump();
    }
    ended_well(typed);
    std::string seen;
    for (const std::string& t : screens) seen += " [" + t + "]";
    std::printf("monkey seed %u: %ld keys, %d starts, %ld host calls, %ld failed; screens:%s\n",
                seed, typed, starts, calls, faults, seen.c_str());
    // The keys went behind the identify screen, not round it: every seed
    // reaches the identify, adapter, channel and help screens and a few of
    // the others (seeds 1 to 4 reach eight or nine of the twelve).
    for (const char* t : kDeepScreens)
        EXPECT_TRUE(screens.count(t)) << "seed " << seed << " never reached [" << t << "]";
    EXPECT_GE(screens.size(), 6u) << "seed " << seed << " reached only" << seen;
    RecordProperty("keys", static_cast<int>(typed));
    RecordProperty("calls_failed", static_cast<int>(faults));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Monkey, ::testing::Range(1, 5));

}  // namespace
