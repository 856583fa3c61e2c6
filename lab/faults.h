// Faults the lab injects into the program's own calls: every call of the
// host interface is counted by its kind, and one chosen call (the n-th of a
// kind, or the n-th of them all), every call from the chosen one on, or a
// share of them drawn at random fails as the system would fail it. What
// failed is told in the journal, and the counts at the end of the run, so
// that a loop can fail each call in turn.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace lab {

enum class CallKind {
    open,
    read,
    write,
    writev,
    ioctl,
    fopen,
    popen,
    mknod,
    remove,
    sleep,
    // A request on the program's terminal (standard input): a failed one
    // ends the program as a lost terminal, so it is chosen only by name and
    // never by "all" or at random.
    terminal,
};
constexpr int kCallKinds = 11;

const char* call_kind_name(CallKind k);

class Faults {
public:
    // "<kind>:<n>" or "all:<n>", n from 1: that call fails; with a "+" after
    // the number ("read:5+") that call and every later one of the kind (or
    // of all kinds) fail. Unset or empty: none. False for any other text.
    bool choose(const char* text);
    // A share from 0 to 1 of the calls (the terminal's left out) fails at
    // random, drawn from the seed (a whole number; unset or empty: 1).
    bool choose_rate(const char* rate, const char* seed);

    // Both from the environment: KIV_SIM_FAIL, KIV_SIM_FAIL_RATE and
    // KIV_SIM_FAIL_SEED. False, with what is wrong, for a bad one.
    bool from_environment(std::string* why);

    // Counts a call of this kind; true when it is to fail.
    bool fail(CallKind k);

    std::uint64_t count(CallKind k) const { return counts_[static_cast<int>(k)]; }
    // Every call counted but the terminal's.
    std::uint64_t all() const { return all_; }
    // "all=N open=N read=N ..." for the journal.
    std::string summary() const;

private:
    bool by_name_ = false;
    bool every_kind_ = false;  // the target counts in all()
    bool onward_ = false;      // the target and every call after it
    CallKind kind_ = CallKind::open;
    std::uint64_t target_ = 0;
    double rate_ = 0;
    std::mt19937_64 random_{1};
    std::uint64_t counts_[kCallKinds] = {};
    std::uint64_t all_ = 0;
};

}  // namespace lab
