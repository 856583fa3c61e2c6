#include "faults.h"

#include <cstdlib>
#include <cstring>

namespace lab {

namespace {

// Indexed by the value of CallKind, so the order must follow the enum.
const char* const kNames[kCallKinds] = {"open",  "read",  "write",  "writev", "ioctl",   "fopen",
                                        "popen", "mknod", "remove", "sleep",  "terminal"};

// A whole number of at most 18 digits, nothing else.
bool whole(const char* text, std::uint64_t* out) {
    // With at most 18 digits n stays below 10^18, so the sum in the loop cannot overflow 64 bits.
    if (!text || !*text || std::strlen(text) > 18) return false;
    std::uint64_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + static_cast<unsigned>(*p - '0');
    }
    *out = n;
    return true;
}

}  // namespace

const char* call_kind_name(CallKind k) {
    return kNames[static_cast<int>(k)];
}

bool Faults::choose(const char* text) {
    if (!text || !*text) return true;
    const char* colon = std::strchr(text, ':');
    if (!colon) return false;
    std::string kind(text, colon);
    std::string number(colon + 1);
    bool onward = !number.empty() && number.back() == '+';
    if (onward) number.pop_back();
    std::uint64_t n = 0;
    if (!whole(number.c_str(), &n) || n == 0) return false;
    if (kind == "all") {
        every_kind_ = true;
    } else {
        int i = 0;
        while (i < kCallKinds && kind != kNames[i]) ++i;
        if (i == kCallKinds) return false;
        kind_ = static_cast<CallKind>(i);
        every_kind_ = false;
    }
    by_name_ = true;
    onward_ = onward;
    target_ = n;
    return true;
}

bool Faults::choose_rate(const char* rate, const char* seed) {
    std::uint64_t s = 1;
    if (seed && *seed && !whole(seed, &s)) return false;
    if (!rate || !*rate) return true;
    char* end = nullptr;
    double r = std::strtod(rate, &end);
    // Phrased as a negated range so that "nan", which strtod accepts, is refused too.
    if (*end != '\0' || !(r >= 0 && r <= 1)) return false;
    rate_ = r;
    random_.seed(s);
    return true;
}

bool Faults::from_environment(std::string* why) {
    const char* fail = std::getenv("KIV_SIM_FAIL");
    if (!choose(fail)) {
        *why = std::string("KIV_SIM_FAIL=") + fail +
               ": expected <kind>:<n> or all:<n>, n from 1, with a + after n for every call "
               "from the n-th on";
        return false;
    }
    const char* rate = std::getenv("KIV_SIM_FAIL_RATE");
    const char* seed = std::getenv("KIV_SIM_FAIL_SEED");
    if (!choose_rate(rate, seed)) {
        *why = std::string("KIV_SIM_FAIL_RATE=") + (rate ? rate : "") +
               " KIV_SIM_FAIL_SEED=" + (seed ? seed : "") +
               ": expected a share from 0 to 1 and a whole number";
        return false;
    }
    return true;
}

bool Faults::fail(CallKind k) {
    std::uint64_t n = ++counts_[static_cast<int>(k)];
    if (k != CallKind::terminal) ++all_;
    bool chosen = false;
    if (by_name_) {
        std::uint64_t at = every_kind_ ? all_ : n;
        bool counted = every_kind_ ? k != CallKind::terminal : k == kind_;
        chosen = counted && (onward_ ? at >= target_ : at == target_);
    }
    if (!chosen && rate_ > 0 && k != CallKind::terminal)
        chosen = std::uniform_real_distribution<double>(0, 1)(random_) < rate_;
    return chosen;
}

std::string Faults::summary() const {
    std::string s = "all=" + std::to_string(all_);
    for (int i = 0; i < kCallKinds; ++i)
        s += std::string(" ") + kNames[i] + "=" + std::to_string(counts_[i]);
    return s;
}

}  // namespace lab
